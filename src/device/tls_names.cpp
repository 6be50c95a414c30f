// The only file of the device client that includes OpenSSL: libcurl's own
// name check falls back to the subject's common name when a certificate has
// no alternative names, so the check is made here, in the verification of
// the chain, where the common name can be switched off.
#include "device/tls_names.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

namespace device {

base::Status RequireAlternativeName(void* ssl_ctx, std::string_view host) {
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(static_cast<SSL_CTX*>(ssl_ctx));
  if (param == nullptr) return base::Error("the TLS context has no verification settings");
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  const std::string name(host);
  // An address is matched against the IP addresses only; anything that does
  // not parse as one is a DNS name.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1) return base::Status::Ok();
  if (!name.empty() && X509_VERIFY_PARAM_set1_host(param, name.data(), name.size()) == 1) {
    return base::Status::Ok();
  }
  return base::Error("the host name cannot be checked against the certificate");
}

}  // namespace device
