#pragma once

#include <memory>

#include "base/result.h"
#include "device/transport.h"

namespace device {

// Owns libcurl's process-wide set-up; `main` holds one for the whole run,
// made before any client.
class CurlGlobal {
 public:
  CurlGlobal();
  ~CurlGlobal();
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

// The HTTPS client on libcurl. One connection handle for its lifetime, so a
// connection stays open and is reused by later exchanges. HTTP/1.1 only (no
// ALPN), TLS 1.2 or 1.3, peer verified against the system's trusted
// certificates or those named by SSL_CERT_FILE and SSL_CERT_DIR and valid for
// the host by its subject alternative names only, no proxy whatever the
// environment says, no cookies, the request's deadline for the whole exchange.
// A reply counts once its head has ended; a head cut short or with two
// different lengths fails the exchange. A body that is read is decompressed
// when its one content coding is gzip and kept up to kMaxBodyBytes; a body
// that is not read is drained up to a small limit and never kept. A request
// is sent at most once: when a reused connection dies before the reply, the
// exchange fails instead of sending the request again. Building it contacts
// nothing.
class CurlTransport : public Transport {
 public:
  CurlTransport();
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  base::Result<Reply> Exchange(const TransportRequest& request) override;

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace device
