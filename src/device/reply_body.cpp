#include "device/reply_body.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace device {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBodyNotRead = "the reply's body was not read";
constexpr std::string_view kCannotDecompress = "the reply's body cannot be decompressed";

// A body that nobody reads is taken off the connection and dropped up to this
// many bytes, so that the connection can serve the next request; past it the
// connection is closed instead.
constexpr std::size_t kDrainLimit = std::size_t{1} << 20;
// A compressed body is inflated this many bytes at a time, so that the time
// limit and the size cap are checked however much one piece expands.
constexpr std::size_t kInflateSlice = std::size_t{64} << 10;

// Grows the kept body's storage to hold `needed` bytes without ever
// reserving past the cap.
void Reserve(std::string& body, std::size_t needed) {
  if (needed <= body.capacity()) return;
  body.reserve(std::min(kMaxBodyBytes, std::max(needed, 2 * body.capacity())));
}

}  // namespace

void ReplyBodyReader::Start(bool read, bool gzip) {
  read_ = read;
  gzip_ = gzip;
}

// Inflates the compressed `piece` into the kept body, a slice at a time.
// False when reading must stop: the cap is reached, the time limit ran out,
// or the data is corrupt.
bool ReplyBodyReader::Inflate(std::string_view piece, std::string& body) {
  if (!inflater_) inflater_.emplace(codec::Inflater::Format::kGzip);
  inflater_->Feed(piece);
  for (;;) {
    if (body.size() == kMaxBodyBytes) {
      left_ = true;
      return false;
    }
    if (Clock::now() >= deadline_) {
      failure_ = std::string(kTimeLimitInBody);
      return false;
    }
    const std::size_t old = body.size();
    const std::size_t room = std::min(kInflateSlice, kMaxBodyBytes - old);
    Reserve(body, old + room);
    body.resize(old + room);
    base::Result<size_t> got = inflater_->Read(body.data() + old, room);
    body.resize(old + (got.ok() ? *got : 0));
    if (!got.ok()) {
      failure_ = std::string(kCannotDecompress) + " (" + got.error().message() + ")";
      return false;
    }
    if (*got == 0) return true;  // the piece is used up, or the stream ended
  }
}

bool ReplyBodyReader::TakePiece(std::string_view piece, std::string& body) {
  if (!read_) {
    drained_ += piece.size();
    if (drained_ <= kDrainLimit) return true;
    left_ = true;
    return false;
  }
  if (Clock::now() >= deadline_) {
    failure_ = std::string(kTimeLimitInBody);
    return false;
  }
  if (gzip_) return Inflate(piece, body);
  const std::size_t kept = std::min(piece.size(), kMaxBodyBytes - body.size());
  Reserve(body, body.size() + kept);
  body.append(piece.data(), kept);
  if (kept == piece.size()) return true;
  left_ = true;
  return false;
}

void ReplyBodyReader::End(std::optional<std::string> transfer_failure, Reply& reply) {
  reply.body_cut = read_ && left_;
  if (!read_) {
    reply.body_error = base::Error(std::string(kBodyNotRead));
  } else if (failure_) {
    reply.body_error = base::Error(std::move(*failure_));
  } else if (transfer_failure && !left_) {
    reply.body_error = base::Error(std::move(*transfer_failure));
  } else if (inflater_ && !left_) {
    if (base::Status ended = inflater_->CheckEnded(); !ended.ok()) {
      reply.body_error =
          base::Error(std::string(kCannotDecompress) + " (" + ended.error().message() + ")");
    }
  }
}

}  // namespace device
