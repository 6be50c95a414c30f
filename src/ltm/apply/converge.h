#pragma once

#include <string>

#include "ltm/row/workbook_rows.h"
#include "ltm/verify/findings.h"
#include "ltm/write/change.h"

// How the apply brings one row to the workbook, from what the verify found
// of it: nothing for a row in place, the run's creation for a row the
// device lacks, a change in place for one that differs or is there in half.
namespace ltm {

struct RowPlan {
  enum class Kind {
    kNothing,  // in place
    kCreate,   // missing: created as a run creates it
    kChange,   // differs, or half there: `change`
    kBlocked,  // cannot be brought to the workbook: `why`
  };
  Kind kind = Kind::kNothing;
  RowChange change;
  // kBlocked: "repeats a name of row 3", "cannot be changed in place: the
  // device did not list the virtual server's profiles".
  std::string why;
};

// What apply does with `row`, which the verify found as `finding`. A change
// sends only the fields that differ, with the workbook's values, in the
// forms a run sends them. The profiles go whole, as a device replaces them:
// the row's, then those the device holds beyond them, but for a transport
// profile (tcp, udp, sctp) the row does not name, which the device sets from
// the protocol; so they also go when the protocol changes, and the old
// transport profile does not stay. Persistence goes whole; "none" as no
// item. A monitor of "none" goes as an empty monitor, which takes one off.
// The members are brought to the row's set through the pool's members
// subcollection. A row whose differing list the device did not list, and a
// row that repeats an earlier row's name, are blocked.
RowPlan PlanRow(const WorkbookRow& row, const RowFinding& finding);

}  // namespace ltm
