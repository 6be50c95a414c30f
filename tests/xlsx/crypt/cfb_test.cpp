/*
 * Tests the compound file reader against files made in memory by BuildCompoundFile(). The first
 * tests read back streams of many sizes and layouts; the last one damages single fields of a good
 * file and expects a particular error text. Damage is done by writing numbers at byte offsets,
 * with the builder's offset functions locating directory, FAT and mini FAT entries. OpenAndRead()
 * and Outcome() fold opening, reading and comparing into one string, so a table row can state its
 * whole result.
 */
#include "xlsx/crypt/cfb.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/numbered.h"
#include "xlsx/crypt/fixtures/cfb_builder.h"

namespace xlsx {
namespace {

using testing::BuildCompoundFile;
using testing::CfbFile;
using testing::CfbStream;
using testing::PutU16;
using testing::PutU32;
using testing::PutU64;

// Repeatable pseudo-random bytes, so a sector read from the wrong place shows up as a difference.
// The + 1 keeps seed 0 from starting at 0, and the shift skips the lowest bits, which repeat after
// a few steps in such a generator.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return out;
}

// Opens `bytes` and reads `stream`: the content, "(absent)", or the error text.
std::string OpenAndRead(const std::string& bytes, const std::string& stream) {
  auto file = CompoundFile::Open(bytes);
  if (!file.ok()) return file.error().message();
  auto content = file->ReadStream(stream);
  if (!content.ok()) return content.error().message();
  // A missing stream is a successful read without a value, not an error.
  return content.value() ? *content.value() : "(absent)";
}

// As above, but names a content only by its size and whether it is `want`,
// so that a failure does not print megabytes.
std::string Outcome(const std::string& bytes, const std::string& stream, const std::string& want) {
  std::string got = OpenAndRead(bytes, stream);
  // Relies on the reader's errors starting with "cfb: ", so a test content must not start that
  // way.
  if (got.rfind("cfb: ", 0) == 0 || got == "(absent)") return got;
  return std::to_string(got.size()) + (got == want ? " bytes as written" : " other bytes");
}

TEST(CompoundFile, ReadsMiniAndRegularStreamsOfEverySize) {
  // Sizes around the mini sector (64), the 512-byte sector and the 4096-byte
  // cutoff between the mini stream and regular sectors.
  const std::vector<std::size_t> sizes = {0, 1, 63, 64, 65, 511, 513, 4095, 4096, 4097, 20000};
  // 512 is the sector size of version 3 files, 4096 that of version 4.
  for (std::size_t sector_size : {512u, 4096u}) {
    std::vector<CfbStream> streams;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // The size gives a unique name, such as "S4096", and the index a seed of its own, so a
      // mix-up between streams is noticed.
      streams.push_back({test_support::Numbered("S", sizes[i]), Pattern(sizes[i], i)});
    }
    const CfbFile file = BuildCompoundFile(streams, sector_size);
    // Opened once for all streams, so this also shows that one read does not disturb the next.
    auto opened = CompoundFile::Open(file.bytes);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    for (const CfbStream& stream : streams) {
      SCOPED_TRACE(stream.name + " in sectors of " + std::to_string(sector_size));
      auto content = opened->ReadStream(stream.name);
      ASSERT_TRUE(content.ok()) << content.error().message();
      // Matters for "S0": an empty stream has to be present with no bytes, not absent.
      ASSERT_TRUE(content.value().has_value());
      // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both contents on failure.
      EXPECT_TRUE(*content.value() == stream.data) << content.value()->size() << " bytes read";
    }
  }
}

TEST(CompoundFile, FindsStreamsAmongTheRootsChildrenOnly) {
  // Entry 0 is the root, so these become entries 1 to 4. The 1 marks "Storage" as a storage, where
  // the others are streams.
  CfbFile file = BuildCompoundFile({{"EncryptionInfo", "info"},
                                    {"Storage", "", 1},
                                    {"EncryptedPackage", Pattern(5000, 1)},
                                    {"Workbook", "book"}});
  // Hang the last entry off the first one's left link, so that the walk has
  // to follow both directions.
  PutU32(file.bytes, file.DirectoryEntryOffset(3) + 72, testing::kCfbFree);
  // In a directory entry the left link is at byte 68 and the right link at byte 72. "Workbook" is
  // now reachable only through the left link of entry 1.
  PutU32(file.bytes, file.DirectoryEntryOffset(1) + 68, 4);

  struct Case {
    const char* name;
    const char* stream;
    // A std::string, because Pattern() can produce NUL bytes, at which a const char* would end.
    std::string want;
  } cases[] = {
      {"exact name", "EncryptionInfo", "info"},
      {"names compare without case", "encryptioninfo", "info"},
      {"through a right link", "EncryptedPackage", Pattern(5000, 1)},
      {"through a left link", "Workbook", "book"},
      {"a storage is not a stream", "Storage", "(absent)"},
      {"missing", "EncryptionInf", "(absent)"},
      {"the root itself is not a child", "Root Entry", "(absent)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenAndRead(file.bytes, c.stream), c.want);
  }
}

TEST(CompoundFile, ReadsAFatListedInExtraDifatSectors) {
  // Over 109 FAT sectors of 512 bytes: the header cannot list them all.
  const std::string big = Pattern(7'500'000, 3);
  // A FAT sector holds 512 / 4 = 128 entries, so the 109 in the header cover 109 * 128 * 512 =
  // 7,143,424 bytes, fewer than "Big" has.
  const CfbFile file = BuildCompoundFile({{"Big", big}, {"Small", "tail"}});
  // Without an extra DIFAT sector the reads below would pass without testing anything.
  ASSERT_GE(file.difat_sectors, 1u);
  EXPECT_EQ(Outcome(file.bytes, "Big", big), "7500000 bytes as written");
  EXPECT_EQ(OpenAndRead(file.bytes, "Small"), "tail");
}

TEST(CompoundFile, IgnoresTheUpperHalfOfStreamSizesInVersion3) {
  CfbFile file = BuildCompoundFile({{"Data", Pattern(6000, 4)}});
  // Bytes 120 to 127 of an entry hold the stream size. Version 3 uses only the lower four, so this
  // value must have no effect; taken as part of the size, it would exceed any file.
  PutU32(file.bytes, file.DirectoryEntryOffset(1) + 124, 0xDEADBEEF);
  EXPECT_EQ(OpenAndRead(file.bytes, "Data"), Pattern(6000, 4));
}

// "Package" takes 40 sectors, the last holding 20000 - 39 * 512 = 32 bytes, and ends the file.
// Cutting that sector to 16 bytes therefore loses data, while cutting it to 32 loses only padding.
TEST(CompoundFile, DamagedFilesEndInAnError) {
  // "Info" lives in the mini stream, "Package" in regular sectors.
  const CfbFile base =
      BuildCompoundFile({{"Info", Pattern(300, 5)}, {"Package", Pattern(20000, 6)}});
  const CfbFile base4k =
      BuildCompoundFile({{"Info", Pattern(300, 5)}, {"Package", Pattern(20000, 6)}}, 4096);
  // Over 236 sectors, so that a DIFAT chain is needed past its first sector.
  const CfbFile wide = BuildCompoundFile({{"Package", Pattern(130'000, 7)}});
  // The first sector of the stream. The cases below count on its sectors being consecutive, so
  // package + 3 is the fourth.
  const std::uint32_t package = base.start.at("Package");
  // A mini sector number, since 300 bytes are below the cutoff: it indexes the mini FAT, not the
  // FAT.
  const std::uint32_t info = base.start.at("Info");

  struct Case {
    const char* name;
    const CfbFile& file;
    // Gets the intact file for looking up offsets and a copy of its bytes to change.
    std::function<void(const CfbFile&, std::string&)> damage;
    // Chosen so that the read meets the damage: "Info" for mini chains, and "Absent" for the
    // cyclic tree, where finding a name could end the walk before the cycle.
    const char* stream;
    const char* want;
  } cases[] = {
      {"empty file", base, [](const CfbFile&, std::string& b) { b.clear(); }, "Package",
       "cfb: file too short for a header"},
      {"truncated header", base, [](const CfbFile&, std::string& b) { b.resize(300); }, "Package",
       "cfb: file too short for a header"},
      {"bad signature", base, [](const CfbFile&, std::string& b) { b[7] = 0; }, "Package",
       "cfb: bad signature"},
      {"bad byte order", base, [](const CfbFile&, std::string& b) { PutU16(b, 28, 0xFEFF); },
       "Package", "cfb: bad byte order"},
      {"sector size 1024", base, [](const CfbFile&, std::string& b) { PutU16(b, 30, 10); },
       "Package", "cfb: unsupported sector size"},
      {"mini sector size 128", base, [](const CfbFile&, std::string& b) { PutU16(b, 32, 7); },
       "Package", "cfb: unsupported mini sector size"},
      {"FAT sector count beyond the file", base,
       [](const CfbFile&, std::string& b) { PutU32(b, 44, 0xFFFFFFFF); }, "Package",
       "cfb: too many FAT sectors"},
      {"FAT sector out of range", base,
       [](const CfbFile&, std::string& b) { PutU32(b, 76, 0x00FFFFFF); }, "Package",
       "cfb: FAT sector out of range"},
      {"FAT sector is a marker", base,
       [](const CfbFile&, std::string& b) { PutU32(b, 76, testing::kCfbEndOfChain); }, "Package",
       "cfb: FAT sector out of range"},
      {"DIFAT chain missing", wide,
       [](const CfbFile&, std::string& b) {
         // The FAT sector count is at byte 44 and the first DIFAT sector at byte 68. 200 is over
         // the 109 that the header lists, so the reader needs the chain, which ends before it
         // starts.
         PutU32(b, 44, 200);
         PutU32(b, 68, testing::kCfbEndOfChain);
       },
       "Package", "cfb: DIFAT sector out of range"},
      {"cyclic DIFAT chain", wide,
       [](const CfbFile& f, std::string& b) {
         const std::uint32_t at = f.start.at("Package");
         // The header and one DIFAT sector list 109 + 127 = 236 FAT sectors, so 240 forces a step
         // to the next DIFAT sector. The file has more than 240 sectors, which keeps the count
         // itself plausible.
         PutU32(b, 44, 240);
         PutU32(b, 68, at);
         // The last four bytes of a 512-byte DIFAT sector link to the next one; here it links to
         // itself. Its other numbers are pattern bytes, so the cycle has to be noticed before they
         // are used.
         PutU32(b, f.SectorOffset(at) + 508, at);
       },
       "Package", "cfb: cyclic DIFAT chain"},
      {"directory start out of range", base,
       [](const CfbFile&, std::string& b) { PutU32(b, 48, 0x7FFFFFFF); }, "Package",
       "cfb: sector out of range"},
      {"cyclic directory chain", base,
       [](const CfbFile& f, std::string& b) {
         // The directory's first sector names itself as its successor.
         PutU32(b, f.FatEntryOffset(f.directory_start), f.directory_start);
       },
       "Package", "cfb: cyclic sector chain"},
      {"first entry is not the root", base,
       [](const CfbFile& f, std::string& b) { b[f.DirectoryEntryOffset(0) + 66] = 1; }, "Package",
       "cfb: first directory entry is not the root"},
      {"mini stream larger than the file", base,
       [](const CfbFile& f, std::string& b) {
         // The root entry's size is that of the mini stream. "Package" does not live there, so the
         // expected error shows that the mini stream is checked whichever stream is read.
         PutU32(b, f.DirectoryEntryOffset(0) + 120, 0xFFFFFF00);
       },
       "Package", "cfb: stream size beyond the file"},
      {"cyclic mini FAT chain", base,
       [](const CfbFile& f, std::string& b) {
         // As above, the mini FAT is checked even for a stream in regular sectors.
         PutU32(b, f.FatEntryOffset(f.mini_fat_start), f.mini_fat_start);
       },
       "Package", "cfb: cyclic sector chain"},
      {"cyclic stream chain", base,
       [package](const CfbFile& f, std::string& b) {
         // The chain runs package, + 1, + 2, + 3 and back to + 1, so the cycle does not include
         // its first sector.
         PutU32(b, f.FatEntryOffset(package + 3), package + 1);
       },
       "Package", "cfb: cyclic sector chain"},
      {"chain to a sector past the end of the file", base,
       [package](const CfbFile& f, std::string& b) { PutU32(b, f.FatEntryOffset(package), 120); },
       "Package", "cfb: sector out of range"},
      {"chain to a sector past the FAT", base,
       [package](const CfbFile& f, std::string& b) {
         // An ordinary number far past the FAT's entries. The 120 of the case before still has an
         // entry in the FAT's sector of 128, but the file ends earlier.
         PutU32(b, f.FatEntryOffset(package), 0x0FFFFFFF);
       },
       "Package", "cfb: sector out of range"},
      {"chain to a marker", base,
       [package](const CfbFile& f, std::string& b) {
         // The number reserved for DIFAT sectors: it neither ends a chain nor names a sector to
         // read.
         PutU32(b, f.FatEntryOffset(package), 0xFFFFFFFC);
       },
       "Package", "cfb: sector out of range"},
      {"chain ends early", base,
       [package](const CfbFile& f, std::string& b) {
         // Leaves six sectors, 6 * 512 = 3072 bytes, for a stream of 20000.
         PutU32(b, f.FatEntryOffset(package + 5), testing::kCfbEndOfChain);
       },
       "Package", "cfb: sector chain too short"},
      {"chain runs into a free sector", base,
       [package](const CfbFile& f, std::string& b) {
         PutU32(b, f.FatEntryOffset(package + 5), testing::kCfbFree);
       },
       "Package", "cfb: sector chain too short"},
      {"truncated inside a stream", base,
       [](const CfbFile&, std::string& b) { b.resize(b.size() - 2000); }, "Package",
       "cfb: sector out of range"},
      {"truncated inside the last sector's data", base,
       [](const CfbFile&, std::string& b) { b.resize(b.size() - 512 + 16); }, "Package",
       "cfb: sector out of range"},
      // Only the padding after the stream's last byte is missing: nothing is lost.
      {"truncated after the last byte of data", base,
       [](const CfbFile&, std::string& b) { b.resize(b.size() - 512 + 32); }, "Package",
       "20000 bytes as written"},
      {"stream size beyond the file", base,
       [](const CfbFile& f, std::string& b) {
         // Entry 2 is "Package", after the root and "Info".
         PutU32(b, f.DirectoryEntryOffset(2) + 120, 0xFFFFFFF0);
       },
       "Package", "cfb: stream size beyond the file"},
      {"huge stream size in version 4", base4k,
       [](const CfbFile& f, std::string& b) {
         // Version 4 uses all 64 bits. The lower half of this value is 0, so a reader that dropped
         // the upper half would take the stream for empty and miss the error.
         PutU64(b, f.DirectoryEntryOffset(2) + 120, std::uint64_t{1} << 62);
       },
       "Package", "cfb: stream size beyond the file"},
      {"mini stream entry larger than the mini stream", base,
       [](const CfbFile& f, std::string& b) { PutU32(b, f.DirectoryEntryOffset(1) + 120, 4000); },
       "Info", "cfb: stream size beyond the file"},
      {"mini chain out of range", base,
       [](const CfbFile& f, std::string& b) { PutU32(b, f.DirectoryEntryOffset(1) + 116, 5000); },
       "Info", "cfb: sector out of range"},
      {"cyclic mini chain", base,
       [info](const CfbFile& f, std::string& b) {
         // "Info" has five mini sectors (300 / 64, rounded up); the third leads back to the first.
         PutU32(b, f.MiniFatEntryOffset(info + 2), info);
       },
       "Info", "cfb: cyclic sector chain"},
      {"cyclic directory tree", base,
       [](const CfbFile& f, std::string& b) { PutU32(b, f.DirectoryEntryOffset(2) + 72, 1); },
       "Absent", "cfb: cyclic directory"},
      {"directory link out of range", base,
       [](const CfbFile& f, std::string& b) { PutU32(b, f.DirectoryEntryOffset(1) + 72, 999); },
       "Package", "cfb: directory link out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so no damage carries over to the next.
    std::string bytes = c.file.bytes;
    c.damage(c.file, bytes);
    // The content matters only where the read succeeds, as in the case that loses nothing but
    // padding.
    EXPECT_EQ(Outcome(bytes, c.stream,
                      c.stream == std::string("Info") ? Pattern(300, 5) : Pattern(20000, 6)),
              c.want);
  }
}

}  // namespace
}  // namespace xlsx
