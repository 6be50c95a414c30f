/*
 * Decrypts an Office package protected with agile encryption. DecryptAgile skips the fixed header
 * of the info stream and has ReadAgileInfo feed the XML after it to DescriptorHandler, which
 * gathers two sets of cipher parameters, a spin count and an encrypted key. An iterated password
 * hash yields the key that decrypts that encrypted key, and the result decrypts the package
 * segment by segment. Each stage depends on the one before it, and the first error ends the work.
 */
#include "xlsx/crypt/agile.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/base64.h"
#include "xlsx/binary/little_endian.h"
#include "xlsx/crypt/crypto.h"
#include "xlsx/crypt/password_key.h"
#include "xlsx/xml/xml_stream.h"

namespace xlsx {
namespace {

constexpr std::string_view kPasswordKeyEncryptor =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// The version pair (4.4) and a reserved word come before the descriptor.
constexpr std::size_t kDescriptorOffset = 8;
// Agile packages are encrypted in segments of this size, each with its own IV.
constexpr std::size_t kSegmentSize = 4096;
// Above this the key derivation would run for minutes; Office writes 100000.
constexpr std::uint32_t kMaxSpinCount = 10'000'000;
// The block key that derives the key decrypting the agile intermediate key.
constexpr std::string_view kKeyValueBlockKey{"\x14\x6e\x0b\xe7\xab\xac\xd0\xd6", 8};

// Cuts `bytes` to `size`, or pads it with 0x36, as the key and IV rules say.
std::string FitTo(std::string bytes, std::size_t size) {
  // One resize does both jobs: for a 32-byte key, a 64-byte SHA-512 digest is cut to its first 32
  // bytes, and a 20-byte SHA-1 digest gains 12 filler bytes.
  bytes.resize(size, '\x36');
  return bytes;
}

std::optional<std::uint32_t> ParseUnsigned(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops at the first character that is not a digit without reporting an error, so the
  // end check is what refuses "100000x". A number too large for 32 bits sets ec.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Names must match exactly, case included; ReadCipherParams turns an empty result into an error.
std::optional<HashAlgorithm> HashAlgorithmNamed(std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  if (*name == "SHA1" || *name == "SHA-1") return HashAlgorithm::kSha1;
  if (*name == "SHA256") return HashAlgorithm::kSha256;
  if (*name == "SHA384") return HashAlgorithm::kSha384;
  if (*name == "SHA512") return HashAlgorithm::kSha512;
  return std::nullopt;
}

// What the keyData element and the password's encryptedKey element share.
struct CipherParams {
  HashAlgorithm hash = HashAlgorithm::kSha1;
  std::size_t key_bytes = 0;
  std::size_t block_size = 0;
  std::string salt;
};

// Checks every value before building the CipherParams, so the decryption can count on a supported
// hash, a key of 16, 24 or 32 bytes, the AES block size and a salt that is not empty.
base::Result<CipherParams> ReadCipherParams(const XmlAttributes& element) {
  if (element.Get("cipherAlgorithm") != "AES") return base::Error("cipher is not AES");
  if (element.Get("cipherChaining") != "ChainingModeCBC") return base::Error("chaining not CBC");
  auto hash = HashAlgorithmNamed(element.Get("hashAlgorithm"));
  if (!hash) return base::Error("unsupported hash algorithm");
  auto key_bits = ParseUnsigned(element.Get("keyBits"));
  if (!key_bits || (*key_bits != 128 && *key_bits != 192 && *key_bits != 256)) {
    return base::Error("unsupported key size");
  }
  auto block_size = ParseUnsigned(element.Get("blockSize"));
  if (!block_size || *block_size != kAesBlockSize) return base::Error("unsupported block size");
  std::optional<std::string_view> salt_text = element.Get("saltValue");
  auto salt = salt_text ? base::DecodeBase64(*salt_text) : std::nullopt;
  if (!salt || salt->empty()) return base::Error("bad salt");
  return CipherParams{*hash, *key_bits / 8u, *block_size, std::move(*salt)};
}

// key_data describes how the package is encrypted; password describes how the package's key, held
// in encrypted_key_value, is encrypted.
struct AgileInfo {
  CipherParams key_data;
  CipherParams password;
  std::uint32_t spin_count = 0;
  std::string encrypted_key_value;
};

// Takes the first "keyData" element, and the first "encryptedKey" inside a
// "keyEncryptor" for the password; the stream stops as soon as it has both,
// or at the first element it cannot take.
class DescriptorHandler : public XmlHandler {
 public:
  // Must be called before the stream is fed, since OnStart and Fail stop the stream through this
  // pointer. The stream needs the handler for its construction, so the pointer can only follow
  // later.
  void set_stream(XmlStream* stream) { stream_ = stream; }

  void OnStart(std::string_view name, const XmlAttributes& attributes) override {
    if (name == "keyEncryptor") {
      // Assigned for each keyEncryptor, so an encryptedKey under one with another uri is passed
      // over.
      in_password_encryptor_ = attributes.Get("uri") == kPasswordKeyEncryptor;
    } else if (name == "keyData" && !key_data_) {
      auto params = ReadCipherParams(attributes);
      if (!params.ok()) return Fail(base::WithContext("keyData: ", params.error()));
      key_data_ = std::move(params).value();
    } else if (name == "encryptedKey" && in_password_encryptor_ && !password_) {
      auto params = ReadCipherParams(attributes);
      if (!params.ok()) return Fail(base::WithContext("encryptedKey: ", params.error()));
      auto spin_count = ParseUnsigned(attributes.Get("spinCount"));
      if (!spin_count || *spin_count > kMaxSpinCount) return Fail(base::Error("bad spin count"));
      std::optional<std::string_view> value_text = attributes.Get("encryptedKeyValue");
      auto value = value_text ? base::DecodeBase64(*value_text) : std::nullopt;
      if (!value) return Fail(base::Error("bad encryptedKeyValue"));
      // Stored only after all the checks have passed: once password_ is set, the spin count and
      // the encrypted key are set too.
      password_ = std::move(params).value();
      spin_count_ = *spin_count;
      encrypted_key_value_ = std::move(*value);
    }
    if (key_data_ && password_) stream_->Stop();
  }

  void OnEnd(std::string_view name) override {
    if (name == "keyEncryptor") in_password_encryptor_ = false;
  }

  // What the descriptor gave, once the stream has ended with `status`.
  base::Result<AgileInfo> Take(const base::Status& status) && {
    // The handler's own error goes first, so that the precise reason is reported whatever status
    // the stopped stream gives.
    if (failure_) return std::move(*failure_);
    if (!status.ok()) return status.error();
    if (!key_data_ || !password_) {
      return base::Error("descriptor lacks keyData or the password key");
    }
    return AgileInfo{std::move(*key_data_), std::move(*password_), spin_count_,
                     std::move(encrypted_key_value_)};
  }

 private:
  // The callbacks return nothing, so an error is kept here for Take to hand out.
  void Fail(base::Error error) {
    failure_ = std::move(error);
    stream_->Stop();
  }

  XmlStream* stream_ = nullptr;
  bool in_password_encryptor_ = false;
  std::optional<CipherParams> key_data_;
  std::optional<CipherParams> password_;
  std::uint32_t spin_count_ = 0;
  std::string encrypted_key_value_;
  std::optional<base::Error> failure_;
};

base::Result<AgileInfo> ReadAgileInfo(std::string_view xml) {
  DescriptorHandler handler;
  XmlStream stream(handler);
  handler.set_stream(&stream);
  const base::Status status = stream.Feed(xml, true);
  return std::move(handler).Take(status);
}

}  // namespace

base::Result<std::string> DecryptAgile(std::string_view info_stream, std::string package_stream) {
  // On a shorter stream the substr below would throw. A stream of exactly eight bytes passes, but
  // its empty descriptor then fails in ReadAgileInfo.
  if (info_stream.size() < kDescriptorOffset) return base::Error("agile descriptor missing");
  auto info = ReadAgileInfo(info_stream.substr(kDescriptorOffset));
  if (!info.ok()) return info.error();
  const CipherParams& password = info->password;
  const CipherParams& key_data = info->key_data;

  // Everything up to the decrypted key uses the password element's hash, salt and key size. The
  // package uses keyData's, which may differ, so the two sets must not be swapped.
  auto hash = IteratedPasswordHash(password.hash, password.salt, info->spin_count);
  if (!hash.ok()) return hash.error();
  auto derived = Hasher(password.hash).Digest(*hash, kKeyValueBlockKey);
  if (!derived.ok()) return derived.error();
  auto key_decryptor =
      AesDecryptor::Create(AesMode::kCbc, FitTo(std::move(derived).value(), password.key_bytes));
  if (!key_decryptor.ok()) return key_decryptor.error();
  const std::string& wrapped = info->encrypted_key_value;
  // The encrypted key comes in whole AES blocks and may be longer than the key itself. A 24-byte
  // key takes 32 bytes: 32 is at least 24 and divides by 16, and the resize after decryption drops
  // the last 8.
  if (wrapped.size() < key_data.key_bytes || wrapped.size() % kAesBlockSize != 0) {
    return base::Error("bad encryptedKeyValue size");
  }
  std::string secret(wrapped.size(), '\0');
  // Here the salt itself, fitted to the block size, is the IV; the package's segments use hashed
  // IVs instead.
  base::Status status = key_decryptor->Decrypt(FitTo(password.salt, password.block_size), wrapped,
                                               reinterpret_cast<unsigned char*>(secret.data()));
  if (!status.ok()) return status.error();
  secret.resize(key_data.key_bytes);

  auto package = PackageStream::Take(std::move(package_stream));
  if (!package.ok()) return package.error();
  auto decryptor = AesDecryptor::Create(AesMode::kCbc, secret);
  if (!decryptor.ok()) return decryptor.error();
  Hasher iv_hasher(key_data.hash);
  // Holds a whole digest, though only its first 16 bytes serve as the IV. The shortest digest
  // accepted, SHA-1's, has 20 bytes, so there are always enough.
  std::string iv(iv_hasher.size(), '\0');
  const std::string_view blocks = package->Blocks();
  unsigned char* out = package->Output();
  std::uint32_t segment = 0;
  // The counter must advance together with the offset, because each IV is made from the salt and
  // the segment's number. For 10,000 bytes the segments start at 0, 4096 and 8192, and substr
  // shortens the last to 1808. Each is written at the offset it was read from.
  for (std::size_t at = 0; at < blocks.size(); at += kSegmentSize, ++segment) {
    status =
        iv_hasher.Digest(key_data.salt, Le32(segment), reinterpret_cast<unsigned char*>(iv.data()));
    if (!status.ok()) return status.error();
    status = decryptor->Decrypt(std::string_view(iv).substr(0, kAesBlockSize),
                                blocks.substr(at, kSegmentSize), out + at);
    if (!status.ok()) return status.error();
  }
  return std::move(package.value()).Release();
}

}  // namespace xlsx
