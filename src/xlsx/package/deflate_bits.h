#pragma once

// The bit reader of the deflate check, for deflate_check.cpp and
// deflate_tables.cpp only. Inline: the block walk reads every code through it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace xlsx::deflate {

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

}  // namespace xlsx::deflate
