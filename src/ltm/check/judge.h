#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "ltm/row/workbook_rows.h"
#include "ltm/write/create.h"
#include "ltm/write/transaction.h"

namespace device {
class DeviceClient;
}

// How the check has the device judge rows as a run meets them: each row with
// every earlier row that the check found ok already in place. Rows are
// queued together in validate-only transactions, which the device validates
// in order without applying anything, and which are always deleted.
namespace ltm {

// The exit status of a command that needs validate-only transactions on a
// device that offers none (nothing is sent to it then).
inline constexpr int kCheckNoValidateOnly = 3;

// The device's verdict on one row: accepted, or refused with its message.
struct Judgement {
  bool ok = true;
  std::string message;  // the refusal's message, as the device wrote it
};

// At most this many rows are queued in one transaction besides the earlier
// rows they are judged with: a device expires an idle transaction and
// bounds how long one may run, so one transaction's work stays modest.
inline constexpr size_t kRowsPerTransaction = 100;

// Judges batches of rows in worksheet order and remembers the rows found ok,
// so that later batches are judged with those earlier rows that they could
// meet on the device (see Judge). Each row is judged by the requests of
// its write: its creation, as the check judges it, or whatever `write`
// queues for it (a change in place).
class Judge {
 public:
  // `client` must outlive the judge.
  explicit Judge(device::DeviceClient& client, RowWrite write = QueueCreation)
      : client_(client), write_(std::move(write)) {}

  // Judges `rows` (later than every row judged before, in worksheet order,
  // at most kRowsPerTransaction of them) and returns one judgement each.
  // Each row is judged with the earlier ok rows of this batch in front of it,
  // and with the ok rows of earlier batches whose virtual servers could meet
  // it on one destination (the one rule known to tie a row to rows outside
  // its transaction; names are compared by the check itself). A device
  // refusal is a judgement; any other failure ends the check: the exchange's
  // error, and, as an ending with status 3, a device that offers no
  // validate-only transactions (no command is sent to it).
  base::Result<std::vector<Judgement>> JudgeBatch(std::span<const WorkbookRow* const> rows);

 private:
  struct Refusal;
  class Probe;

  base::Status Run(std::vector<const WorkbookRow*>& accepted,
                   std::span<const WorkbookRow* const> rows, std::vector<Judgement>& out);
  std::vector<const WorkbookRow*> Context(std::span<const WorkbookRow* const> rows) const;
  void Remember(const WorkbookRow& row);

  device::DeviceClient& client_;
  RowWrite write_;
  bool validated_ = false;
  // The ok rows of earlier batches by the address of their destination
  // ("ip%rd", or the text itself when it is no address and port).
  std::multimap<std::string, const WorkbookRow*> accepted_by_address_;
};

}  // namespace ltm
