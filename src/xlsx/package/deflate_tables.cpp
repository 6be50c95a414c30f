/*
 * Turns Huffman code lengths into lookup tables for a decoder that counts output instead of
 * writing it. Fixed and ReadDynamicCodes each gather one length per symbol and pass them to Build,
 * which refuses unusable codes, assigns canonical codes and fills a root table and subtables from
 * constant tables of meanings. PairLiterals then merges neighbouring literals, so it runs after
 * Build, on the literal/length table. A dynamic block needs Build three times: for the code that
 * packs the lengths, then for the two codes those lengths describe.
 */
#include "xlsx/package/deflate_tables.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace xlsx::deflate {
namespace {

constexpr int kMaxCodeBits = 15;
// zlib refuses more distance symbols than the format can use.
constexpr int kMaxDistanceSymbols = 30;
constexpr int kCodeLengthSymbols = 19;
constexpr int kEndOfBlock = 256;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code lengths' own lengths.
constexpr std::array<uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Literals carry no byte value, as they are just counted. A fixed block gives codes to 286 and 287
// too, and those must fail at lookup.
constexpr Meanings LengthMeanings() {
  Meanings m{};
  for (int s = 0; s < kEndOfBlock; ++s) m[s] = Entry{0, 0, kLiteral};
  m[kEndOfBlock] = Entry{0, 0, kEndOfBlockCode};
  for (size_t n = 0; n < kLengthBase.size(); ++n) {
    m[kEndOfBlock + 1 + n] = Entry{kLengthBase[n], kLengthExtra[n], kBaseAndExtra};
  }
  m[286] = m[287] = Entry{0, 0, kInvalid};
  return m;
}

constexpr Meanings DistanceMeanings() {
  Meanings m{};
  for (size_t n = 0; n < m.size(); ++n) {
    m[n] = n < kDistanceBase.size() ? Entry{kDistanceBase[n], kDistanceExtra[n], kBaseAndExtra}
                                    : Entry{0, 0, kInvalid};
  }
  return m;
}

constexpr Meanings CodeLengthMeanings() {
  Meanings m{};
  for (size_t n = 0; n < m.size(); ++n) m[n] = Entry{static_cast<uint16_t>(n), 0, kSymbol};
  return m;
}

constexpr Meanings kLengthMeanings = LengthMeanings();
constexpr Meanings kDistanceMeanings = DistanceMeanings();
constexpr Meanings kCodeLengthMeanings = CodeLengthMeanings();

using CodeLengthTable = HuffmanTable<7, 128>;

}  // namespace

// Each length must be at most 15 and `symbols` no more than `meanings` holds, since both are used
// as indexes unchecked. After false the table may be half built and must not be used for lookups.
template <int kRootBits, size_t kCapacity>
bool HuffmanTable<kRootBits, kCapacity>::Build(const uint8_t* lengths, int symbols, CodeKind kind,
                                               const Meanings& meanings) {
  std::array<int, kMaxCodeBits + 1> counts{};
  for (int s = 0; s < symbols; ++s) ++counts[lengths[s]];
  // Unused symbols take no code space, and the first one-bit code below is computed from this
  // zero.
  counts[0] = 0;
  int max = kMaxCodeBits;
  while (max > 0 && counts[max] == 0) --max;
  if (max == 0 && kind != CodeKind::kDistances) return false;
  // `left` counts the codes still free at each length. Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2
  // = 0, a complete code; three one-bit lengths give 2 - 3 = -1 and are refused.
  int left = 1;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    left = (left << 1) - counts[bits];
    if (left < 0) return false;
  }
  // A maximum of 1 with something left means exactly one one-bit code; its unused half stays
  // kInvalid in the table.
  if (max != 0 && left > 0 && (kind == CodeKind::kCodeLengths || max != 1)) return false;

  constexpr size_t kRootSize = size_t{1} << kRootBits;
  std::fill_n(entries_.begin(), kRootSize, Entry{0, 1, kInvalid});
  size_t used = kRootSize;
  std::array<uint32_t, kMaxCodeBits + 1> first{};
  // Codes of one length are consecutive. Lengths 1, 2, 2 give first[1] = 0 and first[2] = (0 + 1)
  // << 1 = 2, so the codes are 0, 10 and 11.
  for (int bits = 1, code = 0; bits <= kMaxCodeBits; ++bits) {
    code = (code + counts[bits - 1]) << 1;
    first[bits] = static_cast<uint32_t>(code);
  }

  if (max > kRootBits) {
    // A subtable for each root prefix of longer codes, as wide as the
    // longest of them needs.
    std::array<uint8_t, kRootSize> longest{};
    // A copy, so that the filling pass below starts from `first` again and gives each symbol the
    // same code.
    std::array<uint32_t, kMaxCodeBits + 1> next = first;
    for (int s = 0; s < symbols; ++s) {
      const int bits = lengths[s];
      if (bits <= kRootBits) continue;
      const uint32_t prefix = Reversed(next[bits]++, bits) & (kRootSize - 1);
      longest[prefix] = std::max<uint8_t>(longest[prefix], static_cast<uint8_t>(bits));
    }
    for (size_t prefix = 0; prefix < kRootSize; ++prefix) {
      if (longest[prefix] == 0) continue;
      const int sub_bits = longest[prefix] - kRootBits;
      const size_t sub_size = size_t{1} << sub_bits;
      if (used + sub_size > kCapacity) return false;
      entries_[prefix] = Entry{static_cast<uint16_t>(used), static_cast<uint8_t>(sub_bits), kLink};
      std::fill_n(entries_.begin() + static_cast<std::ptrdiff_t>(used), sub_size,
                  Entry{0, 1, kInvalid});
      used += sub_size;
    }
  }

  std::array<uint32_t, kMaxCodeBits + 1> next = first;
  for (int s = 0; s < symbols; ++s) {
    const int bits = lengths[s];
    if (bits == 0) continue;
    const uint32_t code = Reversed(next[bits]++, bits);
    const Entry meaning = meanings[s];
    const int extra = meaning.kind == kBaseAndExtra ? meaning.bits : 0;
    Entry entry{meaning.value, static_cast<uint8_t>(bits),
                static_cast<uint8_t>(meaning.kind + extra)};
    if (bits > kRootBits) {
      const Entry link = entries_[code & (kRootSize - 1)];
      const size_t sub_size = size_t{1} << link.bits;
      // Every index that starts with the code gets the entry: with an 11-bit root, a 13-bit code
      // in a 3-bit subtable steps by 4 and fills 2 of 8 entries.
      for (size_t i = code >> kRootBits; i < sub_size; i += size_t{1} << (bits - kRootBits)) {
        entries_[link.value + i] = entry;
      }
    } else if (extra == 0 || bits + extra > kRootBits) {
      for (size_t i = code; i < kRootSize; i += size_t{1} << bits) entries_[i] = entry;
    } else {
      // The extra bits follow the code in the root's index: each entry
      // holds its whole value.
      entry.bits = static_cast<uint8_t>(bits + extra);
      entry.kind = kValue;
      const size_t mask = (size_t{1} << extra) - 1;
      for (size_t i = code; i < kRootSize; i += size_t{1} << bits) {
        // Symbol 265 means 11 plus one extra bit. With a 7-bit code, bit 7 of the index is that
        // extra bit, so the entry takes 8 bits and holds 11 or 12.
        entry.value = static_cast<uint16_t>(meaning.value + ((i >> bits) & mask));
        entries_[i] = entry;
      }
    }
  }
  return true;
}

// Downwards, so that the entry for the bits after a literal is not yet
// changed when it is read.
template <int kRootBits, size_t kCapacity>
void HuffmanTable<kRootBits, kCapacity>::PairLiterals() {
  for (size_t i = size_t{1} << kRootBits; i-- > 0;) {
    const Entry first = entries_[i];
    if (first.kind != kLiteral || first.bits >= kRootBits) continue;
    const Entry second = entries_[i >> first.bits];
    // The shift filled the top with zeros, so a second code counts only if it lies within the bits
    // really present: after 5 bits of 11, a 6-bit literal pairs and a 7-bit one does not.
    if (second.kind == kLiteral && second.bits <= kRootBits - first.bits) {
      entries_[i] = Entry{0, static_cast<uint8_t>(first.bits + second.bits), kTwoLiterals};
    }
  }
}

// The code's lowest bit ends up highest: 110 with 3 bits becomes 011.
template <int kRootBits, size_t kCapacity>
uint32_t HuffmanTable<kRootBits, kCapacity>::Reversed(uint32_t code, int bits) {
  uint32_t out = 0;
  for (int i = 0; i < bits; ++i, code >>= 1) out = out << 1 | (code & 1);
  return out;
}

// The tables that the header names; the code-length table is built only here.
template class HuffmanTable<11, 8192>;
template class HuffmanTable<10, 4096>;

// All 288 lengths are set because only together are they a complete code: 152 of 8 bits, 112 of 9
// and 24 of 7 fill the space exactly, as do 32 distances of 5 bits. Both Build calls thus succeed.
const FixedTables& Fixed() {
  static const FixedTables tables = [] {
    FixedTables t;
    std::array<uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    t.lengths.Build(lengths.data(), 288, CodeKind::kLengths, kLengthMeanings);
    t.lengths.PairLiterals();
    std::array<uint8_t, 32> distances;
    distances.fill(5);
    t.distances.Build(distances.data(), 32, CodeKind::kDistances, kDistanceMeanings);
    return t;
  }();
  return tables;
}

bool ReadDynamicCodes(BitReader& in, LengthTable& lengths, DistanceTable& distances) {
  in.Refill();
  uint32_t length_codes = 0, distance_codes = 0, code_length_codes = 0;
  if (!in.Take(5, length_codes) || !in.Take(5, distance_codes) || !in.Take(4, code_length_codes)) {
    return false;
  }
  const int length_symbols = static_cast<int>(length_codes) + 257;
  const int distance_symbols = static_cast<int>(distance_codes) + 1;
  if (length_symbols > kMaxLengthSymbols || distance_symbols > kMaxDistanceSymbols) return false;

  // Lengths not sent stay 0, unused. Three bits give at most 7, so the 7-bit root table needs no
  // subtables.
  std::array<uint8_t, kCodeLengthSymbols> code_length_lengths{};
  for (uint32_t i = 0; i < code_length_codes + 4; ++i) {
    in.Refill();
    uint32_t bits = 0;
    if (!in.Take(3, bits)) return false;
    code_length_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits);
  }
  CodeLengthTable code_lengths;
  if (!code_lengths.Build(code_length_lengths.data(), kCodeLengthSymbols, CodeKind::kCodeLengths,
                          kCodeLengthMeanings)) {
    return false;
  }

  // One array for both codes, as a repeat may run from the literal/length lengths into the
  // distance lengths.
  std::array<uint8_t, kMaxLengthSymbols + kMaxDistanceSymbols> code{};
  const int total = length_symbols + distance_symbols;
  for (int have = 0; have < total;) {
    in.Refill();
    const int symbol = code_lengths.Decode(in);
    if (symbol < 0) return false;
    if (symbol < 16) {
      code[have++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t repeated = 0;
    uint32_t times = 0;
    if (symbol == 16) {
      // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first.
      if (have == 0 || !in.Take(2, times)) return false;
      repeated = code[have - 1];
      times += 3;
    } else if (symbol == 17) {
      if (!in.Take(3, times)) return false;
      times += 3;
    } else {
      if (!in.Take(7, times)) return false;
      times += 11;
    }
    if (have + static_cast<int>(times) > total) return false;
    std::fill_n(code.begin() + have, times, repeated);
    have += static_cast<int>(times);
  }
  // A block without a code for its end could never finish.
  if (code[kEndOfBlock] == 0) return false;
  if (!lengths.Build(code.data(), length_symbols, CodeKind::kLengths, kLengthMeanings) ||
      !distances.Build(code.data() + length_symbols, distance_symbols, CodeKind::kDistances,
                       kDistanceMeanings)) {
    return false;
  }
  lengths.PairLiterals();
  return true;
}

}  // namespace xlsx::deflate
