/*
 * Collects a workbook's data rows in memory and works out which objects they name.
 * ReadWorkbookRows walks the sheet once, rejects names that cannot be put in a path, and marks
 * rows that repeat an earlier name. ObjectsNamedBy then relies on those marks to gather the
 * distinct pools and virtual servers to look up.
 */
#include "ltm/row/workbook_rows.h"

#include <functional>
#include <map>
#include <string_view>
#include <string>
#include <utility>

#include "base/quote.h"
#include "device/object_names.h"
#include "ltm/row/data_rows.h"
#include "ltm/row/object_path.h"

namespace ltm {
namespace {

// A device reads "~" in an item's path as "/": "/Common/a~b" would be asked
// for as "/Common/a/b", another object, while a listing names it as it is.
// Every other byte of a name is escaped in the path (object_path.h).
constexpr char kPathSeparatorStandIn = '~';

base::Status CheckPathName(size_t row_number, std::string_view what, std::string_view name) {
  if (name.find(kPathSeparatorStandIn) == std::string_view::npos) return base::Status::Ok();
  return base::Error("row " + std::to_string(row_number) + ": " + std::string(what) + " name " +
                     base::Quote(name) +
                     " holds \"~\", which a device reads as \"/\" in its paths: the object "
                     "cannot be asked for by name");
}

}  // namespace

NamedObjects ObjectsNamedBy(std::span<const WorkbookRow> rows, size_t first_row) {
  NamedObjects named;
  for (const WorkbookRow& row : rows) {
    // A duplicate is skipped whole, so even a name that only this row holds is left out of the
    // sets and the count.
    if (row.row < first_row || row.duplicate_of != 0) continue;
    ++named.rows;
    const VirtualServer& vs = row.record;
    if (!vs.Pool_Name.empty()) named.pools.insert(device::FullPath(vs.Pool_Name));
    if (!vs.Virtual_Name.empty()) named.virtuals.insert(device::FullPath(vs.Virtual_Name));
  }
  return named;
}

base::Result<std::vector<WorkbookRow>> ReadWorkbookRows(const Settings& run) {
  std::vector<WorkbookRow> rows;
  // Virtual servers and pools are tracked apart, so a pool may share a virtual server's name
  // without making its row a duplicate.
  std::map<std::string, size_t, std::less<>> first_virtual;  // full path -> row
  std::map<std::string, size_t, std::less<>> first_pool;
  VirtualServer record;
  base::Status walked = WalkDataRows(run, record, [&](size_t row_number) {
    for (auto [what, name] : {std::pair<std::string_view, const std::string*>{
                                  "virtual server", &record.Virtual_Name},
                              {"pool", &record.Pool_Name}}) {
      if (base::Status checked = CheckPathName(row_number, what, *name); !checked.ok()) {
        return checked;
      }
    }
    // The walk passes the same `record` for each row, so the row takes its own copy here.
    WorkbookRow row{row_number, record, 0};
    for (auto [seen, name] : {std::pair{&first_virtual, &record.Virtual_Name},
                              std::pair{&first_pool, &record.Pool_Name}}) {
      if (name->empty()) continue;
      // try_emplace leaves an existing entry alone, so the map keeps the first row that used the
      // name, however often it recurs.
      auto [earlier, added] = seen->try_emplace(device::FullPath(*name), row_number);
      if (added) continue;
      // Both names may repeat. If row 7 has the virtual server of row 5 and the pool of row 3,
      // duplicate_of becomes 5, then 3, the earliest.
      if (row.duplicate_of == 0 || earlier->second < row.duplicate_of) {
        row.duplicate_of = earlier->second;
      }
    }
    rows.push_back(std::move(row));
    return base::Status::Ok();
  }, MissingSheet::kFails);
  if (!walked.ok()) return walked.error();
  return rows;
}

}  // namespace ltm
