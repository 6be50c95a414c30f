/*
 * Splits an address into the parts of a Url, resolves references against a base, and writes a Url
 * back as text. ParseUrl cuts the fragment, scheme, query and authority off in that order and
 * keeps what remains as the path; ParseAuthority and the Bad... checks return a cause, or nothing
 * when the part is well formed, and ParseUrl wraps the cause with the quoted address. Parts are
 * stored with their escapes as written, so decoding and escaping happen when RequestAddress builds
 * the address to send. The has_ flags tell an empty part from an absent one.
 */
#include "device/url.h"

#include <cctype>
#include <optional>

#include "base/quote.h"
#include "base/text.h"

namespace device {

namespace {

bool IsHex(char c) { return base::HexDigitValue(c) >= 0; }

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool Contains(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

base::Error ParseError(std::string_view text, std::string_view cause) {
  std::string message = "parse ";
  message += base::Quote(text);
  message += ": ";
  message += cause;
  return base::Error(std::move(message));
}

// Checks that every "%" starts a two-digit escape; returns the bad escape.
std::optional<std::string> BadEscape(std::string_view part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') continue;
    // An escape cut off by the end of the text is bad too: for "a%4" the returned cause quotes
    // "%4".
    if (i + 2 >= part.size() || !IsHex(part[i + 1]) || !IsHex(part[i + 2])) {
      std::string bad(part.substr(i, 3));
      return "invalid URL escape " + base::Quote(bad);
    }
    i += 2;
  }
  return std::nullopt;
}

// Checks a host (without port). Allowed: letters, digits, the characters
// that may stand in a host name or an IPv6 literal, bytes above 0x7F, and
// escapes of bytes above 0x7F (or "%25", the zone separator in an IPv6
// literal).
std::optional<std::string> BadHost(std::string_view host) {
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '%') {
      if (i + 2 >= host.size() || !IsHex(host[i + 1]) || !IsHex(host[i + 2])) {
        return "invalid URL escape " + base::Quote(std::string(host.substr(i, 3)));
      }
      // A first digit below 8 means a byte below 0x80, which has to be written plainly: "%41" is
      // refused, "%C3" and "%25" pass.
      if (base::HexDigitValue(host[i + 1]) < 8 && host.substr(i, 3) != "%25") {
        return "invalid URL escape " + base::Quote(std::string(host.substr(i, 3)));
      }
      i += 2;
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80 || IsAlnum(c) ||
        Contains("-._~!$&'()*+,;=:[]<>\"", c)) {
      continue;
    }
    return "invalid character " + base::Quote(std::string(1, c)) + " in host name";
  }
  return std::nullopt;
}

std::optional<std::string> ParseAuthority(std::string_view authority, Url& url) {
  std::string_view hostport = authority;
  // The last "@" ends the user info, so "a@b@host" gives the user info "a@b" and the host "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    for (char c : userinfo) {
      if (!IsAlnum(c) && !Contains("-._:~!$&'()*+,;=%@", c)) return std::string("invalid userinfo");
    }
    url.has_userinfo = true;
    url.userinfo = std::string(userinfo);
    hostport = authority.substr(at + 1);
  }
  std::string_view host = hostport;
  std::string_view port_part;  // ":" and the port, when present
  if (!hostport.empty() && hostport[0] == '[') {
    // The colons inside an IPv6 literal are not port separators, so the port is looked for after
    // the "]". The brackets stay part of the host; Hostname strips them.
    const std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) return std::string("missing ']' in host");
    host = hostport.substr(0, close + 1);
    port_part = hostport.substr(close + 1);
    if (!port_part.empty() && port_part[0] != ':') {
      return "invalid port " + base::Quote(std::string(port_part)) + " after host";
    }
  } else if (const std::size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
    host = hostport.substr(0, colon);
    port_part = hostport.substr(colon);
  }
  if (!port_part.empty()) {
    // A lone ":" passes this loop and leaves has_port true with an empty port. String still shows
    // that colon, while HostHeader and RequestAddress drop it.
    for (char c : port_part.substr(1)) {
      if (c < '0' || c > '9')
        return "invalid port " + base::Quote(std::string(port_part)) + " after host";
    }
    url.has_port = true;
    url.port = std::string(port_part.substr(1));
  }
  if (auto bad = BadHost(host)) return bad;
  url.host = std::string(host);
  return std::nullopt;
}

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./") || input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // Steps back over the segment written last: for "/a/b/../c" the output is "/a/b" and the
      // input "/../c"; the input becomes "/c", the output "/a", and the result is "/a/c". With
      // nothing written yet, the output just stays empty.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const std::size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // A segment is moved together with its leading "/", so the search for the next one starts
      // behind it. That slash is what the ".." case finds with rfind.
      const std::size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      const std::size_t n = next == std::string_view::npos ? input.size() : next;
      output.append(input.substr(0, n));
      input.remove_prefix(n);
    }
  }
  return output;
}

// The characters a path segment holds as they are (RFC 3986, "pchar"); a
// path holds "/" and existing escapes as well.
constexpr std::string_view kSegmentCharacters = "-._~!$&'()*+,;=:@";
// "%" is kept here because a parsed path already holds its escapes; escaping it again would turn
// "%20" into "%2520".
constexpr std::string_view kPathCharacters = "-._~!$&'()*+,;=:@/%";

// Escapes every byte of `text` other than letters, digits and `kept` as %XX.
std::string Escape(std::string_view text, std::string_view kept) {
  std::string out;
  for (char c : text) {
    if (IsAlnum(c) || Contains(kept, c)) {
      out += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += base::kUpperHexDigits[b >> 4];
      out += base::kUpperHexDigits[b & 0xF];
    }
  }
  return out;
}

// Escapes what may not stand in a request line's path: bytes other than
// letters, digits, "-._~!$&'()*+,;=:@/" and existing escapes.
std::string EscapePath(std::string_view path) { return Escape(path, kPathCharacters); }

// Turns the host's escapes back into bytes, so "[fe80::1%25eth0]" becomes "[fe80::1%eth0]". A "%"
// without two hex digits after it is copied as it stands.
std::string UnescapeHost(std::string_view host) {
  std::string out;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '%' && i + 2 < host.size() && IsHex(host[i + 1]) && IsHex(host[i + 2])) {
      out += static_cast<char>(base::HexDigitValue(host[i + 1]) * 16 + base::HexDigitValue(host[i + 2]));
      i += 2;
    } else {
      out += host[i];
    }
  }
  return out;
}

}  // namespace

std::string Url::Hostname() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::string Url::HostHeader() const {
  std::string out = host;
  if (has_port && !port.empty()) out += ":" + port;
  return out;
}

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (has_authority) {
    out += "//";
    if (has_userinfo) {
      // Hides what follows the first colon of the user info: "user:pw" is written "user:***". User
      // info without a colon is written whole.
      const std::size_t colon = userinfo.find(':');
      out += colon == std::string::npos ? userinfo : userinfo.substr(0, colon) + ":***";
      out += '@';
    }
    out += host;
    if (has_port) out += ":" + port;
  }
  out += path;
  if (has_query) out += "?" + query;
  if (has_fragment) out += "#" + fragment;
  return out;
}

// Leaves out the user info and the fragment. An empty path becomes "/", since a request line needs
// one; in the query just spaces are escaped.
std::string Url::RequestAddress() const {
  std::string out = scheme + "://" + UnescapeHost(host);
  if (has_port && !port.empty()) out += ":" + port;
  out += path.empty() ? std::string("/") : EscapePath(path);
  if (has_query) {
    out += '?';
    for (char c : query) out += c == ' ' ? std::string("%20") : std::string(1, c);
  }
  return out;
}

base::Result<Url> ParseUrl(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return ParseError(text, "invalid control character in address");
  }
  Url url;
  std::string_view rest = text;
  // The fragment goes first, so that a "?", "/" or ":" inside it is not taken for a delimiter of
  // an earlier part.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (auto bad = BadEscape(fragment)) return ParseError(text, *bad);
    url.has_fragment = true;
    url.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  // Looks for a scheme: a letter, then letters, digits, "+", "-" or ".", up to a ":". Any other
  // character ends the search with no scheme, so "/a:b" is all path, while "host:443" has the
  // scheme "host" and the path "443".
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || Contains("+-.", c))) continue;
    if (c == ':') {
      if (i == 0) return ParseError(text, "missing protocol scheme");
      for (char s : rest.substr(0, i)) url.scheme += base::AsciiLower(s);
      rest.remove_prefix(i + 1);
    }
    break;
  }
  // Cut off before the authority is looked for, so "//host?x=/a@b" has the host "host" and a "/"
  // or "@" in the query does no splitting.
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.has_query = true;
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // Without a slash the whole rest is the authority and the path is empty. With one, the path
    // keeps it, so a path after an authority is either empty or begins with "/".
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    url.has_authority = true;
    if (auto bad = ParseAuthority(authority, url)) return ParseError(text, *bad);
  }
  if (auto bad = BadEscape(rest)) return ParseError(text, *bad);
  url.path = std::string(rest);
  return url;
}

base::Result<Url> ResolveReference(const Url& base, std::string_view ref) {
  base::Result<Url> parsed = ParseUrl(ref);
  if (!parsed.ok()) return parsed;
  const Url& r = *parsed;
  Url target;
  if (!r.scheme.empty()) {
    target = r;
    target.path = RemoveDotSegments(r.path);
  } else {
    if (r.has_authority) {
      target = r;
      target.path = RemoveDotSegments(r.path);
    } else {
      // The reference names no host, so the base's authority and path are the starting point, and
      // the query is the reference's own. An empty reference path keeps the base's path, and its
      // query too unless the reference has one: "?y" against "/a?x" gives "/a?y".
      target = base;
      target.has_query = r.has_query;
      target.query = r.query;
      if (r.path.empty()) {
        if (!r.has_query) {
          target.has_query = base.has_query;
          target.query = base.query;
        }
      } else if (r.path[0] == '/') {
        target.path = RemoveDotSegments(r.path);
      } else {
        std::string merged;
        if (base.has_authority && base.path.empty()) {
          merged = "/" + r.path;
        } else {
          // The reference replaces what follows the base path's last "/": "c" against "/a/b"
          // merges to "/a/c", and "../c" to "/a/../c", which then reduces to "/c".
          const std::size_t last = base.path.rfind('/');
          merged =
              (last == std::string::npos ? std::string() : base.path.substr(0, last + 1)) + r.path;
        }
        target.path = RemoveDotSegments(merged);
      }
    }
    target.scheme = base.scheme;
  }
  // The fragment comes from the reference in every case; the base's is dropped even when the
  // reference is empty.
  target.has_fragment = r.has_fragment;
  target.fragment = r.fragment;
  return target;
}

bool IsSameHostOrSubdomain(std::string_view host, std::string_view parent) {
  if (base::EqualIgnoringAsciiCase(host, parent)) return true;
  if (parent.empty()) return false;
  if (host.find(':') != std::string_view::npos || host.find('%') != std::string_view::npos) {
    return false;  // an IPv6 literal has no subdomains
  }
  // The byte before the matching tail must be a dot: with the parent "example.com",
  // "a.example.com" passes and "badexample.com" does not. The size check comes first, so the index
  // stays in range and ".example.com" is refused.
  return host.size() > parent.size() + 1 && host[host.size() - parent.size() - 1] == '.' &&
         base::EqualIgnoringAsciiCase(host.substr(host.size() - parent.size()), parent);
}

// Unlike EscapePath, this escapes "/" and "%" as well, so a text stays one segment: "a/b" becomes
// "a%2Fb", and "%2F" becomes "%252F". Text that is already escaped is therefore escaped twice.
std::string EscapePathSegment(std::string_view text) { return Escape(text, kSegmentCharacters); }

}  // namespace device
