/*
 * Lays out a whole compound file as one string and records where its structures landed, so a test
 * can overwrite a chosen FAT, mini FAT or directory entry. The builder packs small streams first,
 * because their total decides the sector counts. It then sizes the FAT, links the chains, writes
 * directory and header, and appends the sectors in the order they were numbered. The offset
 * helpers depend on that order, and the Put functions serve both the builder and later patches.
 */
#pragma once

// Builds small compound files in memory for tests, with a plain, predictable
// layout that tests can damage on purpose:
//   header | FAT sectors | DIFAT sectors | directory | mini FAT | mini stream | big streams
// The root's children are linked as a chain through their right links, in the
// order given. Streams below 4096 bytes go to the mini stream.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xlsx::testing {

struct CfbStream {
  std::string name;  // ASCII
  std::string data;
  std::uint8_t type = 2;  // 1 storage, 2 stream
};

struct CfbFile {
  std::string bytes;
  std::size_t sector_size = 512;
  std::uint32_t fat_sectors = 0;    // FAT sectors are sectors 0 .. fat_sectors - 1
  std::uint32_t difat_sectors = 0;  // then the DIFAT sectors
  std::uint32_t directory_start = 0;
  // Holds kCfbEndOfChain when no stream went to the mini stream, as does mini_stream_start;
  // MiniFatEntryOffset has no meaning then.
  std::uint32_t mini_fat_start = 0;
  std::uint32_t mini_stream_start = 0;
  std::map<std::string, std::uint32_t> start;  // first (mini) sector of each stream

  // The header fills one whole sector, so sector 0 starts at sector_size.
  std::size_t SectorOffset(std::uint32_t sector) const { return (sector + 1) * sector_size; }
  // Where the FAT entry for `sector` sits in `bytes`.
  std::size_t FatEntryOffset(std::uint32_t sector) const {
    // FAT sectors are numbered from 0 without gaps, so the quotient is itself the FAT sector's
    // number. With 512-byte sectors, entry 130 is slot 2 of FAT sector 1: 2 * 512 + 2 * 4 = 1032.
    const std::size_t per = sector_size / 4;
    return SectorOffset(static_cast<std::uint32_t>(sector / per)) + sector % per * 4;
  }
  std::size_t MiniFatEntryOffset(std::uint32_t mini_sector) const {
    return SectorOffset(mini_fat_start) + mini_sector * 4;  // the mini FAT is one chain
  }
  std::size_t DirectoryEntryOffset(std::uint32_t index) const {
    return SectorOffset(directory_start) + index * 128;  // contiguous directory
  }
};

// Little-endian, over bytes that already exist: the string does not grow, so `at + 1` must be
// inside it.
inline void PutU16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

inline void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

inline void PutU64(std::string& bytes, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

inline constexpr std::uint32_t kCfbEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kCfbFree = 0xFFFFFFFF;

// `sector_size` must be 512 or 4096, since the header fields know just these two. Stream names
// must differ, because start sectors are looked up by name, and have at most 31 characters to fit
// their directory field.
inline CfbFile BuildCompoundFile(const std::vector<CfbStream>& streams,
                                 std::size_t sector_size = 512) {
  constexpr std::size_t kCutoff = 4096;
  const std::size_t per = sector_size / 4;
  auto sectors_for = [&](std::size_t size) { return (size + sector_size - 1) / sector_size; };

  CfbFile file;
  file.sector_size = sector_size;

  // Mini stream and mini FAT.
  std::string mini_stream;
  std::vector<std::uint32_t> mini_fat;
  std::map<std::string, std::uint32_t> mini_start;
  for (const CfbStream& s : streams) {
    if (s.type != 2 || s.data.empty() || s.data.size() >= kCutoff) continue;
    const std::uint32_t first = static_cast<std::uint32_t>(mini_fat.size());
    // Rounds up to 64-byte mini sectors: 65 bytes take 2. The padding below keeps mini sector n at
    // byte n * 64 of the mini stream.
    const std::size_t count = (s.data.size() + 63) / 64;
    for (std::size_t i = 0; i < count; ++i) {
      mini_fat.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i) + 1
                                       : kCfbEndOfChain);
    }
    mini_start[s.name] = first;
    std::string piece = s.data;
    piece.resize(count * 64, '\0');
    mini_stream += piece;
  }
  // Unused entries of the last mini FAT sector are free.
  std::string mini_fat_bytes(sectors_for(mini_fat.size() * 4) * sector_size, '\xFF');
  for (std::size_t i = 0; i < mini_fat.size(); ++i) PutU32(mini_fat_bytes, i * 4, mini_fat[i]);

  const std::size_t entries = 1 + streams.size();
  // Indexes matter from here on: 0 directory, 1 mini FAT, 2 mini stream, 3 + i for streams[i].
  // Streams without sectors of their own keep a 0 so that the numbering holds.
  std::vector<std::size_t> chain_sizes = {sectors_for(entries * 128),
                                          sectors_for(mini_fat_bytes.size()),
                                          sectors_for(mini_stream.size())};
  for (const CfbStream& s : streams) {
    chain_sizes.push_back(s.type == 2 && s.data.size() >= kCutoff ? sectors_for(s.data.size()) : 0);
  }
  std::size_t data_sectors = 0;
  for (std::size_t n : chain_sizes) data_sectors += n;
  std::size_t fat_n = 1;
  std::size_t difat_n = 0;
  // The FAT must also cover its own sectors and the DIFAT's, so it grows until everything fits.
  // With 128 entries a sector, 127 data sectors need one FAT sector, but 128 need two.
  while (true) {
    // The header lists 109 FAT sectors; each DIFAT sector lists per - 1 more, its last slot being
    // the link to the next. At 512 bytes, 110 to 236 FAT sectors need one DIFAT sector, 237 need
    // two.
    difat_n = fat_n > 109 ? (fat_n - 109 + per - 2) / (per - 1) : 0;
    if (fat_n * per >= data_sectors + fat_n + difat_n) break;
    ++fat_n;
  }
  file.fat_sectors = static_cast<std::uint32_t>(fat_n);
  file.difat_sectors = static_cast<std::uint32_t>(difat_n);

  std::vector<std::uint32_t> fat(fat_n * per, kCfbFree);
  for (std::size_t i = 0; i < fat_n; ++i) fat[i] = 0xFFFFFFFD;
  for (std::size_t i = 0; i < difat_n; ++i) fat[fat_n + i] = 0xFFFFFFFC;
  std::vector<std::uint32_t> starts;
  std::uint32_t next = static_cast<std::uint32_t>(fat_n + difat_n);
  for (std::size_t n : chain_sizes) {
    // An empty chain takes no sector and leaves `next` where it is.
    starts.push_back(n ? next : kCfbEndOfChain);
    for (std::size_t i = 0; i < n; ++i, ++next) fat[next] = i + 1 < n ? next + 1 : kCfbEndOfChain;
  }
  file.directory_start = starts[0];
  file.mini_fat_start = starts[1];
  file.mini_stream_start = starts[2];

  // Directory.
  std::string directory(chain_sizes[0] * sector_size, '\0');
  auto put_entry = [&](std::size_t index, const std::string& name, std::uint8_t type,
                       std::uint32_t right, std::uint32_t child, std::uint32_t start,
                       std::uint64_t size) {
    const std::size_t at = index * 128;
    for (std::size_t i = 0; i < name.size(); ++i) PutU16(directory, at + 2 * i, name[i]);
    // The length counts bytes including the terminator: "Root Entry" gives 22.
    PutU16(directory, at + 64, static_cast<std::uint16_t>(name.empty() ? 0 : 2 * name.size() + 2));
    directory[at + 66] = static_cast<char>(type);
    directory[at + 67] = 1;
    PutU32(directory, at + 68, kCfbFree);
    PutU32(directory, at + 72, right);
    PutU32(directory, at + 76, child);
    PutU32(directory, at + 116, start);
    PutU64(directory, at + 120, size);
  };
  // Unused slots need explicit free links, since a zero link would point at entry 0, the root.
  for (std::size_t i = entries; i < directory.size() / 128; ++i) {
    put_entry(i, "", 0, kCfbFree, kCfbFree, 0, 0);
  }
  // The root's start and size describe the mini stream.
  put_entry(0, "Root Entry", 5, kCfbFree, streams.empty() ? kCfbFree : 1,
            mini_stream.empty() ? kCfbEndOfChain : starts[2], mini_stream.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const CfbStream& s = streams[i];
    std::uint32_t start = kCfbEndOfChain;
    if (s.type == 2 && !s.data.empty()) {
      // A mini sector number for small streams, a regular sector number for big ones.
      start = s.data.size() < kCutoff ? mini_start[s.name] : starts[3 + i];
    }
    file.start[s.name] = start;
    // Stream i is entry i + 1, so its right neighbour is i + 2.
    const std::uint32_t right =
        i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kCfbFree;
    put_entry(i + 1, s.name, s.type, right, kCfbFree, start, s.type == 2 ? s.data.size() : 0);
  }

  // Header.
  std::string header(sector_size, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  PutU16(header, 24, 0x3E);
  PutU16(header, 26, sector_size == 512 ? 3 : 4);
  PutU16(header, 28, 0xFFFE);
  // The sector size as a power of two: 9 for 512, 12 for 4096. The 6 below likewise gives the
  // 64-byte mini sectors.
  PutU16(header, 30, sector_size == 512 ? 9 : 12);
  PutU16(header, 32, 6);
  PutU32(header, 40, sector_size == 512 ? 0 : static_cast<std::uint32_t>(chain_sizes[0]));
  PutU32(header, 44, static_cast<std::uint32_t>(fat_n));
  PutU32(header, 48, starts[0]);
  PutU32(header, 56, kCutoff);
  PutU32(header, 60, starts[1]);
  PutU32(header, 64, static_cast<std::uint32_t>(chain_sizes[1]));
  PutU32(header, 68, difat_n ? static_cast<std::uint32_t>(fat_n) : kCfbEndOfChain);
  PutU32(header, 72, static_cast<std::uint32_t>(difat_n));
  for (std::size_t i = 0; i < 109; ++i) {
    PutU32(header, 76 + 4 * i, i < fat_n ? static_cast<std::uint32_t>(i) : kCfbFree);
  }

  std::string& out = file.bytes;
  out = header;
  for (std::size_t s = 0; s < fat_n; ++s) {
    std::string sector(sector_size, '\0');
    for (std::size_t i = 0; i < per; ++i) PutU32(sector, i * 4, fat[s * per + i]);
    out += sector;
  }
  for (std::size_t d = 0; d < difat_n; ++d) {
    std::string sector(sector_size, '\0');
    for (std::size_t i = 0; i + 1 < per; ++i) {
      // Continues after the header's 109: with 512-byte sectors, DIFAT sector 1 begins at FAT
      // sector 236.
      const std::size_t fat_index = 109 + d * (per - 1) + i;
      PutU32(sector, i * 4, fat_index < fat_n ? static_cast<std::uint32_t>(fat_index) : kCfbFree);
    }
    PutU32(sector, sector_size - 4,
           d + 1 < difat_n ? static_cast<std::uint32_t>(fat_n + d + 1) : kCfbEndOfChain);
    out += sector;
  }
  auto append_padded = [&](std::string chunk) {
    chunk.resize(sectors_for(chunk.size()) * sector_size, '\0');
    out += chunk;
  };
  // Must follow the order of chain_sizes, or the start sectors recorded above point at the wrong
  // data.
  append_padded(directory);
  append_padded(mini_fat_bytes);
  append_padded(mini_stream);
  for (const CfbStream& s : streams) {
    if (s.type == 2 && s.data.size() >= kCutoff) append_padded(s.data);
  }
  return file;
}

}  // namespace xlsx::testing
