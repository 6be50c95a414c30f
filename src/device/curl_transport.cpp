// The only file that includes <curl/curl.h>. libcurl does the connection,
// TLS, the request and reading the reply; redirects, credentials and every
// product rule stay with the client above. libcurl is lenient with replies
// (a head cut short, two lengths, any content coding): a reply counts here
// only once its head has ended, and the callbacks hand the head to
// ReplyHeadReader and the body to ReplyBodyReader, which check the rest of
// what it lets through and bound what a reply may cost.
#include "device/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "device/reply_body.h"
#include "device/reply_head.h"
#include "device/tls_names.h"

namespace device {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTimeLimitBeforeHead =
    "the client's time limit ran out while awaiting the reply's head";
constexpr std::string_view kNotSentAgain =
    "the connection closed before a reply arrived; the request is not sent again";
constexpr std::string_view kHeadCutShort = "the connection closed before the reply's head ended";

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The state of one exchange, seen by the callbacks.
struct Transfer {
  explicit Transfer(const TransportRequest& request)
      : request(&request), reply_body(request.deadline) {}

  const TransportRequest* request;
  // The request's body, and how much of it libcurl has taken.
  const std::string* body = nullptr;
  std::size_t body_offset = 0;
  Reply reply;
  ReplyHeadReader head;
  // Why a callback ended the transfer before the head was done.
  std::optional<std::string> head_failure;
  ReplyBodyReader reply_body;
  int requests_started = 0;
  bool resend_refused = false;
};

// The end of the final head: the caller says whether the body is read, and
// the head's content coding whether it is decompressed.
void EndHead(Transfer& transfer) {
  const TransportRequest& request = *transfer.request;
  const bool read = !request.read_body || request.read_body(transfer.reply);
  transfer.reply_body.Start(read, IsGzipOnly(transfer.reply.headers));
}

size_t OnHeader(char* buffer, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  const size_t n = size * count;
  // Trailer fields of a chunked body are not part of the reply's head.
  if (transfer->head.ended()) return n;
  base::Status taken = transfer->head.TakeLine(std::string_view(buffer, n), transfer->reply);
  if (!taken.ok()) {
    transfer->head_failure = taken.error().message();
    return 0;
  }
  if (transfer->head.ended()) EndHead(*transfer);
  return n;
}

size_t OnBody(char* buffer, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  const size_t n = size * count;
  // Any other count than `n` makes libcurl end the transfer.
  const size_t stop = n == 0 ? 1 : 0;
  const bool more =
      transfer->reply_body.TakePiece(std::string_view(buffer, n), transfer->reply.body);
  return more ? n : stop;
}

size_t OnReadBody(char* buffer, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  const std::string& body = *transfer->body;
  const size_t n = std::min(size * count, body.size() - transfer->body_offset);
  std::copy_n(body.data() + transfer->body_offset, n, buffer);
  transfer->body_offset += n;
  return n;
}

// libcurl rewinds the body only to send it again; that is refused, so the
// transfer fails instead.
int OnSeekBody(void* data, curl_off_t offset, int origin) {
  auto* transfer = static_cast<Transfer*>(data);
  if (origin == SEEK_SET && offset == 0 && transfer->body_offset == 0) return CURL_SEEKFUNC_OK;
  return CURL_SEEKFUNC_FAIL;
}

// Called each time a request is about to go out. A second time within one
// transfer is libcurl sending the request again after a reused connection
// died: refused, as the first copy may have reached the device. (libcurl
// resends only after it wrote the request and got no reply; whether the
// device read it cannot be known.)
int OnRequestStart(void* data, char* /*conn_primary_ip*/, char* /*conn_local_ip*/,
                   int /*conn_primary_port*/, int /*conn_local_port*/) {
  auto* transfer = static_cast<Transfer*>(data);
  if (++transfer->requests_started > 1) {
    transfer->resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// The host part of `address` as a certificate must name it: a name, or an
// address without the brackets of IPv6.
std::string CertificateHost(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  char* host = nullptr;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return std::string();
  }
  std::string name(host);
  curl_free(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  return name;
}

// Called with each new connection's TLS context, before the handshake.
CURLcode OnTlsContext(CURL* /*easy*/, void* ssl_ctx, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  base::Status names = RequireAlternativeName(ssl_ctx, CertificateHost(transfer->request->address));
  if (names.ok()) return CURLE_OK;
  transfer->head_failure = names.error().message();
  return CURLE_SSL_CONNECT_ERROR;
}

std::string Cause(std::string_view what, const char* detail) {
  std::string cause(what);
  if (detail != nullptr && detail[0] != '\0') {
    cause += " (";
    cause += detail;
    cause += ")";
  }
  return cause;
}

// The cause of a transfer that failed before the reply's head was complete.
std::string HeadCause(CURLcode code, const char* detail) {
  switch (code) {
    case CURLE_OK:
      // libcurl takes a head that the connection's end cut short for a
      // whole reply.
      return std::string(kHeadCutShort);
    case CURLE_OPERATION_TIMEDOUT:
      return Cause(kTimeLimitBeforeHead, detail);
    case CURLE_COULDNT_RESOLVE_HOST:
      return Cause("cannot resolve the host name", detail);
    case CURLE_COULDNT_CONNECT:
      return Cause("cannot connect to the device", detail);
    case CURLE_PEER_FAILED_VERIFICATION:
      return Cause("the device's certificate cannot be verified", detail);
    case CURLE_SSL_CONNECT_ERROR:
      return Cause("the TLS handshake failed", detail);
    case CURLE_SSL_CACERT_BADFILE:
      return Cause("cannot read the trusted certificates", detail);
    case CURLE_GOT_NOTHING:
      return Cause("the connection closed before a reply arrived", detail);
    case CURLE_PARTIAL_FILE:
      // libcurl's detail counts the body's missing bytes; the head is what
      // is missing.
      return std::string(kHeadCutShort);
    case CURLE_SEND_ERROR:
      return Cause("sending the request failed", detail);
    case CURLE_RECV_ERROR:
      return Cause("receiving the reply failed", detail);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Cause("malformed reply", detail);
    case CURLE_URL_MALFORMAT:
      return Cause("the address cannot be used", detail);
    default:
      return Cause(curl_easy_strerror(code), detail);
  }
}

// The cause of a transfer that failed while the reply's body was read.
std::string BodyCause(CURLcode code, const char* detail) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return Cause(kTimeLimitInBody, detail);
    case CURLE_PARTIAL_FILE:
      return Cause("the connection closed before the reply's body ended", detail);
    case CURLE_RECV_ERROR:
      return Cause("receiving the reply's body failed", detail);
    default:
      return Cause(curl_easy_strerror(code), detail);
  }
}

const char* EnvOrNull(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

bool Append(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();  // the old head is now part of `grown`
  list.reset(grown);
  return true;
}

}  // namespace

CurlGlobal::CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
CurlGlobal::~CurlGlobal() { curl_global_cleanup(); }

struct CurlTransport::Handle {
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::string user_agent;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

CurlTransport::CurlTransport() : handle_(std::make_unique<Handle>()) {
  handle_->easy.reset(curl_easy_init());
  CURL* easy = handle_->easy.get();
  if (easy == nullptr) return;  // reported by the first exchange
  handle_->user_agent = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle_->error_buffer);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_SSL_ENABLE_ALPN, 0L);
  curl_easy_setopt(
      easy, CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &OnTlsContext);
  // OpenSSL's own variables for the trusted certificates; libcurl's built-in
  // paths would otherwise take precedence over them.
  if (const char* file = EnvOrNull("SSL_CERT_FILE")) curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  if (const char* dir = EnvOrNull("SSL_CERT_DIR")) curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
  // Straight to the device, whatever proxy the environment names.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, handle_->user_agent.c_str());
  // Bodies come as they were sent; ReplyBodyReader decodes gzip alone, within
  // bounds.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &OnReadBody);
  curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &OnSeekBody);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnRequestStart);
}

CurlTransport::~CurlTransport() = default;

base::Result<Reply> CurlTransport::Exchange(const TransportRequest& request) {
  CURL* easy = handle_->easy.get();
  if (easy == nullptr) return base::Error("the HTTPS client could not be set up");

  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline - Clock::now());
  if (left.count() <= 0) return base::Error(std::string(kTimeLimitBeforeHead));

  const std::string& method = request.method;
  HeaderList headers;
  bool listed = Append(headers, "Host: " + request.host);
  for (const HeaderField& field : request.headers) {
    listed = listed && Append(headers, field.name + ": " + field.value);
  }
  if (method != "HEAD") listed = listed && Append(headers, "Accept-Encoding: gzip");
  // libcurl would add a form type to every POST and "Expect" to large ones.
  listed = listed && Append(headers, "Content-Type:") && Append(headers, "Expect:");
  if (!listed) return base::Error("the request's header fields could not be set up");

  static const std::string kNoBody;
  Transfer transfer(request);
  transfer.body = request.body ? &*request.body : &kNoBody;

  const bool sends_body = (request.body && !request.body->empty()) || method == "POST" ||
                          method == "PUT" || method == "PATCH";
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (sends_body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(transfer.body->size()));
    // Handing the bytes over whole lets libcurl send head and body in one
    // write; a resend is still refused by OnRequestStart.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.body->data());
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_URL, request.address.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<long long>(1, left.count())));
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &transfer);
  handle_->error_buffer[0] = '\0';

  const CURLcode code = curl_easy_perform(easy);

  // The handle must not keep pointers into this call's state.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_READDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_SEEKDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(nullptr));

  if (transfer.resend_refused || code == CURLE_SEND_FAIL_REWIND) {
    return base::Error(std::string(kNotSentAgain));
  }
  if (transfer.head_failure) return base::Error(std::move(*transfer.head_failure));
  // Whatever libcurl made of it, a reply counts only once its head ended.
  if (!transfer.head.ended()) return base::Error(HeadCause(code, handle_->error_buffer));

  std::optional<std::string> failure;
  if (code != CURLE_OK) failure = BodyCause(code, handle_->error_buffer);
  Reply& reply = transfer.reply;
  transfer.reply_body.End(std::move(failure), reply);
  return std::move(reply);
}

}  // namespace device
