// Agile and standard encryption of Office documents, as used for workbooks:
// the compound file holds "EncryptionInfo" (how the key is made) and
// "EncryptedPackage" (the declared package size, little-endian in 8 bytes,
// then the AES-encrypted ZIP package). Only the empty password is ever tried.

#include "xlsx/crypt/decrypt.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "xlsx/crypt/cfb.h"
#include "xlsx/crypt/crypto.h"
#include "xlsx/binary/little_endian.h"

namespace xlsx {
namespace {

constexpr std::string_view kEncryptionInfo = "EncryptionInfo";
constexpr std::string_view kEncryptedPackage = "EncryptedPackage";
constexpr std::string_view kPasswordKeyEncryptor =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// The password as UTF-16LE bytes: always the empty one.
constexpr std::string_view kPassword = "";

// Agile packages are encrypted in segments of this size, each with its own IV.
constexpr std::size_t kSegmentSize = 4096;
// Above this the key derivation would run for minutes; Office writes 100000.
constexpr std::uint32_t kMaxSpinCount = 10'000'000;
constexpr std::uint32_t kStandardSpinCount = 50'000;
// The block key that derives the key decrypting the agile intermediate key.
constexpr std::string_view kKeyValueBlockKey{"\x14\x6e\x0b\xe7\xab\xac\xd0\xd6", 8};

base::Error Failed(std::string cause) {
  return base::Error(std::string(kDecryptFailed), std::move(cause));
}

std::string Le32(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

// Cuts `bytes` to `size`, or pads it with 0x36, as the key and IV rules say.
std::string FitTo(std::string bytes, std::size_t size) {
  bytes.resize(size, '\x36');
  return bytes;
}

// ---- The agile descriptor: a small XML document read by a scanner that
// knows just enough of XML for attributes of start tags.

struct Tag {
  std::string_view name;  // local name, without a prefix
  bool end = false;       // an end tag: </name>
  std::vector<std::pair<std::string_view, std::string>> attributes;

  const std::string* Attribute(std::string_view attribute) const {
    for (const auto& [key, value] : attributes) {
      if (key == attribute) return &value;
    }
    return nullptr;
  }
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view LocalName(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void AppendUtf8(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::optional<std::string> DecodeEntities(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '<') return std::nullopt;
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const std::size_t semi = raw.find(';', i);
    if (semi == std::string_view::npos) return std::nullopt;
    const std::string_view entity = raw.substr(i + 1, semi - i - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                    [&](const auto& known) { return known.first == entity; });
    if (named != std::end(kNamed)) {
      out += named->second;
    } else if (entity.size() > 1 && entity[0] == '#') {
      const bool hex = entity[1] == 'x';
      const std::string_view digits = entity.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
          code == 0 || code > 0x10FFFF) {
        return std::nullopt;
      }
      AppendUtf8(code, out);
    } else {
      return std::nullopt;
    }
    i = semi;
  }
  return out;
}

// Hands out the tags of `xml` one by one: start tags (with their attributes,
// also for empty-element tags) and end tags. Text, comments, processing
// instructions and declarations are passed over.
class TagScanner {
 public:
  explicit TagScanner(std::string_view xml) : xml_(xml) {}

  // Returns the next tag, nothing at the end of the document, or an error for
  // a tag that is not well formed.
  base::Result<std::optional<Tag>> Next() {
    while (true) {
      const std::size_t open = xml_.find('<', pos_);
      if (open == std::string_view::npos) return std::optional<Tag>();
      pos_ = open + 1;
      if (Skip("?", "?>") || Skip("!--", "-->") || Skip("![CDATA[", "]]>") || Skip("!", ">")) {
        if (pos_ == std::string_view::npos) return base::Error("unterminated markup");
        continue;
      }
      Tag tag;
      if (Peek() == '/') {
        tag.end = true;
        ++pos_;
      }
      tag.name = LocalName(Name());
      if (tag.name.empty()) return base::Error("tag without a name");
      while (true) {
        SkipSpace();
        if (pos_ >= xml_.size()) return base::Error("unterminated tag");
        if (xml_[pos_] == '>') {
          ++pos_;
          return std::optional<Tag>(std::move(tag));
        }
        if (!tag.end && xml_.compare(pos_, 2, "/>") == 0) {
          pos_ += 2;
          return std::optional<Tag>(std::move(tag));
        }
        if (tag.end) return base::Error("bad end tag");
        const std::size_t before = pos_;
        const std::string_view key = Name();
        if (key.empty() || pos_ == before) return base::Error("bad attribute");
        SkipSpace();
        if (Peek() != '=') return base::Error("attribute without a value");
        ++pos_;
        SkipSpace();
        const char quote = Peek();
        if (quote != '"' && quote != '\'') return base::Error("unquoted attribute");
        const std::size_t close = xml_.find(quote, pos_ + 1);
        if (close == std::string_view::npos) return base::Error("unterminated attribute");
        auto value = DecodeEntities(xml_.substr(pos_ + 1, close - pos_ - 1));
        if (!value) return base::Error("bad attribute value");
        pos_ = close + 1;
        if (pos_ < xml_.size() && !IsSpace(xml_[pos_]) && xml_[pos_] != '/' && xml_[pos_] != '>') {
          return base::Error("attributes run together");
        }
        tag.attributes.emplace_back(key, std::move(*value));
      }
    }
  }

 private:
  char Peek() const { return pos_ < xml_.size() ? xml_[pos_] : '\0'; }
  void SkipSpace() {
    while (pos_ < xml_.size() && IsSpace(xml_[pos_])) ++pos_;
  }
  std::string_view Name() {
    const std::size_t start = pos_;
    while (pos_ < xml_.size() && !IsSpace(xml_[pos_]) && xml_[pos_] != '=' && xml_[pos_] != '/' &&
           xml_[pos_] != '>' && xml_[pos_] != '<' && xml_[pos_] != '"' && xml_[pos_] != '\'') {
      ++pos_;
    }
    return xml_.substr(start, pos_ - start);
  }
  // When the markup at pos_ starts with `lead`, moves past `tail` (npos when
  // it is missing) and returns true.
  bool Skip(std::string_view lead, std::string_view tail) {
    if (xml_.compare(pos_, lead.size(), lead) != 0) return false;
    const std::size_t end = xml_.find(tail, pos_ + lead.size());
    pos_ = end == std::string_view::npos ? end : end + tail.size();
    return true;
  }

  std::string_view xml_;
  std::size_t pos_ = 0;
};

// The value of a base64 digit, or -1.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    if (IsSpace(c)) continue;
    const int value = Base64Digit(c);
    if (value < 0) return std::nullopt;
    if (padding != 0) return std::nullopt;  // data after the padding
    buffer = buffer << 6 | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(buffer >> bits & 0xFF);
    }
  }
  if (padding > 2) return std::nullopt;
  return out;
}

std::optional<std::uint32_t> ParseUnsigned(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || text->empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<HashAlgorithm> HashAlgorithmNamed(const std::string* name) {
  if (name == nullptr) return std::nullopt;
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

base::Result<CipherParams> ReadCipherParams(const Tag& tag) {
  const std::string* cipher = tag.Attribute("cipherAlgorithm");
  const std::string* chaining = tag.Attribute("cipherChaining");
  if (cipher == nullptr || *cipher != "AES") return base::Error("cipher is not AES");
  if (chaining == nullptr || *chaining != "ChainingModeCBC") return base::Error("chaining not CBC");
  auto hash = HashAlgorithmNamed(tag.Attribute("hashAlgorithm"));
  if (!hash) return base::Error("unsupported hash algorithm");
  auto key_bits = ParseUnsigned(tag.Attribute("keyBits"));
  if (!key_bits || (*key_bits != 128 && *key_bits != 192 && *key_bits != 256)) {
    return base::Error("unsupported key size");
  }
  auto block_size = ParseUnsigned(tag.Attribute("blockSize"));
  if (!block_size || *block_size != kAesBlockSize) return base::Error("unsupported block size");
  const std::string* salt_text = tag.Attribute("saltValue");
  auto salt = salt_text ? DecodeBase64(*salt_text) : std::nullopt;
  if (!salt || salt->empty()) return base::Error("bad salt");
  return CipherParams{*hash, *key_bits / 8u, *block_size, std::move(*salt)};
}

struct AgileInfo {
  CipherParams key_data;
  CipherParams password;
  std::uint32_t spin_count = 0;
  std::string encrypted_key_value;
};

base::Result<AgileInfo> ReadAgileInfo(std::string_view xml) {
  if (xml.substr(0, 3) == "\xEF\xBB\xBF") xml.remove_prefix(3);
  TagScanner scanner(xml);
  std::optional<CipherParams> key_data;
  std::optional<AgileInfo> info;
  bool in_password_encryptor = false;
  while (!key_data || !info) {
    auto next = scanner.Next();
    if (!next.ok()) return next.error();
    if (!next.value()) return base::Error("descriptor lacks keyData or the password key");
    const Tag& tag = *next.value();
    if (tag.name == "keyEncryptor") {
      const std::string* uri = tag.Attribute("uri");
      in_password_encryptor = !tag.end && uri != nullptr && *uri == kPasswordKeyEncryptor;
    } else if (tag.name == "keyData" && !tag.end && !key_data) {
      auto params = ReadCipherParams(tag);
      if (!params.ok()) return base::WithContext("keyData: ", params.error());
      key_data = std::move(params).value();
    } else if (tag.name == "encryptedKey" && !tag.end && in_password_encryptor && !info) {
      auto params = ReadCipherParams(tag);
      if (!params.ok()) return base::WithContext("encryptedKey: ", params.error());
      auto spin_count = ParseUnsigned(tag.Attribute("spinCount"));
      if (!spin_count || *spin_count > kMaxSpinCount) return base::Error("bad spin count");
      const std::string* value_text = tag.Attribute("encryptedKeyValue");
      auto value = value_text ? DecodeBase64(*value_text) : std::nullopt;
      if (!value) return base::Error("bad encryptedKeyValue");
      info.emplace();
      info->password = std::move(params).value();
      info->spin_count = *spin_count;
      info->encrypted_key_value = std::move(*value);
    }
  }
  info->key_data = std::move(*key_data);
  return std::move(*info);
}

// H0 = H(salt + password), then `spin_count` rounds of H(round LE32 + H).
base::Result<std::string> IteratedPasswordHash(HashAlgorithm algorithm, std::string_view salt,
                                               std::uint32_t spin_count) {
  Hasher hasher(algorithm);
  std::string hash(hasher.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(hash.data());
  base::Status status = hasher.Digest(salt, kPassword, out);
  char counter[4];
  for (std::uint32_t round = 0; status.ok() && round < spin_count; ++round) {
    for (int i = 0; i < 4; ++i) counter[i] = static_cast<char>(round >> (8 * i) & 0xFF);
    status = hasher.Digest({counter, 4}, hash, out);
  }
  if (!status.ok()) return status.error();
  return hash;
}

// The package stream: the declared size in 8 bytes, then whole AES blocks.
// The stream is decrypted in place, so that a package of many megabytes is
// held once, not twice.
class PackageStream {
 public:
  // Fails when the stream cannot hold the declared size in whole blocks.
  static base::Result<PackageStream> Take(std::string stream) {
    if (stream.size() < 8) return base::Error("package stream too short");
    const std::uint64_t size = U64(stream, 0);
    if (size > stream.size() - 8) return base::Error("declared package size beyond the stream");
    const std::size_t padded =
        (static_cast<std::size_t>(size) + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
    if (padded > stream.size() - 8) return base::Error("package ends inside an AES block");
    return PackageStream(std::move(stream), static_cast<std::size_t>(size), padded);
  }

  // The ciphertext that covers the declared size (a stream may carry more).
  std::string_view Blocks() const { return std::string_view(stream_).substr(8, padded_); }
  // Where the plaintext of Blocks() goes: over the ciphertext itself.
  unsigned char* Output() { return reinterpret_cast<unsigned char*>(stream_.data() + 8); }

  // The decrypted package, without the size field and the padding.
  std::string Release() && {
    stream_.erase(0, 8);
    stream_.resize(size_);
    return std::move(stream_);
  }

 private:
  PackageStream(std::string stream, std::size_t size, std::size_t padded)
      : stream_(std::move(stream)), size_(size), padded_(padded) {}
  std::string stream_;
  std::size_t size_;
  std::size_t padded_;
};

base::Result<std::string> DecryptAgile(std::string_view info_stream, std::string package_stream) {
  // Version pair and a reserved word precede the descriptor.
  if (info_stream.size() < 8) return base::Error("agile descriptor missing");
  auto info = ReadAgileInfo(info_stream.substr(8));
  if (!info.ok()) return info.error();
  const CipherParams& password = info->password;
  const CipherParams& key_data = info->key_data;

  auto hash = IteratedPasswordHash(password.hash, password.salt, info->spin_count);
  if (!hash.ok()) return hash.error();
  auto derived = Hasher(password.hash).Digest(*hash, kKeyValueBlockKey);
  if (!derived.ok()) return derived.error();
  auto key_decryptor =
      AesDecryptor::Create(AesMode::kCbc, FitTo(std::move(derived).value(), password.key_bytes));
  if (!key_decryptor.ok()) return key_decryptor.error();
  const std::string& wrapped = info->encrypted_key_value;
  if (wrapped.size() < key_data.key_bytes || wrapped.size() % kAesBlockSize != 0) {
    return base::Error("bad encryptedKeyValue size");
  }
  std::string secret(wrapped.size(), '\0');
  base::Status status = key_decryptor->Decrypt(FitTo(password.salt, password.block_size), wrapped,
                                               reinterpret_cast<unsigned char*>(secret.data()));
  if (!status.ok()) return status.error();
  secret.resize(key_data.key_bytes);

  auto package = PackageStream::Take(std::move(package_stream));
  if (!package.ok()) return package.error();
  auto decryptor = AesDecryptor::Create(AesMode::kCbc, secret);
  if (!decryptor.ok()) return decryptor.error();
  Hasher iv_hasher(key_data.hash);
  std::string iv(iv_hasher.size(), '\0');
  const std::string_view blocks = package->Blocks();
  unsigned char* out = package->Output();
  std::uint32_t segment = 0;
  for (std::size_t at = 0; at < blocks.size(); at += kSegmentSize, ++segment) {
    const std::string counter = Le32(segment);
    status = iv_hasher.Digest(key_data.salt, counter, reinterpret_cast<unsigned char*>(iv.data()));
    if (!status.ok()) return status.error();
    status = decryptor->Decrypt(std::string_view(iv).substr(0, kAesBlockSize),
                                blocks.substr(at, kSegmentSize), out + at);
    if (!status.ok()) return status.error();
  }
  return std::move(package.value()).Release();
}

// ---- Standard encryption: a binary header and verifier, SHA-1, AES-ECB.

constexpr std::uint32_t kFlagCryptoApi = 0x04;
constexpr std::uint32_t kFlagAes = 0x20;
constexpr std::uint32_t kAlgAes128 = 0x660E;
constexpr std::uint32_t kAlgAes192 = 0x660F;
constexpr std::uint32_t kAlgAes256 = 0x6610;
constexpr std::uint32_t kAlgHashSha1 = 0x8004;

base::Result<std::string> StandardKey(std::string_view info_stream) {
  // Version pair, flags, header size, then the header and the verifier.
  if (info_stream.size() < 12) return base::Error("standard header missing");
  const std::uint32_t header_size = U32(info_stream, 8);
  constexpr std::size_t kFixedHeader = 32;  // eight words before the CSP name
  if (header_size < kFixedHeader || header_size > info_stream.size() - 12) {
    return base::Error("bad header size");
  }
  const std::string_view header = info_stream.substr(12, header_size);
  const std::string_view verifier = info_stream.substr(12 + header_size);
  const std::uint32_t flags = U32(header, 0);
  const std::uint32_t alg_id = U32(header, 8);
  const std::uint32_t alg_id_hash = U32(header, 12);
  const std::uint32_t key_bits = U32(header, 16);
  if ((flags & kFlagCryptoApi) == 0 || (flags & kFlagAes) == 0) return base::Error("not AES");
  if (alg_id_hash != 0 && alg_id_hash != kAlgHashSha1) return base::Error("hash is not SHA-1");
  std::uint32_t want_bits = 0;
  switch (alg_id) {
    case 0:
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
  if ((key_bits != 0 && key_bits != want_bits) ||
      (want_bits != 128 && want_bits != 192 && want_bits != 256)) {
    return base::Error("unsupported key size");
  }
  constexpr std::uint32_t kSaltSize = 16;
  if (verifier.size() < 4 + kSaltSize || U32(verifier, 0) != kSaltSize) {
    return base::Error("bad verifier salt");
  }
  const std::string_view salt = verifier.substr(4, kSaltSize);

  auto hash = IteratedPasswordHash(HashAlgorithm::kSha1, salt, kStandardSpinCount);
  if (!hash.ok()) return hash.error();
  Hasher sha1(HashAlgorithm::kSha1);
  auto final_hash = sha1.Digest(*hash, Le32(0));
  if (!final_hash.ok()) return final_hash.error();
  std::string key;
  for (char pad : {'\x36', '\x5c'}) {
    std::string buffer(64, pad);
    for (std::size_t i = 0; i < final_hash->size(); ++i) buffer[i] ^= (*final_hash)[i];
    auto half = sha1.Digest(buffer);
    if (!half.ok()) return half.error();
    key += *half;
  }
  key.resize(want_bits / 8);
  return key;
}

base::Result<std::string> DecryptStandard(std::string_view info_stream,
                                          std::string package_stream) {
  auto key = StandardKey(info_stream);
  if (!key.ok()) return key.error();
  auto package = PackageStream::Take(std::move(package_stream));
  if (!package.ok()) return package.error();
  auto decryptor = AesDecryptor::Create(AesMode::kEcb, *key);
  if (!decryptor.ok()) return decryptor.error();
  base::Status status = decryptor->Decrypt({}, package->Blocks(), package->Output());
  if (!status.ok()) return status.error();
  return std::move(package.value()).Release();
}

}  // namespace

base::Result<std::string> DecryptWorkbook(std::string_view file_bytes) {
  auto file = CompoundFile::Open(file_bytes);
  if (!file.ok()) return Failed(file.error().message());
  auto info = file->ReadStream(kEncryptionInfo);
  if (!info.ok()) return Failed(info.error().message());
  if (!info.value() || info.value()->size() < 4) return Failed("no EncryptionInfo stream");
  const std::string& info_stream = *info.value();
  const std::uint16_t major = U16(info_stream, 0);
  const std::uint16_t minor = U16(info_stream, 2);
  const bool agile = major == 4 && minor == 4;
  const bool standard = (major == 2 || major == 3 || major == 4) && minor == 2;
  if (!agile && !standard) {
    return Failed("refused version " + std::to_string(major) + "." + std::to_string(minor));
  }
  auto package = file->ReadStream(kEncryptedPackage);
  if (!package.ok()) return Failed(package.error().message());
  if (!package.value()) return Failed("no EncryptedPackage stream");
  std::string package_stream = std::move(*package.value());
  auto plain = agile ? DecryptAgile(info_stream, std::move(package_stream))
                     : DecryptStandard(info_stream, std::move(package_stream));
  if (!plain.ok()) return Failed(plain.error().message());
  return plain;
}

}  // namespace xlsx
