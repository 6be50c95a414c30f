// Replies the libcurl transport must not take as libcurl would: heads cut
// short or with two lengths, content codings other than gzip, and bodies
// past what anyone reads, against the device simulator on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json.h"
#include "device/client.h"
#include "device/contract.h"
#include "device/curl_transport.h"
#include "device/sim_fixture.h"
#include "device/transaction.h"

namespace device {
namespace {

using device_test::SharedSimTest;
using nlohmann::json;

// BeginTransaction reads the id 7 out of this body, so a test that gets "7" back knows the body
// came through whole and readable.
constexpr const char* kStarted = R"({"transId":7,"state":"STARTED"})";

class CurlTransportReplies : public SharedSimTest {
 protected:
  DeviceClient Client() { return ClientOf(*shared_); }
  // Builds the opening of a failed exchange's message: Frame("Post", "/mgmt/tm/ltm/pool") gives
  // the method, the full address in quotes, a colon and a blank. The method is spelled "Post" here
  // although the request itself says "POST".
  std::string Frame(std::string_view method, std::string_view path) {
    return std::string(method) + " \"" + shared_->url() + std::string(path) + "\": ";
  }
  json Stats() { return control_->Stats(); }
};

// A pool the simulated device accepts.
base::JsonValue Pool(std::string name) { return base::JsonValue::Object().Add("name", std::move(name)); }

// A fault that adds the header `name` with `value` to the device's reply.
json Headers(std::string_view name, std::string_view value) {
  // The inner arrays are spelled out because nlohmann::json turns a braced list of string-led
  // pairs into an object, and an object could not hold the same header name twice.
  return {{"headers", json::array({json::array({name, value})})}};
}

// Lets a raw reply with its carriage returns travel inside a JSON script. "{}" is the bytes 7B 7D:
// the first twelve bits give 30 and 55, "e3", the last four are filled up to 52, "0", and one "="
// makes "e30=".
std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    // Bits already written are not masked off; they move out at the top, which is well defined for
    // an unsigned type, and only the low `count` bits are still wanted.
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  // Two or four bits can be left over; zeros on their right make them a full group of six.
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

TEST_F(CurlTransportReplies, AHeadCutShortIsNoReply) {
  // The simulator's head starts "HTTP/1.1 200 OK\r\nContent-Length: ..."
  const std::string cut = "the connection closed before the reply's head ended";
  // libcurl keeps no part of a status line: a cut within the first line
  // reads as no reply at all.
  const std::string nothing =
      "the connection closed before a reply arrived (Empty reply from server)";
  struct Case {
    const char* name;
    json fault;
    std::vector<std::string> causes;
  };
  // A cut counts bytes from the start of the head. "HTTP/1.1 " is 9 bytes, the first line with its
  // line end is 17, and 27 stops after "Content-Le". A cut exactly at the end of the first line
  // may be reported either way, so that case accepts both texts.
  const Case cases[] = {
      {"within the status line", {{"cut_head", 9}}, {nothing}},
      {"after the status line", {{"cut_head", 17}}, {nothing, cut}},
      {"within a field name", {{"cut_head", 27}}, {cut}},
      {"after the last field, before the blank line", {{"cut_head", 100000}}, {cut}},
      {"an error reply cut short",
       {{"status", 409}, {"body", R"({"code":409,"message":"exists"})"}, {"cut_head", 60}},
       {cut}},
      {"after an interim reply",
       {{"raw_b64", Base64("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Le")}},
       {cut}},
      {"a lone carriage return for the blank line",
       {{"raw_b64", Base64("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r")}},
       {cut}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_->Reset();
    // One copy of the fault for each of the three requests below: the POST of the pool, the start
    // of a transaction and its commit.
    control_->Script(json::array({c.fault, c.fault, c.fault}));
    DeviceClient client = Client();
    // What reads the body and what does not fail alike: the frame of the
    // exchange and one of the causes.
    const auto check = [&](const base::Error& error, const std::string& frame) {
      EXPECT_EQ(error.message().substr(0, frame.size()), frame);
      // The min keeps substr from throwing when the message is shorter than the frame; the cause
      // is then empty and the check below fails with a readable text.
      const std::string cause =
          error.message().substr(std::min(frame.size(), error.message().size()));
      EXPECT_NE(std::find(c.causes.begin(), c.causes.end(), cause), c.causes.end()) << cause;
    };
    base::Status modified = client.Modify("POST", kPoolPath, Pool("p"));
    ASSERT_FALSE(modified.ok());
    check(modified.error(), Frame("Post", "/mgmt/tm/ltm/pool"));
    base::Result<DeviceClient> opened = BeginTransaction(client);
    ASSERT_FALSE(opened.ok());
    check(opened.error(), "cannot create request for starting a new transaction: " +
                              Frame("Post", "/mgmt/tm/transaction"));
    // The start above failed and so gave no transaction client. The id is set by hand to reach the
    // commit, which puts it in the path of its PATCH.
    DeviceClient in_transaction = client;
    in_transaction.set_transaction_id("7");
    base::Status committed = CommitTransaction(in_transaction);
    ASSERT_FALSE(committed.ok());
    check(committed.error(),
          "cannot commit transaction: " + Frame("Patch", "/mgmt/tm/transaction/7"));
    // Three calls, three requests: a failed exchange that was tried again would show up as a
    // fourth entry.
    EXPECT_EQ(control_->Log().size(), 3u);
  }
}

TEST_F(CurlTransportReplies, ContentLengthsMustAgree) {
  struct Case {
    const char* name;
    json fault;
    bool want_ok;
  };
  // The first two cases add a field to the one the device sends itself, the second in small
  // letters because field names ignore case. In the list cases one field holds both values, which
  // must be split and compared without their blanks.
  const Case cases[] = {
      {"two fields", Headers("Content-Length", "999"), false},
      {"two fields, the second smaller", Headers("content-length", "1"), false},
      {"a list",
       {{"raw_b64", Base64("HTTP/1.1 200 OK\r\nContent-Length: 2, 3\r\n\r\n{}x")}},
       false},
      {"the same length twice",
       {{"raw_b64", Base64("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}")}},
       true},
      {"the same length listed twice",
       {{"raw_b64", Base64("HTTP/1.1 200 OK\r\nContent-Length: 2 , 2\r\n\r\n{}")}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_->Reset();
    control_->Script(json::array({c.fault}));
    DeviceClient client = Client();
    // The pool request has no use for the reply's body, so the conflict has to be found from the
    // head alone.
    base::Status status = client.Modify("POST", kPoolPath, Pool("p"));
    if (c.want_ok) {
      EXPECT_TRUE(status.ok()) << status.error().message();
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().message(),
                Frame("Post", "/mgmt/tm/ltm/pool") +
                    "malformed reply (Content-Length given more than once with different values)");
    }
  }
}

TEST_F(CurlTransportReplies, OnlyGzipAloneIsDecoded) {
  struct Case {
    const char* name;
    json fault;
    // Empty means that the call must fail, with whatever text.
    std::string want;  // the transaction id, or the failure
  };
  // "content_encoding" only names a coding while the body stays plain; "gzip" really compresses
  // it. A plain body under a coding that is not decoded therefore still yields the id, whereas one
  // labelled gzip fails as corrupt.
  const Case cases[] = {
      {"deflate, read as it stands", {{"content_encoding", "deflate"}}, "7"},
      {"br, read as it stands", {{"content_encoding", "br"}}, "7"},
      {"unknown coding, read as it stands", {{"content_encoding", "x-unknown"}}, "7"},
      {"gzip twice, read as it stands", {{"content_encoding", "gzip, gzip"}}, "7"},
      {"identity", {{"content_encoding", "identity"}}, "7"},
      {"gzip", {{"gzip", true}}, "7"},
      {"gzip in capitals, with blanks", {{"gzip", true}, {"content_encoding", " GZIP "}}, "7"},
      {"gzip that is not",
       {{"content_encoding", "gzip"}},
       "cannot read transaction creation response: the reply's body cannot be decompressed "
       "(gzip: corrupt input)"},
      {"gzip cut short", {{"gzip", true}, {"drop", "mid_body"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_->Reset();
    // The table is const, so the status and body shared by all cases go into a copy.
    json fault = c.fault;
    fault["status"] = 200;
    fault["body"] = kStarted;
    control_->Script(json::array({fault}));
    DeviceClient client = Client();
    base::Result<DeviceClient> opened = BeginTransaction(client);
    if (c.want == "7") {
      ASSERT_TRUE(opened.ok()) << opened.error().message();
      EXPECT_EQ(opened->transaction_id(), "7");
    } else {
      ASSERT_FALSE(opened.ok());
      if (!c.want.empty()) {
        EXPECT_EQ(opened.error().message(), c.want);
      }
    }
  }
  // gzip is asked for, and nothing else.
  const json log = control_->Log();
  ASSERT_FALSE(log.empty());
  // The whole list is compared, so a second Accept-Encoding field or a further coding in the value
  // would fail.
  EXPECT_EQ(device_test::LoggedHeader(log.back(), "Accept-Encoding"),
            std::vector<std::string>{"gzip"});
}

TEST_F(CurlTransportReplies, BodiesAreBounded) {
  using Clock = std::chrono::steady_clock;
  // 10 GiB once unpacked; the LL matters because the shifted value does not fit an int.
  const json bomb = {{"gzip_bomb", 10LL << 30}};

  // A body that is read stops at the cap; what arrived stands for it.
  for (const json& fault : {json{{"huge_body", 64 << 20}, {"fill", "a"}}, bomb}) {
    SCOPED_TRACE(fault.dump());
    control_->Reset();
    json scripted = fault;
    scripted["status"] = 200;
    scripted["body"] = "head:";
    control_->Script(json::array({scripted}));
    DeviceClient client = Client();
    const auto start = Clock::now();
    base::Result<Reply> reply = client.Send("GET", "/mgmt/tm/x", Body::None());
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    base::Result<std::string_view> body = reply->ReadBody();
    ASSERT_TRUE(body.ok()) << body.error().message();
    // Exactly the cap, neither less nor a buffer's worth more, although both bodies are far
    // longer.
    EXPECT_EQ(body->size(), kMaxBodyBytes);
    EXPECT_TRUE(reply->body_cut);  // a caller can tell it from a whole body
    // The sixth byte is the first one of the filling: the given "a", or a blank in the bomb. It
    // shows that the start of the body is kept and not its end.
    EXPECT_EQ(body->substr(0, 6), fault.contains("fill") ? "head:a" : "head: ");
    // Below the client's limit of five seconds, so a read that only ends when the time runs out
    // does not pass.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  }
  // One just within the cap is whole.
  control_->Reset();
  // "x" and the filling add up to 1 + (kMaxBodyBytes - 1), exactly the cap. A full buffer alone
  // must therefore not set body_cut; only a byte beyond it may.
  control_->Script(json::array({{{"status", 200}, {"body", "x"}, {"huge_body", kMaxBodyBytes - 1}}}));
  DeviceClient whole = Client();
  base::Result<Reply> within = whole.Send("GET", "/mgmt/tm/x", Body::None());
  ASSERT_TRUE(within.ok()) << within.error().message();
  EXPECT_EQ(within->body.size(), kMaxBodyBytes);
  EXPECT_FALSE(within->body_cut);

  // A body nobody reads is dropped: past a small limit with its connection.
  for (const json& fault : {json{{"huge_body", 1LL << 30}}, bomb}) {
    SCOPED_TRACE(fault.dump());
    control_->Reset();
    // Only the first request gets the oversized reply; the second one below is answered by the
    // device itself.
    control_->Script(json::array({fault}));
    DeviceClient client = Client();
    const auto start = Clock::now();
    base::Status status = client.Modify("POST", kPoolPath, Pool("p1"));
    EXPECT_TRUE(status.ok()) << status.error().message();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    ASSERT_TRUE(client.Modify("POST", kPoolPath, Pool("p2")).ok());
    // The second request needed a connection of its own, because the first was given up with its
    // unread body.
    EXPECT_EQ(Stats()["connections"], 2);
  }

  // A small one is drained, and its connection serves the next request.
  control_->Reset();
  control_->Script(json::array({{{"huge_body", 100000}}}));
  DeviceClient client = Client();
  ASSERT_TRUE(client.Modify("POST", kPoolPath, Pool("p1")).ok());
  ASSERT_TRUE(client.Modify("POST", kPoolPath, Pool("p2")).ok());
  EXPECT_EQ(Stats()["connections"], 1);
}

}  // namespace
}  // namespace device
