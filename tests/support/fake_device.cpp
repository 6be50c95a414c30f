/*
 * Stands in for a device's REST interface in memory, so that client code can be tested without a
 * network. Exchange logs a request and hands it to Route, which sends it to the transaction
 * handling, to Read or to Change. Changes run on a copy of the stored objects that replaces them
 * only on success, whether they come alone, in a committed transaction or from a test's seeding. A
 * request with a coordination header is queued in its transaction and takes effect at commit. The
 * log outlives the replies, and Lines and ChangingLines show it to tests.
 */
#include "support/fake_device.h"

#include <charconv>
#include <utility>

#include "device/json_decode.h"
#include "device/object_names.h"
#include "support/fake_device_shapes.h"

namespace test {
namespace {

using base::JsonValue;

constexpr std::string_view kTransactionPath = "/mgmt/tm/transaction";
constexpr std::string_view kLtmPath = "/mgmt/tm/ltm/";

std::string StatusText(int status) {
  switch (status) {
    case 200:
      return "200 OK";
    case 400:
      return "400 Bad Request";
    case 404:
      return "404 Not Found";
    case 405:
      return "405 Method Not Allowed";
    case 409:
      return "409 Conflict";
    default:
      // Other codes get the bare number as their text, such as "503".
      return std::to_string(status);
  }
}

device::Reply Reply(int status, std::string body) {
  device::Reply reply;
  reply.status = status;
  reply.status_text = StatusText(status);
  reply.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
  reply.body = std::move(body);
  return reply;
}

device::Reply JsonReply(const JsonValue& body) { return Reply(200, Compact(body)); }

// The device's error reply: {"code":N,"message":"...","errorStack":[]}.
device::Reply ErrorReply(int status, std::string_view message) {
  return Reply(status, Compact(JsonValue::Object()
                                   .Add("code", status)
                                   .Add("message", message)
                                   .Add("errorStack", JsonValue::Array())));
}

// The path of an absolute address, query included: from the first "/"
// after "scheme://host".
std::string PathOf(std::string_view address) {
  const size_t scheme = address.find("://");
  const size_t slash = address.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  return std::string(slash == std::string_view::npos ? "/" : address.substr(slash));
}

// "a/b/c" as {"a", "b", "c"}; a trailing "/" adds nothing.
std::vector<std::string> Segments(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    segments.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// The whole text must be a number: "12a" and the empty string give nullopt, which callers treat
// like an unknown transaction.
std::optional<std::int64_t> TransactionId(std::string_view text) {
  std::int64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

}  // namespace

std::string SentRequest::Line() const { return method + " " + path; }

// An absent header and an empty one both give "", which callers take as "outside any transaction".
std::string SentRequest::Coordination() const {
  std::optional<std::string_view> id = device::FindHeader(headers, "X-F5-REST-Coordination-Id");
  return id ? std::string(*id) : std::string();
}

base::Result<device::Reply> FakeDevice::Exchange(const device::TransportRequest& request) {
  // Logged before routing, so refused requests appear in the log too. Route gets a reference into
  // requests_, so nothing may be appended to it while Route runs.
  requests_.push_back({request.method, PathOf(request.address), request.headers, request.body});
  device::Reply reply = Route(requests_.back());
  // A body that the client would not read is never kept, as a transport
  // does.
  device::Reply head = reply;
  // The predicate decides from status and headers alone, so it is shown a reply without its body.
  // Declining the body does not undo the request, which has already been carried out.
  head.body.clear();
  if (request.read_body && !request.read_body(head)) reply.body.clear();
  return reply;
}

device::Reply FakeDevice::Route(const SentRequest& request) {
  const std::string_view path(request.path);
  const size_t mark = path.find('?');
  // Without a "?" `mark` is npos, and substr then takes the whole path.
  const std::string_view route = path.substr(0, mark);
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view() : path.substr(mark + 1);
  if (route.starts_with(kTransactionPath)) {
    return Transactions(request, route.substr(kTransactionPath.size()));
  }
  const std::vector<std::string> segments = route.starts_with(kLtmPath)
                                                ? Segments(route.substr(kLtmPath.size()))
                                                : std::vector<std::string>();
  // Accepted shapes are pool, pool/X, pool/X/members, pool/X/members/Y, virtual and virtual/X. An
  // unknown prefix leaves `segments` empty and ends here as well.
  if (segments.empty() || (segments[0] != "pool" && segments[0] != "virtual") ||
      segments.size() > 4 ||
      (segments.size() > 2 && (segments[0] != "pool" || segments[2] != "members"))) {
    return ErrorReply(404, "URI path " + std::string(route) + " not registered.");
  }
  // For "pool/~Common~pool1/members/m1" this gives item "~Common~pool1", members true and member
  // "m1". The item is still in its URL form here.
  DeviceCommand command;
  command.method = request.method;
  command.virtuals = segments[0] == "virtual";
  if (segments.size() > 1) command.item = segments[1];
  command.members = segments.size() > 2;
  if (segments.size() > 3) command.member = segments[3];

  const std::string_view method = request.method;
  // A GET on a members path is not handled here and falls through to the 405 below.
  if (method == "GET" && segments.size() <= 2) return Read(command.virtuals, command.item, query);
  // PUT is not offered: a device resets every field a PUT leaves out, and
  // the drivers never send one.
  const bool allowed = segments.size() == 4   ? method == "DELETE"
                       : segments.size() == 2 ? method == "PATCH" || method == "DELETE"
                                              : method == "POST";
  // By segment count: four allow DELETE, two allow PATCH or DELETE, and one or three, the
  // collections, allow POST.
  if (!allowed) return ErrorReply(405, "Method " + request.method + " not allowed.");
  // A DELETE carries no body, so its command keeps the default one. Bad JSON is refused here,
  // before it could be queued in a transaction.
  if (method != "DELETE") {
    base::Result<JsonValue> body = device::DecodeJsonDocument(request.body.value_or(""));
    if (!body.ok() || !body->IsObject()) {
      return ErrorReply(400, "Found invalid JSON body in the request.");
    }
    command.body = std::move(body).value();
  }
  return Change(request, std::move(command));
}

// Answers from the committed objects only; commands waiting in an open transaction are not
// visible. An empty item asks for the listing, where paging applies, otherwise for one object.
device::Reply FakeDevice::Read(bool virtuals, std::string_view item, std::string_view query) const {
  const std::map<std::string, JsonValue>& collection =
      virtuals ? objects_.virtuals : objects_.pools;
  if (item.empty()) {
    std::optional<JsonValue> listing =
        ListingReply(collection, virtuals, query, max_page_items, unlisted);
    if (!listing) return ErrorReply(400, "Invalid value for the query parameter $top or $skip.");
    return JsonReply(*listing);
  }
  // The collections are keyed by full path, so the URL segment is converted before the lookup.
  const std::string path = SegmentFullPath(item);
  auto found = collection.find(path);
  if (found == collection.end())
    return ErrorReply(404, NotFoundText(CollectionLabel(virtuals), path));
  const bool expand = query.find("expandSubcollections=true") != std::string_view::npos;
  return JsonReply(virtuals ? test::ShownVirtual(path, found->second, expand)
                            : test::ShownPool(path, found->second, expand));
}

// Queues the command if a coordination header names a transaction, else runs it at once. Queued
// commands are not checked here; a refusal shows up only at commit.
device::Reply FakeDevice::Change(const SentRequest& request, DeviceCommand command) {
  const std::string coordination = request.Coordination();
  if (!coordination.empty()) {
    const std::optional<std::int64_t> id = TransactionId(coordination);
    // An unreadable id is mapped to end(), so it gets the same 404 as an unknown one.
    auto found = id ? transactions_.find(*id) : transactions_.end();
    if (found == transactions_.end()) {
      return ErrorReply(404, "Transaction " + coordination + " does not exist.");
    }
    if (found->second.spent) {
      return ErrorReply(400, "Transaction " + coordination + " no longer accepts commands.");
    }
    found->second.commands.push_back(std::move(command));
    // Taken after the push, so the first command has evalOrder 1.
    const auto order = static_cast<std::int64_t>(found->second.commands.size());
    return JsonReply(JsonValue::Object().Add("method", request.method).Add("evalOrder", order));
  }
  // At once, all or nothing.
  DeviceObjects staged = objects_;
  // RunCommand changes `staged`, not objects_, so returning on a refusal leaves the device as it
  // was.
  if (std::optional<Refusal> refused = RunCommand(command, staged, missing_profile)) {
    return ErrorReply(refused->status, refused->message);
  }
  objects_ = std::move(staged);
  return Reply(200, "{}");
}

// `rest` is what follows the transaction path: empty to open one, or "/7" to act on transaction 7.
device::Reply FakeDevice::Transactions(const SentRequest& request, std::string_view rest) {
  if (!request.Coordination().empty()) {
    return ErrorReply(400, "Nested transactions are not supported.");
  }
  if (rest.empty()) {
    if (request.method != "POST") return ErrorReply(405, "Method not allowed.");
    const std::int64_t id = next_transaction_++;
    // Indexing the map creates the empty transaction under the new id.
    transactions_[id];
    JsonValue record = JsonValue::Object().Add("transId", id).Add("state", "STARTED");
    if (offers_validate_only) record.Add("validateOnly", false);
    return JsonReply(record);
  }
  const std::optional<std::int64_t> id = TransactionId(rest.substr(1));
  // The prefix test in Route also lets through a path such as "/mgmt/tm/transactions"; the check
  // for a leading slash turns that into a 404.
  auto found = id && rest.front() == '/' ? transactions_.find(*id) : transactions_.end();
  if (found == transactions_.end()) {
    return ErrorReply(404, "Transaction " + std::string(rest.substr(1)) + " does not exist.");
  }
  if (request.method == "DELETE") {
    // Dropping the entry discards its queued commands, which never reached objects_.
    transactions_.erase(found);
    return Reply(200, "");
  }
  if (request.method != "PATCH") return ErrorReply(405, "Method not allowed.");
  base::Result<JsonValue> body = device::DecodeJsonDocument(request.body.value_or(""));
  if (!body.ok() || !body->IsObject()) {
    return ErrorReply(400, "Found invalid JSON body in the request.");
  }
  return Commit(*id, found->second, *body);
}

// Runs the queued commands in order on one copy, then keeps or drops that copy. A wrong state or
// an empty queue is refused without spending the transaction, so commands can still be added and
// the commit repeated.
device::Reply FakeDevice::Commit(std::int64_t id, Transaction& transaction, const JsonValue& body) {
  const std::string name = "Transaction " + std::to_string(id);
  if (body.FindText("state") != "VALIDATING") {
    return ErrorReply(400, "Invalid transaction state change.");
  }
  if (transaction.spent) return ErrorReply(400, name + " cannot be committed again.");
  if (transaction.commands.empty()) {
    return ErrorReply(400, "there is no command to commit in the transaction");
  }
  const JsonValue* asked = body.Find("validateOnly");
  // A device that knows no validate-only commit commits.
  const bool validate_only = offers_validate_only && asked != nullptr &&
                             asked->kind() == JsonValue::Kind::kBool && asked->bool_value();
  DeviceObjects staged = objects_;
  for (const DeviceCommand& command : transaction.commands) {
    // All commands share `staged`, so a later one sees what earlier ones made, for instance a
    // virtual server naming a pool created just before it.
    if (std::optional<Refusal> refused = RunCommand(command, staged, missing_profile)) {
      // A failed real commit uses the transaction up. A failed validation leaves it open with its
      // commands still queued.
      transaction.spent = !validate_only;
      return ErrorReply(400, "transaction failed:" + refused->message);
    }
  }
  // After a successful validation the copy is simply dropped, and the reply says STARTED because
  // the transaction can still be committed.
  if (!validate_only) {
    objects_ = std::move(staged);
    transaction.spent = true;
  }
  JsonValue record = JsonValue::Object().Add("transId", id);
  return JsonReply(record.Add("state", validate_only ? "STARTED" : "COMPLETED"));
}

base::Status FakeDevice::AddPool(std::string_view body) { return Add(false, body); }

base::Status FakeDevice::AddVirtual(std::string_view body) { return Add(true, body); }

// Seeds through the same RunCommand as a POST, so a body that a request could not create is
// refused here too. It bypasses Exchange, which keeps seeding out of the request log.
base::Status FakeDevice::Add(bool virtuals, std::string_view body) {
  base::Result<JsonValue> decoded = device::DecodeJsonDocument(body);
  if (!decoded.ok()) return decoded.error();
  DeviceObjects staged = objects_;
  const DeviceCommand command{"POST", virtuals, "", false, "", *decoded};
  if (std::optional<Refusal> refused = RunCommand(command, staged, missing_profile)) {
    return base::Error(refused->message);
  }
  objects_ = std::move(staged);
  return base::Status::Ok();
}

std::string FakeDevice::ShowPool(std::string_view name) const {
  // Takes a short name or a full path, as FullPath brings it to the form of the keys. An absent
  // object gives "" rather than an error.
  auto found = objects_.pools.find(device::FullPath(name));
  return found == objects_.pools.end()
             ? std::string()
             : Compact(test::ShownPool(found->first, found->second, true));
}

std::string FakeDevice::ShowVirtual(std::string_view name) const {
  auto found = objects_.virtuals.find(device::FullPath(name));
  return found == objects_.virtuals.end()
             ? std::string()
             : Compact(test::ShownVirtual(found->first, found->second, true));
}

std::vector<std::string> FakeDevice::Lines() const {
  std::vector<std::string> lines;
  for (const SentRequest& request : requests_) lines.push_back(request.Line());
  return lines;
}

// Everything but GET counts as changing, including opening a transaction and requests that were
// refused.
std::vector<std::string> FakeDevice::ChangingLines() const {
  std::vector<std::string> lines;
  for (const SentRequest& request : requests_) {
    if (request.method != "GET") lines.push_back(request.Line());
  }
  return lines;
}

}  // namespace test
