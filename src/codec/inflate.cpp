#include "codec/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace codec {
namespace {

constexpr std::string_view kCorrupt = "flate: corrupt input";
constexpr std::string_view kCorruptGzip = "gzip: corrupt input";
constexpr std::string_view kTruncated = "unexpected EOF";

// zlib's window bits: negative for raw deflate, 16 added for a gzip wrapper.
constexpr int kRawWindowBits = -MAX_WBITS;
constexpr int kGzipWindowBits = 16 + MAX_WBITS;

}  // namespace

struct Inflater::State {
  z_stream stream{};
  Format format = Format::kRawDeflate;
  bool initialised = false;
  bool ended = false;
  // Fed pieces may follow; running out of input is not the end.
  bool fed = false;
  std::string_view rest;  // compressed bytes not yet handed to zlib

  ~State() {
    if (initialised) inflateEnd(&stream);
  }
  base::Error Corrupt() const {
    return base::Error(std::string(format == Format::kGzip ? kCorruptGzip : kCorrupt));
  }
};

Inflater::Inflater(std::string_view compressed) : state_(std::make_unique<State>()) {
  state_->rest = compressed;
  state_->initialised = inflateInit2(&state_->stream, kRawWindowBits) == Z_OK;
}

Inflater::Inflater(Format format) : state_(std::make_unique<State>()) {
  state_->format = format;
  state_->fed = true;
  const int window_bits = format == Format::kGzip ? kGzipWindowBits : kRawWindowBits;
  state_->initialised = inflateInit2(&state_->stream, window_bits) == Z_OK;
}

Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;
Inflater::~Inflater() = default;

void Inflater::Feed(std::string_view piece) {
  State& s = *state_;
  s.rest = piece;
}

base::Result<size_t> Inflater::Read(char* out, size_t capacity) {
  State& s = *state_;
  if (!s.initialised) return s.Corrupt();
  if (capacity == 0) return size_t{0};
  z_stream& z = s.stream;
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(std::min<size_t>(capacity, UINT_MAX));
  const uInt wanted = z.avail_out;
  for (;;) {
    if (s.ended) {
      // Bytes after a gzip member start the next member; after raw deflate
      // they are never looked at.
      if (s.format != Format::kGzip || (z.avail_in == 0 && s.rest.empty())) return size_t{0};
      if (inflateReset(&z) != Z_OK) return s.Corrupt();
      s.ended = false;
    }
    if (z.avail_in == 0 && !s.rest.empty()) {
      size_t piece = std::min<size_t>(s.rest.size(), size_t{1} << 30);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.rest.data()));
      z.avail_in = static_cast<uInt>(piece);
      s.rest.remove_prefix(piece);
    }
    int code = inflate(&z, Z_NO_FLUSH);
    size_t produced = wanted - z.avail_out;
    if (code == Z_STREAM_END) {
      s.ended = true;
      if (produced > 0) return produced;
      continue;  // an empty member; the next one, if any, is read at the top
    }
    if (code == Z_DATA_ERROR || code == Z_NEED_DICT || code == Z_MEM_ERROR ||
        code == Z_STREAM_ERROR) {
      return s.Corrupt();
    }
    if (produced > 0) return produced;
    // Z_BUF_ERROR or Z_OK without output: more input is needed.
    if (z.avail_in == 0 && s.rest.empty()) {
      if (s.fed) return size_t{0};
      return base::Error(std::string(kTruncated));
    }
  }
}

base::Status Inflater::CheckEnded() const {
  if (state_->ended) return base::Status::Ok();
  return base::Error(std::string(kTruncated));
}

}  // namespace codec
