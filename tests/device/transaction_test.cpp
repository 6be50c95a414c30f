/*
 * Pins the life of a device transaction as the exact requests it sends and the errors it returns.
 * BeginTransaction posts an opening and returns a second client that carries the transaction's id;
 * changes made through that client bear the id in a header, and ValidateTransaction,
 * CommitTransaction or DeleteTransaction then address the transaction by its URL. Each test queues
 * replies on a ScriptedTransport before making the calls, then reads the recorded requests.
 * Replies are used up in order, so a script must follow the order of the calls.
 */
#include "device/transaction.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "device/contract.h"
#include "device/device_error.h"
#include "device/fake_transport.h"

namespace device {
namespace {

using device_test::HeaderOf;
using device_test::JsonReply;
using device_test::MakeReply;
using device_test::ScriptedTransport;

// `status` succeeded when `want_error` is empty, and otherwise failed with
// that text.
void ExpectOutcome(const base::Status& status, const std::string& want_error) {
  if (want_error.empty()) {
    EXPECT_TRUE(status.ok()) << status.error().message();
    return;
  }
  // A failed ASSERT returns from this helper only; the calling test goes on with its remaining
  // checks.
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), want_error);
}

// The fixture and its client share one transport, so a test can queue replies and read requests
// while the client, or a copy of it, does the sending. The member transport must stay declared
// before client, whose constructor receives it.
struct Fixture {
  Fixture()
      : transport(std::make_shared<ScriptedTransport>()),
        client("10.0.0.1", "admin", "secret", transport) {}

  std::shared_ptr<ScriptedTransport> transport;
  DeviceClient client;
};

TEST(Transaction, BeginSendsTheOpeningAndReturnsATransactionClient) {
  Fixture f;
  f.transport->script.push_back(JsonReply(
      200, "200 OK",
      R"({"transId":731,"state":"STARTED","timeoutSeconds":120,"asynExecution":false,"validateOnly":false,"executionTimeout":300,"selfLink":"https://localhost/mgmt/tm/transaction/731?ver=16.1.0","failureReason":"","kind":"tm:transactionstate"})"));
  base::Result<DeviceClient> transaction = BeginTransaction(f.client);
  ASSERT_TRUE(transaction.ok()) << transaction.error().message();
  // The id arrives as a JSON number and is kept as text, ready to be put into a header or a URL.
  EXPECT_EQ(transaction->transaction_id(), "731");
  EXPECT_EQ(transaction->base_address(), f.client.base_address());
  EXPECT_EQ(transaction->transport().get(), f.client.transport().get());
  // Opening a transaction leaves the original client outside it, so that client can go on sending
  // ordinary requests over the same transport.
  EXPECT_EQ(f.client.transaction_id(), "");

  ASSERT_EQ(f.transport->requests.size(), 1u);
  const TransportRequest& opening = f.transport->requests[0];
  EXPECT_EQ(opening.method, "POST");
  EXPECT_EQ(opening.address, "https://10.0.0.1/mgmt/tm/transaction");
  EXPECT_EQ(opening.body, "{}\n");
  // The opening cannot belong to a transaction yet, so it has no coordination header.
  EXPECT_EQ(HeaderOf(opening, "X-F5-REST-Coordination-Id"), "<absent>");
  EXPECT_EQ(HeaderOf(opening, "Accept"), "application/json");
}

TEST(Transaction, RowRequestsInOrder) {
  Fixture f;
  // The four replies answer, in this order, the opening, the two creations and the commit.
  f.transport->script.push_back(JsonReply(200, "200 OK", R"({"transId":731,"state":"STARTED"})"));
  f.transport->script.push_back(JsonReply(200, "200 OK", "{}"));
  f.transport->script.push_back(JsonReply(200, "200 OK", "{}"));
  f.transport->script.push_back(JsonReply(200, "200 OK", R"({"state":"COMPLETED"})"));
  base::Result<DeviceClient> transaction = BeginTransaction(f.client);
  ASSERT_TRUE(transaction.ok());
  ASSERT_TRUE(transaction->Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "p")).ok());
  ASSERT_TRUE(transaction->Modify("POST", kVirtualPath, base::JsonValue::Object().Add("name", "v")).ok());
  ASSERT_TRUE(CommitTransaction(*transaction).ok());
  // A commit clears the id on the very client passed to it, so the client has to be modifiable and
  // is no longer in a transaction afterwards.
  EXPECT_EQ(transaction->transaction_id(), "");

  ASSERT_EQ(f.transport->requests.size(), 4u);
  EXPECT_EQ(HeaderOf(f.transport->requests[1], "X-F5-REST-Coordination-Id"), "731");
  EXPECT_EQ(f.transport->requests[1].address, "https://10.0.0.1/mgmt/tm/ltm/pool");
  EXPECT_EQ(HeaderOf(f.transport->requests[2], "X-F5-REST-Coordination-Id"), "731");
  EXPECT_EQ(f.transport->requests[2].address, "https://10.0.0.1/mgmt/tm/ltm/virtual");
  const TransportRequest& commit = f.transport->requests[3];
  EXPECT_EQ(commit.method, "PATCH");
  EXPECT_EQ(commit.address, "https://10.0.0.1/mgmt/tm/transaction/731");
  EXPECT_EQ(commit.body, "{\"state\":\"VALIDATING\"}\n");
  // The size includes the final line feed: 22 characters of JSON and one more.
  EXPECT_EQ(commit.body->size(), 23u);
  // The commit names the transaction in its address. With the header as well, it would be marked
  // as one of the transaction's own changes.
  EXPECT_EQ(HeaderOf(commit, "X-F5-REST-Coordination-Id"), "<absent>");
  EXPECT_NE(HeaderOf(commit, "Authorization"), "<absent>");
}

TEST(Transaction, OpeningReplies) {
  struct Case {
    const char* name;
    base::Result<Reply> reply;
    std::string want_id;  // empty when the opening fails
    std::string want_error;
  };
  Reply cut = JsonReply(200, "200 OK", R"({"transId":1,"sta)");
  // The body's text also stops in the middle of a name, which alone would read as "unexpected
  // EOF". The expected message shows that the transport's own reason takes precedence over the
  // parse error.
  cut.body_error = base::Error("the client's time limit ran out while reading the reply's body");
  // Names in the reply match in any letter case, but the state must be exactly "STARTED":
  // "started" is refused. A missing transId reads as 0 and is accepted. A field of the wrong type
  // fails the opening even if the client makes no use of it, as with kind. Status 399 still counts
  // as success, and the received state is quoted with escapes, so a line feed shows as \n.
  const Case cases[] = {
      {"started", JsonReply(200, "200 OK", R"({"transId":731,"state":"STARTED"})"), "731", ""},
      {"no transId", JsonReply(200, "200 OK", R"({"state":"STARTED"})"), "0", ""},
      {"negative transId", JsonReply(200, "200 OK", R"({"transId":-5,"state":"STARTED"})"), "-5",
       ""},
      {"largest transId",
       JsonReply(200, "200 OK", R"({"transId":9223372036854775807,"state":"STARTED"})"),
       "9223372036854775807", ""},
      {"keys in other letter case", JsonReply(200, "200 OK", R"({"TRANSID":8,"State":"STARTED"})"),
       "8", ""},
      {"trailing content not read",
       JsonReply(200, "200 OK", R"({"transId":3,"state":"STARTED"} trailing)"), "3", ""},
      {"status 399 counts", JsonReply(399, "399 Odd", R"({"transId":4,"state":"STARTED"})"), "4",
       ""},
      {"state in lower case", JsonReply(200, "200 OK", R"({"transId":1,"state":"started"})"), "",
       R"(invalid transaction sate "started"; want "STARTED")"},
      {"state absent", JsonReply(200, "200 OK", R"({"transId":1})"), "",
       R"(invalid transaction sate ""; want "STARTED")"},
      {"state empty", JsonReply(200, "200 OK", R"({"transId":1,"state":""})"), "",
       R"(invalid transaction sate ""; want "STARTED")"},
      {"state with a line feed", JsonReply(200, "200 OK", R"({"transId":1,"state":"STARTED\n"})"),
       "", R"(invalid transaction sate "STARTED\n"; want "STARTED")"},
      {"state with quote and control byte", JsonReply(200, "200 OK", R"({"state":"a\"\u0001\t"})"),
       "", R"(invalid transaction sate "a\"\x01\t"; want "STARTED")"},
      {"null body", JsonReply(200, "200 OK", "null"), "",
       R"(invalid transaction sate ""; want "STARTED")"},
      {"empty body", JsonReply(200, "200 OK", ""), "",
       "cannot read transaction creation response: EOF"},
      {"transId as text", JsonReply(200, "200 OK", R"({"transId":"731","state":"STARTED"})"), "",
       R"(cannot read transaction creation response: cannot decode JSON string into field "transId" (a 64-bit integer))"},
      {"validateOnly as text",
       JsonReply(200, "200 OK", R"({"transId":1,"state":"STARTED","validateOnly":"false"})"), "",
       R"(cannot read transaction creation response: cannot decode JSON string into field "validateOnly" (a truth value))"},
      {"kind as number", JsonReply(200, "200 OK", R"({"transId":1,"state":"STARTED","kind":1})"),
       "",
       R"(cannot read transaction creation response: cannot decode JSON number 1 into field "kind" (a text))"},
      {"array body", JsonReply(200, "200 OK", "[]"), "",
       "cannot read transaction creation response: cannot decode JSON array into an object"},
      {"body cut by the time limit", cut, "",
       "cannot read transaction creation response: the client's time limit ran out while reading "
       "the reply's body"},
      {"device error reply",
       JsonReply(401, "401 F5 Authorization Required",
                 R"({"code":401,"message":"Authentication failed."})"),
       "",
       "cannot create request for starting a new transaction: Authentication failed. (code: 401)"},
      {"other error reply", MakeReply(502, "502 Bad Gateway", {}, ""), "",
       "cannot create request for starting a new transaction: http response error: 502 Bad "
       "Gateway"},
      {"exchange fails", base::Error("cannot connect to the device"), "",
       R"(cannot create request for starting a new transaction: Post "https://10.0.0.1/mgmt/tm/transaction": cannot connect to the device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.transport->script.push_back(c.reply);
    base::Result<DeviceClient> transaction = BeginTransaction(f.client);
    if (c.want_error.empty()) {
      ASSERT_TRUE(transaction.ok()) << transaction.error().message();
      EXPECT_EQ(transaction->transaction_id(), c.want_id);
    } else {
      ASSERT_FALSE(transaction.ok());
      EXPECT_EQ(transaction.error().message(), c.want_error);
    }
    // One request in every case means that a failed opening is neither repeated nor followed by a
    // deletion, even when the refused reply carried a transId.
    EXPECT_EQ(f.transport->requests.size(), 1u);
  }
}

TEST(Transaction, BeginShowsWhetherTheReplyCarriedValidateOnly) {
  struct Case {
    const char* name;
    std::string body;
    // Three outcomes are kept apart: true, false, and no value. A null in the reply counts as no
    // value, just like an absent member.
    std::optional<bool> want;
  };
  const Case cases[] = {
      {"false", R"({"transId":1,"state":"STARTED","validateOnly":false})", false},
      {"true", R"({"transId":1,"state":"STARTED","validateOnly":true})", true},
      {"other letter case", R"({"transId":1,"state":"STARTED","validateonly":false})", false},
      {"absent", R"({"transId":1,"state":"STARTED"})", std::nullopt},
      {"null", R"({"transId":1,"state":"STARTED","validateOnly":null})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.transport->script.push_back(JsonReply(200, "200 OK", c.body));
    TransactionRecord opened;
    opened.validate_only = true;  // overwritten whatever the reply says
    // The second argument is optional; when given, it receives the record read from the opening's
    // reply, so a caller can see more than the id.
    base::Result<DeviceClient> transaction = BeginTransaction(f.client, &opened);
    ASSERT_TRUE(transaction.ok()) << transaction.error().message();
    EXPECT_EQ(opened.validate_only, c.want);
    EXPECT_EQ(opened.trans_id, 1);
  }
}

TEST(Transaction, ValidateAsksForValidationOnlyAndKeepsTheTransaction) {
  Fixture f;
  DeviceClient transaction = f.client;
  transaction.set_transaction_id("731");
  // The state in the reply is not "STARTED", and validation succeeds all the same: the reply's
  // status decides.
  f.transport->script.push_back(JsonReply(200, "200 OK", R"({"state":"UPDATING"})"));
  ASSERT_TRUE(ValidateTransaction(transaction).ok());
  EXPECT_EQ(transaction.transaction_id(), "731");
  ASSERT_EQ(f.transport->requests.size(), 1u);
  const TransportRequest& patch = f.transport->requests[0];
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.address, "https://10.0.0.1/mgmt/tm/transaction/731");
  // Only the validateOnly member separates this request from a commit. Without it the same PATCH
  // would carry out the changes.
  EXPECT_EQ(patch.body, "{\"state\":\"VALIDATING\",\"validateOnly\":true}\n");
  EXPECT_EQ(HeaderOf(patch, "X-F5-REST-Coordination-Id"), "<absent>");

  f.transport->script.push_back(JsonReply(
      400, "400 Bad Request",
      R"({"code":400,"message":"transaction failed:01070022:3: The monitor template /Common/htpp was not found."})"));
  base::Status refused = ValidateTransaction(transaction);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "cannot validate transaction: transaction failed:01070022:3: The monitor template "
            "/Common/htpp was not found. (code: 400)");
  // The readable message has a prefix and the code added to it, while the detail keeps the
  // device's own text unchanged for callers that need to examine it. The ASSERT that follows
  // guards the dereference.
  const auto* device_error = std::any_cast<DeviceError>(&refused.error().detail());
  ASSERT_NE(device_error, nullptr);
  EXPECT_EQ(device_error->message,
            "transaction failed:01070022:3: The monitor template /Common/htpp was not found.");
  // A refused validation keeps the id too, so the caller can still delete the transaction or try
  // again.
  EXPECT_EQ(transaction.transaction_id(), "731");

  base::Status none = ValidateTransaction(f.client);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no transaction started");
  // The count is still the 2 from the calls above: without an id the function fails before sending
  // anything.
  EXPECT_EQ(f.transport->requests.size(), 2u);
}

TEST(Transaction, DeleteOutcomes) {
  struct Case {
    const char* name;
    base::Result<Reply> reply;
    std::string want_error;  // empty: deleted
  };
  // A 404 counts as deleted, whatever its body or content type, because the transaction is gone
  // either way. Other error replies and a failed exchange are reported. For a failed exchange the
  // message quotes the method and the full address.
  const Case cases[] = {
      {"deleted", MakeReply(200, "200 OK", {}, ""), ""},
      {"already gone", JsonReply(404, "404 Not Found", R"({"code":404,"message":"gone"})"), ""},
      {"already gone, html", MakeReply(404, "404 Not Found", {{"Content-Type", "text/html"}}, ""),
       ""},
      {"refused", JsonReply(400, "400 Bad Request", R"({"code":400,"message":"busy"})"),
       "cannot delete transaction: busy (code: 400)"},
      {"no reply", base::Error("connection refused"),
       R"(cannot delete transaction: Delete "https://10.0.0.1/mgmt/tm/transaction/731": connection refused)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    DeviceClient transaction = f.client;
    transaction.set_transaction_id("731");
    f.transport->script.push_back(c.reply);
    base::Status status = DeleteTransaction(transaction);
    ExpectOutcome(status, c.want_error);
    // The id is cleared even if the deletion was refused or got no reply, so a caller who wants to
    // try again must have kept the id elsewhere.
    EXPECT_EQ(transaction.transaction_id(), "");
    ASSERT_EQ(f.transport->requests.size(), 1u);
    EXPECT_EQ(f.transport->requests[0].method, "DELETE");
    EXPECT_EQ(f.transport->requests[0].address, "https://10.0.0.1/mgmt/tm/transaction/731");
    // The request has no body at all, which the optional keeps distinct from an empty one.
    EXPECT_EQ(f.transport->requests[0].body, std::nullopt);
    EXPECT_EQ(HeaderOf(f.transport->requests[0], "X-F5-REST-Coordination-Id"), "<absent>");
  }
}

TEST(Transaction, TransIdZeroIsSentAsZero) {
  Fixture f;
  // The opening reply has no transId, so the id becomes 0. It must be held as the text "0", since
  // an empty id means that no transaction is open and the header would then be left out.
  f.transport->script.push_back(JsonReply(200, "200 OK", R"({"state":"STARTED"})"));
  f.transport->script.push_back(JsonReply(200, "200 OK", "{}"));
  base::Result<DeviceClient> transaction = BeginTransaction(f.client);
  ASSERT_TRUE(transaction.ok());
  ASSERT_TRUE(transaction->Modify("POST", kPoolPath, base::JsonValue::Object()).ok());
  EXPECT_EQ(HeaderOf(f.transport->requests[1], "X-F5-REST-Coordination-Id"), "0");
}

TEST(Transaction, CommitOutcomes) {
  struct Case {
    const char* name;
    base::Result<Reply> reply;
    std::string want_error;  // empty: committed
  };
  // Success is judged by the status alone: a 200 whose body says "FAILED" counts as committed, and
  // a 202 needs no body. When the device refuses, its message is passed on with the code appended.
  const Case cases[] = {
      {"200 with a failed state still counts", JsonReply(200, "200 OK", R"({"state":"FAILED"})"),
       ""},
      {"202 with no body", MakeReply(202, "202 Accepted", {}, ""), ""},
      {"device refuses",
       JsonReply(
           400, "400 Bad Request",
           R"({"code":400,"message":"01020066:3: The requested Pool (/Common/p) already exists in partition Common.","errorStack":[]})"),
       "cannot commit transaction: 01020066:3: The requested Pool (/Common/p) already exists in "
       "partition Common. (code: 400)"},
      {"exchange fails",
       base::Error("the client's time limit ran out while awaiting the reply's head"),
       R"(cannot commit transaction: Patch "https://10.0.0.1/mgmt/tm/transaction/731": the client's time limit ran out while awaiting the reply's head)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    DeviceClient transaction = f.client;
    transaction.set_transaction_id("731");
    f.transport->script.push_back(c.reply);
    base::Status status = CommitTransaction(transaction);
    ExpectOutcome(status, c.want_error);
    // Spent either way: a second commit sends nothing.
    EXPECT_EQ(transaction.transaction_id(), "");
    // Only one reply was queued, so a second request would fail with the transport's "no scripted
    // reply". The expected text therefore shows that the call stopped before the transport, as the
    // request count below confirms.
    base::Status again = CommitTransaction(transaction);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), "no transaction started");
    EXPECT_EQ(f.transport->requests.size(), 1u);
    EXPECT_EQ(HeaderOf(f.transport->requests[0], "X-F5-REST-Coordination-Id"), "<absent>");
  }
}

TEST(Transaction, CommitWithoutTransactionSendsNothing) {
  Fixture f;
  // The plain client never had an id, and it gets the same error as a client whose transaction is
  // spent.
  base::Status status = CommitTransaction(f.client);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "no transaction started");
  EXPECT_TRUE(f.transport->requests.empty());
}

TEST(Transaction, SpentClientSendsOutsideTheTransaction) {
  Fixture f;
  DeviceClient transaction = f.client;
  transaction.set_transaction_id("12");
  f.transport->script.push_back(JsonReply(200, "200 OK", "{}"));
  f.transport->script.push_back(JsonReply(200, "200 OK", "{}"));
  ASSERT_TRUE(CommitTransaction(transaction).ok());
  // After the commit the client still works, but this change goes out as an ordinary request that
  // no later commit covers. Code that keeps using such a client must open a new transaction if its
  // changes belong together.
  ASSERT_TRUE(transaction.Modify("POST", kPoolPath, base::JsonValue::Object()).ok());
  EXPECT_EQ(HeaderOf(f.transport->requests[1], "X-F5-REST-Coordination-Id"), "<absent>");
}

}  // namespace
}  // namespace device
