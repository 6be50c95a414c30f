/*
 * Builds JSON values as trees, looks up members in them and writes them out as compact text. The
 * two object kinds differ in how Add places a member, so the encoder can treat them alike.
 * Encoding walks the tree recursively and appends to a single string, with keys and string values
 * going through the same escaping.
 */
#include "base/json.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"

namespace base {

namespace {


void Encode(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::kNull:
      out += "null";
      return;
    case JsonValue::Kind::kBool:
      out += value.bool_value() ? "true" : "false";
      return;
    case JsonValue::Kind::kInt:
      out += std::to_string(value.int_value());
      return;
    // The number's text goes out as it was given to Float, unquoted and unchecked, so the caller
    // must pass a valid JSON number.
    case JsonValue::Kind::kFloat:
      out += value.text();
      return;
    case JsonValue::Kind::kString:
      AppendJsonString(out, value.text());
      return;
    case JsonValue::Kind::kArray: {
      out += '[';
      bool first = true;
      for (const JsonValue& item : value.items()) {
        if (!first) out += ',';
        first = false;
        Encode(out, item);
      }
      out += ']';
      return;
    }
    case JsonValue::Kind::kRecord:
    case JsonValue::Kind::kMap: {
      // A Map keeps its members sorted as they are added, so both kinds are
      // written in stored order.
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.members()) {
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, key);
        out += ':';
        Encode(out, member);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

JsonValue JsonValue::Object() { return JsonValue(Kind::kRecord); }
JsonValue JsonValue::Map() { return JsonValue(Kind::kMap); }
JsonValue JsonValue::Array() { return JsonValue(Kind::kArray); }

JsonValue JsonValue::Float(std::string text) {
  JsonValue number(Kind::kFloat);
  number.text_ = std::move(text);
  return number;
}

// Scans from the front, so of repeated keys in a Record the first is found. The pointer leads into
// this value's own members, and a later Add may invalidate it.
const JsonValue* JsonValue::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  for (const auto& [name, member] : members_) {
    if (name == key) return &member;
  }
  return nullptr;
}

std::optional<std::string_view> JsonValue::FindText(std::string_view key) const {
  const JsonValue* member = Find(key);
  if (member == nullptr || !member->IsString()) return std::nullopt;
  return member->text();
}

JsonValue JsonValue::Array(const std::vector<std::string>& texts) {
  JsonValue array(Kind::kArray);
  for (const std::string& text : texts) array.items_.emplace_back(text);
  return array;
}

// Adding "b" and then "a" stores b, a in a Record but a, b in a Map. Adding "a" once more replaces
// its value in the Map, while the Record gets a second "a", and both are written.
JsonValue& JsonValue::Add(std::string_view key, JsonValue value) {
  if (kind_ == Kind::kMap) {
    // Sorted by the keys' bytes (unsigned), as a map's members are written.
    auto it = std::lower_bound(
        members_.begin(), members_.end(), key,
        [](const auto& member, std::string_view k) { return std::string_view(member.first) < k; });
    if (it != members_.end() && it->first == key) {
      it->second = std::move(value);
    } else {
      members_.emplace(it, std::string(key), std::move(value));
    }
  } else {
    members_.emplace_back(std::string(key), std::move(value));
  }
  return *this;
}

JsonValue& JsonValue::Append(JsonValue value) {
  items_.push_back(std::move(value));
  return *this;
}

std::string EncodeJson(const JsonValue& value) {
  std::string out;
  Encode(out, value);
  out += '\n';
  return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += base::kLowerHexDigits[c >> 4];
            out += base::kLowerHexDigits[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++pos;
      continue;
    }
    const base::Rune r = base::DecodeRune(text, pos);
    // A sequence that does not decode becomes an escaped replacement character, so its raw bytes
    // stay out of the output. pos moves on by r.size in this case too, so the loop relies on
    // DecodeRune giving a size of at least one.
    if (r.rune < 0) {
      out += "\\ufffd";
    } else if (r.rune == 0x2028) {
      out += "\\u2028";
    } else if (r.rune == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(text.substr(pos, r.size));
    }
    pos += r.size;
  }
  out += '"';
}

}  // namespace base
