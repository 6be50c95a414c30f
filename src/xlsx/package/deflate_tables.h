#pragma once

// The Huffman tables of the deflate check, for deflate_check.cpp and
// deflate_tables.cpp only: what a table entry says, the lookup the block walk
// makes for every code (inline), and the tables of a fixed or dynamic block.

#include <array>
#include <cstddef>
#include <cstdint>

#include "xlsx/package/deflate_bits.h"

namespace xlsx::deflate {

// zlib refuses more length symbols than the format can use.
constexpr int kMaxLengthSymbols = 286;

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

// A canonical Huffman code as lookup tables: a root table indexed by the
// next kRootBits bits, and for longer codes subtables behind a link. Built
// in deflate_tables.cpp, the only file that builds one.
template <int kRootBits, size_t kCapacity>
class HuffmanTable {
 public:
  // Builds the code of `lengths` (0 for an unused symbol), each symbol's
  // entries saying what `meanings` says of it. False for a code that zlib
  // refuses: over-subscribed, or incomplete unless it is a length or
  // distance code of a single one-bit length. A distance code without any
  // length is kept, and every distance then fails to decode, as in zlib.
  bool Build(const uint8_t* lengths, int symbols, CodeKind kind, const Meanings& meanings);

  // A root entry whose bits hold two whole literals takes both.
  void PairLiterals();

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
  static uint32_t Reversed(uint32_t code, int bits);

  std::array<Entry, kCapacity> entries_;
};

// Above the most a code of these sizes can take: the root table and one
// subtable of at most 2^(15 - root) entries for each of at most 286 (or 30)
// symbols longer than the root.
using LengthTable = HuffmanTable<11, 8192>;
using DistanceTable = HuffmanTable<10, 4096>;

// The codes of a fixed block, built once.
struct FixedTables {
  LengthTable lengths;
  DistanceTable distances;
};
const FixedTables& Fixed();

// Reads the header of a dynamic block from `in`, the code lengths of its
// literal/length and distance codes, and builds `lengths` and `distances`
// from them; false for a header that zlib refuses or that the data cuts off.
bool ReadDynamicCodes(BitReader& in, LengthTable& lengths, DistanceTable& distances);

}  // namespace xlsx::deflate
