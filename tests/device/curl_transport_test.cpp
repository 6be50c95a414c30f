// The client and its libcurl transport over real TLS, against the device
// simulator on 127.0.0.1: what reaches the wire, error replies, redirects,
// the time limit, certificates, proxies, connection reuse and the rule that a
// request is never sent twice.
#include "device/curl_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "device/client.h"
#include "device/contract.h"
#include "device/sim_control.h"
#include "device/sim_fixture.h"
#include "device/transaction.h"
#include "support/numbered.h"
#include "support/sim_process.h"

namespace device {
namespace {

using device_test::LoggedBody;
using device_test::LoggedHeader;
using device_test::LoggedHeaderNames;
using device_test::SharedSimTest;
using device_test::SimControl;
using device_test::SimTest;
using device_test::StartSim;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Tests against one simulator shared by the suite.
class CurlTransportTest : public SharedSimTest {
 protected:
  // The user name stays the same; a test that wants to be turned away passes another password.
  DeviceClient Client(std::string_view password = "secret") { return ClientOf(*shared_, password); }
  std::string Address(std::string_view path) { return shared_->url() + std::string(path); }
};

// Follows one whole transaction, start, pool, virtual server and commit, and then compares the
// simulator's log entry by entry with what should have been sent.
TEST_F(CurlTransportTest, RowRequestsOnTheWire) {
  DeviceClient client = Client();
  base::Result<DeviceClient> transaction = BeginTransaction(client);
  ASSERT_TRUE(transaction.ok()) << transaction.error().message();
  const std::string id = transaction->transaction_id();
  base::JsonValue pool = base::JsonValue::Object();
  pool.Add("name", "p1").Add("members", base::JsonValue::Array({"10.0.0.1:80"}));
  base::JsonValue virtual_server = base::JsonValue::Object();
  virtual_server.Add("name", "v1").Add("destination", "10.0.0.10:80").Add("pool", "p1");
  // One sample of each kind the encoder must treat with care: HTML characters, a tab, U+2028 as
  // its three UTF-8 bytes, a control character, and a byte that is not valid UTF-8.
  virtual_server.Add("description", "a<b>&c \t\xe2\x80\xa8\x01\xff");
  ASSERT_TRUE(transaction->Modify("POST", kPoolPath, pool).ok());
  ASSERT_TRUE(transaction->Modify("POST", kVirtualPath, virtual_server).ok());
  base::Status committed = CommitTransaction(*transaction);
  ASSERT_TRUE(committed.ok()) << committed.error().message();

  const json log = control_->Log();
  // Has to stop the test when it fails, since the loop below uses the log's index for the table of
  // four as well.
  ASSERT_EQ(log.size(), 4u);
  struct Want {
    std::string method;
    std::string target;
    std::string body;
    // Whether the request carries the transaction's id in its header.
    bool coordinated;
  };
  // Only the two requests inside the transaction are coordinated. The start has no id yet, and the
  // commit names it in its path instead. Each body ends in a newline, so "{}" is sent as three
  // bytes.
  const Want wants[] = {
      {"POST", "/mgmt/tm/transaction", "{}\n", false},
      {"POST", "/mgmt/tm/ltm/pool", base::EncodeJson(pool), true},
      {"POST", "/mgmt/tm/ltm/virtual", base::EncodeJson(virtual_server), true},
      {"PATCH", "/mgmt/tm/transaction/" + id, "{\"state\":\"VALIDATING\"}\n", false},
  };
  for (std::size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(wants[i].target);
    const json& entry = log[i];
    EXPECT_EQ(entry["method"], wants[i].method);
    EXPECT_EQ(entry["target"], wants[i].target);
    EXPECT_EQ(entry["version"], "HTTP/1.1");
    // Comparing with the first entry shows that all four requests went over one connection.
    EXPECT_EQ(entry["conn"], log[0]["conn"]);
    EXPECT_EQ(LoggedBody(entry), wants[i].body);
    EXPECT_EQ(LoggedHeader(entry, "Host"), Strings{shared_->host()});
    EXPECT_EQ(LoggedHeader(entry, "Accept"), Strings{"application/json"});
    EXPECT_EQ(LoggedHeader(entry, "Authorization"), Strings{"Basic YWRtaW46c2VjcmV0"});
    EXPECT_EQ(LoggedHeader(entry, "Accept-Encoding"), Strings{"gzip"});
    EXPECT_EQ(LoggedHeader(entry, "Content-Length"), Strings{std::to_string(wants[i].body.size())});
    // For the start and the commit an empty list is expected: the header must be missing, not
    // merely empty.
    EXPECT_EQ(LoggedHeader(entry, "X-F5-REST-Coordination-Id"),
              wants[i].coordinated ? Strings{id} : Strings{});
    // Nothing else: no Content-Type, Expect, Transfer-Encoding or Cookie.
    std::set<std::string> names;
    // The names are taken by value so that they can be put in small letters; field names ignore
    // case, and the comparison should too.
    for (std::string name : LoggedHeaderNames(entry)) {
      // The cast to unsigned char comes first because std::tolower is undefined for negative
      // values other than EOF.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      names.insert(name);
    }
    // The names must match exactly, so a header that libcurl adds by itself fails the test. Of
    // user-agent only the presence is checked, as its value may change.
    std::set<std::string> want_names = {
        "host", "accept", "authorization", "accept-encoding", "user-agent", "content-length"};
    if (wants[i].coordinated) want_names.insert("x-f5-rest-coordination-id");
    EXPECT_EQ(names, want_names);
  }
  // The name comes first because it was added first: the encoder keeps the order of insertion.
  EXPECT_EQ(LoggedBody(log[1]).substr(0, 12), "{\"name\":\"p1\"");
  EXPECT_NE(LoggedBody(log[2]).find(R"("description":"a<b>&c \t\u2028\u0001\ufffd")"),
            std::string::npos);

  // The log shows only what was sent; the state shows that the commit took effect and that the
  // virtual server refers to its pool.
  const json state = control_->State();
  ASSERT_EQ(state["pools"].size(), 1u);
  EXPECT_EQ(state["pools"][0]["name"], "p1");
  ASSERT_EQ(state["virtuals"].size(), 1u);
  EXPECT_EQ(state["virtuals"][0]["pool"], "p1");

  // One TLS 1.3 connection, no application protocol offered, no server name
  // for an IP address.
  json device_connections = json::array();
  // The simulator lists connections of other kinds too, and these must not count here.
  for (const json& c : control_->Connections()) {
    if (c["kind"] == "device") device_connections.push_back(c);
  }
  ASSERT_EQ(device_connections.size(), 1u);
  EXPECT_EQ(device_connections[0]["tls_version"], "TLSv1.3");
  // A missing offer may be recorded as null or as an empty list; both mean that no protocol was
  // named.
  EXPECT_TRUE(device_connections[0]["alpn_offered"].is_null() ||
              device_connections[0]["alpn_offered"].empty())
      << device_connections[0].dump();
  EXPECT_TRUE(device_connections[0]["sni"].is_null()) << device_connections[0].dump();
}

// Each row makes four requests through a client made by BeginTransaction, so the connection has to
// be shared between the original client and those made from it.
TEST_F(CurlTransportTest, ManyRequestsShareOneConnection) {
  DeviceClient client = Client();
  constexpr int kRows = 25;
  for (int row = 0; row < kRows; ++row) {
    base::Result<DeviceClient> transaction = BeginTransaction(client);
    ASSERT_TRUE(transaction.ok()) << transaction.error().message();
    // A name of its own for each row keeps the rows apart, so that the count of virtual servers at
    // the end can equal kRows.
    const std::string name = test_support::Numbered("p", row);
    ASSERT_TRUE(transaction->Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", name)).ok());
    base::JsonValue vs =
        base::JsonValue::Object().Add("name", test_support::Numbered("v", row)).Add("pool", name);
    ASSERT_TRUE(transaction->Modify("POST", kVirtualPath, vs).ok());
    ASSERT_TRUE(CommitTransaction(*transaction).ok());
  }
  const json log = control_->Log();
  // 25 rows of four requests make 100 entries; more would mean a repeat, fewer a lost request.
  ASSERT_EQ(log.size(), 4u * kRows);
  for (const json& entry : log) EXPECT_EQ(entry["conn"], log[0]["conn"]);
  // The entries' connection ids show reuse, and the count of handshakes confirms that no further
  // TLS session was set up on the side.
  EXPECT_EQ(control_->Stats()["handshakes"], 1);
  EXPECT_EQ(control_->State()["virtuals"].size(), static_cast<std::size_t>(kRows));
}

TEST_F(CurlTransportTest, ErrorReplies) {
  struct Case {
    const char* name;
    // With null nothing is scripted, and the simulator judges the request by itself.
    json script;  // null: the device's own reply
    std::string password;
    std::string want;  // empty: success
  };
  // The reply's content type decides how an error is told. With "application/json", parameters
  // allowed but capitals not, the message and code come from the body; otherwise the text is the
  // status and reason as received. For "{}" the message is empty and the code 0, which leaves the
  // blank at the front. Status 399 is the last one that counts as success, and its body is not
  // looked at.
  const Case cases[] = {
      {"JSON error with charset and extra member",
       {{"status", 409},
        {"reason", "Conflict"},
        {"content_type", "application/json; charset=UTF-8"},
        {"body", R"({"code":409,"message":"exists","errorStack":[],"apiError":3})"}},
       "secret",
       "exists (code: 409)"},
      {"JSON error, empty body",
       {{"status", 400}, {"content_type", "application/json"}, {"body", ""}},
       "secret",
       "cannot read error message from response body: failed to decode request error: EOF"},
      {"JSON error {}",
       {{"status", 400}, {"content_type", "application/json"}, {"body", "{}"}},
       "secret",
       " (code: 0)"},
      {"gzip JSON error",
       {{"status", 400},
        {"content_type", "application/json"},
        {"gzip", true},
        {"body", R"({"code":400,"message":"zipped"})"}},
       "secret",
       "zipped (code: 400)"},
      {"HTML error",
       {{"status", 404}, {"reason", "Not Found"}, {"content_type", "text/html"}, {"body", "<p>"}},
       "secret",
       "http response error: 404 Not Found"},
      {"reason phrase as written",
       {{"status", 404}, {"reason", "Nicht  gefunden"}, {"content_type", nullptr}, {"body", ""}},
       "secret",
       "http response error: 404 Nicht  gefunden"},
      {"capitals are not JSON",
       {{"status", 400},
        {"reason", "Bad Request"},
        {"content_type", "APPLICATION/JSON"},
        {"body", "{}"}},
       "secret",
       "http response error: 400 Bad Request"},
      {"status 399 is success",
       {{"status", 399}, {"reason", "Odd"}, {"body", R"({"state":"FAILED"})"}},
       "secret",
       ""},
      {"device refuses the password", nullptr, "wrong",
       "http response error: 401 F5 Authorization Required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_->Reset();
    if (!c.script.is_null()) control_->Script(json::array({c.script}));
    // A new client for each case, because the password is fixed when the client is made.
    DeviceClient client = Client(c.password);
    base::Status status = client.Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "p"));
    if (c.want.empty()) {
      EXPECT_TRUE(status.ok()) << status.error().message();
    } else {
      ASSERT_FALSE(status.ok());
      // The whole text is compared: an error the device itself reports carries no method or
      // address in front, unlike a failed exchange.
      EXPECT_EQ(status.error().message(), c.want);
    }
    // One request each, never a second attempt (a 401 included).
    EXPECT_EQ(control_->Log().size(), 1u);
  }
}

TEST_F(CurlTransportTest, GzipReplyIsDecoded) {
  // The id 42 stands only inside the compressed body, so finding it below proves that the body was
  // unpacked before it was parsed.
  control_->Script(json::array(
      {{{"status", 200}, {"gzip", true}, {"body", R"({"transId":42,"state":"STARTED"})"}}}));
  DeviceClient client = Client();
  base::Result<DeviceClient> transaction = BeginTransaction(client);
  ASSERT_TRUE(transaction.ok()) << transaction.error().message();
  EXPECT_EQ(transaction->transaction_id(), "42");
}

TEST_F(CurlTransportTest, Redirects) {
  DeviceClient client = Client();
  // Answers the request that follows a redirect; the redirect itself takes the first place in each
  // script.
  const json ok = {{"status", 200}, {"body", "{}"}};

  // 303: repeated as GET without body, credentials kept on the same host.
  control_->Script(json::array({{{"status", 303}, {"location", "/mgmt/tm/other"}}, ok}));
  // An empty map is enough as a body, since the scripted replies do not depend on what is sent.
  ASSERT_TRUE(client.Modify("POST", kPoolPath, base::JsonValue::Map()).ok());
  json log = control_->Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["method"], "GET");
  EXPECT_EQ(log[1]["target"], "/mgmt/tm/other");
  EXPECT_EQ(LoggedBody(log[1]), "");
  // The header must be gone together with the body; a length left over from the POST would
  // announce bytes that never come.
  EXPECT_EQ(LoggedHeader(log[1], "Content-Length"), Strings{});
  EXPECT_EQ(LoggedHeader(log[1], "Authorization"), Strings{"Basic YWRtaW46c2VjcmV0"});

  // 308: same method and body.
  control_->Reset();
  // A full address this time, where the case above gave only a path; both forms have to lead to
  // the same device.
  control_->Script(json::array({{{"status", 308}, {"location", Address("/mgmt/tm/again")}}, ok}));
  ASSERT_TRUE(client.Modify("PATCH", kPoolPath, base::JsonValue::Map()).ok());
  log = control_->Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["method"], "PATCH");
  EXPECT_EQ(LoggedBody(log[1]), "{}\n");
  // The three bytes of "{}" and its newline, sent anew with the second request.
  EXPECT_EQ(LoggedHeader(log[1], "Content-Length"), Strings{"3"});
  EXPECT_EQ(log[1]["conn"], log[0]["conn"]);

  // To plain http on the same host: followed, without credentials.
  control_->Reset();
  control_->Script(
      json::array({{{"status", 307}, {"location", shared_->plain_url() + "/mgmt/tm/plain"}}, ok}));
  ASSERT_TRUE(client.Modify("POST", kPoolPath, base::JsonValue::Map()).ok());
  log = control_->Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["scheme"], "http");
  EXPECT_EQ(log[1]["target"], "/mgmt/tm/plain");
  // The host is the same, but without TLS the password would be readable on the way.
  EXPECT_EQ(LoggedHeader(log[1], "Authorization"), Strings{});
  // Only the credentials are held back; the other headers go along.
  EXPECT_EQ(LoggedHeader(log[1], "Accept"), Strings{"application/json"});

  // The tenth redirect reply ends the chain.
  control_->Reset();
  // The POST is answered with r1, the request for r1 with r2, and so on. The tenth request, for
  // r9, is answered with r10, which is not requested any more.
  json redirects = json::array();
  for (int i = 1; i <= 10; ++i) {
    redirects.push_back({{"status", 302}, {"location", "/mgmt/r" + std::to_string(i)}});
  }
  control_->Script(redirects);
  base::Status status = client.Modify("POST", kPoolPath, base::JsonValue::Map());
  ASSERT_FALSE(status.ok());
  // The text names the address that would have come next, as written in the redirect, together
  // with the method of the first request.
  EXPECT_EQ(status.error().message(), R"(Post "/mgmt/r10": stopped after 10 redirects)");
  // The first request and nine followed redirects make ten; an eleventh would mean that r10 was
  // fetched.
  EXPECT_EQ(control_->Log().size(), 10u);
}

TEST_F(CurlTransportTest, TimeLimit) {
  DeviceClient client = Client();
  using Clock = std::chrono::steady_clock;

  // The head comes too late: the exchange fails after five seconds.
  control_->Script(json::array({{{"status", 200}, {"body", "{}"}, {"delay_head", 6}}}));
  auto start = Clock::now();
  base::Status status = client.Modify("POST", kPoolPath, base::JsonValue::Map());
  auto took = Clock::now() - start;
  ASSERT_FALSE(status.ok());
  // Only the start of the message is compared, so that details may follow it.
  const std::string head_text =
      "Post \"" + Address("/mgmt/tm/ltm/pool") +
      "\": the client's time limit ran out while awaiting the reply's head";
  EXPECT_EQ(status.error().message().substr(0, head_text.size()), head_text)
      << status.error().message();
  // The lower bound shows that the limit was waited for, with a tenth of a second of slack. The
  // upper one lies below the six seconds of the scripted delay, so the client gave up before the
  // device answered.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::milliseconds(5900));

  // The body comes too late: the head arrived, reading the body fails.
  control_->Reset();
  control_->Script(json::array(
      {{{"status", 200}, {"body", R"({"transId":7,"state":"STARTED"})"}, {"delay_body", 6}}}));
  start = Clock::now();
  // Starting a transaction has to read the body for the id, so it meets the delay; Modify would
  // succeed on the head alone.
  base::Result<DeviceClient> transaction = BeginTransaction(client);
  took = Clock::now() - start;
  ASSERT_FALSE(transaction.ok());
  // No method or address here: the exchange itself succeeded, and the failure belongs to reading
  // the reply.
  const std::string body_text =
      "cannot read transaction creation response: the client's time limit ran out while reading "
      "the reply's body";
  EXPECT_EQ(transaction.error().message().substr(0, body_text.size()), body_text)
      << transaction.error().message();
  EXPECT_LT(took, std::chrono::milliseconds(5900));

  // The client stays usable.
  control_->Reset();
  // The same client object as in both failures, so a connection given up halfway must not spoil
  // its next request.
  EXPECT_TRUE(client.Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "p")).ok());
}

// Sending a POST again could carry out a change twice, since the device may have acted before the
// connection died. Both requests with a fault must fail and be logged once.
TEST_F(CurlTransportTest, ARequestIsNeverSentTwice) {
  DeviceClient client = Client();
  // A kept connection that dies once the request is in: libcurl on its own
  // would send the request again on a new connection.
  ASSERT_TRUE(client.Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "p0")).ok());
  // Scripted only after the first request has succeeded, so that the fault meets a connection
  // already in use.
  control_->Script(json::array({{{"drop", "before_head"}}}));
  base::Status status = client.Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "p1"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(),
            "Post \"" + Address("/mgmt/tm/ltm/pool") +
                "\": the connection closed before a reply arrived; the request is not sent again");
  // The same for a request without body.
  ASSERT_TRUE(client.Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "p2")).ok());
  // The successful p2 before this has opened a new connection, which puts the GET in the same
  // position: sent on a kept connection that then dies.
  control_->Script(json::array({{{"drop", "before_head"}}}));
  // A GET could be repeated without harm, yet the rule makes no exception for it.
  base::Result<Reply> get = client.Send("GET", "/mgmt/tm/ltm/pool", Body::None());
  ASSERT_FALSE(get.ok());
  EXPECT_EQ(get.error().message(),
            "Get \"" + Address("/mgmt/tm/ltm/pool") +
                "\": the connection closed before a reply arrived; the request is not sent again");

  // There has been no Reset since the start, so this log holds every request of the test and a
  // hidden repeat would be seen.
  const json log = control_->Log();
  Strings bodies;
  for (const json& entry : log)
    bodies.push_back(entry["method"].get<std::string>() + " " + LoggedBody(entry));
  // The GET has no body, so its entry ends with the blank that separates the two parts.
  EXPECT_EQ(bodies, (Strings{"POST {\"name\":\"p0\"}\n", "POST {\"name\":\"p1\"}\n",
                             "POST {\"name\":\"p2\"}\n", "GET "}));

  // The client goes on with a new connection.
  EXPECT_TRUE(client.Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "p3")).ok());
}

TEST_F(CurlTransportTest, DroppedConnections) {
  struct Case {
    const char* name;
    const char* drop;
    bool want_ok;  // Modify does not read the body
  };
  // The drop within the body counts as success: the head has arrived with status 200, and that is
  // all Modify needs.
  const Case cases[] = {
      {"before the head, new connection", "before_head", false},
      {"in the head", "mid_head", false},
      {"in the body", "mid_body", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_->Reset();
    // The body is long enough to be cut in its middle.
    control_->Script(
        json::array({{{"status", 200}, {"body", "{\"a\":\"0123456789\"}"}, {"drop", c.drop}}}));
    DeviceClient client = Client();
    base::Status status = client.Modify("POST", kPoolPath, base::JsonValue::Map());
    // The error is asked for only when there is one.
    EXPECT_EQ(status.ok(), c.want_ok) << (status.ok() ? "" : status.error().message());
    if (!status.ok()) {
      // rfind with position 0 can match only at the very start, so this tests for a prefix; what
      // follows depends on how the connection ended.
      EXPECT_EQ(
          status.error().message().rfind("Post \"" + Address("/mgmt/tm/ltm/pool") + "\": ", 0), 0u)
          << status.error().message();
    }
    // On a new connection too, a failure does not lead to a second attempt.
    EXPECT_EQ(control_->Log().size(), 1u);
  }
  // A body cut short fails where it is read.
  control_->Reset();
  control_->Script(json::array(
      {{{"status", 200}, {"body", R"({"transId":1,"state":"STARTED"})"}, {"drop", "mid_body"}}}));
  // Here the same fault has to surface, because BeginTransaction takes the id from the body.
  DeviceClient client = Client();
  base::Result<DeviceClient> transaction = BeginTransaction(client);
  ASSERT_FALSE(transaction.ok());
  EXPECT_EQ(transaction.error().message().rfind(
                "cannot read transaction creation response: the connection closed before the "
                "reply's body ended",
                0),
            0u)
      << transaction.error().message();
}

TEST_F(CurlTransportTest, ProxySettingsAreIgnored) {
  // A proxy that does not exist: any use of it would fail.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    // Both spellings are set because libcurl reads either for most schemes, and ALL_PROXY as the
    // fallback.
    env_.Set(name, "http://127.0.0.1:9");
  }
  // Made after the variables are set, so that it would pick them up whether they are read now or
  // when the request is sent.
  DeviceClient client = Client();
  base::Status status = client.Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "p"));
  EXPECT_TRUE(status.ok()) << status.error().message();
  // The device has seen the request itself, which rules out a success that came from somewhere
  // else.
  EXPECT_EQ(control_->Log().size(), 1u);
}

TEST_F(CurlTransportTest, HostNameGetsServerNameIndication) {
  // The same simulator, reached by name: server name indication is defined for host names only,
  // not for addresses.
  DeviceClient client =
      NewF5Client("localhost:" + std::to_string(shared_->port()), "admin", "secret");
  ASSERT_TRUE(client.Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "p")).ok());
  const json log = control_->Log();
  ASSERT_EQ(log.size(), 1u);
  // The Host header carries the port, the server name in the TLS handshake below does not.
  EXPECT_EQ(LoggedHeader(log[0], "Host"), Strings{"localhost:" + std::to_string(shared_->port())});
  // Without this flag the loop would pass silently if no connection matched the logged request.
  bool found = false;
  for (const json& c : control_->Connections()) {
    if (c["conn"] == log[0]["conn"]) {
      found = true;
      EXPECT_EQ(c["sni"], "localhost");
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(CurlTransportTest, TrustedCertificatesFromSslCertDir) {
  // A directory holding the CA under its subject hash, as OpenSSL looks it up.
  const std::string dir = shared_->dir() + "/trusted";
  std::filesystem::create_directories(dir);
  // The quotes keep a path with blanks together in the shell.
  const std::string command = "openssl x509 -hash -noout -in '" + shared_->ca_file() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // The hash is eight hexadecimal digits and a newline, so the buffer has room to spare.
  char hash[64] = {};
  ASSERT_NE(fgets(hash, sizeof hash, pipe), nullptr);
  pclose(pipe);
  // fgets keeps the newline, which must not become part of the file name.
  std::string name(hash);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  // OpenSSL looks for the hash followed by a number that tells certificates of equal hash apart,
  // starting at 0.
  std::filesystem::copy_file(shared_->ca_file(), dir + "/" + name + ".0");

  // Without the file the CA is no longer known. The failure that follows proves it, so the later
  // success can only come from the directory.
  env_.Set("SSL_CERT_FILE", nullptr);
  {
    DeviceClient untrusting = Client();
    EXPECT_FALSE(untrusting.Modify("POST", kPoolPath, base::JsonValue::Map()).ok());
  }
  // A new client is made after this change, so the outcome does not hang on anything the first one
  // has loaded.
  env_.Set("SSL_CERT_DIR", dir.c_str());
  DeviceClient client = Client();
  base::Status status = client.Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "p"));
  EXPECT_TRUE(status.ok()) << status.error().message();
}

TEST_F(CurlTransportTest, EmptyHostContactsNothing) {
  DeviceClient client = NewF5Client("", "admin", "secret");
  base::Result<DeviceClient> transaction = BeginTransaction(client);
  ASSERT_FALSE(transaction.ok());
  // The text is complete: the start's own prefix, the frame with the address as built, and the
  // cause.
  EXPECT_EQ(transaction.error().message(),
            "cannot create request for starting a new transaction: Post "
            "\"https:///mgmt/tm/transaction\": the address has no host");
}

TEST_F(CurlTransportTest, ConnectionRefused) {
  // A port of this machine where nothing listens: the plain port of a
  // simulator that has just been stopped.
  int port = 0;
  {
    // The simulator lives only as long as this block; once it is gone its port number is kept, and
    // a connection to it is refused.
    std::unique_ptr<test_support::SimProcess> other = StartSim();
    ASSERT_NE(other, nullptr);
    port = other->port();
  }
  DeviceClient client = NewF5Client("127.0.0.1:" + std::to_string(port), "admin", "secret");
  base::Status status = client.Modify("POST", kPoolPath, base::JsonValue::Map());
  ASSERT_FALSE(status.ok());
  // Ends before the system's own reason, whose wording is not fixed.
  const std::string want = "Post \"https://127.0.0.1:" + std::to_string(port) +
                           "/mgmt/tm/ltm/pool\": cannot connect to the device";
  EXPECT_EQ(status.error().message().substr(0, want.size()), want) << status.error().message();
}

// Tests that need a simulator started with options of their own.
using CurlTransportOwnSim = SimTest;

TEST_F(CurlTransportOwnSim, DeviceLimitedToTls12) {
  test_support::SimOptions options;
  // The device offers nothing newer than TLS 1.2, so the client must accept that version although
  // it takes 1.3 where it can.
  options.extra_args = {"--tls-max", "1.2"};
  const test_support::SimProcess* sim = OwnSim(options);
  ASSERT_NE(sim, nullptr);
  DeviceClient client = ClientOf(*sim);
  base::Status status = client.Modify("POST", kPoolPath, base::JsonValue::Object().Add("name", "p"));
  EXPECT_TRUE(status.ok()) << status.error().message();
  const json log = control_->Log();
  ASSERT_EQ(log.size(), 1u);
  // Collecting the versions and comparing the list checks two things at once: exactly one
  // connection matches the request, and it used TLS 1.2.
  Strings versions;
  for (const json& c : control_->Connections()) {
    if (c["conn"] == log[0]["conn"]) versions.push_back(c["tls_version"].get<std::string>());
  }
  EXPECT_EQ(versions, Strings{"TLSv1.2"});
}

// A certificate the client must refuse, and the host name it is reached by.
struct Refused {
  // Names the kind of certificate the simulator presents.
  const char* cert;
  // Goes into the address the client uses, and so decides which name the certificate has to match.
  const char* host_name;
};

class CertificateTest : public SimTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(CertificateTest, UntrustedCertificateFails) {
  test_support::SimOptions options;
  options.cert = GetParam().cert;
  const test_support::SimProcess* sim = OwnSim(options);
  ASSERT_NE(sim, nullptr);
  // The port is that of the simulator just started; only the host part of the address changes with
  // the parameter.
  DeviceClient client = ClientOf(*sim, "secret", GetParam().host_name);
  base::Result<DeviceClient> transaction = BeginTransaction(client);
  ASSERT_FALSE(transaction.ok());
  // Stops at the opening bracket, because the reason inside differs from one certificate to the
  // next.
  const std::string want = std::string("cannot create request for starting a new transaction: ") +
                           "Post \"https://" + GetParam().host_name + ":" +
                           std::to_string(sim->port()) +
                           "/mgmt/tm/transaction\": the device's certificate cannot be verified (";
  EXPECT_EQ(transaction.error().message().substr(0, want.size()), want)
      << transaction.error().message();
  // The refusal must come during the handshake: no request, and with it no password, may reach a
  // device that has not proved who it is.
  EXPECT_EQ(control_->Log().size(), 0u);
}

// A certificate whose only name that fits is its subject's common name is
// refused, for an address and for a name alike.
INSTANTIATE_TEST_SUITE_P(Modes, CertificateTest,
                         ::testing::Values(Refused{"wrong-name", "127.0.0.1"},
                                           Refused{"unknown-ca", "127.0.0.1"},
                                           Refused{"cn-only-ip", "127.0.0.1"},
                                           Refused{"cn-only-name", "localhost"}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "wrong-name" becomes "wrong_name".
                           std::string name = info.param.cert;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace device
