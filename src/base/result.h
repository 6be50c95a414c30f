#pragma once

#include <any>
#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace base {

// A failure: exactly one message text, as the operator will read it, and an
// optional typed detail for callers that need more than the text (the
// device's error code, say). The detail never changes the text.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::any detail)
      : message_(std::move(message)), detail_(std::move(detail)) {}

  const std::string& message() const { return message_; }
  const std::any& detail() const { return detail_; }

 private:
  std::string message_;
  std::any detail_;
};

// Returns an error whose text is `prefix` (a fixed phrase ending in ": ")
// followed by the cause's text, unchanged; the cause's detail is kept.
inline Error WithContext(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += cause.message();
  return Error(std::move(text), cause.detail());
}

// No value, or an Error.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  static Status Ok() { return Status(); }

  bool ok() const { return !failed_; }
  const Error& error() const {
    assert(failed_);
    return error_;
  }

 private:
  Error error_{std::string()};
  bool failed_ = false;
};

// A value of type T, or an Error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }
  Status status() const { return ok() ? Status() : Status(error()); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace base
