/*
 * Builds archives in memory, many with one property deliberately wrong, and checks at which stage
 * the reader objects. Opening rejects a damaged end record or central directory; a bad method,
 * size, local header or data stream shows only when the entry is unpacked; the sum of declared
 * sizes is judged by a separate call. Each test keeps the byte string alive for as long as the
 * archive opened from it is in use.
 */
#include "xlsx/package/zip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/numbered.h"
#include "support/workbook_builder.h"

namespace xlsx {
namespace {

using test::BuildZip;
using test::ZipPart;

// Parts are deflated unless `deflate` is false, which stores the bytes as they are. Tests change
// single fields of the returned part before building, to make the archive disagree with its
// content.
ZipPart Part(std::string name, std::string content, bool deflate = true) {
  return test::NamedPart(std::move(name), std::move(content), deflate);
}

// The entry's content read in pieces of `chunk` bytes, or the failure text.
std::string ReadAll(const Archive& archive, const ZipEntry& entry, size_t chunk = 7) {
  base::Result<EntryReader> reader = archive.Reader(entry);
  if (!reader.ok()) return "error: " + reader.error().message();
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    // A count of 0 marks the end of the entry. The default chunk of 7 splits even short content:
    // the 11 bytes of "stored text" need at least two reads before the one that returns 0.
    base::Result<size_t> got = reader->Read(buffer.data(), chunk);
    if (!got.ok()) return "error: " + got.error().message();
    if (*got == 0) return out;
    out.append(buffer, 0, *got);
  }
}

// Each piece is 10 characters plus the digits of its number, so the text has 200000 + 88890 =
// 288890 bytes, far more than the chunks it is read in.
std::string LongText() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "<c r=\"A" + std::to_string(i) + "\"/>";
  return text;
}

TEST(Zip, EntriesInCentralDirectoryOrderWithContent) {
  std::string long_text = LongText();
  std::string bytes = BuildZip({Part("b.xml", "stored text", false), Part("a.xml", long_text),
                                Part("dir/", "", false), Part("empty.xml", "")});
  base::Result<Archive> archive = Archive::Open(bytes);
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  std::vector<std::string> names;
  for (const ZipEntry& e : archive->entries()) names.push_back(e.name);
  // "b.xml" stays ahead of "a.xml": entries keep the order of the directory and are not sorted by
  // name.
  EXPECT_EQ(names, (std::vector<std::string>{"b.xml", "a.xml", "dir/", "empty.xml"}));
  EXPECT_EQ(ReadAll(*archive, *archive->Find("b.xml")), "stored text");
  EXPECT_EQ(ReadAll(*archive, *archive->Find("a.xml"), 1000), long_text);
  EXPECT_EQ(ReadAll(*archive, *archive->Find("empty.xml")), "");
  // Lookup is case-sensitive, and a name that is not there gives a null pointer.
  EXPECT_EQ(archive->Find("A.xml"), nullptr);
  // The loop also covers the directory entry and the empty file, which must pass although they
  // have no content.
  for (const ZipEntry& e : archive->entries()) {
    EXPECT_TRUE(archive->CheckUnpacks(e).ok()) << e.name;
  }
}

TEST(Zip, Zip64SizesAndOffsets) {
  ZipPart first = Part("first.xml", "one");
  first.zip64 = true;
  ZipPart second = Part("second.xml", LongText());
  second.zip64 = true;
  // The second entry starts past the first, so reading it correctly depends on a non-zero offset
  // as well as on the sizes.
  std::string bytes = BuildZip({first, second});
  base::Result<Archive> archive = Archive::Open(bytes);
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  ASSERT_EQ(archive->entries().size(), 2u);
  EXPECT_EQ(ReadAll(*archive, archive->entries()[0]), "one");
  EXPECT_EQ(ReadAll(*archive, archive->entries()[1], 4096), LongText());
}

TEST(Zip, NotAnArchive) {
  std::string good = BuildZip({Part("a.xml", "<a/>")});
  std::string bad_directory = good;
  // "PK\1\2" is the signature of a central directory header. Spoiling its third byte leaves the
  // end record intact, so the fault lies only in the header that record leads to.
  bad_directory[bad_directory.find("PK\1\2") + 2] = 'X';
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "this is not an archive, just some text that is long enough"},
      {"cut end record", good.substr(0, good.size() - 5)},
      {"cut central directory", good.substr(0, good.find("PK\1\2") + 10) + good.substr(good.size() - 22)},
      {"damaged central header", bad_directory},
  };
  // The cut directory case keeps 10 bytes of the first header and then the last 22 bytes, the
  // length of an end record without a comment. The end record is whole, but the directory it
  // describes is not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<Archive> archive = Archive::Open(c.bytes);
    ASSERT_FALSE(archive.ok());
    EXPECT_EQ(archive.error().message(), "zip: not a valid zip file");
  }
}

TEST(Zip, UnpackingFaults) {
  std::string content = LongText();
  ZipPart unsupported = Part("a.xml", content, false);
  unsupported.method = 12;  // bzip2
  ZipPart longer = Part("a.xml", content);
  // One byte too few declared means the data runs on past the size, reported as an invalid zip;
  // one byte too many means the data runs out first, reported as an unexpected EOF. The stored
  // parts below follow the same rule.
  longer.declared_size = content.size() - 1;
  ZipPart shorter = Part("a.xml", content);
  shorter.declared_size = content.size() + 1;
  ZipPart stored_longer = Part("a.xml", content, false);
  stored_longer.declared_size = 10;
  ZipPart stored_shorter = Part("a.xml", content, false);
  stored_shorter.declared_size = content.size() + 1;
  // Deflate data whose first block has the reserved block type 3.
  ZipPart corrupt = Part("a.xml", std::string("\x07\x00\x00\x00", 4), false);
  // The part is built as stored so that its bytes stay untouched, then labelled as deflate. The
  // first byte, 0x07, is binary 111: the last-block bit and both type bits set.
  corrupt.method = 8;
  std::string bad_local = BuildZip({Part("a.xml", content)});
  // The archive starts with the local header of its first entry. The central directory is
  // unharmed, so opening succeeds and the damage shows only on unpacking.
  bad_local[1] = 'X';
  struct Case {
    const char* name;
    std::string bytes;
    const char* want;
  } cases[] = {
      {"unsupported method", BuildZip({unsupported}), "zip: unsupported compression algorithm"},
      {"inflates past declared size", BuildZip({longer}), "zip: not a valid zip file"},
      {"ends before declared size", BuildZip({shorter}), "unexpected EOF"},
      {"stored data longer", BuildZip({stored_longer}), "zip: not a valid zip file"},
      {"stored data shorter", BuildZip({stored_shorter}), "unexpected EOF"},
      {"corrupt deflate data", BuildZip({corrupt}), "flate: corrupt input"},
      {"bad local header", bad_local, "zip: not a valid zip file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<Archive> archive = Archive::Open(c.bytes);
    // Opening must succeed in every case here; these faults belong to the entry and not to the
    // directory.
    ASSERT_TRUE(archive.ok()) << archive.error().message();
    base::Status status = archive->CheckUnpacks(archive->entries()[0]);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.want);
  }
}

TEST(Zip, NeverYieldsMoreThanDeclared) {
  // A small entry that inflates to a megabyte but declares 100 bytes.
  ZipPart bomb = Part("bomb.xml", std::string(1 << 20, 'a'));
  bomb.declared_size = 100;
  std::string bytes = BuildZip({bomb});
  base::Result<Archive> archive = Archive::Open(bytes);
  ASSERT_TRUE(archive.ok());
  base::Result<EntryReader> reader = archive->Reader(archive->entries()[0]);
  ASSERT_TRUE(reader.ok());
  // The buffer holds 65536 bytes, so the limit of 100 must come from the reader and not from the
  // space offered.
  std::string buffer(1 << 16, '\0');
  size_t total = 0;
  for (;;) {
    base::Result<size_t> got = reader->Read(buffer.data(), buffer.size());
    if (!got.ok()) {
      EXPECT_EQ(got.error().message(), "zip: not a valid zip file");
      break;
    }
    // A count of 0 would report a normal end and hide the surplus. The expected course is exactly
    // 100 bytes in one or more reads, then an error.
    ASSERT_NE(*got, 0u) << "ended without noticing the extra content";
    total += *got;
  }
  EXPECT_EQ(total, 100u);
}

// Content with a wrong checksum must still be returned in full, for deflated and stored entries
// alike, so adding a checksum test to the reader would break this.
TEST(Zip, ChecksumMismatchIsTolerated) {
  ZipPart part = Part("a.xml", "<a>text</a>");
  part.bad_checksum = true;
  ZipPart stored = Part("b.xml", "<b/>", false);
  stored.bad_checksum = true;
  std::string bytes = BuildZip({part, stored});
  base::Result<Archive> archive = Archive::Open(bytes);
  ASSERT_TRUE(archive.ok());
  EXPECT_EQ(ReadAll(*archive, archive->entries()[0]), "<a>text</a>");
  EXPECT_EQ(ReadAll(*archive, archive->entries()[1]), "<b/>");
}

TEST(Zip, DeclaredSizeLimit) {
  auto archive_of = [](std::vector<uint64_t> sizes) {
    std::vector<ZipPart> parts;
    for (size_t i = 0; i < sizes.size(); ++i) {
      // Each part really holds one byte; only its declared size is large. The limit is beyond 32
      // bits, so the sizes need the zip64 form.
      ZipPart p = Part(test_support::Numbered("p", i), "x");
      p.declared_size = sizes[i];
      p.zip64 = true;
      parts.push_back(p);
    }
    return BuildZip(parts);
  };
  struct Case {
    const char* name;
    std::vector<uint64_t> sizes;
    bool ok;
  } cases[] = {
      {"total equal to the limit passes", {kUnzipSizeLimit - 1000, 1000}, true},
      {"one byte over fails", {kUnzipSizeLimit - 1000, 1001}, false},
      {"one entry over fails", {kUnzipSizeLimit + 1}, false},
      {"sum past 64 bits fails", {~uint64_t{0}, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = archive_of(c.sizes);
    base::Result<Archive> archive = Archive::Open(bytes);
    ASSERT_TRUE(archive.ok());
    // The limit is inclusive: 16777215000 + 1000 passes and 16777215000 + 1001 fails. In the last
    // case the sum would wrap to 1 in 64 bits and look small, so the check has to notice the
    // overflow.
    base::Status status = archive->CheckDeclaredSizes();
    EXPECT_EQ(status.ok(), c.ok);
    if (!status.ok()) {
      EXPECT_EQ(status.error().message(), "unzip size exceeds the 16777216000 bytes limit");
    }
  }
}

}  // namespace
}  // namespace xlsx
