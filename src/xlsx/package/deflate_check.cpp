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
//
// This file walks the blocks; the bit reader is in deflate_bits.h, the
// Huffman tables and the reading of a dynamic block's codes in
// deflate_tables.*.

#include "xlsx/package/deflate_check.h"

#include "xlsx/package/deflate_bits.h"
#include "xlsx/package/deflate_tables.h"

namespace xlsx {
namespace deflate {
namespace {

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
}  // namespace deflate

bool DeflateUnpacksTo(std::string_view compressed, uint64_t size) {
  deflate::BitReader in(compressed);
  deflate::LengthTable lengths;
  deflate::DistanceTable distances;
  uint64_t out = 0;
  for (bool last = false; !last;) {
    in.Refill();
    uint32_t header = 0;
    if (!in.Take(3, header)) return false;
    last = (header & 1) != 0;
    switch (header >> 1) {
      case 0:
        if (!deflate::CountStoredBlock(in, out, size)) return false;
        break;
      case 1:
        if (!deflate::CountCodedBlock(in, deflate::Fixed().lengths, deflate::Fixed().distances, out,
                                      size)) {
          return false;
        }
        break;
      case 2:
        if (!deflate::ReadDynamicCodes(in, lengths, distances) ||
            !deflate::CountCodedBlock(in, lengths, distances, out, size)) {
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
