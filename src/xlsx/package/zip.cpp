/*
 * Reads a ZIP archive held in memory. Archive::Open finds the end record, walks the central
 * directory it points to and keeps one entry per header plus an index by name. Content then uses
 * an entry's local header to find its data, which Reader wraps in an EntryReader that copies or
 * inflates it piece by piece and holds it to the declared size. CheckUnpacks reaches the same
 * verdict without keeping the output, and CheckDeclaredSizes can bound the total before anything
 * is unpacked.
 */
#include "xlsx/package/zip.h"

#include "xlsx/binary/little_endian.h"
#include "xlsx/package/deflate_check.h"

#include <algorithm>
#include <cstring>

namespace xlsx {
namespace {

constexpr std::string_view kNotValid = "zip: not a valid zip file";
constexpr std::string_view kUnsupported = "zip: unsupported compression algorithm";
constexpr std::string_view kUnexpectedEof = "unexpected EOF";

// The records and their fields: docs/workbook-format.md.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kEnd64Size = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr uint16_t kZip64ExtraId = 0x0001;

base::Error NotValid() { return base::Error(std::string(kNotValid)); }

struct Directory {
  uint64_t count = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

// Finds the end-of-central-directory record (and its ZIP64 form) by
// searching backwards over the comment that may follow it.
std::optional<Directory> FindDirectory(std::string_view bytes) {
  if (bytes.size() < kEndSize) return std::nullopt;
  size_t lowest = bytes.size() > kEndSize + 0xFFFF ? bytes.size() - kEndSize - 0xFFFF : 0;
  // Starts one too high since the test decrements first: with 100 bytes the first position tried
  // is 78. The comment length has 16 bits, so nothing below `lowest` can be the record.
  for (size_t at = bytes.size() - kEndSize + 1; at-- > lowest;) {
    if (U32(bytes, at) != kEndSignature) continue;
    size_t comment = U16(bytes, at + 20);
    // A signature whose comment would run past the end is not taken for the record, and the search
    // goes on.
    if (at + kEndSize + comment > bytes.size()) continue;
    Directory d;
    d.count = U16(bytes, at + 10);
    d.size = U32(bytes, at + 12);
    d.offset = U32(bytes, at + 16);
    // A ZIP64 locator directly before the record takes over: all three values come from the ZIP64
    // record, and a bad one ends the search with no result.
    if (at >= kEnd64LocatorSize && U32(bytes, at - kEnd64LocatorSize) == kEnd64LocatorSignature) {
      uint64_t end64 = U64(bytes, at - kEnd64LocatorSize + 8);
      if (end64 > bytes.size() || bytes.size() - end64 < kEnd64Size ||
          U32(bytes, end64) != kEnd64Signature) {
        return std::nullopt;
      }
      d.count = U64(bytes, end64 + 32);
      d.size = U64(bytes, end64 + 40);
      d.offset = U64(bytes, end64 + 48);
    }
    // Compared by subtraction because offset + size could wrap in 64 bits; Open relies on this to
    // cut out the directory.
    if (d.offset > bytes.size() || d.size > bytes.size() - d.offset) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

// Replaces the 32-bit fields that are all ones by their values in the ZIP64
// extra field, which lists only those, in this order.
bool ApplyZip64Extra(std::string_view extra, ZipEntry& e, bool size_max, bool compressed_max,
                     bool offset_max) {
  while (extra.size() >= 4) {
    uint16_t id = U16(extra, 0);
    size_t length = U16(extra, 2);
    if (length > extra.size() - 4) return false;
    std::string_view field = extra.substr(4, length);
    extra.remove_prefix(4 + length);
    if (id != kZip64ExtraId) continue;
    size_t at = 0;
    auto take = [&](uint64_t& value) {
      if (field.size() - at < 8) return false;
      value = U64(field, at);
      at += 8;
      return true;
    };
    // The order is fixed: if just the compressed size and the offset are all ones, the field's
    // first 8 bytes are the compressed size and the next 8 the offset.
    if (size_max && !take(e.uncompressed_size)) return false;
    if (compressed_max && !take(e.compressed_size)) return false;
    if (offset_max && !take(e.local_header_offset)) return false;
    return true;
  }
  // No ZIP64 field was found, which is fine unless a value was waiting for one.
  return !(size_max || compressed_max || offset_max);
}

}  // namespace

EntryReader::EntryReader(std::string_view data, bool deflated, uint64_t declared)
    : remaining_(declared) {
  if (deflated) {
    inflater_.emplace(data);
  } else {
    stored_ = data;
  }
}

base::Result<size_t> EntryReader::Read(char* out, size_t capacity) {
  if (!inflater_) {
    if (remaining_ == 0) return size_t{0};
    // Content lets a stored entry through only when its data has exactly the declared size, so n
    // never exceeds `remaining_` for such an entry.
    size_t n = std::min<size_t>(capacity, stored_.size());
    std::memcpy(out, stored_.data(), n);
    stored_.remove_prefix(n);
    remaining_ -= n;
    return n;
  }
  if (remaining_ == 0) {
    // The declared size is reached: the stream must end here.
    char probe;
    base::Result<size_t> got = inflater_->Read(&probe, 1);
    if (!got.ok()) return got;
    // One byte more than declared makes the archive invalid, while a stream that ends short is
    // reported below as an unexpected EOF.
    if (*got != 0) return NotValid();
    return size_t{0};
  }
  base::Result<size_t> got =
      inflater_->Read(out, static_cast<size_t>(std::min<uint64_t>(capacity, remaining_)));
  if (!got.ok()) return got;
  if (*got == 0) return base::Error(std::string(kUnexpectedEof));
  remaining_ -= *got;
  return got;
}

base::Result<Archive> Archive::Open(std::string_view bytes) {
  std::optional<Directory> directory = FindDirectory(bytes);
  if (!directory) return NotValid();
  Archive archive;
  archive.bytes_ = bytes;
  std::string_view central = bytes.substr(directory->offset, directory->size);
  // Each header takes at least kCentralSize bytes, which bounds the count.
  if (directory->count > central.size() / kCentralSize + 1) return NotValid();
  // A directory of 460 bytes lets a count of at most 11 through, so a wrong count cannot reserve
  // much; the loop checks the headers themselves.
  archive.entries_.reserve(static_cast<size_t>(directory->count));
  size_t at = 0;
  for (uint64_t i = 0; i < directory->count; ++i) {
    if (central.size() - at < kCentralSize || U32(central, at) != kCentralSignature) {
      return NotValid();
    }
    ZipEntry e;
    e.method = U16(central, at + 10);
    e.compressed_size = U32(central, at + 20);
    e.uncompressed_size = U32(central, at + 24);
    size_t name_length = U16(central, at + 28);
    size_t extra_length = U16(central, at + 30);
    size_t comment_length = U16(central, at + 32);
    e.local_header_offset = U32(central, at + 42);
    size_t record = kCentralSize + name_length + extra_length + comment_length;
    // Checked before the variable parts are cut out; it also keeps `at` within `central`, so the
    // subtraction at the top of the loop cannot wrap.
    if (central.size() - at < record) return NotValid();
    e.name.assign(central.substr(at + kCentralSize, name_length));
    std::string_view extra = central.substr(at + kCentralSize + name_length, extra_length);
    if (!ApplyZip64Extra(extra, e, e.uncompressed_size == 0xFFFFFFFF,
                         e.compressed_size == 0xFFFFFFFF, e.local_header_offset == 0xFFFFFFFF)) {
      return NotValid();
    }
    archive.entries_.push_back(std::move(e));
    at += record;
  }
  for (size_t i = 0; i < archive.entries_.size(); ++i) {
    // Of entries with the same name the last one wins here, though `entries_` keeps them all.
    archive.by_name_[archive.entries_[i].name] = i;
  }
  return archive;
}

const ZipEntry* Archive::Find(std::string_view name) const {
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

base::Status Archive::CheckDeclaredSizes(uint64_t limit) const {
  uint64_t total = 0;
  for (const ZipEntry& e : entries_) {
    // `total` never exceeds `limit`, so the subtraction cannot wrap: with a limit of 100, 60
    // passes and a following 50 fails against the 40 left.
    if (e.uncompressed_size > limit - total) {
      return base::Error("unzip size exceeds the " + std::to_string(limit) + " bytes limit");
    }
    total += e.uncompressed_size;
  }
  return base::Status::Ok();
}

base::Result<std::string_view> Archive::Content(const ZipEntry& entry) const {
  if (entry.method != 0 && entry.method != 8) return base::Error(std::string(kUnsupported));
  uint64_t at = entry.local_header_offset;
  if (at > bytes_.size() || bytes_.size() - at < kLocalSize ||
      U32(bytes_, static_cast<size_t>(at)) != kLocalSignature) {
    return NotValid();
  }
  // The local header's own name and extra lengths count here, since they may differ from those in
  // the central directory.
  uint64_t data = at + kLocalSize + U16(bytes_, static_cast<size_t>(at) + 26) +
                  U16(bytes_, static_cast<size_t>(at) + 28);
  if (data > bytes_.size()) return NotValid();
  uint64_t available = bytes_.size() - data;
  if (entry.method == 0) {
    // Stored: the data is the content; a length that differs from the
    // declared size is content that ends early or runs past it.
    if (entry.compressed_size < entry.uncompressed_size || available < entry.uncompressed_size) {
      return base::Error(std::string(kUnexpectedEof));
    }
    if (entry.compressed_size > entry.uncompressed_size) return NotValid();
  }
  // Deflated data that the archive cuts short is passed on shortened; unpacking it then tells
  // whether it is enough.
  return bytes_.substr(static_cast<size_t>(data),
                       static_cast<size_t>(std::min(available, entry.compressed_size)));
}

base::Result<EntryReader> Archive::Reader(const ZipEntry& entry) const {
  base::Result<std::string_view> content = Content(entry);
  if (!content.ok()) return content.error();
  return EntryReader(*content, entry.method == 8, entry.uncompressed_size);
}

base::Status Archive::CheckUnpacks(const ZipEntry& entry) const {
  base::Result<std::string_view> content = Content(entry);
  if (!content.ok()) return content.error();
  // A stored entry's data was found to be its declared size. Nearly every
  // deflated entry unpacks, and counting what its codes would write shows
  // it at a fraction of the cost of writing it. Only an entry that does not
  // is inflated, to be told why.
  if (entry.method == 0 || DeflateUnpacksTo(*content, entry.uncompressed_size)) {
    return base::Status::Ok();
  }
  EntryReader reader(*content, /*deflated=*/true, entry.uncompressed_size);
  static constexpr size_t kChunk = 64 * 1024;
  auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  for (;;) {
    base::Result<size_t> got = reader.Read(buffer.get(), kChunk);
    if (!got.ok()) return got.error();
    // Reaching the end means the stream matched its declared size after all, so the entry passes
    // although the quick count refused it.
    if (*got == 0) return base::Status::Ok();
  }
}

}  // namespace xlsx
