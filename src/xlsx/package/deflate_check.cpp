// A deflate decoder that writes nothing. The open of a workbook must know
// that every entry unpacks to its declared size before any row is read;
// inflating every entry for that costs as much as unpacking the worksheet
// once more. Walking the codes and adding up the lengths they stand for
// costs a fraction of it: a match of 258 bytes is one addition here, and 258
// bytes written by inflate.
//
// What is accepted is exactly what zlib's inflate accepts (RFC 1951 with
// zlib's rules on incomplete codes); tests/xlsx/package/deflate_check_test.cpp
// and the "inflate" fuzzer compare the two.

#include "xlsx/package/deflate_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace xlsx {
namespace {

constexpr int kMaxCodeBits = 15;
// zlib refuses more length or distance symbols than the format can use.
constexpr int kMaxLengthSymbols = 286;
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

// The data, read a few bytes ahead into a 64-bit buffer, lowest bit first.
// Small enough to live in registers when a loop copies it.
struct BitReader {
  const unsigned char* next;
  const unsigned char* end;
  uint64_t buffer = 0;
  int count = 0;  // bits of `buffer` that are data

  explicit BitReader(std::string_view data)
      : next(reinterpret_cast<const unsigned char*>(data.data())), end(next + data.size()) {}

  // Brings the buffer to at least 56 bits, or to all the data there is. Bits
  // above `count` may hold the bytes that follow, which the next refill puts
  // in the same places again.
  void Refill() {
    if (end - next >= 8) {
      uint64_t word;
      std::memcpy(&word, next, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      buffer |= word << count;
      next += (63 - count) >> 3;
      count |= 56;
    } else {
      while (count <= 56 && next < end) {
        buffer |= static_cast<uint64_t>(*next++) << count;
        count += 8;
      }
    }
  }

  // The `n` bits after the first `skip` bits of the buffer.
  uint32_t Peek(int skip, int n) const {
    return static_cast<uint32_t>((buffer >> skip) & ((uint64_t{1} << n) - 1));
  }
  void Drop(int n) {
    buffer >>= n;
    count -= n;
  }
  // Takes the next `n` bits (false when the data has fewer).
  bool Take(int n, uint32_t& value) {
    if (n > count) return false;
    value = Peek(0, n);
    Drop(n);
    return true;
  }

  // Skips to the next byte boundary and hands the whole bytes still in the
  // buffer back to the data, for a stored block to be read byte by byte.
  void AlignToBytes() {
    Drop(count & 7);
    next -= count / 8;
    buffer = 0;
    count = 0;
  }
  size_t BytesLeft() const { return static_cast<size_t>(end - next); }
};

enum class CodeKind { kCodeLengths, kLengths, kDistances };

// What a lookup finds. In a literal/length or distance table an entry says
// what its symbol means for counting: a literal (or two), the end of the
// block, or a length or distance as a base value and extra bits, as zlib's
// tables do; where the extra bits fit in the root, the entry holds the whole
// value.
enum : uint8_t {
  kLiteral,
  kTwoLiterals,
  kEndOfBlockCode,
  kSymbol,  // a symbol as it is (the code-length code)
  kLink,
  kInvalid,
  kValue,         // a length or distance whose extra bits the entry took too
  kBaseAndExtra,  // kBaseAndExtra + n: `value` plus the next n bits
};

struct Entry {
  uint16_t value;  // the symbol or base value, or where a link's subtable starts
  uint8_t bits;    // the bits the entry takes, or a link's subtable bits
  uint8_t kind;
};

// What each symbol of a code means: its entry before replication, `bits`
// giving its extra bits.
using Meanings = std::array<Entry, kMaxLengthSymbols + 2>;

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

// A canonical Huffman code as lookup tables: a root table indexed by the
// next kRootBits bits, and for longer codes subtables behind a link.
template <int kRootBits, size_t kCapacity>
class HuffmanTable {
 public:
  // Builds the code of `lengths` (0 for an unused symbol), each symbol's
  // entries saying what `meanings` says of it. False for a code that zlib
  // refuses: over-subscribed, or incomplete unless it is a length or
  // distance code of a single one-bit length. A distance code without any
  // length is kept, and every distance then fails to decode, as in zlib.
  bool Build(const uint8_t* lengths, int symbols, CodeKind kind, const Meanings& meanings) {
    std::array<int, kMaxCodeBits + 1> counts{};
    for (int s = 0; s < symbols; ++s) ++counts[lengths[s]];
    counts[0] = 0;
    int max = kMaxCodeBits;
    while (max > 0 && counts[max] == 0) --max;
    if (max == 0 && kind != CodeKind::kDistances) return false;
    int left = 1;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
      left = (left << 1) - counts[bits];
      if (left < 0) return false;
    }
    if (max != 0 && left > 0 && (kind == CodeKind::kCodeLengths || max != 1)) return false;

    constexpr size_t kRootSize = size_t{1} << kRootBits;
    std::fill_n(entries_.begin(), kRootSize, Entry{0, 1, kInvalid});
    size_t used = kRootSize;
    std::array<uint32_t, kMaxCodeBits + 1> first{};
    for (int bits = 1, code = 0; bits <= kMaxCodeBits; ++bits) {
      code = (code + counts[bits - 1]) << 1;
      first[bits] = static_cast<uint32_t>(code);
    }

    if (max > kRootBits) {
      // A subtable for each root prefix of longer codes, as wide as the
      // longest of them needs.
      std::array<uint8_t, kRootSize> longest{};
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
        entries_[prefix] =
            Entry{static_cast<uint16_t>(used), static_cast<uint8_t>(sub_bits), kLink};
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
          entry.value = static_cast<uint16_t>(meaning.value + ((i >> bits) & mask));
          entries_[i] = entry;
        }
      }
    }
    return true;
  }

  // A root entry whose bits hold two whole literals takes both. Downwards,
  // so that the entry for the bits after a literal is not yet changed when
  // it is read.
  void PairLiterals() {
    for (size_t i = size_t{1} << kRootBits; i-- > 0;) {
      const Entry first = entries_[i];
      if (first.kind != kLiteral || first.bits >= kRootBits) continue;
      const Entry second = entries_[i >> first.bits];
      if (second.kind == kLiteral && second.bits <= kRootBits - first.bits) {
        entries_[i] = Entry{0, static_cast<uint8_t>(first.bits + second.bits), kTwoLiterals};
      }
    }
  }

  // The entry for the next bits of `buffer`, through a link if there is one.
  Entry Lookup(uint64_t buffer) const {
    Entry entry = entries_[buffer & ((uint64_t{1} << kRootBits) - 1)];
    if (entry.kind == kLink) {
      entry = entries_[entry.value + ((buffer >> kRootBits) & ((uint64_t{1} << entry.bits) - 1))];
    }
    return entry;
  }

  // The next symbol of `in` (refilled), or -1 for a code that is not in the
  // table or not all in the data. For the code-length code.
  int Decode(BitReader& in) const {
    const Entry entry = Lookup(in.buffer);
    if (entry.kind != kSymbol || entry.bits > in.count) return -1;
    in.Drop(entry.bits);
    return entry.value;
  }

 private:
  // Codes are sent from their highest bit, the data read from its lowest.
  static uint32_t Reversed(uint32_t code, int bits) {
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i, code >>= 1) out = out << 1 | (code & 1);
    return out;
  }

  std::array<Entry, kCapacity> entries_;
};

// Above the most a code of these sizes can take: the root table and one
// subtable of at most 2^(15 - root) entries for each of at most 286 (or 30)
// symbols longer than the root.
using LengthTable = HuffmanTable<11, 8192>;
using DistanceTable = HuffmanTable<10, 4096>;
using CodeLengthTable = HuffmanTable<7, 128>;

struct FixedTables {
  LengthTable lengths;
  DistanceTable distances;
};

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
  if (code[kEndOfBlock] == 0) return false;
  if (!lengths.Build(code.data(), length_symbols, CodeKind::kLengths, kLengthMeanings) ||
      !distances.Build(code.data() + length_symbols, distance_symbols, CodeKind::kDistances,
                       kDistanceMeanings)) {
    return false;
  }
  lengths.PairLiterals();
  return true;
}

// Takes the length or distance that `entry` (of kind kValue or above) stands
// for, with its extra bits; false when these are not all in the data.
// Inline: it runs twice for every match.
[[gnu::always_inline]] inline bool TakeValue(BitReader& in, const Entry& entry, bool plenty,
                                             uint32_t& value) {
  if (entry.kind == kValue) {
    if (!plenty && entry.bits > in.count) return false;
    value = entry.value;
    in.Drop(entry.bits);
    return true;
  }
  const int extra = entry.kind - kBaseAndExtra;
  if (!plenty && entry.bits + extra > in.count) return false;
  value = entry.value + in.Peek(entry.bits, extra);
  in.Drop(entry.bits + extra);
  return true;
}

// Walks the codes of one block up to its end, adding to `total` what they
// would write. Literals are counted, and the count checked against `size`,
// at the end of the block and at each match: a block's literals are bounded
// by its bits anyway.
bool CountCodedBlock(BitReader& data, const LengthTable& lengths, const DistanceTable& distances,
                     uint64_t& total, uint64_t size) {
  // Copies that the compiler can keep in registers.
  BitReader in = data;
  uint64_t out = total;
  for (;;) {
    // 56 bits hold the longest symbol: a 15-bit length code and 5 extra
    // bits, a 15-bit distance code and 13 extra bits. While 8 bytes are
    // left a refill always brings 56, and no symbol needs a check that its
    // bits are there; near the end, each does.
    const bool plenty = in.end - in.next >= 8;
    in.Refill();
    const Entry entry = lengths.Lookup(in.buffer);
    if (entry.kind <= kTwoLiterals) {
      if (!plenty && entry.bits > in.count) return false;
      in.Drop(entry.bits);
      out += entry.kind + 1;
      continue;
    }
    if (entry.kind < kValue) {
      if (entry.kind != kEndOfBlockCode || entry.bits > in.count) return false;
      in.Drop(entry.bits);
      break;
    }
    uint32_t length = 0;
    if (!TakeValue(in, entry, plenty, length)) return false;
    const Entry code = distances.Lookup(in.buffer);
    uint32_t distance = 0;
    if (code.kind < kValue || !TakeValue(in, code, plenty, distance)) return false;
    // Nothing comes before the first byte written: no preset dictionary.
    if (distance > out) return false;
    out += length;
    if (out > size) return false;
  }
  data = in;
  total = out;
  return out <= size;
}

bool CountStoredBlock(BitReader& in, uint64_t& out, uint64_t size) {
  in.AlignToBytes();
  if (in.BytesLeft() < 4) return false;
  const uint32_t length = in.next[0] | in.next[1] << 8;
  const uint32_t complement = in.next[2] | in.next[3] << 8;
  if (length != (~complement & 0xFFFF)) return false;
  in.next += 4;
  if (in.BytesLeft() < length) return false;
  in.next += length;
  out += length;
  return out <= size;
}

}  // namespace

bool DeflateUnpacksTo(std::string_view compressed, uint64_t size) {
  BitReader in(compressed);
  LengthTable lengths;
  DistanceTable distances;
  uint64_t out = 0;
  for (bool last = false; !last;) {
    in.Refill();
    uint32_t header = 0;
    if (!in.Take(3, header)) return false;
    last = (header & 1) != 0;
    switch (header >> 1) {
      case 0:
        if (!CountStoredBlock(in, out, size)) return false;
        break;
      case 1:
        if (!CountCodedBlock(in, Fixed().lengths, Fixed().distances, out, size)) return false;
        break;
      case 2:
        if (!ReadDynamicCodes(in, lengths, distances) ||
            !CountCodedBlock(in, lengths, distances, out, size)) {
          return false;
        }
        break;
      default:
        return false;
    }
  }
  return out == size;
}

}  // namespace xlsx
