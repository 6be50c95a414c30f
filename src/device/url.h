#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace device {

// A request address split into its parts, as written (escapes kept).
struct Url {
  std::string scheme;  // lower case; empty in a relative reference
  bool has_authority = false;
  bool has_userinfo = false;
  std::string userinfo;
  std::string host;  // as written; an IPv6 literal keeps its brackets
  bool has_port = false;
  std::string port;  // digits, possibly none
  std::string path;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  // The host without IPv6 brackets, for comparing hosts.
  std::string Hostname() const;
  // The "Host" header: host, and ":" and the port when one is written.
  std::string HostHeader() const;
  // The address as written, with a password in the user info shown as
  // "***" and without fragment, for messages.
  std::string String() const;
  // The address to connect to: scheme, host, port, path (escaped where a
  // request line needs it) and query; no user info and no fragment.
  std::string RequestAddress() const;
};

// Parses an absolute address or a relative reference. Fails, without
// changing anything, with `parse "<text>": <cause>` for a control character,
// a bad escape, a character not allowed in a host name, a bad port, or a
// missing scheme before ":".
base::Result<Url> ParseUrl(std::string_view text);

// Resolves the reference `ref` (a redirect's "Location") against `base` by
// the rules of RFC 3986, section 5.2, dot segments removed.
base::Result<Url> ResolveReference(const Url& base, std::string_view ref);

// Escapes `text` for one segment of a path: every byte other than letters,
// digits and "-._~!$&'()*+,;=:@" as %XX with upper-case hex digits, so "/",
// "%", "?" and "#" included.
std::string EscapePathSegment(std::string_view text);

// Whether `host` is `parent` or one of its subdomains; letter case is
// ignored and an IPv6 literal matches only itself.
bool IsSameHostOrSubdomain(std::string_view host, std::string_view parent);

}  // namespace device
