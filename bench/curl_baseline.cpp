// The provisioning baseline: what a small hand-written libcurl client pays to
// make the tool's four requests per row, with the tool's TLS and HTTP
// settings (HTTP/1.1 without ALPN, TLS 1.2 or later, the peer verified with
// the given CA), on one kept-alive connection:
//
//   curl_baseline BASE CA_FILE ROWS [--new-connection]
//
// BASE is https://127.0.0.1:PORT. Per row: POST /mgmt/tm/transaction, POST
// the pool and the virtual server with the coordination header, PATCH the
// commit, then one success line on standard output. --new-connection sets
// CURLOPT_FORBID_REUSE: a connection (and TLS handshake) per request.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <curl/curl.h>

namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct Client {
  CURL* easy = nullptr;
  std::string base;
  std::string reply;
};

// One exchange; false (with a message on standard error) unless the reply's
// status is below 400.
bool Exchange(Client& client, const char* method, const char* path, const std::string& body,
              curl_slist* headers) {
  CURL* easy = client.easy;
  const std::string url = client.base + path;
  client.reply.clear();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, std::strcmp(method, "POST") == 0 ? nullptr : method);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  const CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status >= 400) {
    std::fprintf(stderr, "%s %s: %s (status %ld)\n", method, url.c_str(), curl_easy_strerror(code),
                 status);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s BASE CA_FILE ROWS [--new-connection]\n", argv[0]);
    return 2;
  }
  const long rows = std::atol(argv[3]);
  const bool new_connection = argc > 4 && std::strcmp(argv[4], "--new-connection") == 0;

  curl_global_init(CURL_GLOBAL_DEFAULT);
  Client client;
  client.base = argv[1];
  client.easy = curl_easy_init();
  CURL* easy = client.easy;
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_SSL_ENABLE_ALPN, 0L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CAINFO, argv[2]);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &client.reply);
  if (new_connection) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);

  // Basic credentials admin:admin, as the tool sends them.
  curl_slist* plain = nullptr;
  plain = curl_slist_append(plain, "Accept: application/json");
  plain = curl_slist_append(plain, "Authorization: Basic YWRtaW46YWRtaW4=");
  plain = curl_slist_append(plain, "Content-Type:");
  plain = curl_slist_append(plain, "Expect:");

  char text[1024];
  for (long i = 1; i <= rows; ++i) {
    if (!Exchange(client, "POST", "/mgmt/tm/transaction", "{}\n", plain)) return 1;
    const char* id = std::strstr(client.reply.c_str(), "\"transId\":");
    if (id == nullptr) {
      std::fprintf(stderr, "no transId in %s\n", client.reply.c_str());
      return 1;
    }
    const long trans_id = std::atol(id + 10);

    curl_slist* in_transaction = nullptr;
    for (curl_slist* h = plain; h != nullptr; h = h->next) {
      in_transaction = curl_slist_append(in_transaction, h->data);
    }
    std::snprintf(text, sizeof text, "X-F5-REST-Coordination-Id: %ld", trans_id);
    in_transaction = curl_slist_append(in_transaction, text);

    const int a = static_cast<int>((i >> 16) & 255), b = static_cast<int>((i >> 8) & 255),
              c = static_cast<int>(i & 255);
    std::snprintf(text, sizeof text,
                  "{\"loadBalancingMode\":\"round-robin\",\"members\":[\"10.64.%d.%d:80\","
                  "\"10.128.%d.%d:80\"],\"membersReference\":{},\"monitor\":\"http\","
                  "\"name\":\"pool_%05ld\"}\n",
                  b, c, b, c, i);
    if (!Exchange(client, "POST", "/mgmt/tm/ltm/pool", text, in_transaction)) return 1;
    std::snprintf(text, sizeof text,
                  "{\"destination\":\"10.%d.%d.%d:443\",\"ipProtocol\":\"tcp\",\"name\":\"vs_%05ld\","
                  "\"persist\":[{\"name\":\"cookie\"}],\"policiesReference\":{},\"pool\":"
                  "\"pool_%05ld\",\"profiles\":[\"http\",\"tcp\"],\"profilesReference\":{},"
                  "\"sourceAddressTranslation\":{\"type\":\"automap\"},\"translateAddress\":"
                  "\"enabled\",\"translatePort\":\"enabled\"}\n",
                  1 + a, b, c, i, i);
    if (!Exchange(client, "POST", "/mgmt/tm/ltm/virtual", text, in_transaction)) return 1;
    std::snprintf(text, sizeof text, "/mgmt/tm/transaction/%ld", trans_id);
    if (!Exchange(client, "PATCH", text, "{\"state\":\"VALIDATING\"}\n", in_transaction)) return 1;
    curl_slist_free_all(in_transaction);

    const int n = std::snprintf(text, sizeof text, "virtualserver name vs_%05ld create success.\n", i);
    if (::write(1, text, static_cast<size_t>(n)) < 0) return 1;
  }
  curl_slist_free_all(plain);
  curl_easy_cleanup(easy);
  curl_global_cleanup();
  return 0;
}
