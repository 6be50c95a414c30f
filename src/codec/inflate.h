#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/result.h"

// Deflate decompression: raw deflate data (RFC 1951) as ZIP entries hold it,
// and the gzip format (RFC 1952) as HTTP replies carry it. The only user of
// zlib.
namespace codec {

// Pulls the uncompressed bytes out of compressed data a buffer at a time, so
// that no caller ever holds more than it asked for.
class Inflater {
 public:
  enum class Format { kRawDeflate, kGzip };

  // Raw deflate over all of `compressed`, which must outlive the inflater;
  // the data ends where `compressed` ends.
  explicit Inflater(std::string_view compressed);
  // A stream in `format` whose compressed bytes arrive in pieces (Feed). A
  // gzip stream may hold several members, one after the other.
  explicit Inflater(Format format);
  Inflater(Inflater&&) noexcept;
  Inflater& operator=(Inflater&&) noexcept;
  ~Inflater();

  // Hands over the next piece of a fed stream. The inflater keeps a view of
  // it: the piece must stay valid until Read has returned 0.
  void Feed(std::string_view piece);

  // Fills up to `capacity` bytes of `out` and returns how many were written;
  // 0 once the stream has ended or, for a fed stream, when the fed bytes are
  // used up. Fails with "flate: corrupt input" ("gzip: corrupt input" for
  // gzip) or, when all of `compressed` ends before the stream does,
  // "unexpected EOF".
  base::Result<size_t> Read(char* out, size_t capacity);

  // True when the compressed stream ended with the bytes given so far.
  // Fails with "unexpected EOF" otherwise: a fed stream cut short.
  base::Status CheckEnded() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace codec
