#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/result.h"

namespace xlsx {

// Pulls the uncompressed bytes out of raw deflate data (RFC 1951, as ZIP
// entries hold it) a buffer at a time. The compressed bytes must outlive the
// inflater.
class Inflater {
 public:
  explicit Inflater(std::string_view compressed);
  Inflater(Inflater&&) noexcept;
  Inflater& operator=(Inflater&&) noexcept;
  ~Inflater();

  // Fills up to `capacity` bytes of `out` and returns how many were written;
  // 0 once the deflate stream has ended. Fails with "flate: corrupt input" or,
  // when the compressed bytes end before the stream does, "unexpected EOF".
  base::Result<size_t> Read(char* out, size_t capacity);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace xlsx
