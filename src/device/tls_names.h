#pragma once

#include <string_view>

#include "base/result.h"

// Which names of the device's certificate count: only its subject alternative
// names (RFC 6125), never the subject's common name.
namespace device {

// Makes the TLS context `ssl_ctx` (the OpenSSL SSL_CTX that libcurl hands to
// its context callback) refuse, during the handshake, a certificate that does
// not name `host` among its subject alternative names: an IP address (IPv6
// without brackets) among its IP addresses, a name among its DNS names.
// Fails when `host` cannot be set as the name to check.
base::Status RequireAlternativeName(void* ssl_ctx, std::string_view host);

}  // namespace device
