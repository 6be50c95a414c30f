/*
 * Feeds compressed bytes to zlib in pieces and hands back output as soon as there is some. The
 * state keeps the input not yet passed on and whether the stream has ended, so each Read resumes
 * where the last one stopped. A failed initialisation shows up as an error from Read.
 */
#include "xlsx/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace xlsx {
namespace {

constexpr std::string_view kCorrupt = "flate: corrupt input";
constexpr std::string_view kTruncated = "unexpected EOF";

}  // namespace

struct Inflater::State {
  z_stream stream{};
  bool initialised = false;
  bool ended = false;
  std::string_view rest;  // compressed bytes not yet handed to zlib

  ~State() {
    if (initialised) inflateEnd(&stream);
  }
};

// The state lives on the heap because zlib keeps a pointer back to its z_stream: moving an
// Inflater must not move the stream.
Inflater::Inflater(std::string_view compressed) : state_(std::make_unique<State>()) {
  state_->rest = compressed;
  // Negative window bits: raw deflate without a zlib header.
  state_->initialised = inflateInit2(&state_->stream, -MAX_WBITS) == Z_OK;
}

Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;
Inflater::~Inflater() = default;

base::Result<size_t> Inflater::Read(char* out, size_t capacity) {
  State& s = *state_;
  if (!s.initialised) return base::Error(std::string(kCorrupt));
  if (s.ended || capacity == 0) return size_t{0};
  z_stream& z = s.stream;
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(std::min<size_t>(capacity, UINT_MAX));
  const uInt wanted = z.avail_out;
  for (;;) {
    if (z.avail_in == 0 && !s.rest.empty()) {
      // avail_in is a 32-bit count, so larger input goes in by pieces of at most 1 GiB.
      size_t piece = std::min<size_t>(s.rest.size(), size_t{1} << 30);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.rest.data()));
      z.avail_in = static_cast<uInt>(piece);
      s.rest.remove_prefix(piece);
    }
    int code = inflate(&z, Z_NO_FLUSH);
    size_t produced = wanted - z.avail_out;
    if (code == Z_STREAM_END) {
      s.ended = true;
      return produced;
    }
    if (code == Z_DATA_ERROR || code == Z_NEED_DICT || code == Z_MEM_ERROR ||
        code == Z_STREAM_ERROR) {
      return base::Error(std::string(kCorrupt));
    }
    // This may be less than `capacity`, so a short read does not mean the end; callers go on until
    // 0.
    if (produced > 0) return produced;
    // Z_BUF_ERROR or Z_OK without output: more input is needed.
    if (z.avail_in == 0 && s.rest.empty()) return base::Error(std::string(kTruncated));
  }
}

}  // namespace xlsx
