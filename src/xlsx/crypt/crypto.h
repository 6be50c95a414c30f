#pragma once

// Hashing and AES decryption for the workbook decryption, over OpenSSL. This
// header speaks only in bytes; no caller sees an OpenSSL type.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace xlsx {

enum class HashAlgorithm { kSha1, kSha256, kSha384, kSha512 };

// The digest size in bytes: 20, 32, 48 or 64.
std::size_t DigestSize(HashAlgorithm algorithm);

// A reusable message digest. Digest() hashes the concatenation of its parts;
// a Hasher may be used any number of times and allocates nothing per call.
class Hasher {
 public:
  explicit Hasher(HashAlgorithm algorithm);
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;

  HashAlgorithm algorithm() const { return algorithm_; }
  std::size_t size() const { return DigestSize(algorithm_); }

  // Writes DigestSize() bytes to `out`, which may overlap a part. Fails with
  // "hash failed" only when the library does.
  base::Status Digest(std::string_view part1, std::string_view part2, unsigned char* out);

  // As above, returning the digest.
  base::Result<std::string> Digest(std::string_view part1, std::string_view part2 = {});

 private:
  struct Context;
  HashAlgorithm algorithm_;
  std::unique_ptr<Context> context_;
};

enum class AesMode { kEcb, kCbc };

// AES decryption without padding under one key of 16, 24 or 32 bytes; the
// key schedule is set up once and reused for every call.
class AesDecryptor {
 public:
  // Fails with "unsupported AES key size" for other key sizes.
  static base::Result<AesDecryptor> Create(AesMode mode, std::string_view key);
  ~AesDecryptor();
  AesDecryptor(AesDecryptor&&) noexcept;
  AesDecryptor& operator=(AesDecryptor&&) noexcept;

  // Decrypts `in`, a whole number of 16-byte blocks, into `out` (in.size()
  // bytes), which is either `in` itself (in place) or does not overlap it.
  // `iv` is 16 bytes in CBC mode and ignored in ECB mode. Fails with
  // "aes: input is not a whole number of blocks", "aes: bad iv" or "aes
  // decryption failed".
  base::Status Decrypt(std::string_view iv, std::string_view in, unsigned char* out);

 private:
  struct Context;
  explicit AesDecryptor(AesMode mode, std::unique_ptr<Context> context);
  AesMode mode_;
  std::unique_ptr<Context> context_;
};

inline constexpr std::size_t kAesBlockSize = 16;

}  // namespace xlsx
