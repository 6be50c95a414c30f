/*
 * Formats per-row results as an aligned text table or as JSON objects. For the table, Fit must see
 * each row before Begin prints the heading, because the widths it gathers are what Begin and Line
 * pad to. Names go through ShownName both when measured and when printed, so the two agree. JSON
 * output uses none of the widths: RowObject starts an object, the caller completes it and
 * WriteJson writes it.
 */
#include "ltm/row/row_report.h"

#include <algorithm>
#include <cstdint>

#include "base/log.h"
#include "base/quote.h"

namespace ltm {
namespace {

constexpr std::string_view kRowHeading = "ROW";
constexpr std::string_view kVirtualHeading = "VIRTUAL SERVER";
constexpr std::string_view kPoolHeading = "POOL";
constexpr std::string_view kResultHeading = "RESULT";
constexpr std::string_view kColumnGap = "  ";

// Columns taken on a terminal: UTF-8 continuation bytes take none.
size_t Width(std::string_view text) {
  // Counts the bytes that start a character. "é" is C3 A9: C3 masks to C0 and counts, A9 masks to
  // 80 and does not, so the width is 1 where size() gives 2.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void Pad(std::string& line, std::string_view text, size_t width) {
  line += text;
  const size_t taken = Width(text);
  // Text wider than the column is never cut; it pushes the rest of its line right. The test also
  // keeps the unsigned subtraction from wrapping round to a huge count.
  if (taken < width) line.append(width - taken, ' ');
  line += kColumnGap;
}

}  // namespace

bool WantsJsonLines(const ExtraValues& options) {
  return SwitchIsOn(options, kJsonLinesOption.name);
}

bool Printable(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20; without
    // the cast every non-ASCII name would count as unprintable.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

std::string ShownName(std::string_view name) {
  const bool plain =
      !name.empty() && Printable(name) && name.find_first_of(" \"") == std::string_view::npos;
  return plain ? std::string(name) : base::Quote(name);
}

base::JsonValue RowOrNull(size_t row) {
  return row == 0 ? base::JsonValue() : base::JsonValue(static_cast<std::int64_t>(row));
}

// With 5 rows and the counts "in place" 3 and "missing" 0, skip_zero gives "Rows: 5; in place: 3."
// and otherwise "Rows: 5; in place: 3; missing: 0."
std::string TallyLine(size_t rows, std::span<const Tally> tallies, bool skip_zero) {
  std::string line = "Rows: " + std::to_string(rows);
  for (const Tally& tally : tallies) {
    if (skip_zero && tally.count == 0) continue;
    line += "; ";
    line += tally.label;
    line += ": " + std::to_string(tally.count);
  }
  line += '.';
  return line;
}

void AddTallies(base::JsonValue& object, std::span<const Tally> tallies) {
  for (const Tally& tally : tallies) {
    object.Add(tally.key, static_cast<std::int64_t>(tally.count));
  }
}

// The widths start at the headings' own, so a column of short names still has room for its
// heading.
RowTable::RowTable(bool json)
    : json_(json),
      row_width_(kRowHeading.size()),
      virtual_width_(kVirtualHeading.size()),
      pool_width_(kPoolHeading.size()) {}

void RowTable::Fit(size_t row, std::string_view virtual_name, std::string_view pool_name) {
  row_width_ = std::max(row_width_, std::to_string(row).size());
  virtual_width_ = std::max(virtual_width_, Width(ShownName(virtual_name)));
  pool_width_ = std::max(pool_width_, Width(ShownName(pool_name)));
}

void RowTable::Begin() const {
  if (json_) return;
  std::string line;
  Pad(line, kRowHeading, row_width_);
  Pad(line, kVirtualHeading, virtual_width_);
  Pad(line, kPoolHeading, pool_width_);
  // The last column is not padded, so it needs no width and lines carry no trailing blanks.
  line += kResultHeading;
  base::PrintLine(line);
}

void RowTable::Line(size_t row, std::string_view virtual_name, std::string_view pool_name,
                    std::string_view result) const {
  std::string line;
  Pad(line, std::to_string(row), row_width_);
  Pad(line, ShownName(virtual_name), virtual_width_);
  Pad(line, ShownName(pool_name), pool_width_);
  line += result;
  base::PrintLine(line);
}

base::JsonValue RowTable::RowObject(size_t row, std::string_view virtual_name,
                                      std::string_view pool_name) {
  base::JsonValue object = base::JsonValue::Object();
  object.Add("type", "row");
  object.Add("row", static_cast<std::int64_t>(row));
  object.Add("virtual", virtual_name);
  object.Add("pool", pool_name);
  return object;
}

void RowTable::WriteJson(const base::JsonValue& object) {
  base::WriteStdout(base::EncodeJson(object));
}

}  // namespace ltm
