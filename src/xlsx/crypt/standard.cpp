/*
 * Derives an AES key from the binary "EncryptionInfo" stream and decrypts the package with it.
 * StandardKey checks the header and the verifier's salt before any hashing, then derives the key
 * with SHA-1. DecryptStandard builds an ECB decryptor from that key and runs it from the package's
 * blocks into its output. The first step that fails ends the work, and its error is returned.
 */
#include "xlsx/crypt/standard.h"

#include <cstdint>
#include <utility>

#include "xlsx/binary/little_endian.h"
#include "xlsx/crypt/crypto.h"
#include "xlsx/crypt/password_key.h"

namespace xlsx {
namespace {

// "EncryptionInfo": the version pair and the flags (4 bytes each), the size
// of the header, then the header and the verifier.
constexpr std::size_t kHeaderSizeOffset = 8;
constexpr std::size_t kHeaderOffset = 12;
// The header's fixed part: eight words before the name of the provider.
constexpr std::size_t kFixedHeader = 32;
constexpr std::size_t kHeaderFlagsOffset = 0;
constexpr std::size_t kHeaderAlgorithmOffset = 8;
constexpr std::size_t kHeaderHashAlgorithmOffset = 12;
constexpr std::size_t kHeaderKeyBitsOffset = 16;
// The verifier starts with the salt's size, which is always 16, and the salt.
constexpr std::uint32_t kSaltSize = 16;

constexpr std::uint32_t kFlagCryptoApi = 0x04;
constexpr std::uint32_t kFlagAes = 0x20;
constexpr std::uint32_t kAlgAes128 = 0x660E;
constexpr std::uint32_t kAlgAes192 = 0x660F;
constexpr std::uint32_t kAlgAes256 = 0x6610;
constexpr std::uint32_t kAlgHashSha1 = 0x8004;
constexpr std::uint32_t kSpinCount = 50'000;

base::Result<std::string> StandardKey(std::string_view info_stream) {
  if (info_stream.size() < kHeaderOffset) return base::Error("standard header missing");
  const std::uint32_t header_size = U32(info_stream, kHeaderSizeOffset);
  // The check above keeps the subtraction from wrapping. Comparing by subtraction also means that
  // a huge header_size cannot overflow a sum and slip through.
  if (header_size < kFixedHeader || header_size > info_stream.size() - kHeaderOffset) {
    return base::Error("bad header size");
  }
  const std::string_view header = info_stream.substr(kHeaderOffset, header_size);
  const std::string_view verifier = info_stream.substr(kHeaderOffset + header_size);
  const std::uint32_t flags = U32(header, kHeaderFlagsOffset);
  const std::uint32_t alg_id = U32(header, kHeaderAlgorithmOffset);
  const std::uint32_t alg_id_hash = U32(header, kHeaderHashAlgorithmOffset);
  const std::uint32_t key_bits = U32(header, kHeaderKeyBitsOffset);
  // Both bits must be set: flags of 0x24 pass, 0x04 alone fails.
  if ((flags & kFlagCryptoApi) == 0 || (flags & kFlagAes) == 0) return base::Error("not AES");
  // An id of 0 names no hash and is taken as SHA-1, the one hash used below.
  if (alg_id_hash != 0 && alg_id_hash != kAlgHashSha1) return base::Error("hash is not SHA-1");
  std::uint32_t want_bits = 0;
  switch (alg_id) {
    case 0:
      // Without an algorithm id the key size decides, and 128 stands in when that is 0 too.
      want_bits = key_bits == 0 ? 128 : key_bits;
      break;
    case kAlgAes128:
      want_bits = 128;
      break;
    case kAlgAes192:
      want_bits = 192;
      break;
    case kAlgAes256:
      want_bits = 256;
      break;
    default:
      return base::Error("unsupported algorithm");
  }
  // A stated key size must agree with the algorithm: kAlgAes256 with 128 bits is refused, with 0
  // it is accepted. The second test matters for an id of 0, where key_bits could be any number,
  // such as 100.
  if ((key_bits != 0 && key_bits != want_bits) ||
      (want_bits != 128 && want_bits != 192 && want_bits != 256)) {
    return base::Error("unsupported key size");
  }
  // The length is tested first, so that reading the size and taking the salt stay inside the
  // verifier.
  if (verifier.size() < 4 + kSaltSize || U32(verifier, 0) != kSaltSize) {
    return base::Error("bad verifier salt");
  }
  const std::string_view salt = verifier.substr(4, kSaltSize);

  auto hash = IteratedPasswordHash(HashAlgorithm::kSha1, salt, kSpinCount);
  if (!hash.ok()) return hash.error();
  Hasher sha1(HashAlgorithm::kSha1);
  auto final_hash = sha1.Digest(*hash, Le32(0));
  if (!final_hash.ok()) return final_hash.error();
  std::string key;
  // Each round XORs the 20 bytes of the SHA-1 hash into the start of a 64-byte block of the pad;
  // the other 44 bytes stay as the pad. The two digests joined give 40 bytes.
  for (char pad : {'\x36', '\x5c'}) {
    std::string buffer(64, pad);
    for (std::size_t i = 0; i < final_hash->size(); ++i) buffer[i] ^= (*final_hash)[i];
    auto half = sha1.Digest(buffer);
    if (!half.ok()) return half.error();
    key += *half;
  }
  // Takes 16, 24 or 32 of the 40 bytes, so this only ever shortens the key.
  key.resize(want_bits / 8);
  return key;
}

}  // namespace

base::Result<std::string> DecryptStandard(std::string_view info_stream,
                                          std::string package_stream) {
  auto key = StandardKey(info_stream);
  if (!key.ok()) return key.error();
  auto package = PackageStream::Take(std::move(package_stream));
  if (!package.ok()) return package.error();
  // The key's length selects the AES variant, as no size is passed.
  auto decryptor = AesDecryptor::Create(AesMode::kEcb, *key);
  if (!decryptor.ok()) return decryptor.error();
  base::Status status = decryptor->Decrypt({}, package->Blocks(), package->Output());
  if (!status.ok()) return status.error();
  return std::move(package.value()).Release();
}

}  // namespace xlsx
