/*
 * Opens a workbook by reading the whole file, decrypting it if needed, checking every archive
 * entry, then finding the sheets and preparing the styles. Faults in the file or archive fail
 * Open, while a damaged XML part only gives a warning through the reporter. Shared strings wait
 * until ReadRows first finds a known sheet, and each worksheet is parsed anew on every call. Close
 * empties the archive, which is how ReadRows knows that the workbook is closed.
 */
#include "xlsx/workbook.h"

#include "xlsx/crypt/decrypt.h"
#include "xlsx/package/file.h"
#include "xlsx/package/relationships.h"
#include "xlsx/sheet_list.h"
#include "xlsx/sheet_name.h"
#include "xlsx/worksheet.h"
#include "xlsx/xml_part.h"

namespace xlsx {
namespace {

constexpr std::string_view kDecodeError = "xml decode error: ";
constexpr std::string_view kDecoderError = "xml decoder error: ";

constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kStylesPart = "xl/styles.xml";
constexpr std::string_view kSharedStringsPart = "xl/sharedStrings.xml";
constexpr std::string_view kCalcChainPart = "xl/calcChain.xml";
constexpr std::string_view kThemePart = "xl/theme/theme1.xml";

// Takes nothing from a part; only its well-formedness matters.
class IgnoringHandler : public XmlHandler {
 public:
  void OnStart(std::string_view, const XmlAttributes&) override {}
  void OnEnd(std::string_view) override {}
};

}  // namespace

base::Result<std::unique_ptr<Workbook>> Workbook::Open(std::string_view path,
                                                       Reporter& reporter) {
  std::unique_ptr<Workbook> book(new Workbook(reporter));
  base::Result<std::string> bytes = ReadWholeFile(CleanPath(path));
  if (!bytes.ok()) return bytes.error();
  book->bytes_ = std::move(bytes).value();
  // An encrypted workbook arrives inside a compound file rather than a zip. The decrypted package
  // takes its place in bytes_ before the archive is opened on it, so bytes_ must not change from
  // then until Close.
  if (book->bytes_.starts_with(kCompoundFileSignature)) {
    base::Result<std::string> decrypted = DecryptWorkbook(book->bytes_);
    if (!decrypted.ok()) return decrypted.error();
    book->bytes_ = std::move(decrypted).value();
  }

  base::Result<Archive> archive = Archive::Open(book->bytes_);
  if (!archive.ok()) return archive.error();
  book->archive_.emplace(std::move(archive).value());
  // Declared sizes are checked first, so an archive that claims too much is refused before any
  // entry is unpacked.
  if (base::Status sizes = book->archive_->CheckDeclaredSizes(); !sizes.ok()) {
    return sizes.error();
  }
  // Every entry must unpack; what is unpacked here is not kept.
  for (const ZipEntry& entry : book->archive_->entries()) {
    if (base::Status unpacks = book->archive_->CheckUnpacks(entry); !unpacks.ok()) {
      return unpacks.error();
    }
  }

  // The sheet list comes before the styles because Prepare needs the date system it yields.
  const DateSystem date_system = book->LoadSheetList();
  Styles::Handler styles;
  book->ParsePart(kStylesPart, styles, kDecodeError);
  book->styles_ = styles.Prepare(date_system);
  IgnoringHandler ignoring;
  book->ParsePart(kCalcChainPart, ignoring, kDecodeError);
  book->ParsePart(kThemePart, ignoring, kDecoderError);
  return book;
}

// An absent part is silent. A part that cannot be opened and one that breaks midway both end in a
// single warning, and the handler keeps whatever events it received before the fault.
void Workbook::ParsePart(std::string_view name, XmlHandler& handler, std::string_view prefix) {
  const ZipEntry* entry = archive_->Find(name);
  if (entry == nullptr) return;
  base::Status status = base::Status::Ok();
  if (base::Result<EntryReader> reader = archive_->Reader(*entry); reader.ok()) {
    XmlStream stream(handler);
    status = StreamEntry(*reader, stream);
  } else {
    status = reader.error();
  }
  if (!status.ok()) {
    std::string message(prefix);
    message += status.error().message();
    reporter_.Warn(message);
  }
}

// Follows the package relationships to the workbook part, then joins each listed sheet to its part
// by relationship id. Without a workbook part the sheet list stays empty and ReadRows finds no
// sheet.
DateSystem Workbook::LoadSheetList() {
  RelationshipsHandler package;
  ParsePart(RelationshipsPartName(""), package, kDecodeError);
  std::string workbook_part;
  for (const Relationship& r : package.relationships) {
    if (!r.external && IsOfficeDocumentType(r.type)) {
      workbook_part = ResolveTarget("", r.target);
      break;
    }
  }
  if (workbook_part.empty()) return DateSystem::k1900;

  SheetListHandler list;
  ParsePart(workbook_part, list, kDecodeError);
  RelationshipsHandler relationships;
  ParsePart(RelationshipsPartName(workbook_part), relationships, kDecodeError);
  for (const SheetListEntry& sheet : list.sheets) {
    for (const Relationship& r : relationships.relationships) {
      if (r.id != sheet.relationship_id || r.external) continue;
      std::string part = ResolveTarget(workbook_part, r.target);
      // A sheet whose target is not in the archive is left out, so SheetNames omits it and
      // ReadRows reports it as not existing. The first internal relationship with the id decides,
      // even then.
      if (archive_->Find(part) != nullptr) sheets_.push_back({sheet.name, std::move(part)});
      break;
    }
  }
  return list.date_system;
}

base::Status Workbook::ReadRows(std::string_view sheet_name, Rows& rows) {
  rows.Clear();
  if (!archive_) return base::Error("workbook is closed");
  // Parsed only for the warning it may give; setting the flag first keeps that to one per
  // workbook.
  if (!read_before_) {
    read_before_ = true;
    IgnoringHandler ignoring;
    ParsePart(kContentTypesPart, ignoring, kDecodeError);
  }
  std::string wanted = NormalizeSheetName(sheet_name);
  const Sheet* sheet = nullptr;
  for (const Sheet& s : sheets_) {
    if (s.name == wanted) {
      sheet = &s;
      break;
    }
  }
  if (sheet == nullptr) {
    std::string message = "sheet ";
    message += sheet_name;
    message += " is not exist";
    return base::Error(std::move(message));
  }

  // The flag is set before parsing, so a damaged table is reported once and not tried again. Later
  // sheets use the same table.
  if (!strings_loaded_) {
    strings_loaded_ = true;
    if (const ZipEntry* entry = archive_->Find(kSharedStringsPart)) {
      base::Status status = base::Status::Ok();
      if (base::Result<EntryReader> reader = archive_->Reader(*entry); reader.ok()) {
        status = ParseSharedStrings(*reader, *strings_);
      } else {
        status = reader.error();
      }
      if (!status.ok()) {
        std::string message(kDecodeError);
        message += status.error().message();
        reporter_.Warn(message);
      }
    }
  }

  const ZipEntry* entry = archive_->Find(sheet->part);
  // An entry that is missing or cannot be opened counts as a sheet without rows, not as a failure.
  if (entry == nullptr) return base::Status::Ok();
  base::Result<EntryReader> reader = archive_->Reader(*entry);
  if (!reader.ok()) return base::Status::Ok();
  ReadWorksheet(*reader, strings_, styles_, rows);
  return base::Status::Ok();
}

std::vector<std::string> Workbook::SheetNames() const {
  std::vector<std::string> names;
  for (const Sheet& s : sheets_) names.push_back(s.name);
  return names;
}

// The archive goes before the bytes it was opened on. Swapping with an empty string gives the
// memory back, where clear() could keep the capacity. Resetting strings_ drops only the workbook's
// share, so Rows already read stay usable.
base::Status Workbook::Close() {
  sheets_.clear();
  archive_.reset();
  std::string().swap(bytes_);
  strings_.reset();
  styles_ = Styles();
  return base::Status::Ok();
}

}  // namespace xlsx
