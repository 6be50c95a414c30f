#include "device/transaction.h"

#include <array>

#include "base/quote.h"
#include "device/contract.h"
#include "device/device_error.h"
#include "device/json_decode.h"

namespace device {

base::Result<TransactionRecord> DecodeTransactionRecord(std::string_view body) {
  TransactionRecord record;
  const std::array<JsonField, 9> fields = {{
      {"transId", &record.trans_id},
      {kValidateOnlyKey, &record.validate_only},
      {"executionTimeout", &record.execution_timeout},
      {"selfLink", &record.self_link},
      {"state", &record.state},
      {"timeoutSeconds", &record.timeout_seconds},
      {"asynExecution", &record.asyn_execution},
      {"failureReason", &record.failure_reason},
      {"kind", &record.kind},
  }};
  base::Status status = DecodeJsonRecord(body, fields);
  if (!status.ok()) return status.error();
  return record;
}

std::string InvalidStateText(std::string_view state) {
  return "invalid transaction sate " + base::Quote(state) + "; want " + base::Quote(kStateStarted);
}

base::Result<DeviceClient> BeginTransaction(DeviceClient& client, TransactionRecord* opened) {
  base::Result<Reply> reply = client.Send(kMethodPost, kTransactionPath, base::JsonValue::Map());
  if (!reply.ok()) return base::WithContext(kBeginRequestFailed, reply.error());

  const base::Result<std::string_view> body = reply->ReadBody();
  if (!body.ok()) return base::WithContext(kBeginReplyUnreadable, body.error());
  base::Result<TransactionRecord> record = DecodeTransactionRecord(*body);
  if (!record.ok()) return base::WithContext(kBeginReplyUnreadable, record.error());
  if (record->state != kStateStarted) return base::Error(InvalidStateText(record->state));

  DeviceClient transaction = client;
  transaction.set_transaction_id(std::to_string(record->trans_id));
  if (opened != nullptr) *opened = std::move(record).value();
  return transaction;
}

namespace {

// Sends `method` with `body` to the transaction `client` holds, which is
// spent from here on: the request names the transaction in its path only,
// never in the coordination header. Its reply's content is not examined.
base::Result<Reply> SendToTransaction(DeviceClient& client, std::string_view method,
                                      const Body& body) {
  const std::string id = client.TakeTransactionId();
  return client.Send(method, std::string(kTransactionCommitPrefix) + id, body, ReplyBody::kUnread);
}

// The request that has the device validate the transaction: and apply it,
// or, with `validate_only`, apply nothing.
base::JsonValue ValidatingBody(bool validate_only) {
  base::JsonValue body = base::JsonValue::Map();
  body.Add(kStateKey, kStateValidating);
  if (validate_only) body.Add(kValidateOnlyKey, true);
  return body;
}

}  // namespace

base::Status CommitTransaction(DeviceClient& client) {
  if (client.transaction_id().empty()) return base::Error(std::string(kNoTransactionStarted));
  // Spent even if the commit fails; every status below 400 commits.
  base::Result<Reply> reply = SendToTransaction(client, kMethodPatch, ValidatingBody(false));
  if (!reply.ok()) return base::WithContext(kCommitFailed, reply.error());
  return base::Status::Ok();
}

base::Status ValidateTransaction(const DeviceClient& client) {
  if (client.transaction_id().empty()) return base::Error(std::string(kNoTransactionStarted));
  // The transaction stays open, and the caller's client keeps it.
  DeviceClient outside = client;
  base::Result<Reply> reply = SendToTransaction(outside, kMethodPatch, ValidatingBody(true));
  if (!reply.ok()) return base::WithContext(kValidateFailed, reply.error());
  return base::Status::Ok();
}

base::Status DeleteTransaction(DeviceClient& client) {
  if (client.transaction_id().empty()) return base::Error(std::string(kNoTransactionStarted));
  base::Result<Reply> reply = SendToTransaction(client, kMethodDelete, Body::None());
  if (!reply.ok() && ReplyStatusOf(reply.error()) != 404) {
    return base::WithContext(kDeleteFailed, reply.error());
  }
  return base::Status::Ok();
}

}  // namespace device
