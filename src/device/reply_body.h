#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "codec/inflate.h"
#include "device/transport.h"

// A reply's body as the connection delivers it, a piece at a time, bounded in
// what it may cost: its size, its time, and how much a compressed piece may
// expand before the bounds are checked again.
namespace device {

// The cause when the client's time limit runs out while the body is read; the
// transport gives it too when its HTTP library's own timer ends the transfer.
inline constexpr std::string_view kTimeLimitInBody =
    "the client's time limit ran out while reading the reply's body";

// Reads one reply's body. A body that is read is kept up to kMaxBodyBytes and
// decompressed when its one content coding is gzip; a body that is not read
// is taken off the connection and dropped up to a small limit, never kept.
class ReplyBodyReader {
 public:
  // Reading stops once `deadline` has passed.
  explicit ReplyBodyReader(std::chrono::steady_clock::time_point deadline) : deadline_(deadline) {}

  // At the end of the head: whether the body is read, and whether it is
  // decompressed as gzip. Before it, the body is read as it stands.
  void Start(bool read, bool gzip);

  // Takes the next piece of the body into `body`. False when reading must
  // stop: the cap or the drain limit is passed, the time limit ran out, or
  // the compressed data is corrupt.
  bool TakePiece(std::string_view piece, std::string& body);

  // Once the transfer has ended after the head: sets `reply`'s body_cut and
  // body_error. `transfer_failure` is the connection's cause when the
  // transfer itself failed, or nothing. The reader is then spent.
  void End(std::optional<std::string> transfer_failure, Reply& reply);

 private:
  bool Inflate(std::string_view piece, std::string& body);

  std::chrono::steady_clock::time_point deadline_;
  bool read_ = true;
  bool gzip_ = false;
  std::optional<codec::Inflater> inflater_;
  std::size_t drained_ = 0;
  // The body was left on the connection on purpose: past the cap, or past
  // the drain limit of a body nobody reads.
  bool left_ = false;
  // Why reading stopped.
  std::optional<std::string> failure_;
};

}  // namespace device
