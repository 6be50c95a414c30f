/*
 * Drives the device client against a scripted transport, so no test needs a network. A test queues
 * replies or errors, calls Send, Modify or CommitTransaction, and then inspects the requests the
 * transport recorded along with the result the caller got. Between them the tests fix the address,
 * headers and body of a request, the wording of failures, which redirects are followed and with
 * what, and the deadline. Replies must be queued before the call that uses them, in the order the
 * requests go out, redirect hops included.
 */
#include "device/client.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "device/contract.h"
#include "device/device_error.h"
#include "device/fake_transport.h"
#include "device/transaction.h"
#include "device/transport.h"
#include "support/numbered.h"

namespace device {
namespace {

using device_test::HeaderOf;
using device_test::JsonReply;
using device_test::MakeReply;
using device_test::Redirect;
using device_test::ScriptedTransport;

// The transport is held by both the fixture and the client, so a test can queue replies and read
// requests while the client uses the same object. It must stay declared before the client: members
// are built in declaration order, and the client's constructor takes it.
struct Fixture {
  explicit Fixture(std::string_view host = "10.0.0.1")
      : transport(std::make_shared<ScriptedTransport>()),
        client(host, "admin", "secret", transport) {}

  std::shared_ptr<ScriptedTransport> transport;
  DeviceClient client;
};

// A success with no header fields, for tests where only the request matters.
Reply Ok() { return MakeReply(200, "200 OK", {}, "{}"); }

TEST(DeviceClient, JoinsAddresses) {
  struct Case {
    const char* name;
    std::string host;
    std::string path;
    std::string want_address;
    std::string want_host;
  };
  const Case cases[] = {
      {"bare address", "10.0.0.1", "mgmt/tm/ltm/pool", "https://10.0.0.1/mgmt/tm/ltm/pool",
       "10.0.0.1"},
      {"leading slash of the path dropped", "10.0.0.1", "/mgmt/tm/transaction",
       "https://10.0.0.1/mgmt/tm/transaction", "10.0.0.1"},
      {"trailing slash of the host dropped", "10.0.0.1/", "mgmt/tm/ltm/pool",
       "https://10.0.0.1/mgmt/tm/ltm/pool", "10.0.0.1"},
      {"both slashes dropped", "10.0.0.1/", "/mgmt/tm/ltm/pool",
       "https://10.0.0.1/mgmt/tm/ltm/pool", "10.0.0.1"},
      {"only one slash each", "10.0.0.1//", "//x", "https://10.0.0.1///x", "10.0.0.1"},
      {"port", "10.0.0.1:8443", "mgmt/tm/ltm/virtual", "https://10.0.0.1:8443/mgmt/tm/ltm/virtual",
       "10.0.0.1:8443"},
      {"name and path prefix", "bigip.example/proxy", "/mgmt/tm/transaction/731",
       "https://bigip.example/proxy/mgmt/tm/transaction/731", "bigip.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.host);
    f.transport->script.push_back(Ok());
    ASSERT_TRUE(f.client.Send("POST", c.path, base::JsonValue::Map()).ok());
    ASSERT_EQ(f.transport->requests.size(), 1u);
    EXPECT_EQ(f.transport->requests[0].address, c.want_address);
    // The host recorded with the request keeps the port but leaves out any path prefix, as the
    // bigip.example/proxy row shows.
    EXPECT_EQ(f.transport->requests[0].host, c.want_host);
  }
}

TEST(DeviceClient, SetsHeadersAndBody) {
  Fixture f;
  f.transport->script.push_back(Ok());
  f.transport->script.push_back(Ok());
  ASSERT_TRUE(f.client.Send("POST", kTransactionPath, base::JsonValue::Map()).ok());
  // Set between the two calls on the same client, so the first request must lack the coordination
  // field and the second must carry it.
  f.client.set_transaction_id("731");
  ASSERT_TRUE(f.client.Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "a<b>")).ok());

  ASSERT_EQ(f.transport->requests.size(), 2u);
  const TransportRequest& plain = f.transport->requests[0];
  EXPECT_EQ(plain.method, "POST");
  // A JSON body ends in a line feed, which counts towards its length.
  EXPECT_EQ(plain.body, "{}\n");
  // Exactly these fields; the transport adds Host, Content-Length and the rest.
  ASSERT_EQ(plain.headers.size(), 2u);
  EXPECT_EQ(HeaderOf(plain, "Accept"), "application/json");
  EXPECT_EQ(HeaderOf(plain, "Authorization"), "Basic YWRtaW46c2VjcmV0");  // admin:secret
  EXPECT_EQ(HeaderOf(plain, "X-F5-REST-Coordination-Id"), "<absent>");

  const TransportRequest& in_transaction = f.transport->requests[1];
  EXPECT_EQ(in_transaction.body, "{\"name\":\"a<b>\"}\n");
  ASSERT_EQ(in_transaction.headers.size(), 3u);
  EXPECT_EQ(HeaderOf(in_transaction, "X-F5-REST-Coordination-Id"), "731");
  EXPECT_EQ(HeaderOf(in_transaction, "Authorization"), "Basic YWRtaW46c2VjcmV0");
}

TEST(DeviceClient, BodyForms) {
  Fixture f;
  for (int i = 0; i < 3; ++i) f.transport->script.push_back(Ok());
  ASSERT_TRUE(f.client.Send("DELETE", "x", Body::None()).ok());
  ASSERT_TRUE(f.client.Send("PUT", "x", Body::Text("raw \x01 bytes")).ok());
  ASSERT_TRUE(f.client.Send("POST", "x", base::JsonValue("\x01")).ok());
  // The three forms differ on the wire: None leaves the body without a value rather than empty,
  // Text is sent byte for byte with no line feed added, and a JSON value is serialized, with its
  // control character escaped and a line feed at the end.
  EXPECT_FALSE(f.transport->requests[0].body.has_value());
  EXPECT_EQ(f.transport->requests[1].body, "raw \x01 bytes");
  EXPECT_EQ(f.transport->requests[2].body, "\"\\u0001\"\n");
}

TEST(DeviceClient, CredentialsEncoding) {
  struct Case {
    const char* user;
    const char* password;
    const char* want;
  };
  // The encoded text is user, colon, password. With both empty a lone colon is left, which encodes
  // to Og==. A colon or non-ASCII bytes in the password pass through unchanged.
  const Case cases[] = {
      {"", "", "Basic Og=="},
      {"a", "", "Basic YTo="},
      {"ab", "c", "Basic YWI6Yw=="},
      {"admin", "p:\xc3\xa9", "Basic YWRtaW46cDrDqQ=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // The fixture fixes the user and password, so this test builds its own client for each row.
    auto transport = std::make_shared<ScriptedTransport>();
    DeviceClient client("h", c.user, c.password, transport);
    transport->script.push_back(Ok());
    ASSERT_TRUE(client.Send("GET", "x", Body::None()).ok());
    EXPECT_EQ(HeaderOf(transport->requests[0], "Authorization"), c.want);
  }
}

// Every row of the failure table, with its exact text.
TEST(DeviceClient, FailureTexts) {
  // The script holds what the transport answers in turn. The expected request count separates
  // failures found before anything is sent (0) from those that come out of an exchange (1).
  struct Case {
    const char* name;
    std::string host;
    std::string method;
    std::vector<base::Result<Reply>> script;
    std::string want;
    size_t want_requests;
  };
  // A reply whose head arrived but whose body broke off: the status and type are known, the JSON
  // is cut short, and body_error says why. The row using it expects that reason in the message
  // instead of a JSON syntax error about the fragment.
  Reply late_body = JsonReply(400, "400 Bad Request", "{\"mess");
  late_body.body_error =
      base::Error("the client's time limit ran out while reading the reply's body");
  // The wording depends on how far the call got. Modify refuses a method first, then the address
  // is parsed, then the exchange can fail, with the method written as Post or Patch before the
  // quoted address. After a reply of 400 or more, the type decides: application/json in lower
  // case, with or without parameters, is decoded into message and code, while other types give the
  // status line as received. Members absent from the JSON count as empty and 0, so {} yields "
  // (code: 0)".
  const Case cases[] = {
      {"Modify with GET", "10.0.0.1", "GET", {}, "invalid method GET", 0},
      {"Modify with lower case", "10.0.0.1", "post", {}, "invalid method post", 0},
      {"Modify with an empty method", "10.0.0.1", "", {}, "invalid method ", 0},
      {"address does not parse",
       "a b",
       "POST",
       {},
       R"(failed to create F5 authenticated request: parse "https://a b/mgmt/tm/ltm/pool": invalid character " " in host name)",
       0},
      {"percent in the host",
       "10.0.0.1%",
       "POST",
       {},
       R"(failed to create F5 authenticated request: parse "https://10.0.0.1%/mgmt/tm/ltm/pool": invalid URL escape "%")",
       0},
      {"empty host contacts nothing",
       "",
       "POST",
       {},
       R"(Post "https:///mgmt/tm/ltm/pool": the address has no host)",
       0},
      {"exchange fails",
       "10.0.0.1",
       "PATCH",
       {base::Error("cannot connect to the device")},
       R"(Patch "https://10.0.0.1/mgmt/tm/ltm/pool": cannot connect to the device)",
       1},
      {"JSON error reply with charset and extra member",
       "10.0.0.1",
       "POST",
       {MakeReply(
           409, "409 Conflict", {{"content-type", "application/json; charset=UTF-8"}},
           R"({"code":409,"message":"The requested pool already exists.","errorStack":[],"apiError":3})")},
       "The requested pool already exists. (code: 409)",
       1},
      {"JSON error reply {}",
       "10.0.0.1",
       "POST",
       {JsonReply(400, "400 Bad Request", "{}")},
       " (code: 0)",
       1},
      {"JSON error reply, empty body",
       "10.0.0.1",
       "POST",
       {JsonReply(400, "400 Bad Request", "")},
       "cannot read error message from response body: failed to decode request error: EOF",
       1},
      {"JSON error reply of the wrong shape",
       "10.0.0.1",
       "POST",
       {JsonReply(500, "500 Internal Server Error", R"({"code":"x"})")},
       R"(cannot read error message from response body: failed to decode request error: cannot decode JSON string into field "code" (a 64-bit integer))",
       1},
      {"JSON error reply whose body could not be read",
       "10.0.0.1",
       "POST",
       {late_body},
       "cannot read error message from response body: failed to decode request error: the "
       "client's time limit ran out while reading the reply's body",
       1},
      {"HTML error reply",
       "10.0.0.1",
       "POST",
       {MakeReply(404, "404 Not Found", {{"Content-Type", "text/html"}}, "<html>")},
       "http response error: 404 Not Found",
       1},
      {"reason phrase as sent",
       "10.0.0.1",
       "POST",
       {MakeReply(503, "503  Service  gone ", {}, "")},
       "http response error: 503  Service  gone ",
       1},
      {"no content type",
       "10.0.0.1",
       "POST",
       {MakeReply(400, "400 Bad Request", {}, "{}")},
       "http response error: 400 Bad Request",
       1},
      {"JSON type in capitals is not JSON",
       "10.0.0.1",
       "POST",
       {MakeReply(400, "400 Bad Request", {{"Content-Type", "Application/JSON"}}, "{}")},
       "http response error: 400 Bad Request",
       1},
      {"only the first content type counts",
       "10.0.0.1",
       "POST",
       {MakeReply(400, "400 Bad Request",
                  {{"Content-Type", "text/plain"}, {"Content-Type", "application/json"}}, "{}")},
       "http response error: 400 Bad Request",
       1},
      {"401 is not answered again",
       "10.0.0.1",
       "POST",
       {JsonReply(401, "401 F5 Authorization Required",
                  R"({"code":401,"message":"Authentication failed.","errorStack":[]})")},
       "Authentication failed. (code: 401)",
       1},
      {"status 400",
       "10.0.0.1",
       "POST",
       {MakeReply(400, "400 Bad Request", {}, "")},
       "http response error: 400 Bad Request",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.host);
    // Rows with an empty script queue nothing, since their call has to fail before it reaches the
    // transport.
    for (const auto& reply : c.script) f.transport->script.push_back(reply);
    base::Status status = f.client.Modify(c.method, kPoolPath, base::JsonValue::Map());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.want);
    EXPECT_EQ(f.transport->requests.size(), c.want_requests);
  }
}

// Send takes methods that Modify refuses, such as GET, but the method still has to be an HTTP
// token, and a space cannot be part of one. The error is worded as a failure to build the request,
// and nothing is sent.
TEST(DeviceClient, SendRejectsABadMethodToken) {
  Fixture f;
  base::Result<Reply> reply = f.client.Send("BAD METHOD", "x", Body::None());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message(),
            R"(failed to create F5 authenticated request: invalid method "BAD METHOD")");
  EXPECT_TRUE(f.transport->requests.empty());
}

TEST(DeviceClient, DeviceErrorTravelsAsDetail) {
  Fixture f;
  f.transport->script.push_back(
      JsonReply(409, "409 Conflict", R"({"code":409,"message":"exists","errorStack":["a","b"]})"));
  base::Result<Reply> reply = f.client.Send("POST", kPoolPath, base::JsonValue::Map());
  ASSERT_FALSE(reply.ok());
  // The pointer form of any_cast gives null on a type mismatch instead of throwing, so the
  // assertion below can report it. The pointer refers into the error held by reply and is valid
  // only as long as that is.
  const auto* detail = std::any_cast<DeviceError>(&reply.error().detail());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->code, 409);
  EXPECT_EQ(detail->message, "exists");
  EXPECT_EQ(detail->error_stack, (std::vector<std::string>{"a", "b"}));
}

TEST(DeviceClient, FailedReplyKeepsItsStatusForCallers) {
  struct Case {
    const char* name;
    base::Result<Reply> reply;
    std::optional<int> want;
  };
  // The status is taken from the reply itself, not from the code in its JSON: a 400 whose body
  // says code 7 still reports 400. It is also there when the body is HTML or does not decode.
  // Without a reply there is no status, and the result is empty rather than 0.
  const Case cases[] = {
      {"device error", JsonReply(404, "404 Not Found", R"({"code":404,"message":"gone"})"), 404},
      {"device error whose code differs", JsonReply(400, "400 Bad Request", R"({"code":7})"), 400},
      {"html", MakeReply(404, "404 Not Found", {{"Content-Type", "text/html"}}, "<p>"), 404},
      {"json that does not decode", JsonReply(503, "503 Service Unavailable", ""), 503},
      {"no reply", base::Error("connection refused"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.transport->script.push_back(c.reply);
    base::Result<Reply> reply = f.client.Send("GET", kPoolPath, Body::None());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(ReplyStatusOf(reply.error()), c.want);
    // Adding context to the message must not lose the status, or callers that wrap errors could no
    // longer tell a 404 from other failures.
    EXPECT_EQ(ReplyStatusOf(base::WithContext("context: ", reply.error())), c.want);
  }
}

TEST(DeviceClient, StatusBelow400IsSuccess) {
  struct Case {
    int status;
    bool want_ok;
  };
  // The rows 399 and 400 stand on both sides of the limit. 304 is in the 300 range but is handed
  // back as an ordinary reply.
  const Case cases[] = {{200, true},  {204, true},  {304, true}, {399, true},
                        {400, false}, {404, false}, {500, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Fixture f;
    f.transport->script.push_back(
        JsonReply(c.status, std::to_string(c.status) + " X", R"({"state":"FAILED"})"));
    base::Result<Reply> reply = f.client.Send("POST", kPoolPath, base::JsonValue::Map());
    EXPECT_EQ(reply.ok(), c.want_ok);
    if (reply.ok()) {
      EXPECT_EQ(reply->status, c.status);
      // The body says FAILED, yet the call succeeds: Send judges by the status alone and leaves
      // the meaning of the body to its caller.
      EXPECT_EQ(reply->body, R"({"state":"FAILED"})");
    }
  }
}

// Neither a body that reports FAILED nor one that broke off turns a 200 into an error for Modify.
// A caller that needs the state in the reply has to use Send.
TEST(DeviceClient, ModifyIgnoresTheReplyBody) {
  Fixture f;
  Reply reply = JsonReply(200, "200 OK", R"({"state":"FAILED"})");
  reply.body_error = base::Error("the connection closed before the reply's body ended");
  f.transport->script.push_back(reply);
  EXPECT_TRUE(f.client.Modify("POST", kPoolPath, base::JsonValue::Map()).ok());
}

// A failed exchange leaves nothing behind in the client that would stop the next call: the second
// one sends a new request and succeeds.
TEST(DeviceClient, ClientStaysUsableAfterAFailure) {
  Fixture f;
  f.transport->script.push_back(base::Error("cannot connect to the device"));
  f.transport->script.push_back(Ok());
  EXPECT_FALSE(f.client.Modify("POST", kPoolPath, base::JsonValue::Map()).ok());
  EXPECT_TRUE(f.client.Modify("POST", kPoolPath, base::JsonValue::Map()).ok());
  EXPECT_EQ(f.transport->requests.size(), 2u);
}

// A copy shares the transport object but has its own transaction id, so setting one on the copy
// does not draw the original's requests into that transaction.
TEST(DeviceClient, CopiesShareTheTransport) {
  Fixture f;
  DeviceClient copy = f.client;
  copy.set_transaction_id("5");
  EXPECT_EQ(copy.transport().get(), f.client.transport().get());
  EXPECT_EQ(f.client.transaction_id(), "");
}

TEST(DeviceClient, NewF5ClientContactsNothing) {
  DeviceClient client = NewF5Client("10.0.0.1:8443", "admin", "secret");
  EXPECT_EQ(client.base_address(), "https://10.0.0.1:8443");
  EXPECT_EQ(client.transaction_id(), "");
  // Every character of the host, "%" included, reaches the base address.
  EXPECT_EQ(NewF5Client("a%zz b/", "", "").base_address(), "https://a%zz b/");
}

// Each row sends one request, answers it with a redirect and then a success, and checks the second
// request against the first.
TEST(DeviceClient, Redirects) {
  struct Case {
    const char* name;
    std::string method;
    base::Result<Reply> redirect;
    std::string want_method;
    bool want_body;
    std::string want_address;
    bool want_authorization;
  };
  // 301, 302 and 303 turn POST or PATCH into GET without a body, while 307 and 308 repeat the
  // method and body. A relative Location replaces the last path segment: b against /mgmt/tm/ltm
  // gives /mgmt/tm/b. Credentials survive a change of port on the same host, but not a move to an
  // unrelated host or from https to http.
  const Case cases[] = {
      {"301 POST becomes GET", "POST", Redirect(301, "/mgmt/a"), "GET", false,
       "https://10.0.0.1/mgmt/a", true},
      {"302 PATCH becomes GET", "PATCH", Redirect(302, "/mgmt/a"), "GET", false,
       "https://10.0.0.1/mgmt/a", true},
      {"303 POST becomes GET", "POST", Redirect(303, "b"), "GET", false,
       "https://10.0.0.1/mgmt/tm/b", true},
      {"303 HEAD stays HEAD", "HEAD", Redirect(303, "/a"), "HEAD", false, "https://10.0.0.1/a",
       true},
      {"307 keeps method and body", "POST", Redirect(307, "/a"), "POST", true, "https://10.0.0.1/a",
       true},
      {"308 keeps method and body", "PATCH", Redirect(308, "https://10.0.0.1:8443/a"), "PATCH",
       true, "https://10.0.0.1:8443/a", true},
      {"other host: no credentials", "POST", Redirect(307, "https://other.example/a"), "POST", true,
       "https://other.example/a", false},
      {"plain http, same host: no credentials", "POST", Redirect(307, "http://10.0.0.1/a"), "POST",
       true, "http://10.0.0.1/a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.client.set_transaction_id("9");
    f.transport->script.push_back(c.redirect);
    f.transport->script.push_back(Ok());
    base::Result<Reply> reply = f.client.Send(c.method, "mgmt/tm/ltm", base::JsonValue::Map());
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    // The assertion stops the row here if no second request was made, because the next line
    // indexes it.
    ASSERT_EQ(f.transport->requests.size(), 2u);
    const TransportRequest& next = f.transport->requests[1];
    EXPECT_EQ(next.method, c.want_method);
    EXPECT_EQ(next.body.has_value(), c.want_body);
    if (c.want_body) {
      EXPECT_EQ(next.body, "{}\n");
    }
    EXPECT_EQ(next.address, c.want_address);
    // HeaderOf returns the text <absent> for a missing field, so this turns presence into a bool
    // to compare with the row.
    EXPECT_EQ(HeaderOf(next, "Authorization") != "<absent>", c.want_authorization);
    // The other fields are carried over.
    EXPECT_EQ(HeaderOf(next, "Accept"), "application/json");
    EXPECT_EQ(HeaderOf(next, "X-F5-REST-Coordination-Id"), "9");
  }
}

TEST(DeviceClient, CredentialsFollowSubdomainsAndStayDroppedOnceDropped) {
  Fixture f("bigip.example");
  f.transport->script.push_back(Redirect(307, "https://mgmt.bigip.example/a"));
  f.transport->script.push_back(Redirect(307, "https://other.example/b"));
  f.transport->script.push_back(Redirect(307, "https://bigip.example/c"));
  f.transport->script.push_back(Ok());
  ASSERT_TRUE(f.client.Send("POST", "x", base::JsonValue::Map()).ok());
  ASSERT_EQ(f.transport->requests.size(), 4u);
  std::vector<bool> with;
  for (const auto& r : f.transport->requests)
    with.push_back(HeaderOf(r, "Authorization") != "<absent>");
  // One entry per request. The first goes to bigip.example and the second to its subdomain, both
  // with credentials. The third leaves for other.example and loses them. The fourth is back at the
  // first host but still goes without, so the decision has to be carried along the chain and not
  // made from the first and current host alone.
  EXPECT_EQ(with, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(f.transport->requests[1].host, "mgmt.bigip.example");
}

// With no Location there is nowhere to go, so the 302 itself is handed to the caller, and as it is
// below 400 it counts as success.
TEST(DeviceClient, RedirectWithoutLocationIsTheReply) {
  Fixture f;
  f.transport->script.push_back(MakeReply(302, "302 Found", {}, "moved"));
  base::Result<Reply> reply = f.client.Send("POST", "x", base::JsonValue::Map());
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->status, 302);
  EXPECT_EQ(f.transport->requests.size(), 1u);
}

TEST(DeviceClient, RedirectLimit) {
  // Nine redirects and an answer: ten requests, success.
  {
    Fixture f;
    for (int i = 1; i <= 9; ++i)
      f.transport->script.push_back(Redirect(307, "/r" + std::to_string(i)));
    f.transport->script.push_back(Ok());
    EXPECT_TRUE(f.client.Send("POST", "x", base::JsonValue::Map()).ok());
    // The first request plus nine followed redirects makes ten, the most one call may send.
    EXPECT_EQ(f.transport->requests.size(), 10u);
  }
  // The tenth redirect reply ends the chain; the frame shows its Location.
  {
    Fixture f;
    // These Locations are relative, which lets the error text show that the last one is quoted as
    // received, r10, and not resolved to a full address.
    for (int i = 1; i <= 10; ++i)
      f.transport->script.push_back(Redirect(302, test_support::Numbered("r", i)));
    base::Result<Reply> reply = f.client.Send("POST", "x", base::JsonValue::Map());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), R"(Post "r10": stopped after 10 redirects)");
    // The tenth reply is read but not followed, so there is no eleventh request.
    EXPECT_EQ(f.transport->requests.size(), 10u);
  }
}

TEST(DeviceClient, RedirectFailures) {
  struct Case {
    const char* name;
    std::vector<base::Result<Reply>> script;
    std::string want;
  };
  // The method in the message stays the one the caller used: after a 303 the request is a GET, yet
  // the text says Post. The address is that of the hop that failed. A Location that does not parse
  // gives no new address, so the redirecting one, /x, is named; one that parses but has a wrong
  // scheme or no host is named itself. An error reply from the device gets no such prefix.
  const Case cases[] = {
      {"failure after a redirect names the last address and the first method",
       {Redirect(303, "/other"), base::Error("cannot connect to the device")},
       R"(Post "https://10.0.0.1/other": cannot connect to the device)"},
      {"Location that does not parse",
       {Redirect(307, "https://a b/")},
       R"(Post "https://10.0.0.1/x": failed to parse Location header "https://a b/": parse "https://a b/": invalid character " " in host name)"},
      {"Location with another scheme",
       {Redirect(307, "ftp://10.0.0.1/f")},
       R"(Post "ftp://10.0.0.1/f": unsupported protocol scheme "ftp")"},
      {"Location without host",
       {Redirect(307, "https:///f")},
       R"(Post "https:///f": the address has no host)"},
      {"device error after a redirect",
       {Redirect(307, "/y"), JsonReply(404, "404 Not Found", R"({"code":404,"message":"gone"})")},
       "gone (code: 404)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& r : c.script) f.transport->script.push_back(r);
    base::Result<Reply> reply = f.client.Send("POST", "x", base::JsonValue::Map());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), c.want);
  }
}

// The limit covers the call as a whole: a deadline renewed at each hop would let a chain of
// redirects run far longer than the limit.
TEST(DeviceClient, OneDeadlineForTheWholeChain) {
  Fixture f;
  f.transport->script.push_back(Redirect(307, "/a"));
  f.transport->script.push_back(Ok());
  ASSERT_TRUE(f.client.Send("POST", "x", base::JsonValue::Map()).ok());
  ASSERT_EQ(f.transport->requests.size(), 2u);
  EXPECT_EQ(f.transport->requests[0].deadline, f.transport->requests[1].deadline);
  // The clock is read after the call, so at most the full five seconds can be left. The lower
  // bound of four allows the test one second to get here.
  const auto left = f.transport->requests[0].deadline - std::chrono::steady_clock::now();
  EXPECT_GT(left, std::chrono::seconds(4));
  EXPECT_LE(left, std::chrono::seconds(5));
}

// The time limit belongs to each client object, like the transaction id. A caller can copy a
// client and raise the limit for one slow request without changing how long the original waits.
TEST(DeviceClient, ACopyWithALongerTimeLimitLeavesTheOriginalsLimit) {
  Fixture f;
  DeviceClient patient = f.client;
  patient.set_time_limit(std::chrono::seconds(120));
  EXPECT_EQ(f.client.time_limit(), kTimeLimit);
  // Both clients take replies from this one script, so the order matters: the redirect and the
  // first success serve the copy, the last success the original. Request 2 is therefore the
  // original's.
  f.transport->script.push_back(Redirect(307, "/a"));
  f.transport->script.push_back(Ok());
  f.transport->script.push_back(Ok());

  // Each call starts somewhere between these two readings, so its deadline must lie between before
  // plus the limit and after plus the limit. The bounds hold however slowly the test runs.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(patient.Send("POST", "x", base::JsonValue::Map()).ok());
  ASSERT_TRUE(f.client.Send("GET", "y", Body::None()).ok());
  const auto after = std::chrono::steady_clock::now();
  ASSERT_EQ(f.transport->requests.size(), 3u);
  // The copy's chain shares one deadline, 120 s after it began.
  EXPECT_EQ(f.transport->requests[0].deadline, f.transport->requests[1].deadline);
  EXPECT_GE(f.transport->requests[0].deadline, before + std::chrono::seconds(120));
  EXPECT_LE(f.transport->requests[0].deadline, after + std::chrono::seconds(120));
  EXPECT_GE(f.transport->requests[2].deadline, before + kTimeLimit);
  EXPECT_LE(f.transport->requests[2].deadline, after + kTimeLimit);
}

TEST(DeviceClient, BodiesAreReadOnlyWhereSomeoneReadsThem) {
  // The transport asks at each reply's head whether its body will be read;
  // the answer depends on the reply and on the caller of Send.
  enum class Call { kSend, kSendUnread, kModify, kCommit };
  // The head is not what the transport replies with. It is given to the recorded read_body
  // function afterwards, to ask what the answer would have been for such a reply.
  struct Case {
    const char* name;
    Call call;
    Reply head;
    bool want;
  };
  // For a success the caller decides: Send wants the body unless told otherwise, Modify and a
  // commit do not. For an error the type decides, whoever calls, because only a body in
  // application/json is decoded for the message. A redirect that will be followed needs no body,
  // while one without a Location is the final reply and is treated as a success.
  const Case cases[] = {
      {"success to Send", Call::kSend, Ok(), true},
      {"success to Send unread", Call::kSendUnread, Ok(), false},
      {"success to Modify", Call::kModify, Ok(), false},
      {"success to a commit", Call::kCommit, Ok(), false},
      {"JSON error to Modify", Call::kModify, JsonReply(409, "409 Conflict", ""), true},
      {"JSON error to a commit", Call::kCommit,
       MakeReply(400, "400 Bad Request", {{"Content-Type", "application/json; charset=UTF-8"}}, ""),
       true},
      {"HTML error to Send", Call::kSend,
       MakeReply(500, "500 Oops", {{"Content-Type", "text/html"}}, ""), false},
      {"error without a type", Call::kSend, MakeReply(404, "404 Not Found", {}, ""), false},
      {"JSON in capitals is no JSON", Call::kModify,
       MakeReply(400, "400 Bad Request", {{"Content-Type", "APPLICATION/JSON"}}, ""), false},
      {"redirect that is followed", Call::kSend, Redirect(307, "/there"), false},
      {"redirect without a place to go is the reply", Call::kSend,
       MakeReply(302, "302 Found", {}, ""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.client.set_transaction_id("5");
    // The real exchange gets a plain success in each row, so the call returns after one request
    // whatever head the row asks about.
    f.transport->script.push_back(Ok());
    switch (c.call) {
      case Call::kSend:
        ASSERT_TRUE(f.client.Send("POST", "x", base::JsonValue::Map()).ok());
        break;
      case Call::kSendUnread:
        ASSERT_TRUE(f.client.Send("POST", "x", base::JsonValue::Map(), ReplyBody::kUnread).ok());
        break;
      case Call::kModify:
        ASSERT_TRUE(f.client.Modify("POST", "x", base::JsonValue::Map()).ok());
        break;
      case Call::kCommit:
        ASSERT_TRUE(CommitTransaction(f.client).ok());
        break;
    }
    ASSERT_EQ(f.transport->requests.size(), 1u);
    // Checked first because an empty function cannot be called.
    ASSERT_TRUE(f.transport->requests[0].read_body);
    // The function is called after Send, Modify or the commit has returned, so it must not refer
    // to local variables of those calls.
    EXPECT_EQ(f.transport->requests[0].read_body(c.head), c.want);
  }
}

}  // namespace
}  // namespace device
