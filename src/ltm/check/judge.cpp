#include "ltm/check/judge.h"

#include <algorithm>
#include <utility>

#include "device/client.h"
#include "device/device_error.h"
#include "device/transaction.h"
#include "ltm/command/ending.h"
#include "ltm/row/address.h"

namespace ltm {
namespace {

constexpr std::string_view kNoValidateOnly =
    "the device offers no validate-only transactions (its transaction has no \"validateOnly\" "
    "member): ";

// Where a row's virtual server listens, as far as the check needs it to find
// rows that could meet on one destination: the address with its route
// domain, and the port's number when it is known. A destination that is no
// address and port is matched by its text alone.
struct Destination {
  std::string address;
  std::optional<std::uint16_t> port;
};

Destination DestinationOf(const VirtualServer& vs) {
  const std::optional<AddressPort> parsed = ParseAddressPort(vs.Vs_Destination);
  if (!parsed) return {"text:" + vs.Vs_Destination, std::nullopt};
  return {parsed->address.ip + "%" + std::to_string(parsed->address.route_domain),
          parsed->port_number};
}

// Whether two destinations may be one: a port whose number is unknown (a
// service name the check does not know) may be any.
bool MayMeet(const Destination& a, const Destination& b) {
  return a.address == b.address && (!a.port || !b.port || *a.port == *b.port);
}

}  // namespace

// A device refusal of a row: its message, and whether it came when the row
// was queued (then nothing later was queued) or at the validation.
struct Judge::Refusal {
  size_t index = 0;  // the row refused when queued; unset at a validation
  bool when_queued = false;
  std::string message;
};

// One validate-only transaction that holds the accepted rows, in worksheet
// order, and then the rows being tried. Opened when needed, deleted once a
// tried row poisons it (a refused command stays in a transaction) and at the
// end.
class Judge::Probe {
 public:
  explicit Probe(Judge& judge) : judge_(judge) {}
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() { (void)Drop(); }

  // Opens the transaction and queues `accepted`, unless it is open already
  // (and then holds them). `next_row` names the first row not yet judged,
  // for the text of a device without validate-only transactions.
  base::Status Ensure(const std::vector<const WorkbookRow*>& accepted, size_t next_row) {
    if (transaction_) return base::Status::Ok();
    device::TransactionRecord opened;
    base::Result<device::DeviceClient> transaction =
        device::BeginTransaction(judge_.client_, &opened);
    if (!transaction.ok()) return transaction.error();
    transaction_.emplace(std::move(transaction).value());
    if (!opened.validate_only.has_value()) {
      // Such a device would commit a validation request: stop before any
      // command is sent, and leave no transaction behind.
      (void)Drop();
      std::string text(kNoValidateOnly);
      text += judge_.validated_
                  ? "rows from row " + std::to_string(next_row) + " on were not validated"
                  : "nothing was validated";
      return EndingError(std::move(text), {Ending::Report::kLogLine, kCheckNoValidateOnly});
    }
    base::Result<std::optional<Refusal>> queued = Add(accepted);
    if (!queued.ok()) return queued.error();
    if (*queued) {
      // Queuing does not depend on what else is queued: a device that
      // refuses now what it queued before cannot be judged.
      const WorkbookRow& row = *accepted[(*queued)->index];
      return base::Error("the device refused row " + std::to_string(row.row) +
                         ", which it had accepted: " + (*queued)->message);
    }
    return base::Status::Ok();
  }

  // Queues the rows' writes (their pools and virtual servers as a run posts
  // them, for the check); stops at the first command the device refuses,
  // and returns that refusal.
  base::Result<std::optional<Refusal>> Add(std::span<const WorkbookRow* const> rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      base::Status posted = judge_.write_(*rows[i], *transaction_);
      if (posted.ok()) continue;
      const device::DeviceError* refusal = device::DeviceErrorOf(posted.error());
      if (refusal == nullptr) return posted.error();
      return std::optional<Refusal>(Refusal{i, true, refusal->message});
    }
    return std::optional<Refusal>();
  }

  // Has the device validate everything queued; returns its refusal, if any.
  base::Result<std::optional<Refusal>> Validate() {
    judge_.validated_ = true;
    base::Status judged = device::ValidateTransaction(*transaction_);
    if (judged.ok()) return std::optional<Refusal>();
    // Only the device's judgement is a refusal; any other failure ends the
    // check.
    const device::DeviceError* refusal = device::DeviceErrorOf(judged.error());
    if (refusal == nullptr) return judged.error();
    return std::optional<Refusal>(Refusal{0, false, refusal->message});
  }

  // Deletes the transaction, if one is open.
  base::Status Drop() {
    if (!transaction_) return base::Status::Ok();
    base::Status deleted = device::DeleteTransaction(*transaction_);
    transaction_.reset();
    return deleted;
  }

 private:
  Judge& judge_;
  std::optional<device::DeviceClient> transaction_;
};

base::Result<std::vector<Judgement>> Judge::JudgeBatch(std::span<const WorkbookRow* const> rows) {
  std::vector<Judgement> out(rows.size());
  std::vector<const WorkbookRow*> accepted = Context(rows);
  const size_t context = accepted.size();
  base::Status judged = Run(accepted, rows, out);
  if (!judged.ok()) return judged.error();
  for (size_t i = context; i < accepted.size(); ++i) Remember(*accepted[i]);
  return out;
}

// Tries the rows in groups: first all of them at once, which is all a clean
// workbook costs (two commands a row and three requests a transaction).
// When the device refuses a group, only its first refusal is known: the rows
// of the group are tried one by one up to the row it must be, and from the
// next row on the groups start small and double while the device accepts
// them, so that a workbook where many rows are refused costs a few requests
// a row.
base::Status Judge::Run(std::vector<const WorkbookRow*>& accepted,
                        std::span<const WorkbookRow* const> rows, std::vector<Judgement>& out) {
  Probe probe(*this);
  size_t group = rows.size();
  for (size_t pos = 0; pos < rows.size();) {
    const std::span<const WorkbookRow* const> tried =
        rows.subspan(pos, std::min(group, rows.size() - pos));
    base::Status opened = probe.Ensure(accepted, tried.front()->row);
    if (!opened.ok()) return opened;
    base::Result<std::optional<Refusal>> refusal = probe.Add(tried);
    if (refusal.ok() && !*refusal) refusal = probe.Validate();
    if (!refusal.ok()) return refusal.error();
    if (!*refusal) {
      accepted.insert(accepted.end(), tried.begin(), tried.end());
      pos += tried.size();
      group *= 2;
      continue;
    }
    if (base::Status dropped = probe.Drop(); !dropped.ok()) return dropped;

    // The first refused row is the one whose command was refused, or, at a
    // validation, the last row tried unless an earlier one is refused alone.
    const size_t known = (*refusal)->when_queued ? (*refusal)->index : tried.size() - 1;
    std::string message = std::move((*refusal)->message);
    size_t refused = 0;
    for (; refused < known; ++refused) {
      opened = probe.Ensure(accepted, tried[refused]->row);
      if (!opened.ok()) return opened;
      base::Result<std::optional<Refusal>> alone = probe.Add(tried.subspan(refused, 1));
      if (alone.ok() && !*alone) alone = probe.Validate();
      if (!alone.ok()) return alone.error();
      if (*alone) {
        message = std::move((*alone)->message);
        if (base::Status dropped = probe.Drop(); !dropped.ok()) return dropped;
        break;
      }
      accepted.push_back(tried[refused]);
    }
    // Rows before the refused one are ok; a probe that held only them stays
    // open for the next group.
    out[pos + refused] = {false, std::move(message)};
    pos += refused + 1;
    group = 1;
  }
  return probe.Drop();
}

std::vector<const WorkbookRow*> Judge::Context(std::span<const WorkbookRow* const> rows) const {
  std::vector<const WorkbookRow*> context;
  for (const WorkbookRow* row : rows) {
    const Destination destination = DestinationOf(row->record);
    auto [first, last] = accepted_by_address_.equal_range(destination.address);
    for (auto it = first; it != last; ++it) {
      if (MayMeet(destination, DestinationOf(it->second->record))) context.push_back(it->second);
    }
  }
  // In worksheet order, each once: as a run would have created them.
  std::sort(context.begin(), context.end(),
            [](const WorkbookRow* a, const WorkbookRow* b) { return a->row < b->row; });
  context.erase(std::unique(context.begin(), context.end()), context.end());
  return context;
}

void Judge::Remember(const WorkbookRow& row) {
  accepted_by_address_.emplace(DestinationOf(row.record).address, &row);
}

}  // namespace ltm
