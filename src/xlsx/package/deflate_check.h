#pragma once

#include <cstdint>
#include <string_view>

namespace xlsx {

// True when `compressed`, raw deflate data (RFC 1951, as ZIP entries hold
// it), unpacks to exactly `size` bytes, by the rules zlib's inflate applies:
// every block well formed, every Huffman code complete (but for a code of a
// single one-bit length), every distance within the output so far, and the
// final block ended within the data. Nothing is unpacked: the decoder only
// counts the lengths of what it would write, which costs a fraction of
// inflating. False for anything else; the caller then inflates to learn
// the fault, so a false answer costs time, never a wrong result.
bool DeflateUnpacksTo(std::string_view compressed, uint64_t size);

}  // namespace xlsx
