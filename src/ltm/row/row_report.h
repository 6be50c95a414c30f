#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "ltm/command/flags.h"

// The output the companions that judge a workbook row by row share: a table
// of the row number, the virtual server's and the pool's names and a result,
// or JSON Lines, one object a line, for a pipeline. Every line is written
// the moment it is ready.
namespace ltm {

// The switch -json of the companions that write this output: JSON Lines
// instead of the table.
inline constexpr ExtraOption kJsonLinesOption = {
    .name = "json",
    .is_switch = true,
    .type_word = "",
    .help = "write one JSON object per row and a summary object (JSON Lines) instead of the table.",
    .required = false,
    .check = nullptr,
};

// Whether `options` (parsed with kJsonLinesOption) ask for JSON Lines.
bool WantsJsonLines(const ExtraValues& options);

// Whether `text` holds no control character (below 0x20, or DEL): a line
// holding one could break the table or move the terminal's cursor.
bool Printable(std::string_view text);

// A name as the table shows it: as it is, or quoted as messages quote texts
// when it is empty or holds a blank, a double quote or a character that
// cannot be printed, so that every row stays one line with its columns
// apart.
std::string ShownName(std::string_view name);

// A worksheet row number for JSON, or null for 0 (no such row).
base::JsonValue RowOrNull(size_t row);

// One count of a command's summary: its label in the table's summary line
// and its key in the JSON Lines' summary object. A summary lists its counts
// once, as a table of these, and both forms are written from it.
struct Tally {
  std::string_view label;  // "in place"
  std::string_view key;    // "inPlace"
  size_t count = 0;
};

// The summary line of a table: "Rows: N; LABEL: COUNT; ... .", every count,
// or only those that are not 0 with `skip_zero`.
std::string TallyLine(size_t rows, std::span<const Tally> tallies, bool skip_zero);

// Adds "KEY": COUNT to `object` for every tally, in order.
void AddTallies(base::JsonValue& object, std::span<const Tally> tallies);

// A table of ROW, VIRTUAL SERVER, POOL and RESULT columns, or JSON Lines.
class RowTable {
 public:
  explicit RowTable(bool json);

  bool json() const { return json_; }

  // Widens the columns for a row's number and names; call for every row
  // before Begin, so that the columns line up.
  void Fit(size_t row, std::string_view virtual_name, std::string_view pool_name);

  // The table's heading (nothing in JSON Lines).
  void Begin() const;

  // One table line: the row number, the names as ShownName shows them, and
  // `result` as it is.
  void Line(size_t row, std::string_view virtual_name, std::string_view pool_name,
            std::string_view result) const;

  // A row's JSON object with its first members, "type":"row", "row",
  // "virtual" and "pool"; the caller adds the result's members.
  static base::JsonValue RowObject(size_t row, std::string_view virtual_name,
                                     std::string_view pool_name);

  // Writes `object` as one line of JSON Lines.
  static void WriteJson(const base::JsonValue& object);

 private:
  bool json_;
  size_t row_width_;
  size_t virtual_width_;
  size_t pool_width_;
};

}  // namespace ltm
