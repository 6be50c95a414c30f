/*
 * Runs xlsx::DecryptWorkbook and Workbook::Open over encrypted compound files and checks the plain
 * package, or the exact error text and cause, that comes back. Intact files come from Python
 * scripts: Generate encrypts a plain workbook, msoffcrypto-tool confirms the result where it can,
 * and the tests compare bytes and rows with the original. Damaged files are assembled in memory
 * from an information stream and a package stream under made-up keys, so a success there is judged
 * by its size. The tests share one temporary directory, created before the first test and removed
 * after the last.
 */
#include "xlsx/crypt/decrypt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "xlsx/crypt/fixtures/cfb_builder.h"
#include "xlsx/workbook.h"

namespace {

namespace fs = std::filesystem;
using xlsx::testing::BuildCompoundFile;
using xlsx::testing::CfbFile;
using xlsx::testing::PutU32;
using xlsx::testing::PutU64;

// ---- Files and the Python fixture generators

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string,
// without an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so ReadSheet can open it right after this returns.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Inside single quotes the shell takes everything literally except the single quote itself, which
// is written by closing, adding an escaped quote and reopening: it's becomes 'it'\''s'. Case names
// with spaces and commas thus stay one argument, and an empty password becomes '' instead of
// vanishing.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a script of fixtures/ with Debian's Python; returns "" on
// success, otherwise what it wrote on standard error.
std::string RunFixtureScript(const fs::path& dir, const std::string& script,
                             const std::vector<std::string>& args) {
  const fs::path errors = dir / "stderr.txt";
  std::string command = "/usr/bin/python3 " + ShellQuote((kFixtures / script).string());
  for (const std::string& arg : args) {
    command += ' ';
    command += ShellQuote(arg);
  }
  // The redirection itself stays outside the quotes so that the shell acts on it. Every run
  // overwrites the same file, so the text read below belongs to this run.
  command += " 2>" + ShellQuote(errors.string());
  // On Linux this is the raw wait status, so a script that exits with 1 is reported as 256. Any
  // nonzero value counts as failure, also when the interpreter cannot be started.
  const int status = std::system(command.c_str());
  if (status == 0) return "";
  const std::string text = ReadFile(errors);
  return "`" + command + "` failed (" + std::to_string(status) + "): " + text;
}

// True when `bytes` could be a ZIP archive: a local header at the start or an
// end-of-central-directory record anywhere.
bool LooksLikeZip(const std::string& bytes) {
  // A backward search from position 0 can match at the very start alone, which makes the first
  // test a prefix check that does not scan the rest.
  return bytes.rfind("PK\x03\x04", 0) == 0 || bytes.find("PK\x05\x06") != std::string::npos;
}

// Keeps a copy of each warning, since the characters behind a string_view need not outlive the
// call.
class CollectingReporter : public xlsx::Reporter {
 public:
  void Warn(std::string_view message) override { warnings.emplace_back(message); }
  std::vector<std::string> warnings;
};

// Opens the workbook at `path` and reads "Sheet1": every Row as one line of
// tab-joined texts, or the failure text of the open.
std::string ReadSheet(const fs::path& path) {
  // Declared before the book and so destroyed after it, which keeps the reporter valid for as long
  // as the book might warn.
  CollectingReporter reporter;
  auto book = xlsx::Workbook::Open(path.string(), reporter);
  if (!book.ok()) return book.error().message();
  xlsx::Rows rows;
  base::Status read = (*book)->ReadRows("Sheet1", rows);
  if (!read.ok()) return read.error().message();
  std::string out;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    for (std::size_t i = 0; i < rows.RowSize(k); ++i) {
      if (i) out += '\t';
      out += rows.Cell(k, i);
    }
    out += '\n';
  }
  // Warnings become part of the text, so comparing two results also fails when one file warns and
  // the other does not.
  for (const std::string& warning : reporter.warnings) out += "warning: " + warning + "\n";
  return out;
}

std::string DetailOf(const base::Error& error) {
  // The pointer form of any_cast gives null instead of throwing when the detail is empty or holds
  // another type.
  const std::string* detail = std::any_cast<std::string>(&error.detail());
  return detail ? *detail : "(no detail)";
}

// Decrypts `bytes`: "ok" followed by the size, or the failure's text and cause.
std::string Outcome(const std::string& bytes) {
  // Success gives only the size: under made-up keys the content is noise that a test cannot write
  // down in advance.
  auto plain = xlsx::DecryptWorkbook(bytes);
  if (plain.ok()) return "ok " + std::to_string(plain->size());
  return plain.error().message() + " (" + DetailOf(plain.error()) + ")";
}

// The tests share one directory and one plain.xlsx, so the files they write there need distinct
// names. The class has the same name as the function under test, and inside a test body the bare
// name means the class, hence the xlsx:: in front of the calls.
class DecryptWorkbook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("xlsx_crypt_tests." + std::to_string(getpid()));
    // The process id keeps simultaneous runs apart; this clears what an earlier process with the
    // same id may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The outcome is stored and asserted in SetUp. A fatal failure there keeps the test body from
    // running, so each test reports the script's error and does not stumble later over an absent
    // plain.xlsx.
    setup_error_ =
        RunFixtureScript(dir_, "make_plain_workbook.py", {(dir_ / "plain.xlsx").string()});
  }
  static void TearDownTestSuite() {
    // The overload with an error_code does not throw, so a directory that cannot be removed does
    // not fail the run.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  void SetUp() override { ASSERT_EQ(setup_error_, ""); }

  static fs::path dir_;
  static std::string setup_error_;
};
fs::path DecryptWorkbook::dir_;
std::string DecryptWorkbook::setup_error_;

// ---- Fixtures written by our generator and decrypted by msoffcrypto-tool too

struct GeneratedCase {
  // Also the base of the .enc and .judged file names, so it must be unique within the directory
  // and free of slashes.
  const char* name;
  std::vector<std::string> generator_args;
  // Checks msoffcrypto-tool 5.0.0 cannot make in these files, or "none" when
  // it cannot decrypt them at all (see msoffcrypto_decrypt.py).
  std::vector<std::string> judge_skips;
};

// Encrypts `plain` into `name`.enc, checks that msoffcrypto-tool decrypts it
// back to `plain` under `password`, and returns the encrypted bytes.
std::string Generate(const fs::path& dir, const fs::path& plain, const GeneratedCase& c,
                     const std::string& password) {
  const fs::path encrypted = dir / (std::string(c.name) + ".enc");
  std::vector<std::string> args = c.generator_args;
  // The case's own options come first, then the password, and the input and output paths last. The
  // password is passed even when it is empty.
  args.insert(args.end(), {"--password", password, plain.string(), encrypted.string()});
  const std::string generated = RunFixtureScript(dir, "make_encrypted.py", args);
  // EXPECT rather than ASSERT, because the fatal form needs a function that returns void. After a
  // failure the code goes on and returns whatever ReadFile finds.
  EXPECT_EQ(generated, "");
  // The skips are passed to the judge as leading options, so an empty list skips nothing. {"none"}
  // is no option but a marker, compared as the whole list, that leaves the judge out.
  if (c.judge_skips != std::vector<std::string>{"none"}) {
    const fs::path judged = dir / (std::string(c.name) + ".judged");
    std::vector<std::string> judge_args = c.judge_skips;
    judge_args.insert(judge_args.end(), {password, encrypted.string(), judged.string()});
    EXPECT_EQ(RunFixtureScript(dir, "msoffcrypto_decrypt.py", judge_args), "");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary files.
    EXPECT_TRUE(ReadFile(judged) == ReadFile(plain)) << "msoffcrypto-tool disagrees";
  }
  return ReadFile(encrypted);
}

// The files are encrypted under the empty password, which DecryptWorkbook can undo without being
// given one. Each result is checked twice: byte for byte against plain.xlsx, and by rows after
// opening the .enc file as a workbook.
TEST_F(DecryptWorkbook, EmptyPasswordGivesThePlainPackageBack) {
  // The pairs of hash and key size matter. A hash longer than the key is cut, from 64 to 32 bytes
  // in the first case, while SHA-1 with AES-256 is the case that needs padding, 32 - 20 = 12
  // bytes. The low spin counts only save time.
  const GeneratedCase cases[] = {
      {"agile SHA-512 100000 rounds AES-256, as Office writes",
       {"--method", "agile", "--hash", "SHA512", "--spin-count", "100000", "--key-bits", "256"},
       {}},
      {"agile SHA-256 AES-128",
       {"--method", "agile", "--hash", "SHA256", "--spin-count", "1000", "--key-bits", "128"},
       {}},
      {"agile SHA-384 AES-192",
       {"--method", "agile", "--hash", "SHA384", "--spin-count", "1000", "--key-bits", "192"},
       {}},
      {"agile SHA-1 AES-128",
       {"--method", "agile", "--hash", "SHA1", "--spin-count", "1000", "--key-bits", "128"},
       {"--skip-verifier", "--skip-integrity"}},
      // A 20-byte hash padded with 0x36 to a 32-byte key: msoffcrypto cannot.
      {"agile SHA-1 AES-256",
       {"--method", "agile", "--hash", "SHA1", "--spin-count", "1000", "--key-bits", "256"},
       {"none"}},
      {"agile in 4096-byte sectors laid out of order",
       {"--method", "agile", "--spin-count", "1000", "--sector-size", "4096", "--scatter"},
       {}},
      {"standard 4.2 AES-128",
       {"--method", "standard", "--version", "4.2", "--key-bits", "128"},
       {}},
      {"standard 3.2 AES-192",
       {"--method", "standard", "--version", "3.2", "--key-bits", "192"},
       {}},
      {"standard 2.2 AES-256 laid out of order",
       {"--method", "standard", "--version", "2.2", "--key-bits", "256", "--scatter"},
       {}},
      {"standard 4.2 in 4096-byte sectors",
       {"--method", "standard", "--sector-size", "4096", "--key-bits", "128"},
       {}},
  };
  const fs::path plain_path = dir_ / "plain.xlsx";
  const std::string plain = ReadFile(plain_path);
  const std::string plain_rows = ReadSheet(plain_path);
  // ReadSheet returns failures as text, so without a known row in plain_rows two identical error
  // messages would compare equal below.
  ASSERT_NE(plain_rows.find("vs_39\t10.0.39.1:443"), std::string::npos) << plain_rows;
  for (const GeneratedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string encrypted = Generate(dir_, plain_path, c, "");
    auto decrypted = xlsx::DecryptWorkbook(encrypted);
    ASSERT_TRUE(decrypted.ok()) << DetailOf(decrypted.error());
    EXPECT_TRUE(*decrypted == plain) << decrypted->size() << " bytes, plain " << plain.size();
    EXPECT_EQ(ReadSheet(dir_ / (std::string(c.name) + ".enc")), plain_rows);
  }
}

// A compound file header has room for 109 FAT sectors. With 512-byte sectors each of them maps 128
// sectors, so the header alone reaches 109 * 128 * 512 = 7143424 bytes. The FAT sectors for the
// rest of this package have to be found through the DIFAT chain.
TEST_F(DecryptWorkbook, LargePackageThroughExtraDifatSectors) {
  // 8 MB in 512-byte sectors needs more FAT sectors than the header lists,
  // and more than two thousand 4096-byte agile segments.
  const fs::path plain_path = dir_ / "big.xlsx";
  ASSERT_EQ(RunFixtureScript(dir_, "make_plain_workbook.py", {plain_path.string(), "8000000"}), "");
  const std::string plain = ReadFile(plain_path);
  // The type is spelled out for each element because a range-for cannot deduce one from nested
  // braces.
  for (const GeneratedCase& c : {
           GeneratedCase{
               "big agile", {"--method", "agile", "--spin-count", "1000", "--scatter"}, {}},
           GeneratedCase{"big standard", {"--method", "standard", "--key-bits", "256"}, {}},
       }) {
    SCOPED_TRACE(c.name);
    const std::string encrypted = Generate(dir_, plain_path, c, "");
    auto decrypted = xlsx::DecryptWorkbook(encrypted);
    ASSERT_TRUE(decrypted.ok()) << DetailOf(decrypted.error());
    EXPECT_TRUE(*decrypted == plain) << decrypted->size() << " bytes, plain " << plain.size();
  }
}

// The files are encrypted under "secret" while DecryptWorkbook works with the empty password. It
// is expected to succeed all the same, with noise as output. The size still matches because the
// package stream declares it ahead of the encrypted data. The user learns of the mismatch from the
// ZIP reader's message when the workbook is opened.
TEST_F(DecryptWorkbook, AnotherPasswordGivesBytesThatAreNotAnArchive) {
  const GeneratedCase cases[] = {
      {"agile under secret", {"--method", "agile", "--spin-count", "1000"}, {}},
      {"standard under secret", {"--method", "standard"}, {}},
  };
  const fs::path plain_path = dir_ / "plain.xlsx";
  const std::string plain = ReadFile(plain_path);
  for (const GeneratedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string encrypted = Generate(dir_, plain_path, c, "secret");
    auto decrypted = xlsx::DecryptWorkbook(encrypted);
    ASSERT_TRUE(decrypted.ok()) << DetailOf(decrypted.error());
    EXPECT_EQ(decrypted->size(), plain.size());
    EXPECT_FALSE(LooksLikeZip(*decrypted));
    EXPECT_EQ(ReadSheet(dir_ / (std::string(c.name) + ".enc")), "zip: not a valid zip file");
  }
}

TEST_F(DecryptWorkbook, LegacyCompoundFileFails) {
  // The streams of an .xls workbook: BIFF records and property sets, no
  // encryption information.
  std::string biff(6000, '\0');
  // Overwrites the first four zero bytes, so the size stays 6000. The explicit length is needed to
  // carry the literal's last byte, which is zero.
  biff.replace(0, 4, "\x09\x08\x10\x00", 4);
  // The second property set name is split into two literals because D is a hex digit: written as
  // one, the escape would run on and swallow it. S is not a hex digit, so the first name needs no
  // split.
  const CfbFile xls = BuildCompoundFile({{"Workbook", biff},
                                         {"\x05SummaryInformation", std::string(200, 'S')},
                                         {"\x05"
                                          "DocumentSummaryInformation",
                                          std::string(300, 'D')}});
  EXPECT_EQ(Outcome(xls.bytes), "decrypted file failed (no EncryptionInfo stream)");

  const fs::path path = dir_ / "legacy.xls";
  WriteFile(path, xls.bytes);
  // ReadSheet returns the message without the detail, so the cause in parentheses that Outcome
  // shows is absent here.
  EXPECT_EQ(ReadSheet(path), "decrypted file failed");
}

// ---- Encryption information and packages damaged on purpose

constexpr char kPasswordUri[] = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// Turns every three bytes into four digits of six bits each and pads the last group with '='. The
// 16-byte salts leave one byte over and end in "==", and the 32-byte keys leave two and end in
// "=". Empty input gives an empty string, since the loop test adds to i and does not subtract from
// the unsigned size.
std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char stop a byte of 0x80 or more from being sign-extended over the
    // bits of its neighbours.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    // The shift binds tighter than the mask, so this reads six bits at a time from the top. "Man"
    // is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
    for (int k = 3; k >= 0; --k) out += kAlphabet[v >> (6 * k) & 63];
  }
  if (i + 1 == bytes.size()) {
    // One byte fills the first digit and two bits of the second. For "k", 0x6B0000 gives 26 and
    // 48, hence "aw==".
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += std::string{kAlphabet[v >> 18], kAlphabet[v >> 12 & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += std::string{kAlphabet[v >> 18], kAlphabet[v >> 12 & 63], kAlphabet[v >> 6 & 63], '='};
  }
  return out;
}

using Attributes = std::map<std::string, std::string>;

// Values are written unescaped, which is what lets a case put "&aes;" or "&#65;" into an
// attribute. The map orders the attributes by name, so the text is the same on every run.
std::string Element(const std::string& name, const Attributes& attributes) {
  std::string out = "<" + name;
  for (const auto& [key, value] : attributes) out += " " + key + "=\"" + value + "\"";
  return out + "/>";
}

// A valid set shared by keyData and the password key. The damage cases copy it and change or drop
// a single attribute, so the rest has to stay acceptable or another check would fail first.
Attributes CipherAttributes() {
  return {{"saltSize", "16"},          {"blockSize", "16"},
          {"keyBits", "256"},          {"hashSize", "64"},
          {"cipherAlgorithm", "AES"},  {"cipherChaining", "ChainingModeCBC"},
          {"hashAlgorithm", "SHA512"}, {"saltValue", Base64(std::string(16, 's'))}};
}

// An agile descriptor with arbitrary salts and keys: it decrypts, to noise.
std::string AgileXml(const Attributes& key_data, const Attributes& encrypted_key,
                     const std::string& uri = kPasswordUri) {
  // The HMAC values are arbitrary, and the controls still expect success with them. The prefix p
  // stays bound to the password URI even when another uri is passed, so the certificate case
  // differs only in its key encryptor. Changing the text ahead of keyData moves the column 145
  // that some cases expect.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
         "xmlns:p=\"" +
         std::string(kPasswordUri) + "\">" + Element("keyData", key_data) +
         "<dataIntegrity encryptedHmacKey=\"AAAA\" encryptedHmacValue=\"AAAA\"/>"
         "<keyEncryptors><keyEncryptor uri=\"" +
         uri + "\">" + Element("p:encryptedKey", encrypted_key) +
         "</keyEncryptor></keyEncryptors></encryption>";
}

// The encrypted key has 32 bytes because keyBits is 256; that is also two whole AES blocks. The
// spin count of 1000 keeps the many cases fast.
Attributes PasswordAttributes() {
  Attributes a = CipherAttributes();
  a["spinCount"] = "1000";
  a["encryptedKeyValue"] = Base64(std::string(32, 'k'));
  a["encryptedVerifierHashInput"] = Base64(std::string(16, 'v'));
  a["encryptedVerifierHashValue"] = Base64(std::string(64, 'v'));
  return a;
}

// The prefix is major version 4 and minor version 4 as little-endian 16-bit numbers, then four
// more bytes. The length 8 keeps its zero bytes, and the XML starts right after them.
std::string AgileInfo(const std::string& xml) {
  return std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8) + xml;
}

// Builds a standard descriptor in three parts: 12 bytes with version, flags and header size, then
// a header of 32 + 6 = 38 bytes, then the verifier from offset 50. With a 16-byte salt the total
// is 122 bytes. The minor version is fixed at 2 and only the low byte of major is stored, which is
// enough for the versions 2 to 4 used here.
std::string StandardInfo(std::uint16_t major, std::uint32_t flags, std::uint32_t alg_id,
                         std::uint32_t alg_id_hash, std::uint32_t key_bits,
                         std::uint32_t salt_size = 16) {
  std::string header(32, '\0');
  PutU32(header, 0, flags);
  PutU32(header, 8, alg_id);
  PutU32(header, 12, alg_id_hash);
  PutU32(header, 16, key_bits);
  PutU32(header, 20, 0x18);
  // "MS" in UTF-16 with its terminator, so the header is longer than its fixed fields and the size
  // stored at offset 8 has to count the name.
  header += std::string("M\0S\0\0\0", 6);
  std::string info(12, '\0');
  info[0] = static_cast<char>(major);
  info[2] = 2;
  PutU32(info, 4, flags);
  PutU32(info, 8, static_cast<std::uint32_t>(header.size()));
  std::string verifier(4, '\0');
  // The salt size is stored and the salt really has that length, so the 20-byte case is refused
  // for the size itself and not for a short stream.
  PutU32(verifier, 0, salt_size);
  verifier += std::string(salt_size, 's') + std::string(16, 'v');
  // The stated hash size is 20, as for SHA-1, while the encrypted hash takes 32 bytes, because 20
  // bytes have to be padded to two AES blocks.
  verifier += std::string("\x14\x00\x00\x00", 4) + std::string(32, 'h');
  return info + header + verifier;
}

// A package stream: the declared size, then `data_size` bytes.
std::string Package(std::uint64_t declared, std::size_t data_size) {
  // The two sizes are independent so that cases can make them disagree, as Package(113, 112) does
  // by declaring one byte more than there is.
  std::string out(8, '\0');
  PutU64(out, 0, declared);
  return out + std::string(data_size, 'p');
}

std::string Encrypted(const std::string& info, std::optional<std::string> package) {
  std::vector<xlsx::testing::CfbStream> streams = {{"EncryptionInfo", info}};
  // A nullopt leaves the stream out of the file altogether, which is a different case from a
  // stream that is present but short.
  if (package) streams.push_back({"EncryptedPackage", *package});
  return BuildCompoundFile(streams).bytes;
}

Attributes With(Attributes base, const std::string& key, const std::string& value) {
  // The map is taken by value, so the caller's set stays intact and can be reused by the next
  // case.
  base[key] = value;
  return base;
}

Attributes Without(Attributes base, const std::string& key) {
  base.erase(key);
  return base;
}

// Starts from descriptors that work and breaks one thing at a time. The controls at the top show
// that the helpers build acceptable files; without them a refusal further down could have an
// unrelated cause.
TEST_F(DecryptWorkbook, DamagedEncryptionInformationFails) {
  const Attributes kd = CipherAttributes();
  const Attributes pw = PasswordAttributes();
  const std::string agile = AgileXml(kd, pw);
  // A declared size of 100 needs seven AES blocks, 112 bytes. With only 100 bytes of data the last
  // block is cut and the package is refused, while surplus data is ignored: 5000 bytes are no
  // whole number of blocks, yet a declared size of 20 succeeds.
  const std::string package = Package(100, 112);
  // In CryptoAPI terms 0x660E is AES-128 and 0x8004 is SHA-1, and bit 0x20 of the flags marks AES.
  // Zero for the algorithm, hash and key size is accepted and leaves the choice to the flags.
  const std::string valid_standard = StandardInfo(4, 0x24, 0x660E, 0x8004, 128);
  struct Case {
    const char* name;
    std::string info;
    std::optional<std::string> package;
    const char* want;
  } cases[] = {
      // Controls: well-formed descriptors decrypt (to noise, under made-up keys).
      {"agile control", AgileInfo(agile), package, "ok 100"},
      {"standard control", valid_standard, package, "ok 100"},
      {"descriptor with a byte-order mark, comments and single quotes",
       AgileInfo("\xEF\xBB\xBF<!-- made by hand --><encryption><keyData saltSize='16' "
                 "blockSize = '16' keyBits='128' cipherAlgorithm='AES' "
                 "cipherChaining='ChainingModeCBC' hashAlgorithm='SHA-1' saltValue='c2FsdA=='/>"
                 "<keyEncryptors><keyEncryptor uri='" +
                 std::string(kPasswordUri) +
                 "'>"
                 "<encryptedKey spinCount='0' saltSize='16' blockSize='16' keyBits='128' "
                 "cipherAlgorithm='AES' cipherChaining='ChainingModeCBC' hashAlgorithm='SHA1' "
                 "saltValue='c2FsdA==' encryptedKeyValue='" +
                 Base64(std::string(16, 'k')) + "'/></keyEncryptor></keyEncryptors></encryption>"),
       package, "ok 100"},
      {"standard with algorithm and key size left to the flags", StandardInfo(3, 0x24, 0, 0, 0),
       package, "ok 100"},
      {"declared size zero", AgileInfo(agile), Package(0, 0), "ok 0"},
      {"package longer than declared", AgileInfo(agile), Package(20, 5000), "ok 20"},

      {"EncryptionInfo of three bytes", std::string("\x04\x00\x04", 3), package,
       "decrypted file failed (no EncryptionInfo stream)"},
      {"extensible encryption 4.3", std::string("\x04\x00\x03\x00", 4) + agile, package,
       "decrypted file failed (refused version 4.3)"},
      {"extensible encryption 3.3", std::string("\x03\x00\x03\x00", 4) + agile, package,
       "decrypted file failed (refused version 3.3)"},
      {"version 1.1", std::string("\x01\x00\x01\x00", 4) + agile, package,
       "decrypted file failed (refused version 1.1)"},
      {"version 4.5", std::string("\x04\x00\x05\x00", 4) + agile, package,
       "decrypted file failed (refused version 4.5)"},
      {"version 5.2", std::string("\x05\x00\x02\x00", 4) + agile, package,
       "decrypted file failed (refused version 5.2)"},
      {"agile without a descriptor", std::string("\x04\x00\x04\x00", 4), package,
       "decrypted file failed (agile descriptor missing)"},
      {"descriptor cut inside a tag", AgileInfo(agile.substr(0, agile.find("saltValue"))), package,
       "decrypted file failed (line 2, column 145: unclosed token)"},
      {"descriptor cut inside a comment", AgileInfo("<encryption><!-- the rest"), package,
       "decrypted file failed (line 1, column 12: unclosed token)"},
      {"descriptor that is not XML", AgileInfo("keyData keyEncryptor"), package,
       "decrypted file failed (line 1, column 0: syntax error)"},
      {"unquoted attribute", AgileInfo("<keyData keyBits=256/>"), package,
       "decrypted file failed (line 1, column 17: not well-formed (invalid token))"},
      {"character references", AgileInfo(AgileXml(With(kd, "cipherAlgorithm", "&#65;&#x45;S"), pw)),
       package, "ok 100"},
      // The descriptor is read by the same parser as every part of a
      // workbook, under the same rules: no entity is ever declared.
      {"entity declared for a value",
       AgileInfo("<!DOCTYPE encryption [<!ENTITY aes \"AES\">]>" +
                 AgileXml(With(kd, "cipherAlgorithm", "&aes;"), pw)),
       package, "decrypted file failed (line 1, column 35: entity declarations are not supported)"},
      {"unknown entity", AgileInfo(AgileXml(With(kd, "cipherAlgorithm", "&aes;"), pw)), package,
       "decrypted file failed (line 2, column 145: undefined entity)"},
      {"no keyData", AgileInfo(AgileXml(kd, pw).replace(agile.find("<keyData"), 8, "<keyDate")),
       package, "decrypted file failed (descriptor lacks keyData or the password key)"},
      {"password key outside its key encryptor",
       AgileInfo("<encryption xmlns:p=\"" + std::string(kPasswordUri) + "\">" +
                 Element("keyData", kd) + "<keyEncryptors><keyEncryptor uri=\"" +
                 std::string(kPasswordUri) + "\"/></keyEncryptors>" +
                 Element("p:encryptedKey", pw) + "</encryption>"),
       package, "decrypted file failed (descriptor lacks keyData or the password key)"},
      {"certificate key only",
       AgileInfo(
           AgileXml(kd, pw, "http://schemas.microsoft.com/office/2006/keyEncryptor/certificate")),
       package, "decrypted file failed (descriptor lacks keyData or the password key)"},
      {"MD5 password hash", AgileInfo(AgileXml(kd, With(pw, "hashAlgorithm", "MD5"))), package,
       "decrypted file failed (encryptedKey: unsupported hash algorithm)"},
      {"no keyData hash", AgileInfo(AgileXml(Without(kd, "hashAlgorithm"), pw)), package,
       "decrypted file failed (keyData: unsupported hash algorithm)"},
      {"key of 100 bits", AgileInfo(AgileXml(kd, With(pw, "keyBits", "100"))), package,
       "decrypted file failed (encryptedKey: unsupported key size)"},
      {"blocks of 8 bytes", AgileInfo(AgileXml(With(kd, "blockSize", "8"), pw)), package,
       "decrypted file failed (keyData: unsupported block size)"},
      {"triple DES", AgileInfo(AgileXml(With(kd, "cipherAlgorithm", "3DES"), pw)), package,
       "decrypted file failed (keyData: cipher is not AES)"},
      {"CFB chaining", AgileInfo(AgileXml(kd, With(pw, "cipherChaining", "ChainingModeCFB"))),
       package, "decrypted file failed (encryptedKey: chaining not CBC)"},
      {"salt that is not base64", AgileInfo(AgileXml(With(kd, "saltValue", "c2F*dA=="), pw)),
       package, "decrypted file failed (keyData: bad salt)"},
      {"empty salt", AgileInfo(AgileXml(kd, With(pw, "saltValue", ""))), package,
       "decrypted file failed (encryptedKey: bad salt)"},
      {"spin count beyond ten million", AgileInfo(AgileXml(kd, With(pw, "spinCount", "10000001"))),
       package, "decrypted file failed (bad spin count)"},
      {"negative spin count", AgileInfo(AgileXml(kd, With(pw, "spinCount", "-1"))), package,
       "decrypted file failed (bad spin count)"},
      {"spin count beyond 32 bits", AgileInfo(AgileXml(kd, With(pw, "spinCount", "4294967296"))),
       package, "decrypted file failed (bad spin count)"},
      {"no encrypted key", AgileInfo(AgileXml(kd, Without(pw, "encryptedKeyValue"))), package,
       "decrypted file failed (bad encryptedKeyValue)"},
      {"encrypted key shorter than the key",
       AgileInfo(AgileXml(kd, With(pw, "encryptedKeyValue", Base64(std::string(16, 'k'))))),
       package, "decrypted file failed (bad encryptedKeyValue size)"},
      {"encrypted key not in whole blocks",
       AgileInfo(AgileXml(kd, With(pw, "encryptedKeyValue", Base64(std::string(33, 'k'))))),
       package, "decrypted file failed (bad encryptedKeyValue size)"},

      {"standard header cut short", valid_standard.substr(0, 10), package,
       "decrypted file failed (standard header missing)"},
      {"standard header size beyond the stream",
       [&] {
         std::string info = valid_standard;
         // Offset 8 holds the header size, 38 when intact; this value claims far more than the 122
         // bytes of the stream.
         PutU32(info, 8, 0xFFFFFFF0);
         return info;
       }(),
       package, "decrypted file failed (bad header size)"},
      {"standard header too small",
       [&] {
         std::string info = valid_standard;
         // 16 bytes do lie within the stream, but they are fewer than the 32 bytes of fixed fields
         // ahead of the name.
         PutU32(info, 8, 16);
         return info;
       }(),
       package, "decrypted file failed (bad header size)"},
      {"standard RC4 by the flags", StandardInfo(4, 0x04, 0x6801, 0x8004, 128), package,
       "decrypted file failed (not AES)"},
      {"standard RC4 by the algorithm", StandardInfo(4, 0x24, 0x6801, 0x8004, 128), package,
       "decrypted file failed (unsupported algorithm)"},
      {"standard MD5", StandardInfo(2, 0x24, 0x660E, 0x8003, 128), package,
       "decrypted file failed (hash is not SHA-1)"},
      {"standard key size against the algorithm", StandardInfo(4, 0x24, 0x660E, 0x8004, 256),
       package, "decrypted file failed (unsupported key size)"},
      {"standard 20-byte salt", StandardInfo(4, 0x24, 0x660E, 0x8004, 128, 20), package,
       "decrypted file failed (bad verifier salt)"},
      {"standard without a verifier", valid_standard.substr(0, 12 + 38), package,
       "decrypted file failed (bad verifier salt)"},

      {"no EncryptedPackage", AgileInfo(agile), std::nullopt,
       "decrypted file failed (no EncryptedPackage stream)"},
      {"package of five bytes", AgileInfo(agile), std::string(5, 'p'),
       "decrypted file failed (package stream too short)"},
      {"declared size 2^63", AgileInfo(agile), Package(std::uint64_t{1} << 63, 112),
       "decrypted file failed (declared package size beyond the stream)"},
      {"declared size past the data", valid_standard, Package(113, 112),
       "decrypted file failed (declared package size beyond the stream)"},
      {"data ends inside a block", AgileInfo(agile), Package(100, 100),
       "decrypted file failed (package ends inside an AES block)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The wanted text includes the cause, so a case passes only when the intended check refused
    // the file.
    EXPECT_EQ(Outcome(Encrypted(c.info, c.package)), c.want);
  }
}

// The package stream takes 8008 bytes, or 16 sectors of 512 bytes, so it has a FAT chain of its
// own that can be bent or cut.
TEST_F(DecryptWorkbook, DamagedCompoundFileFails) {
  CfbFile file = BuildCompoundFile(
      {{"EncryptionInfo", AgileInfo(AgileXml(CipherAttributes(), PasswordAttributes()))},
       {"EncryptedPackage", Package(8000, 8000)}});
  const std::uint32_t package = file.start.at("EncryptedPackage");
  // Shows that the file is good before it is damaged.
  ASSERT_EQ(Outcome(file.bytes), "ok 8000");

  std::string cyclic = file.bytes;
  // Links the fifth sector of the package back to its first, so following the chain would never
  // end. This relies on the builder placing the sectors of a stream one after another.
  PutU32(cyclic, file.FatEntryOffset(package + 4), package);
  EXPECT_EQ(Outcome(cyclic), "decrypted file failed (cfb: cyclic sector chain)");

  // The FAT near the start still names the sectors that were cut off at the end, so the chain
  // leads past the end of the file.
  std::string truncated = file.bytes.substr(0, file.bytes.size() - 3000);
  EXPECT_EQ(Outcome(truncated), "decrypted file failed (cfb: sector out of range)");

  // The signature is right, but the file ends long before a 512-byte header would.
  const std::string signature_only(xlsx::kCompoundFileSignature);
  EXPECT_EQ(Outcome(signature_only + "garbage"),
            "decrypted file failed (cfb: file too short for a header)");

  const fs::path path = dir_ / "cyclic.xlsx";
  WriteFile(path, cyclic);
  EXPECT_EQ(ReadSheet(path), "decrypted file failed");
}

TEST_F(DecryptWorkbook, RandomlyDamagedFilesDecryptOrFailCleanly) {
  // Run under AddressSanitizer too: every damage must end in a result, never
  // in a crash, a hang or a read outside the file. A spin count of 0 keeps
  // each attempt fast, and a flipped digit cannot make it large.
  const std::string intact = Encrypted(
      AgileInfo(AgileXml(CipherAttributes(), With(PasswordAttributes(), "spinCount", "0"))),
      Package(8000, 8000));
  // If the undamaged file did not decrypt, the failures counted below would say nothing about the
  // damage.
  ASSERT_EQ(Outcome(intact), "ok 8000");
  // The seed is fixed and the standard defines the sequence of mt19937, so a failing round can be
  // repeated. Plain remainders are used below because the results of the library's distributions
  // differ between implementations.
  std::mt19937 random(20240601);
  int decrypted = 0;
  int failed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = intact;
    // Header, FAT, directory and mini stream sit in the first sectors.
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      // The mask lies in 1..255 and is never 0, so each flip really changes its byte. The index
      // stays below 3584, seven sectors of 512 bytes, which lies within the intact file.
      bytes[random() % 3584] ^= static_cast<char>(1 + random() % 255);
    }
    // About one round in eight also cuts the file, to any shorter length down to zero. This has to
    // follow the flips, whose index could otherwise lie beyond the shortened string.
    if (random() % 8 == 0) bytes.resize(random() % bytes.size());
    auto result = xlsx::DecryptWorkbook(bytes);
    if (result.ok()) {
      ++decrypted;
      // The declared size is held against the stream, so the plain package cannot be larger than
      // the file it came from.
      EXPECT_LE(result->size(), bytes.size());
    } else {
      ++failed;
      // The message is the same whatever broke; the cause is kept in the detail alone.
      EXPECT_EQ(result.error().message(), xlsx::kDecryptFailed);
    }
  }
  // Both outcomes occur: the damage reaches the structures that matter, and
  // damage to bytes that do not matter is tolerated.
  EXPECT_GT(decrypted, 100);
  EXPECT_GT(failed, 100);
}

}  // namespace
