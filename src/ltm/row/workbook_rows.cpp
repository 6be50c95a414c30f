#include "ltm/row/workbook_rows.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "ltm/row/data_rows.h"
#include "ltm/row/object_path.h"

namespace ltm {

NamedObjects ObjectsNamedBy(std::span<const WorkbookRow> rows, size_t first_row) {
  NamedObjects named;
  for (const WorkbookRow& row : rows) {
    if (row.row < first_row || row.duplicate_of != 0) continue;
    ++named.rows;
    const VirtualServer& vs = row.record;
    if (!vs.Pool_Name.empty()) named.pools.insert(FullPath(vs.Pool_Name));
    if (!vs.Virtual_Name.empty()) named.virtuals.insert(FullPath(vs.Virtual_Name));
  }
  return named;
}

base::Result<std::vector<WorkbookRow>> ReadWorkbookRows() {
  std::vector<WorkbookRow> rows;
  std::map<std::string, size_t, std::less<>> first_virtual;  // full path -> row
  std::map<std::string, size_t, std::less<>> first_pool;
  VirtualServer record;
  base::Status walked = WalkDataRows(record, [&](size_t row_number) {
    WorkbookRow row{row_number, record, 0};
    for (auto [seen, name] : {std::pair{&first_virtual, &record.Virtual_Name},
                              std::pair{&first_pool, &record.Pool_Name}}) {
      if (name->empty()) continue;
      auto [earlier, added] = seen->try_emplace(FullPath(*name), row_number);
      if (added) continue;
      if (row.duplicate_of == 0 || earlier->second < row.duplicate_of) {
        row.duplicate_of = earlier->second;
      }
    }
    rows.push_back(std::move(row));
    return base::Status::Ok();
  });
  if (!walked.ok()) return walked.error();
  return rows;
}

}  // namespace ltm
