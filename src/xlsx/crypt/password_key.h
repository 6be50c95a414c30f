#pragma once

// What agile and standard encryption share: the password's key derivation and
// the "EncryptedPackage" stream (the declared package size, little-endian in
// 8 bytes, then whole AES blocks). Only the empty password is ever tried.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "xlsx/crypt/crypto.h"

namespace xlsx {

// H0 = H(salt + password), then `spin_count` rounds of H(round as LE32 + H),
// for the empty password (UTF-16LE, so no bytes at all). Fails with "hash
// failed" only when the hashing library does.
base::Result<std::string> IteratedPasswordHash(HashAlgorithm algorithm, std::string_view salt,
                                               std::uint32_t spin_count);

// The package stream, decrypted in place so that a package of many megabytes
// is held once, not twice.
class PackageStream {
 public:
  // Fails with a cause (for diagnosis) when the stream cannot hold the
  // declared size in whole AES blocks.
  static base::Result<PackageStream> Take(std::string stream);

  // The ciphertext that covers the declared size (a stream may carry more).
  std::string_view Blocks() const { return std::string_view(stream_).substr(8, padded_); }
  // Where the plaintext of Blocks() goes: over the ciphertext itself.
  unsigned char* Output() { return reinterpret_cast<unsigned char*>(stream_.data() + 8); }

  // The decrypted package, without the size field and the padding.
  std::string Release() &&;

 private:
  PackageStream(std::string stream, std::size_t size, std::size_t padded)
      : stream_(std::move(stream)), size_(size), padded_(padded) {}
  std::string stream_;
  std::size_t size_;
  std::size_t padded_;
};

}  // namespace xlsx
