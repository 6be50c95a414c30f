// Entry functions for the workbook reader's layers.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "fuzz/targets.h"
#include "fuzz/workbook_file.h"
#include "xlsx/cell_ref.h"
#include "xlsx/crypt/cfb.h"
#include "xlsx/crypt/decrypt.h"
#include "xlsx/crypt/fixtures/cfb_builder.h"
#include "xlsx/numfmt/number_decimal.h"
#include "xlsx/numfmt/number_digits.h"
#include "xlsx/numfmt/number_format.h"
#include "xlsx/numfmt/number_format_code.h"
#include "xlsx/numfmt/number_text.h"
#include "xlsx/package/deflate_check.h"
#include "xlsx/package/zip.h"
#include "xlsx/reporter.h"
#include "xlsx/rows.h"
#include "xlsx/workbook.h"

namespace fuzz {
namespace {

// Entries larger than this are not unpacked by the harness: a deflate stream
// expands about a thousandfold, so a small input can name gigabytes, which
// the reader allows (up to its 16 GB limit) and which would only make the
// harness slow.
constexpr std::uint64_t kUnpackBudget = 32u << 20;

class CountingReporter : public xlsx::Reporter {
 public:
  void Warn(std::string_view message) override {
    ++warnings;
    if (message.empty()) empty_warning = true;
  }
  int warnings = 0;
  bool empty_warning = false;
};

// Walks every text of `rows`, so that a view into freed or foreign memory is
// read, and checks the sizes the reader promises: no Rows past the last row
// of a sheet. A Row may run past column XFD, since a cell whose column is not
// beyond the Row's length goes to its end, but only by cells of the input.
std::string VisitRows(const xlsx::Rows& rows, size_t input_size) {
  if (rows.size() > static_cast<size_t>(xlsx::kMaxRows)) return "more Rows than a sheet has";
  size_t bytes = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    const size_t n = rows.RowSize(k);
    if (n > static_cast<size_t>(xlsx::kMaxColumns) + input_size) {
      return "a Row longer than its cells make it";
    }
    if (n == 0) continue;
    std::vector<std::string_view> row = rows.Row(k);
    if (row.size() != n) return "Row() and RowSize() disagree";
    for (size_t i = 0; i < n; ++i) {
      std::string_view cell = rows.Cell(k, i);
      if (cell != row[i]) return "Cell() and Row() disagree";
      for (char c : cell) bytes += static_cast<unsigned char>(c);
    }
  }
  if (rows.size() > 0 && rows.RowSize(rows.size() - 1) == 0) return "a trailing empty Row";
  return bytes == static_cast<size_t>(-1) ? "unreachable" : "";
}

// Opens `bytes` as the workbook file and reads "Sheet1" and, with
// `every_sheet`, the other sheets too (at most a few). Each read builds its
// Rows afresh, which costs a few megabytes of first chunks under the
// sanitizers, so the harnesses read no more than they need.
std::string OpenAndRead(std::string_view bytes, bool every_sheet) {
  MemoryFile file(bytes);
  if (file.path().empty()) return "";
  CountingReporter reporter;
  base::Result<std::unique_ptr<xlsx::Workbook>> book = xlsx::Workbook::Open(file.path(), reporter);
  if (!book.ok()) {
    if (book.error().message().empty()) return "an open failure without a text";
    return "";
  }
  std::vector<std::string> names = {"Sheet1"};
  if (every_sheet) {
    for (const std::string& name : (*book)->SheetNames()) {
      if (names.size() == 4) break;
      if (name != "Sheet1") names.push_back(name);
    }
  }
  for (const std::string& name : names) {
    xlsx::Rows rows;
    base::Status status = (*book)->ReadRows(name, rows);
    if (!status.ok()) {
      if (status.error().message() != "sheet " + name + " is not exist") {
        return "unexpected read failure: " + status.error().message();
      }
      if (rows.size() != 0) return "a failed read left Rows";
      continue;
    }
    if (std::string found = VisitRows(rows, bytes.size()); !found.empty()) return found;
  }
  if (!(*book)->Close().ok()) return "Close failed";
  if (reporter.empty_warning) return "an empty warning";
  return "";
}

// Reads an entry to its end; the number of bytes, or the failure.
base::Result<std::uint64_t> ReadEntry(const xlsx::Archive& archive, const xlsx::ZipEntry& entry) {
  base::Result<xlsx::EntryReader> reader = archive.Reader(entry);
  if (!reader.ok()) return reader.error();
  std::uint64_t total = 0;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    base::Result<size_t> got = reader->Read(buffer.data(), buffer.size());
    if (!got.ok()) return got.error();
    if (*got == 0) return total;
    if (*got > buffer.size()) return base::Error("a read past the buffer");
    total += *got;
  }
}

// The readings of a number text that take shortcuts agree with the plain
// ones: the value is the double from_chars gives, and one reading finds what
// the separate ones find.
std::string CheckNumberReadings(std::string_view text,
                                const std::optional<xlsx::DecimalNumber>& number) {
  double want = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), want);
  const bool whole_text = ec == std::errc() && end == text.data() + text.size();
  if (number && !whole_text) return "ReadDecimalNumber read what from_chars does not";
  if (number && std::memcmp(&number->value, &want, sizeof want) != 0) {
    return "ReadDecimalNumber's value is not from_chars'";
  }
  xlsx::NumberText once;
  if (xlsx::ReadNumberText(text, once) != number.has_value()) {
    return "ReadNumberText reads otherwise than ReadDecimalNumber";
  }
  if (!number) return "";
  if (std::memcmp(&once.value, &number->value, sizeof want) != 0) {
    return "ReadNumberText's value differs";
  }
  const std::optional<xlsx::DecimalDigits> plain = xlsx::PlainDigits(text);
  const std::optional<xlsx::DecimalDigits> digits = xlsx::TextDigits(text);
  if (once.plain_digits != plain.has_value() || once.text_digits != digits.has_value()) {
    return "ReadNumberText finds other digits";
  }
  const std::optional<xlsx::DecimalDigits>& any = plain ? plain : digits;
  if (any && (once.digits.view() != any->digits || once.digits.point != any->point)) {
    return "ReadNumberText finds other digits";
  }
  return "";
}

std::uint16_t Le16(std::string_view bytes) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) |
                                    static_cast<unsigned char>(bytes[1]) << 8);
}

}  // namespace

std::string Zip(std::string_view input) {
  base::Result<xlsx::Archive> archive = xlsx::Archive::Open(input);
  if (!archive.ok()) {
    if (archive.error().message() != "zip: not a valid zip file") return "unexpected open failure";
    return "";
  }
  const std::vector<xlsx::ZipEntry>& entries = archive->entries();
  std::uint64_t budget = kUnpackBudget;
  for (size_t i = 0; i < entries.size(); ++i) {
    const xlsx::ZipEntry& entry = entries[i];
    const xlsx::ZipEntry* found = archive->Find(entry.name);
    if (found == nullptr || found->name != entry.name) return "Find misses a listed entry";
    if (entry.uncompressed_size > budget || i >= 256) continue;
    budget -= entry.uncompressed_size;
    base::Status unpacks = archive->CheckUnpacks(entry);
    base::Result<std::uint64_t> read = ReadEntry(*archive, entry);
    if (unpacks.ok() != read.ok()) return "CheckUnpacks and Read disagree";
    if (read.ok() && *read != entry.uncompressed_size) {
      return "an entry yielded another size than it declares";
    }
  }
  // Small enough to be unpacked whole: open it as the tool would.
  if (archive->CheckDeclaredSizes(kUnpackBudget).ok()) return OpenAndRead(input, true);
  return "";
}

std::string CompoundFile(std::string_view input) {
  if (input.empty()) return "";
  std::string file;
  if ((input[0] & 1) == 0) {
    file = std::string(input.substr(1));
    base::Result<xlsx::CompoundFile> cfb = xlsx::CompoundFile::Open(file);
    if (cfb.ok()) {
      for (std::string_view name : {"EncryptionInfo", "EncryptedPackage",
                                    "\x06"
                                    "DataSpaces"}) {
        base::Result<std::optional<std::string>> stream = cfb->ReadStream(name);
        if (stream.ok() && *stream && (*stream)->size() > file.size()) {
          return "a stream larger than its file";
        }
      }
    }
  } else {
    std::string_view rest = input.substr(1);
    if (rest.size() < 2) return "";
    const size_t info_size = std::min<size_t>(Le16(rest), rest.size() - 2);
    std::vector<xlsx::testing::CfbStream> streams = {
        {"EncryptionInfo", std::string(rest.substr(2, info_size))},
        {"EncryptedPackage", std::string(rest.substr(2 + info_size))},
    };
    file = xlsx::testing::BuildCompoundFile(streams).bytes;
  }
  base::Result<std::string> package = xlsx::DecryptWorkbook(file);
  if (!package.ok()) {
    if (package.error().message() != xlsx::kDecryptFailed) return "another decryption failure text";
    return "";
  }
  if (package->size() > file.size()) return "a package larger than its file";
  // What decrypts is opened as the tool would open it.
  base::Result<xlsx::Archive> archive = xlsx::Archive::Open(*package);
  if (archive.ok() && archive->CheckDeclaredSizes(kUnpackBudget).ok()) {
    return OpenAndRead(file, true);
  }
  return "";
}

std::string WorkbookParts(std::string_view input) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "[Content_Types].xml",        "_rels/.rels",   "xl/workbook.xml",
      "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/sharedStrings.xml"};
  test::WorkbookBuilder book = DefaultWorkbook();
  size_t start = 0;
  for (std::string_view name : kNames) {
    if (start > input.size()) break;
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    if (end > start) book.SetPart(std::string(name), std::string(input.substr(start, end - start)));
    start = end + 1;
  }
  return OpenAndRead(book.Build(/*deflate=*/false), true);
}

std::string Worksheet(std::string_view input) {
  test::WorkbookBuilder book = DefaultWorkbook();
  book.SetPart("xl/worksheets/sheet1.xml", std::string(input));
  return OpenAndRead(book.Build(/*deflate=*/false), false);
}

std::string DeflateCheck(std::string_view input) {
  if (input.size() < 3) return "";
  // Sizes up to 16 MiB: enough for any outcome, and quick to inflate.
  const std::uint64_t declared = static_cast<unsigned char>(input[0]) |
                                 static_cast<unsigned char>(input[1]) << 8 |
                                 static_cast<unsigned char>(input[2]) << 16;
  const std::string_view data = input.substr(3);
  test::ZipPart part = test::NamedPart("part.xml", std::string(data), /*deflate=*/false);
  part.method = 8;
  part.declared_size = declared;
  const std::string zip = test::BuildZip({part});
  base::Result<xlsx::Archive> archive = xlsx::Archive::Open(zip);
  if (!archive.ok()) return "a one-entry archive does not open";
  const xlsx::ZipEntry& entry = archive->entries().front();
  const base::Result<std::uint64_t> inflated = ReadEntry(*archive, entry);
  if (xlsx::DeflateUnpacksTo(data, declared) != inflated.ok()) {
    return "the deflate check and inflating disagree";
  }
  const base::Status checked = archive->CheckUnpacks(entry);
  if (checked.ok() != inflated.ok() ||
      (!checked.ok() && checked.error().message() != inflated.error().message())) {
    return "CheckUnpacks fails otherwise than reading the entry";
  }
  return "";
}

std::string NumberFormat(std::string_view input) {
  if (input.size() < 2) return "";
  // Ids up to 255 cover the built-in ones and the first custom ones; the
  // rest spread over the whole range.
  int id = Le16(input);
  if (id >= 0x8000) id = (id - 0x8000) % 256;
  std::string_view rest = input.substr(2);
  std::optional<std::string_view> code;
  std::string_view text = rest;
  if (size_t nul = rest.find('\0'); nul != std::string_view::npos) {
    code = rest.substr(0, nul);
    text = rest.substr(nul + 1);
  }

  const std::string applied = xlsx::ApplyNumberFormat(text, id, code);
  const xlsx::NumberFormat prepared(id, code);
  if (prepared.Apply(text) != applied) return "NumberFormat::Apply differs from ApplyNumberFormat";
  if (code) (void)xlsx::ParseFormatCode(*code);

  const std::string rewritten = xlsx::RewriteNumber(text);
  const std::optional<xlsx::DecimalNumber> number = xlsx::ReadDecimalNumber(text);
  if (!number && rewritten != text) return "RewriteNumber changed a text that is not a number";
  if (std::string found = CheckNumberReadings(text, number); !found.empty()) return found;
  if (number) {
    if (const std::optional<xlsx::DecimalDigits> digits = xlsx::PlainDigits(text)) {
      const xlsx::DecimalDigits converted = xlsx::DigitsOf(number->value);
      if (digits->digits != converted.digits || digits->point != converted.point) {
        return "PlainDigits differs from the conversion";
      }
    }
    if (const std::optional<xlsx::DecimalDigits> digits = xlsx::TextDigits(text)) {
      const xlsx::DecimalDigits converted = xlsx::DigitsOf(number->value);
      if (digits->digits != converted.digits || digits->point != converted.point) {
        return "TextDigits differs from the conversion";
      }
    }
    if (rewritten.find_first_of("ni") != std::string::npos) return "RewriteNumber gave inf or nan";
    const std::optional<xlsx::DecimalNumber> again = xlsx::ReadDecimalNumber(rewritten);
    if (!again) return "RewriteNumber gave a text that is not a number";
  }
  return "";
}

}  // namespace fuzz
