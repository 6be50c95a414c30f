/*
 * Checks hashing and AES decryption against published digests and NIST vectors, and pins the error
 * texts for unusable keys, inputs and IVs. Test data is written in hex: Bytes turns it into raw
 * input and Hex turns raw output back, so a mismatch prints readable digits. Each hasher and
 * decryptor is used more than once, because no result may depend on an earlier call. Output is
 * also written over its own input, which both have to support.
 */
#include "xlsx/crypt/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace xlsx {
namespace {

// Reading each byte as unsigned char keeps the table index in 0..15; as a signed char, 0xa9 would
// shift to a negative index. Here it gives 10 and 9, hence "a9".
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Takes two digits at a time, so "2b7e" becomes the bytes 0x2b and 0x7e. A lone last digit is
// dropped, and std::stoi throws on a pair such as "zz".
std::string Bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// The message reaches Digest in two parts, and the cases move the split: "abc" sits whole in
// either part or is cut between them. The digest must be that of the joined bytes, so an empty
// part adds nothing.
TEST(Hasher, DigestsMatchPublishedValues) {
  struct Case {
    const char* name;
    HashAlgorithm algorithm;
    std::string part1, part2;
    const char* want;
  } cases[] = {
      {"SHA-1 of abc", HashAlgorithm::kSha1, "abc", "", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA-1 of abc in two parts", HashAlgorithm::kSha1, "a", "bc",
       "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA-256 of abc", HashAlgorithm::kSha256, "ab", "c",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-384 of abc", HashAlgorithm::kSha384, "abc", "",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
       "8086072ba1e7cc2358baeca134c825a7"},
      {"SHA-512 of abc", HashAlgorithm::kSha512, "", "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"SHA-1 of nothing", HashAlgorithm::kSha1, "", "",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hasher hasher(c.algorithm);
    // Twice: a Hasher is reused, and the second digest must not depend on the first.
    for (int round = 0; round < 2; ++round) {
      auto digest = hasher.Digest(c.part1, c.part2);
      ASSERT_TRUE(digest.ok()) << digest.error().message();
      EXPECT_EQ(Hex(*digest), c.want);
      EXPECT_EQ(digest->size(), DigestSize(c.algorithm));
    }
  }
}

TEST(Hasher, OutputMayOverlapAnInput) {
  // The key derivation hashes a counter and the previous hash into that hash.
  Hasher hasher(HashAlgorithm::kSha256);
  std::string state = *hasher.Digest("abc");
  // Computed before the overlapping call, while state still holds the hash of "abc". The length 4
  // is needed because a string built from the literal alone would stop at the first zero byte.
  const std::string expected = *hasher.Digest(std::string("\x01\x00\x00\x00", 4), state);
  // Here state is both the second input and the destination. Its 32 bytes are exactly one SHA-256
  // digest, so the raw pointer has enough room.
  ASSERT_TRUE(hasher
                  .Digest(std::string("\x01\x00\x00\x00", 4), state,
                          reinterpret_cast<unsigned char*>(state.data()))
                  .ok());
  EXPECT_EQ(Hex(state), Hex(expected));
}

TEST(AesDecryptor, DecryptsPublishedVectors) {
  // NIST SP 800-38A, F.1 (ECB) and F.2 (CBC), two blocks each.
  const std::string plain =
      Bytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  const std::string iv = Bytes("000102030405060708090a0b0c0d0e0f");
  struct Case {
    const char* name;
    AesMode mode;
    const char* key;
    const char* cipher;
  } cases[] = {
      {"ECB AES-128", AesMode::kEcb, "2b7e151628aed2a6abf7158809cf4f3c",
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"},
      {"ECB AES-192", AesMode::kEcb, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"},
      {"ECB AES-256", AesMode::kEcb,
       "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"},
      {"CBC AES-128", AesMode::kCbc, "2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {"CBC AES-192", AesMode::kCbc, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"},
      {"CBC AES-256", AesMode::kCbc,
       "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto aes = AesDecryptor::Create(c.mode, Bytes(c.key));
    ASSERT_TRUE(aes.ok()) << aes.error().message();
    const std::string cipher = Bytes(c.cipher);
    // Twice: each call starts a fresh chain from its own IV.
    for (int round = 0; round < 2; ++round) {
      std::string out(cipher.size(), '\0');
      // The ECB cases get the IV too and must still give the plain text, so it has no effect in
      // that mode.
      ASSERT_TRUE(aes->Decrypt(iv, cipher, reinterpret_cast<unsigned char*>(out.data())).ok());
      EXPECT_EQ(Hex(out), Hex(plain));
    }
    // In place, as packages are decrypted.
    std::string buffer = cipher;
    // In CBC each block is XORed with the ciphertext block before it, which an in-place write may
    // already have replaced. The second block comes out right only if that ciphertext was still
    // available.
    ASSERT_TRUE(aes->Decrypt(iv, buffer, reinterpret_cast<unsigned char*>(buffer.data())).ok());
    EXPECT_EQ(Hex(buffer), Hex(plain));
  }
}

TEST(AesDecryptor, RefusesBadKeysBlocksAndIvs) {
  // AES takes keys of 16, 24 or 32 bytes, so 20 bytes and an empty key are both refused at
  // creation, before there is any data.
  EXPECT_EQ(AesDecryptor::Create(AesMode::kCbc, std::string(20, 'k')).error().message(),
            "unsupported AES key size");
  EXPECT_EQ(AesDecryptor::Create(AesMode::kEcb, "").error().message(), "unsupported AES key size");

  auto aes = AesDecryptor::Create(AesMode::kCbc, std::string(16, 'k'));
  ASSERT_TRUE(aes.ok());
  unsigned char out[32];
  // The IV is valid here and the input is one block plus one byte, so only the length can be at
  // fault. The next call reverses this: a whole block with an 8-byte IV.
  EXPECT_EQ(aes->Decrypt(std::string(16, 'i'), std::string(17, 'x'), out).error().message(),
            "aes: input is not a whole number of blocks");
  EXPECT_EQ(aes->Decrypt(std::string(8, 'i'), std::string(16, 'x'), out).error().message(),
            "aes: bad iv");
  // Zero bytes are zero whole blocks, so empty input succeeds.
  EXPECT_TRUE(aes->Decrypt(std::string(16, 'i'), "", out).ok());
}

}  // namespace
}  // namespace xlsx
