#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "codec/inflate.h"

namespace xlsx {

// The most that the entries of one archive may declare uncompressed, together.
inline constexpr uint64_t kUnzipSizeLimit = 16777216000;

// One entry of an archive's central directory.
struct ZipEntry {
  std::string name;
  uint16_t method = 0;  // 0 stored, 8 deflated; others cannot be unpacked
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;
};

// Pulls the uncompressed content of one entry a buffer at a time. It never
// yields more than the entry declares: content that runs past the declared
// size, or ends before it, is a failure. Checksums are not checked.
class EntryReader {
 public:
  // Fills up to `capacity` bytes of `out`; returns 0 at the end of the entry.
  // Fails with the archive layer's description of the fault.
  base::Result<size_t> Read(char* out, size_t capacity);

 private:
  friend class Archive;
  EntryReader(std::string_view data, bool deflated, uint64_t declared);

  std::string_view stored_;  // rest of a stored entry's data
  std::optional<codec::Inflater> inflater_;
  uint64_t remaining_;
};

// A ZIP archive over bytes held by the caller, which must outlive it.
// Supports stored and deflated entries and ZIP64 sizes and offsets.
class Archive {
 public:
  // Reads the central directory. Fails with "zip: not a valid zip file".
  static base::Result<Archive> Open(std::string_view bytes);

  // Entries in the order of the central directory.
  const std::vector<ZipEntry>& entries() const { return entries_; }

  // The entry named exactly `name` (the last one, if several are), or null.
  const ZipEntry* Find(std::string_view name) const;

  // Fails with "unzip size exceeds the 16777216000 bytes limit" when the
  // entries declare more than `limit` uncompressed bytes together.
  base::Status CheckDeclaredSizes(uint64_t limit = kUnzipSizeLimit) const;

  // Checks that `entry` unpacks, within its declared size, without keeping
  // its content; fails as reading it to its end would, or with "zip:
  // unsupported compression algorithm".
  base::Status CheckUnpacks(const ZipEntry& entry) const;

  // A reader of `entry`'s content, or a failure as for CheckUnpacks.
  base::Result<EntryReader> Reader(const ZipEntry& entry) const;

 private:
  // The bytes of `entry`'s data (compressed, for a deflated entry), or a
  // failure as for Reader.
  base::Result<std::string_view> Content(const ZipEntry& entry) const;

  std::string_view bytes_;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string, size_t> by_name_;
};

}  // namespace xlsx
