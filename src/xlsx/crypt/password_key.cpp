/*
 * Derives the iterated password hash and frames the package stream for decryption in place. Take
 * checks the lengths, the caller decrypts Blocks() into Output(), and Release comes last because
 * it shifts and trims the buffer.
 */
#include "xlsx/crypt/password_key.h"

#include <utility>

#include "xlsx/binary/little_endian.h"

namespace xlsx {
namespace {

// The password as UTF-16LE bytes: always the empty one.
constexpr std::string_view kPassword = "";

}  // namespace

base::Result<std::string> IteratedPasswordHash(HashAlgorithm algorithm, std::string_view salt,
                                               std::uint32_t spin_count) {
  Hasher hasher(algorithm);
  std::string hash(hasher.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(hash.data());
  base::Status status = hasher.Digest(salt, kPassword, out);
  for (std::uint32_t round = 0; status.ok() && round < spin_count; ++round) {
    // Each round overwrites the hash it reads, which Digest permits. A spin count of 0 returns the
    // first hash unchanged.
    status = hasher.Digest(Le32(round), hash, out);
  }
  if (!status.ok()) return status.error();
  return hash;
}

base::Result<PackageStream> PackageStream::Take(std::string stream) {
  if (stream.size() < 8) return base::Error("package stream too short");
  const std::uint64_t size = U64(stream, 0);
  if (size > stream.size() - 8) return base::Error("declared package size beyond the stream");
  // Rounds up to whole blocks: a declared size of 20 gives 35 / 16 * 16 = 32, so the stream needs
  // at least 40 bytes.
  const std::size_t padded =
      (static_cast<std::size_t>(size) + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
  if (padded > stream.size() - 8) return base::Error("package ends inside an AES block");
  return PackageStream(std::move(stream), static_cast<std::size_t>(size), padded);
}

std::string PackageStream::Release() && {
  stream_.erase(0, 8);
  stream_.resize(size_);
  return std::move(stream_);
}

}  // namespace xlsx
