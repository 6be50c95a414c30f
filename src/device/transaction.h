#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "device/client.h"

namespace device {

// Message texts of transactions.
inline constexpr std::string_view kBeginRequestFailed =
    "cannot create request for starting a new transaction: ";
inline constexpr std::string_view kBeginReplyUnreadable =
    "cannot read transaction creation response: ";
inline constexpr std::string_view kNoTransactionStarted = "no transaction started";
inline constexpr std::string_view kCommitFailed = "cannot commit transaction: ";
inline constexpr std::string_view kValidateFailed = "cannot validate transaction: ";
inline constexpr std::string_view kDeleteFailed = "cannot delete transaction: ";

// The device's reply to the opening of a transaction. Every member is
// decoded, so a wrong JSON type in any of them fails the opening.
struct TransactionRecord {
  std::int64_t trans_id = 0;
  // Empty when the reply has no such member: devices that offer
  // validate-only transactions send it in every transaction.
  std::optional<bool> validate_only;
  std::int64_t execution_timeout = 0;
  std::string self_link;
  std::string state;
  std::int64_t timeout_seconds = 0;
  bool asyn_execution = false;
  std::string failure_reason;
  std::string kind;
};

// Decodes the opening reply's body by the JSON keys above; fails with the
// decoder's cause.
base::Result<TransactionRecord> DecodeTransactionRecord(std::string_view body);

// "invalid transaction sate %q; want %q" with `state` and "STARTED".
std::string InvalidStateText(std::string_view state);

// Opens a transaction on the device ("POST" to /mgmt/tm/transaction with
// {}) and returns a transaction client: a copy of `client` sharing its HTTPS
// client, whose id is the reply's "transId" in decimal. Fills `opened`, when
// given, with the decoded reply. Fails with
// "cannot create request for starting a new transaction: " and Send's error,
// "cannot read transaction creation response: " and the decoder's cause, or
// InvalidStateText when the state is not exactly "STARTED".
base::Result<DeviceClient> BeginTransaction(DeviceClient& client,
                                            TransactionRecord* opened = nullptr);

// Commits the transaction of a transaction client ("PATCH" to
// /mgmt/tm/transaction/<id> with {"state":"VALIDATING"}). The id is emptied
// first, whatever the outcome, so the commit carries no coordination header.
// Fails with "no transaction started" (nothing sent) or
// "cannot commit transaction: " and Send's error.
base::Status CommitTransaction(DeviceClient& client);

// Asks the device to validate the commands of a transaction client's
// transaction without applying any ("PATCH" to /mgmt/tm/transaction/<id>
// with {"state":"VALIDATING","validateOnly":true}, no coordination header).
// The transaction stays open and the client keeps its id. Fails with
// "no transaction started" (nothing sent) or "cannot validate transaction: "
// and Send's error.
base::Status ValidateTransaction(const DeviceClient& client);

// Deletes a transaction client's transaction ("DELETE" to
// /mgmt/tm/transaction/<id>, no coordination header); a transaction the
// device no longer has (404) counts as deleted. The id is emptied first,
// whatever the outcome. Fails with "no transaction started" (nothing sent)
// or "cannot delete transaction: " and Send's error.
base::Status DeleteTransaction(DeviceClient& client);

}  // namespace device
