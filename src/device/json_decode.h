#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"

// Decoding of reply bodies into records: the body's first JSON value fills
// the record's fields by key, and whatever follows that value is not read.
namespace device {

// One field of a record: its JSON key and where its value goes. A truth
// value kept in an optional tells a member that was sent from one that was
// not (absent or null leave it empty).
struct JsonField {
  std::string_view key;
  std::variant<std::string*, std::int64_t*, bool*, std::optional<bool>*, std::vector<std::string>*>
      target;
};

// The cause for a body that ends before any value starts.
inline constexpr std::string_view kJsonEof = "EOF";

// A list field keeps at most this many items; later items are checked but
// dropped, so that a list of short items cannot cost many times its text.
inline constexpr std::size_t kMaxListItems = 65536;

// Decodes the first JSON value of `body` into `fields`, whose targets the
// caller has left empty. Each member of the object, in order, fills the field
// whose key equals its key or, failing that, equals it but for letter case;
// other members are ignored. null leaves a field as it is; a first value null
// leaves the whole record empty. Fails with kJsonEof for an empty body, with
// a syntax cause for a malformed value ("unexpected EOF" for one cut short),
// and with a type cause when the first value is not an object or a member's
// value does not fit its field. On failure the targets may be partly filled.
base::Status DecodeJsonRecord(std::string_view body, std::span<const JsonField> fields);

// A document of more values than this (every object, array, member value and
// item counts one) is not decoded: a tree costs some hundred bytes a value,
// so a reply of a few megabytes of small items could cost many times its size.
inline constexpr std::size_t kMaxDocumentValues = std::size_t{1} << 17;

// Deeper documents are not decoded: a device's objects nest a few levels.
inline constexpr std::size_t kMaxDocumentDepth = 64;

// The detail of DecodeJsonDocument's error for a document past its bound: the
// caller may then ask for less.
struct JsonTooLarge {};

// Decodes the first JSON value of `body` into a tree: objects keep their
// members in document order (duplicate keys too), integers that fit 64 bits
// are kInt and every other number is kFloat with its text. Fails as
// DecodeJsonRecord does for an empty or malformed body, with
// "JSON document of more than N values" (detail: JsonTooLarge) past
// `max_values`, and with "JSON document nested more than 64 levels".
base::Result<base::JsonValue> DecodeJsonDocument(std::string_view body,
                                           std::size_t max_values = kMaxDocumentValues);

}  // namespace device
