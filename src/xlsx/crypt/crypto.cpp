/*
 * Maps the hash and AES choices to OpenSSL EVP objects and runs them through contexts that are
 * allocated once and restarted on every call. A Hasher starts a new digest each time, while an
 * AesDecryptor gets its key in Create and only a new IV in Decrypt. Both change their context as
 * they work, so one object must not be used by two threads at once. A missing context or a library
 * failure comes back as an error status.
 */
#include "xlsx/crypt/crypto.h"

#include <openssl/evp.h>

#include <algorithm>
#include <utility>

namespace xlsx {
namespace {

const EVP_MD* DigestOf(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kSha1:
      return EVP_sha1();
    case HashAlgorithm::kSha256:
      return EVP_sha256();
    case HashAlgorithm::kSha384:
      return EVP_sha384();
    case HashAlgorithm::kSha512:
      return EVP_sha512();
  }
  return nullptr;
}

// The key length alone picks the AES variant: 16 bytes give AES-128, 24 give AES-192 and 32 give
// AES-256. Any other length yields null, which Create reports before it allocates a context.
const EVP_CIPHER* CipherOf(AesMode mode, std::size_t key_size) {
  const bool ecb = mode == AesMode::kEcb;
  switch (key_size) {
    case 16:
      return ecb ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    case 24:
      return ecb ? EVP_aes_192_ecb() : EVP_aes_192_cbc();
    case 32:
      return ecb ? EVP_aes_256_ecb() : EVP_aes_256_cbc();
    default:
      return nullptr;
  }
}

// Lets unique_ptr release the context through the library's own function, so early error returns
// do not leak it.
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

constexpr std::string_view kHashFailed = "hash failed";
constexpr std::string_view kAesFailed = "aes decryption failed";

}  // namespace

// Must stay in step with DigestOf: callers size their buffers by this value, and Digest fails if
// the library produces another length.
std::size_t DigestSize(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kSha1:
      return 20;
    case HashAlgorithm::kSha256:
      return 32;
    case HashAlgorithm::kSha384:
      return 48;
    case HashAlgorithm::kSha512:
      return 64;
  }
  return 0;
}

struct Hasher::Context {
  std::unique_ptr<EVP_MD_CTX, MdContextFree> md;
};

Hasher::Hasher(HashAlgorithm algorithm)
    : algorithm_(algorithm), context_(std::make_unique<Context>()) {
  // A failed allocation leaves the pointer null here; the constructor reports nothing and the
  // first Digest call returns the error.
  context_->md.reset(EVP_MD_CTX_new());
}
// Defaulted here rather than in the header because unique_ptr needs the complete Context to
// destroy it.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

base::Status Hasher::Digest(std::string_view part1, std::string_view part2, unsigned char* out) {
  // context_ is null once the Hasher has been moved from.
  EVP_MD_CTX* md = context_ ? context_->md.get() : nullptr;
  if (md == nullptr || EVP_DigestInit_ex(md, DigestOf(algorithm_), nullptr) != 1 ||
      EVP_DigestUpdate(md, part1.data(), part1.size()) != 1 ||
      EVP_DigestUpdate(md, part2.data(), part2.size()) != 1) {
    return base::Error(std::string(kHashFailed));
  }
  // The parts may alias `out`; they are fully consumed before it is written.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Checking the length before the copy keeps the write within the DigestSize() bytes that the
  // caller provides.
  if (EVP_DigestFinal_ex(md, digest, &size) != 1 || size != DigestSize(algorithm_)) {
    return base::Error(std::string(kHashFailed));
  }
  std::copy(digest, digest + size, out);
  return base::Status::Ok();
}

base::Result<std::string> Hasher::Digest(std::string_view part1, std::string_view part2) {
  std::string out(size(), '\0');
  base::Status status = Digest(part1, part2, reinterpret_cast<unsigned char*>(out.data()));
  if (!status.ok()) return status.error();
  return out;
}

struct AesDecryptor::Context {
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> cipher;
};

AesDecryptor::AesDecryptor(AesMode mode, std::unique_ptr<Context> context)
    : mode_(mode), context_(std::move(context)) {}
AesDecryptor::~AesDecryptor() = default;
AesDecryptor::AesDecryptor(AesDecryptor&&) noexcept = default;
AesDecryptor& AesDecryptor::operator=(AesDecryptor&&) noexcept = default;

base::Result<AesDecryptor> AesDecryptor::Create(AesMode mode, std::string_view key) {
  const EVP_CIPHER* cipher = CipherOf(mode, key.size());
  if (cipher == nullptr) return base::Error("unsupported AES key size");
  auto context = std::make_unique<Context>();
  context->cipher.reset(EVP_CIPHER_CTX_new());
  // No IV is set yet, since Decrypt supplies one per call. With padding left on, EVP would hold
  // back the last block and check its final bytes as padding.
  if (!context->cipher ||
      EVP_DecryptInit_ex(context->cipher.get(), cipher, nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context->cipher.get(), 0) != 1) {
    return base::Error(std::string(kAesFailed));
  }
  return AesDecryptor(mode, std::move(context));
}

base::Status AesDecryptor::Decrypt(std::string_view iv, std::string_view in, unsigned char* out) {
  if (in.size() % kAesBlockSize != 0) {
    return base::Error("aes: input is not a whole number of blocks");
  }
  if (mode_ == AesMode::kCbc && iv.size() != kAesBlockSize) return base::Error("aes: bad iv");
  EVP_CIPHER_CTX* cipher = context_ ? context_->cipher.get() : nullptr;
  if (cipher == nullptr) return base::Error(std::string(kAesFailed));
  // Re-initialising with only an IV keeps the key schedule and restarts the
  // chain, so each call decrypts independently of the one before.
  const auto* iv_bytes =
      mode_ == AesMode::kCbc ? reinterpret_cast<const unsigned char*>(iv.data()) : nullptr;
  if (EVP_DecryptInit_ex(cipher, nullptr, nullptr, nullptr, iv_bytes) != 1) {
    return base::Error(std::string(kAesFailed));
  }
  const auto* input = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t done = 0;
  // EVP takes int lengths; feed large inputs in pieces that fit.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  while (done < in.size()) {
    // The piece limit is a multiple of 16, so no block is split and each update must write as much
    // as it reads. The context carries the CBC chain across pieces: 2.5 GiB goes through as 1, 1
    // and 0.5 GiB. Empty input skips the loop.
    const std::size_t piece = std::min(kPiece, in.size() - done);
    int written = 0;
    if (EVP_DecryptUpdate(cipher, out + done, &written, input + done, static_cast<int>(piece)) !=
            1 ||
        static_cast<std::size_t>(written) != piece) {
      return base::Error(std::string(kAesFailed));
    }
    done += piece;
  }
  int tail = 0;
  // With padding off there is nothing left to flush, so any tail bytes count as a failure.
  if (EVP_DecryptFinal_ex(cipher, out + done, &tail) != 1 || tail != 0) {
    return base::Error(std::string(kAesFailed));
  }
  return base::Status::Ok();
}

}  // namespace xlsx
