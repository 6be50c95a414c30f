#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "device/json_decode.h"

// Binding a reply's first JSON value to a record's fields, one parser event
// at a time; the events come from DecodeJsonRecord's parser.
namespace device {

// Binds the members of a top-level object to `fields` as their values
// arrive, keeping nothing else: the memory a body costs is its largest text,
// whatever the number of members and items. `fields` must outlive it.
class JsonRecordFiller {
 public:
  // A JSON value as far as a record needs it: scalars in full, containers
  // only by their kind.
  struct Item {
    enum class Kind { kNull, kBool, kInteger, kUnsigned, kFloat, kString, kObject, kArray };
    Kind kind = Kind::kNull;
    bool truth = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    std::string text;  // a string's value, or a number's text as written
  };

  explicit JsonRecordFiller(std::span<const JsonField> fields) : fields_(fields) {}

  // The events of the first value, in document order. Each returns true: a
  // value that does not fit its field is kept for Finish, reading goes on.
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

  // Once the value is read: ok for null or for an object whose members fit;
  // "cannot decode JSON <kind> into an object" for another first value, or
  // the first member's (in document order) type cause.
  base::Status Finish() const;

 private:
  // The member's value (depth 1) of a field, while no type error is known.
  const JsonField* Target() const;
  void Check(const base::Status& status);
  bool Scalar(Item item);
  bool Open(Item::Kind kind);
  bool Close();

  std::span<const JsonField> fields_;
  Item::Kind top_ = Item::Kind::kNull;
  // The first member (in document order) whose value does not fit its field.
  std::optional<base::Error> type_error_;
  // 0 before the first value, 1 inside the top-level object, 2 inside a
  // member's container.
  std::size_t depth_ = 0;
  // The field of the current top-level member, or null for an unknown key.
  const JsonField* field_ = nullptr;
  // The list field whose array is being read.
  const JsonField* in_list_ = nullptr;
};

}  // namespace device
