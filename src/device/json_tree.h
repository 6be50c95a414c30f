#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

// Building a bounded tree from the parser's events of a reply's first value,
// for DecodeJsonDocument.
namespace device {

// Builds the tree of the first value. Containers under construction wait on
// a stack; a finished value goes into the container below it, under the key
// read last for an object.
class JsonTreeBuilder {
 public:
  explicit JsonTreeBuilder(std::size_t max_values) : max_values_(max_values) {}

  // The events of the first value, in document order. Each returns false to
  // stop reading when the document is past a bound; refusal() says which.
  bool Null();
  bool Boolean(bool value);
  bool Integer(std::int64_t value);
  bool Unsigned(std::uint64_t value);
  bool Float(const std::string& text);
  bool String(std::string&& value);
  bool StartObject();
  bool Key(std::string&& key);
  bool EndObject();
  bool StartArray();
  bool EndArray();

  // Why reading stopped: "JSON document of more than N values" (detail:
  // JsonTooLarge) or "JSON document nested more than 64 levels"; or nothing.
  const std::optional<base::Error>& refusal() const { return refusal_; }

  // The tree, once its events are all read; the builder is then spent.
  base::JsonValue TakeRoot() { return std::move(root_); }

 private:
  bool Count();
  bool Add(base::JsonValue value);
  void Place(base::JsonValue value);
  bool Open(base::JsonValue container);
  bool Close();

  std::size_t max_values_;
  std::size_t values_ = 0;
  std::optional<base::Error> refusal_;
  base::JsonValue root_;
  std::vector<base::JsonValue> open_;
  std::vector<std::string> keys_;  // the last key read in each open object
};

}  // namespace device
