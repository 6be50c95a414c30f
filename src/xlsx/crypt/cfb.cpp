#include "xlsx/crypt/cfb.h"

#include <algorithm>
#include <utility>

#include "xlsx/binary/little_endian.h"

namespace xlsx {
namespace {

// The header: its fields by offset (docs/workbook-format.md lists them all).
constexpr std::string_view kSignature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kMajorVersionAt = 26;
constexpr std::size_t kByteOrderAt = 28;
constexpr std::size_t kSectorShiftAt = 30;
constexpr std::size_t kMiniSectorShiftAt = 32;
constexpr std::size_t kFatSectorCountAt = 44;
constexpr std::size_t kFirstDirectorySectorAt = 48;
constexpr std::size_t kMiniStreamCutoffAt = 56;
constexpr std::size_t kFirstMiniFatSectorAt = 60;
constexpr std::size_t kMiniFatSectorCountAt = 64;
constexpr std::size_t kFirstDifatSectorAt = 68;
constexpr std::size_t kHeaderDifatAt = 76;  // the first FAT sectors' numbers
constexpr std::size_t kHeaderDifatEntries = 109;

constexpr std::uint16_t kLittleEndianMark = 0xFFFE;
constexpr std::uint16_t kVersion3 = 3;  // 512-byte sectors; version 4 has 4096
constexpr unsigned kSectorShift512 = 9;
constexpr unsigned kSectorShift4096 = 12;
constexpr unsigned kMiniSectorShift = 6;  // 64-byte mini sectors

// A directory entry: 128 bytes, its fields by offset.
constexpr std::size_t kEntrySize = 128;
constexpr std::size_t kEntryNameBytes = 64;  // UTF-16LE, with a terminating zero
constexpr std::size_t kEntryNameLengthAt = 64;
constexpr std::size_t kEntryTypeAt = 66;
constexpr std::size_t kEntryLeftAt = 68;
constexpr std::size_t kEntryRightAt = 72;
constexpr std::size_t kEntryChildAt = 76;
constexpr std::size_t kEntryStartAt = 116;
constexpr std::size_t kEntrySizeAt = 120;

// Sector numbers above this one are markers, not sectors.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

constexpr std::uint8_t kStreamObject = 2;
constexpr std::uint8_t kRootObject = 5;

base::Error Fault(std::string_view what) { return base::Error("cfb: " + std::string(what)); }

// Where the units of a chain live: regular sectors in the file (the header
// takes the place of sector -1) or mini sectors in the mini stream.
struct ChainSource {
  std::string_view bytes;
  unsigned shift;
  std::size_t first_unit;  // 1 for regular sectors, 0 for mini sectors
  const std::vector<std::uint32_t>& table;
};

// Follows the chain from `start` and returns `size` bytes of it, or the whole
// chain up to its end marker when `size` is not given. Every unit may be
// visited once, so a cyclic chain ends in an error, and the result never
// holds more than the source.
base::Result<std::string> ReadChain(const ChainSource& source, std::uint32_t start,
                                    std::optional<std::uint64_t> size) {
  const std::size_t unit = std::size_t{1} << source.shift;
  std::string out;
  if (size) {
    if (*size > source.bytes.size()) return Fault("stream size beyond the file");
    out.reserve(static_cast<std::size_t>(*size));
  }
  std::vector<bool> visited(source.table.size());
  std::uint32_t sector = start;
  while (!size || out.size() < *size) {
    if (sector == kEndOfChain && !size) break;
    if (sector == kEndOfChain || sector == kFreeSector) return Fault("sector chain too short");
    if (sector > kMaxRegularSector || sector >= source.table.size()) {
      return Fault("sector out of range");
    }
    if (visited[sector]) return Fault("cyclic sector chain");
    visited[sector] = true;
    const std::uint64_t offset = (static_cast<std::uint64_t>(sector) + source.first_unit)
                                 << source.shift;
    std::size_t want = unit;
    if (size) want = static_cast<std::size_t>(std::min<std::uint64_t>(unit, *size - out.size()));
    if (offset > source.bytes.size() || source.bytes.size() - offset < want) {
      return Fault("sector out of range");
    }
    out.append(source.bytes.substr(static_cast<std::size_t>(offset), want));
    sector = source.table[sector];
  }
  return out;
}

bool NameMatches(const std::u16string& entry_name, std::string_view name) {
  if (entry_name.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char16_t a = entry_name[i];
    char16_t b = static_cast<unsigned char>(name[i]);
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - u'a' + u'A');
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - u'a' + u'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

base::Result<CompoundFile> CompoundFile::Open(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return Fault("file too short for a header");
  if (bytes.substr(0, kSignature.size()) != kSignature) return Fault("bad signature");
  if (U16(bytes, kByteOrderAt) != kLittleEndianMark) return Fault("bad byte order");

  CompoundFile file;
  file.bytes_ = bytes;
  file.sector_shift_ = U16(bytes, kSectorShiftAt);
  if (file.sector_shift_ != kSectorShift512 && file.sector_shift_ != kSectorShift4096) {
    return Fault("unsupported sector size");
  }
  if (U16(bytes, kMiniSectorShiftAt) != kMiniSectorShift) {
    return Fault("unsupported mini sector size");
  }
  file.version3_ = U16(bytes, kMajorVersionAt) == kVersion3;
  file.mini_cutoff_ = U32(bytes, kMiniStreamCutoffAt);

  const std::size_t unit = std::size_t{1} << file.sector_shift_;
  const std::size_t per_sector = unit / 4;
  // Sectors that start inside the file; the header fills the first unit.
  const std::size_t sector_count =
      bytes.size() > unit ? (bytes.size() - unit + unit - 1) / unit : 0;
  auto sector_at = [&](std::uint32_t sector) -> std::optional<std::string_view> {
    if (sector > kMaxRegularSector || sector >= sector_count) return std::nullopt;
    const std::size_t offset = (static_cast<std::size_t>(sector) + 1) * unit;
    if (bytes.size() - offset < unit) return std::nullopt;
    return bytes.substr(offset, unit);
  };

  // The FAT's own sectors: the first 109 are listed in the header, the rest
  // in a chain of DIFAT sectors, each ending with the next one's number.
  const std::uint32_t fat_sector_count = U32(bytes, kFatSectorCountAt);
  if (fat_sector_count > sector_count) return Fault("too many FAT sectors");
  std::vector<std::uint32_t> fat_sectors;
  fat_sectors.reserve(fat_sector_count);
  for (std::size_t i = 0; i < kHeaderDifatEntries && fat_sectors.size() < fat_sector_count; ++i) {
    fat_sectors.push_back(U32(bytes, kHeaderDifatAt + 4 * i));
  }
  std::vector<bool> difat_seen(sector_count);
  std::uint32_t difat = U32(bytes, kFirstDifatSectorAt);
  while (fat_sectors.size() < fat_sector_count) {
    auto sector = sector_at(difat);
    if (!sector) return Fault("DIFAT sector out of range");
    if (difat_seen[difat]) return Fault("cyclic DIFAT chain");
    difat_seen[difat] = true;
    for (std::size_t i = 0; i + 1 < per_sector && fat_sectors.size() < fat_sector_count; ++i) {
      fat_sectors.push_back(U32(*sector, 4 * i));
    }
    difat = U32(*sector, unit - 4);
  }
  file.fat_.reserve(fat_sectors.size() * per_sector);
  for (std::uint32_t fat_sector : fat_sectors) {
    auto sector = sector_at(fat_sector);
    if (!sector) return Fault("FAT sector out of range");
    for (std::size_t i = 0; i < per_sector; ++i) file.fat_.push_back(U32(*sector, 4 * i));
  }

  const ChainSource regular{bytes, file.sector_shift_, 1, file.fat_};
  auto directory = ReadChain(regular, U32(bytes, kFirstDirectorySectorAt), std::nullopt);
  if (!directory.ok()) return directory.error();
  file.directory_ = std::move(directory).value();
  if (file.EntryCount() == 0) return Fault("empty directory");
  const Entry root = file.EntryAt(0);
  if (root.type != kRootObject) return Fault("first directory entry is not the root");

  if (U32(bytes, kMiniFatSectorCountAt) != 0) {
    auto mini_fat = ReadChain(regular, U32(bytes, kFirstMiniFatSectorAt), std::nullopt);
    if (!mini_fat.ok()) return mini_fat.error();
    const std::string& table = mini_fat.value();
    file.mini_fat_.reserve(table.size() / 4);
    for (std::size_t at = 0; at + 4 <= table.size(); at += 4)
      file.mini_fat_.push_back(U32(table, at));
  }
  if (root.size != 0) {
    auto mini_stream = ReadChain(regular, root.start, root.size);
    if (!mini_stream.ok()) return mini_stream.error();
    file.mini_stream_ = std::move(mini_stream).value();
  }
  return file;
}

std::size_t CompoundFile::EntryCount() const { return directory_.size() / kEntrySize; }

CompoundFile::Entry CompoundFile::EntryAt(std::size_t index) const {
  const std::string_view raw = std::string_view(directory_).substr(index * kEntrySize, kEntrySize);
  Entry entry;
  // The name length counts bytes including the terminating zero.
  const std::uint16_t name_bytes = U16(raw, kEntryNameLengthAt);
  if (name_bytes >= 2 && name_bytes <= kEntryNameBytes && name_bytes % 2 == 0) {
    for (std::size_t i = 0; i + 1 < name_bytes / 2u; ++i) {
      entry.name.push_back(static_cast<char16_t>(U16(raw, 2 * i)));
    }
  }
  entry.type = static_cast<std::uint8_t>(raw[kEntryTypeAt]);
  entry.left = U32(raw, kEntryLeftAt);
  entry.right = U32(raw, kEntryRightAt);
  entry.child = U32(raw, kEntryChildAt);
  entry.start = U32(raw, kEntryStartAt);
  entry.size = U64(raw, kEntrySizeAt);
  // Old writers left garbage in the upper half of the size in version 3 files,
  // whose streams are all below 2 GB.
  if (version3_) entry.size &= 0xFFFFFFFFu;
  return entry;
}

base::Result<std::optional<std::string>> CompoundFile::ReadStream(std::string_view name) const {
  // The root's children form a tree through the left and right links; walk
  // all of it, each entry at most once.
  const std::size_t count = EntryCount();
  std::vector<bool> seen(count);
  std::vector<std::uint32_t> pending{EntryAt(0).child};
  std::optional<Entry> found;
  while (!pending.empty() && !found) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    if (id == kNoStream) continue;
    if (id >= count) return Fault("directory link out of range");
    if (seen[id]) return Fault("cyclic directory");
    seen[id] = true;
    Entry entry = EntryAt(id);
    if (entry.type == kStreamObject && NameMatches(entry.name, name)) {
      found = std::move(entry);
    } else {
      pending.push_back(entry.right);
      pending.push_back(entry.left);
    }
  }
  if (!found) return std::optional<std::string>();
  if (found->size == 0) return std::optional<std::string>(std::string());

  base::Result<std::string> content = std::string();
  if (found->size < mini_cutoff_) {
    content = ReadChain({mini_stream_, kMiniSectorShift, 0, mini_fat_}, found->start, found->size);
  } else {
    content = ReadChain({bytes_, sector_shift_, 1, fat_}, found->start, found->size);
  }
  if (!content.ok()) return content.error();
  return std::optional<std::string>(std::move(content).value());
}

}  // namespace xlsx
