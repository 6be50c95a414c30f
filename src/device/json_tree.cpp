// The tree of a reply's first value, bounded in its number of values and its
// depth so that what a reply costs stays near its size.
#include "device/json_tree.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "device/json_decode.h"

namespace device {

bool JsonTreeBuilder::Null() { return Add(base::JsonValue()); }

bool JsonTreeBuilder::Boolean(bool value) { return Add(base::JsonValue(value)); }

bool JsonTreeBuilder::Integer(std::int64_t value) { return Add(base::JsonValue(value)); }

bool JsonTreeBuilder::Unsigned(std::uint64_t value) {
  if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return Add(base::JsonValue(static_cast<std::int64_t>(value)));
  }
  return Add(base::JsonValue::Float(std::to_string(value)));
}

bool JsonTreeBuilder::Float(const std::string& text) { return Add(base::JsonValue::Float(text)); }

bool JsonTreeBuilder::String(std::string&& value) { return Add(base::JsonValue(std::move(value))); }

bool JsonTreeBuilder::StartObject() { return Open(base::JsonValue::Object()); }

bool JsonTreeBuilder::Key(std::string&& key) {
  keys_.back() = std::move(key);
  return true;
}

bool JsonTreeBuilder::EndObject() { return Close(); }

bool JsonTreeBuilder::StartArray() { return Open(base::JsonValue::Array()); }

bool JsonTreeBuilder::EndArray() { return Close(); }

bool JsonTreeBuilder::Count() {
  if (++values_ <= max_values_) return true;
  refusal_ = base::Error("JSON document of more than " + std::to_string(max_values_) + " values",
                         JsonTooLarge{});
  return false;
}

// Places a finished value in its container, or makes it the root.
bool JsonTreeBuilder::Add(base::JsonValue value) {
  if (!Count()) return false;
  Place(std::move(value));
  return true;
}

void JsonTreeBuilder::Place(base::JsonValue value) {
  if (open_.empty()) {
    root_ = std::move(value);
  } else if (open_.back().IsArray()) {
    open_.back().Append(std::move(value));
  } else {
    open_.back().Add(keys_.back(), std::move(value));
  }
}

bool JsonTreeBuilder::Open(base::JsonValue container) {
  if (!Count()) return false;
  // A tree is taken apart recursively: its depth must stay small.
  if (open_.size() == kMaxDocumentDepth) {
    refusal_ = base::Error("JSON document nested more than " + std::to_string(kMaxDocumentDepth) +
                           " levels");
    return false;
  }
  open_.push_back(std::move(container));
  keys_.emplace_back();
  return true;
}

bool JsonTreeBuilder::Close() {
  base::JsonValue done = std::move(open_.back());
  open_.pop_back();
  keys_.pop_back();
  Place(std::move(done));
  return true;
}

}  // namespace device
