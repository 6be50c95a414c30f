#include "xlsx/package/deflate_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/workbook_builder.h"
#include "xlsx/package/zip.h"

namespace xlsx {
namespace {

// What the archive layer says of `deflated` as an entry declaring `declared`
// bytes: "ok" or the failure text, found by inflating it to its end with
// zlib (the reference) or by the open's check.
struct Outcome {
  std::string inflated;
  std::string checked;
};

Outcome Unpack(const std::string& deflated, uint64_t declared) {
  test::ZipPart part = test::NamedPart("part.xml", deflated, /*deflate=*/false);
  part.method = 8;
  part.declared_size = declared;
  const std::string zip = test::BuildZip({part});
  base::Result<Archive> archive = Archive::Open(zip);
  if (!archive.ok()) return {archive.error().message(), archive.error().message()};
  const ZipEntry& entry = archive->entries().front();
  Outcome outcome;
  base::Result<EntryReader> reader = archive->Reader(entry);
  outcome.inflated = "ok";
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    base::Result<size_t> got = reader->Read(buffer.data(), buffer.size());
    if (!got.ok()) {
      outcome.inflated = got.error().message();
      break;
    }
    if (*got == 0) break;
  }
  base::Status checked = archive->CheckUnpacks(entry);
  outcome.checked = checked.ok() ? "ok" : checked.error().message();
  return outcome;
}

// Deflate data written bit by bit, lowest bit first, as the format packs it.
class BitWriter {
 public:
  BitWriter& Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
    return *this;
  }
  // A Huffman code, sent from its highest bit.
  BitWriter& Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
    return *this;
  }
  std::string Finish() const { return bytes_; }

 private:
  void Bit(uint32_t bit) {
    if (used_ == 0) bytes_.push_back('\0');
    bytes_.back() = static_cast<char>(bytes_.back() | bit << used_);
    used_ = (used_ + 1) % 8;
  }
  std::string bytes_;
  int used_ = 0;
};

// The canonical codes of `lengths` (0: unused).
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  std::vector<int> counts(16, 0);
  for (int length : lengths) ++counts[length];
  counts[0] = 0;
  std::vector<uint32_t> next(16, 0);
  for (int bits = 1, code = 0; bits < 16; ++bits) {
    code = (code + counts[bits - 1]) << 1;
    next[bits] = static_cast<uint32_t>(code);
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// A dynamic block: the header for these literal/length and distance code
// lengths (each sent as a code-length symbol of four bits, symbols 0-15 of
// a complete code), then `body` writes the symbols.
struct DynamicBlock {
  std::vector<int> lengths;
  std::vector<int> distances;
  std::vector<uint32_t> length_codes = CanonicalCodes(lengths);
  std::vector<uint32_t> distance_codes = CanonicalCodes(distances);

  void Header(BitWriter& out, bool last) const {
    out.Bits(last ? 1 : 0, 1).Bits(2, 2);
    out.Bits(static_cast<uint32_t>(lengths.size() - 257), 5);
    out.Bits(static_cast<uint32_t>(distances.size() - 1), 5);
    out.Bits(19 - 4, 4);
    // Code-length code: 0..15 four bits each, 16..18 unused; sent in the
    // format's order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15.
    for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}) {
      out.Bits(symbol < 16 ? 4 : 0, 3);
    }
    for (int length : lengths) out.Code(static_cast<uint32_t>(length), 4);
    for (int length : distances) out.Code(static_cast<uint32_t>(length), 4);
  }
  void Literal(BitWriter& out, int symbol) const {
    out.Code(length_codes[symbol], lengths[symbol]);
  }
  // A match of length 3 (symbol 257) at distance `code` + 1 (codes 0 to 3).
  void Match3(BitWriter& out, int distance_code) const {
    Literal(out, 257);
    out.Code(distance_codes[distance_code], distances[distance_code]);
  }
};

constexpr int kEndOfBlockSymbol = 256;

// Literal/length lengths where 'a', 'b', 256 and 257 are the only symbols:
// two bits each, a complete code.
std::vector<int> FourSymbols() {
  std::vector<int> lengths(258, 0);
  lengths['a'] = lengths['b'] = lengths[256] = lengths[257] = 2;
  return lengths;
}

TEST(DeflateCheck, AgreesWithInflatingOnHandMadeStreams) {
  struct Case {
    const char* name;
    std::string data;
    uint64_t declared;
    const char* want;  // what inflating gives; the check must give the same
  };
  std::vector<Case> cases = {
      {"empty fixed block", std::string("\x03\x00", 2), 0, "ok"},
      {"empty stored block", std::string("\x01\x00\x00\xFF\xFF", 5), 0, "ok"},
      {"stored block of 3",
       std::string("\x01\x03\x00\xFC\xFF"
                   "abc",
                   8),
       3, "ok"},
      {"stored lengths that do not match",
       std::string("\x01\x03\x00\xFC\xFE"
                   "abc",
                   8),
       3, "flate: corrupt input"},
      {"stored block cut short",
       std::string("\x01\x03\x00\xFC\xFF"
                   "ab",
                   7),
       3, "unexpected EOF"},
      {"block type 3", std::string("\x07\x00", 2), 0, "flate: corrupt input"},
      {"no final block", std::string("\x00\x00\x00\xFF\xFF", 5), 0, "unexpected EOF"},
      {"nothing at all", "", 0, "unexpected EOF"},
      {"garbage after the final block", std::string("\x03\x00garbage", 9), 0, "ok"},
  };
  // Fixed code: literals 0-143 are 8 bits from 0x30, 256-279 seven bits from
  // 0, 280-287 eight bits from 0xC0; distance codes five bits.
  {
    BitWriter w;
    w.Bits(1, 1).Bits(1, 2).Code(0x30 + 'x', 8).Code(0x01, 7).Code(0, 5).Code(0, 7);
    cases.push_back({"fixed: a literal and a match at distance 1", w.Finish(), 4, "ok"});
  }
  {
    BitWriter w;
    w.Bits(1, 1).Bits(1, 2).Code(0x01, 7).Code(0, 5).Code(0, 7);
    cases.push_back({"fixed: a match before any byte", w.Finish(), 3, "flate: corrupt input"});
  }
  {
    BitWriter w;
    w.Bits(1, 1).Bits(1, 2).Code(0x30 + 'x', 8).Code(0xC6, 8).Code(0, 7);
    cases.push_back({"fixed: length symbol 286", w.Finish(), 1, "flate: corrupt input"});
  }
  {
    BitWriter w;
    w.Bits(1, 1).Bits(1, 2).Code(0x30 + 'x', 8).Code(0x01, 7).Code(30, 5).Code(0, 7);
    cases.push_back({"fixed: distance code 30", w.Finish(), 4, "flate: corrupt input"});
  }
  // Dynamic blocks, with the codes zlib accepts and refuses. A step is a
  // symbol of the literal/length code, a raw code of `bits` bits, or (bits
  // -1) a match of length 3 by distance code `value`.
  struct Step {
    uint32_t value;
    int bits = 0;
  };
  constexpr int kMatch = -1;
  const std::vector<int> four = FourSymbols();
  auto with = [&](std::vector<std::pair<int, int>> changes) {
    std::vector<int> lengths = four;
    for (const auto& [symbol, length] : changes) lengths[symbol] = length;
    return lengths;
  };
  struct DynamicCase {
    const char* name;
    std::vector<int> lengths;
    std::vector<int> distances;
    std::vector<Step> steps;
    uint64_t declared;
    const char* want;
  } dynamic_cases[] = {
      {"one distance code of one bit", four, {1}, {{'a'}, {0, kMatch}, {256}}, 4, "ok"},
      // The one-bit distance code leaves the other bit value without a code.
      {"the distance code no symbol has",
       four,
       {1},
       {{'a'}, {257}, {1, 1}, {256}},
       4,
       "flate: corrupt input"},
      {"no distance code and no match", four, {0}, {{'a'}, {'b'}, {256}}, 2, "ok"},
      {"a match without distance codes",
       four,
       {0},
       {{'a'}, {257}, {0, 1}, {256}},
       4,
       "flate: corrupt input"},
      {"only an end of block, of one bit",
       [] {
         std::vector<int> lengths(257, 0);
         lengths[kEndOfBlockSymbol] = 1;
         return lengths;
       }(),
       {0},
       {{256}},
       0,
       "ok"},
      // Three codes of two bits; five; no end of block.
      {"incomplete literal code",
       with({{'b', 0}}),
       {1, 1},
       {{'a'}, {256}},
       1,
       "flate: corrupt input"},
      {"over-subscribed literal code",
       with({{'c', 2}}),
       {1, 1},
       {{'a'}, {256}},
       1,
       "flate: corrupt input"},
      {"no end-of-block code",
       with({{kEndOfBlockSymbol, 0}, {'c', 2}}),
       {1, 1},
       {{'a'}},
       1,
       "flate: corrupt input"},
      {"31 distance codes",
       four,
       [] {
         std::vector<int> distances(31, 5);
         distances[30] = 0;
         return distances;
       }(),
       {},
       0,
       "flate: corrupt input"},
  };
  for (const DynamicCase& c : dynamic_cases) {
    DynamicBlock block{c.lengths, c.distances};
    BitWriter w;
    block.Header(w, true);
    for (const Step& step : c.steps) {
      if (step.bits == kMatch) {
        block.Match3(w, static_cast<int>(step.value));
      } else if (step.bits > 0) {
        w.Code(step.value, step.bits);
      } else {
        block.Literal(w, static_cast<int>(step.value));
      }
    }
    cases.push_back({c.name, w.Finish(), c.declared, c.want});
  }
  {
    // Two blocks: a literal in the first, a match reaching back into it in
    // the second.
    DynamicBlock block{FourSymbols(), {1, 1}};
    BitWriter w;
    block.Header(w, false);
    block.Literal(w, 'a');
    block.Literal(w, 256);
    block.Header(w, true);
    block.Match3(w, 0);
    block.Literal(w, 256);
    cases.push_back({"match into the block before", w.Finish(), 4, "ok"});
    cases.push_back({"declared one byte more", w.Finish(), 5, "unexpected EOF"});
    cases.push_back({"declared one byte less", w.Finish(), 3, "zip: not a valid zip file"});
    cases.push_back({"declared nothing", w.Finish(), 0, "zip: not a valid zip file"});
    std::string cut = w.Finish();
    cut.pop_back();
    cases.push_back({"cut before its end", cut, 4, "unexpected EOF"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Unpack(c.data, c.declared);
    EXPECT_EQ(outcome.inflated, c.want) << "the case is not what it means to be";
    EXPECT_EQ(DeflateUnpacksTo(c.data, c.declared), outcome.inflated == "ok");
    EXPECT_EQ(outcome.checked, outcome.inflated);
  }
}

// Text much like a worksheet's, which deflate packs with long matches.
std::string SheetLikeText(std::mt19937& random, size_t size) {
  std::string text;
  for (int row = 1; text.size() < size; ++row) {
    text += "<row r=\"" + std::to_string(row) + "\">";
    for (char column = 'A'; column <= 'F'; ++column) {
      text += "<c r=\"" + std::string(1, column) + std::to_string(row) + "\" t=\"s\"><v>" +
              std::to_string(random() % 5000) + "</v></c>";
    }
    text += "</row>";
  }
  text.resize(size);
  return text;
}

TEST(DeflateCheck, AgreesWithInflatingOnDamagedStreams) {
  std::mt19937 random(20250101);
  using test::DeflateStrategy;
  struct Packing {
    int level;
    DeflateStrategy strategy;
  } packings[] = {{6, DeflateStrategy::kDefault},    {1, DeflateStrategy::kDefault},
                  {9, DeflateStrategy::kFixedCodes}, {6, DeflateStrategy::kHuffmanOnly},
                  {6, DeflateStrategy::kRunLengths}, {0, DeflateStrategy::kDefault}};
  int ok = 0;
  int failed = 0;
  for (int round = 0; round < 1500; ++round) {
    const Packing packing = packings[round % std::size(packings)];
    std::string plain;
    if (round % 3 == 0) {
      plain.resize(random() % 5000);
      for (char& c : plain) c = static_cast<char>(random() % (round % 2 ? 256 : 4));
    } else {
      plain = SheetLikeText(random, random() % 40000);
    }
    std::string data = test::Deflate(plain, packing.level, packing.strategy);
    uint64_t declared = plain.size();
    switch (random() % 6) {
      case 0:
        break;  // intact
      case 1:
        declared += random() % 3;
        declared -= std::min<uint64_t>(declared, random() % 3);
        break;
      case 2:
        data.resize(random() % (data.size() + 1));
        break;
      default:
        for (int flips = 1 + static_cast<int>(random() % 3); flips > 0 && !data.empty(); --flips) {
          data[random() % data.size()] ^= static_cast<char>(1 << (random() % 8));
        }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const Outcome outcome = Unpack(data, declared);
    ASSERT_EQ(DeflateUnpacksTo(data, declared), outcome.inflated == "ok");
    ASSERT_EQ(outcome.checked, outcome.inflated);
    (outcome.inflated == "ok" ? ok : failed) += 1;
  }
  // Both outcomes are common: the damage reaches the codes that matter.
  EXPECT_GT(ok, 300);
  EXPECT_GT(failed, 300);
}

}  // namespace
}  // namespace xlsx
