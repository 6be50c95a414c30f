#!/usr/bin/python3
"""A fake F5 BIG-IP iControl REST device over HTTPS, for tests and the demo.

    device_sim.py --port 0 --dir DIR [--user admin] [--password secret]
                  [--cert good|wrong-name|unknown-ca] [--host 127.0.0.1]
                  [--validating] [--no-validate-only] [--references-json FILE]
                  [--request-delay S] [--device-group NAME] [--save-seconds S]
                  [--sync-seconds S] [--no-save-task]

Makes a throwaway CA and server certificate in DIR, listens on a loopback
address only, prints one JSON line when ready
    {"port": N, "ca_file": "DIR/ca.pem", "url": "https://127.0.0.1:N", ...}
and serves until SIGTERM or SIGINT, then exits 0. It writes nothing outside DIR.

With --plain-port, the same device and control endpoints are also served over
plain HTTP ("plain_port" and "plain_url" in the ready line): for redirect tests
to http:// addresses, and for test code without a TLS client to reach /_sim/.

Device requests (everything outside /_sim/) get the device's behaviour (see
device.py) unless a scripted reply overrides it, and are appended to the request
log. The device model: --validating judges values and references as a fresh
device does; --no-validate-only makes an older device without validate-only
transactions; --references-json names monitors, profiles and persistence
profiles the device has beyond the built-in ones ({"monitors": [...],
"profiles": [...], "persistence": [...]}); --request-delay answers every
device request S seconds late (a slow device or link); --device-group puts
the device in a sync-failover group NAME with one peer (otherwise it is
standalone); --save-seconds and --sync-seconds say how long a configuration
save and a config-sync take (default 1); --no-save-task makes an older
device without the task form of the save. Control requests under /_sim/
need no authentication and are not logged:

    GET    /_sim/log          the request log, a JSON list (see LOG ENTRY below)
    GET    /_sim/state        {"pools": [...], "virtuals": [...], "transactions": [...]}:
                              the running configuration, objects as posted
    GET    /_sim/saved        {"pools": [...], "virtuals": [...]}: the saved one
    GET    /_sim/stats        {"handshakes", "connections", ...} (see Simulator.stats)
    GET    /_sim/connections  one record per connection: id, TLS version, SNI, ALPN
    GET    /_sim/info         what the start-up line said, plus user and password
    POST   /_sim/reset        clear log, state (running and saved), script,
                              refusals and statistics; the device model returns
                              to its start-up mode
    GET    /_sim/mode         {"validating", "validate_only", "request_delay",
                              "device_group", "save_seconds", "sync_seconds",
                              "save_task", "save_outcome", "sync_outcome",
                              "monitors", "profiles", "persistence"}: the
                              device model (see device.py)
    POST   /_sim/mode         change it: any of those members; names are added
    POST   /_sim/script       append a JSON list of scripted replies (see SCRIPT)
    GET    /_sim/script       the scripted replies not yet used
    DELETE /_sim/script       drop them
    POST   /_sim/seed         {"pools": [...], "virtuals": [...]} created at once,
                              in the running and the saved configuration
    POST   /_sim/reboot       the running configuration becomes the saved one;
                              open transactions, saves under way and save
                              tasks are lost
    POST   /_sim/restart      close every open connection; {"down_seconds": s}
                              also refuses new connections for s seconds
    POST   /_sim/refuse       {"seconds": s} and/or {"count": n}: new connections
                              are reset at once (for s seconds / the next n);
                              {} ends refusing

LOG ENTRY: {"index", "conn" (connection id, one per TCP/TLS connection),
"scheme", "method", "target", "version", "headers": [[name, value], ...] in
received order (names as sent, values latin-1 decoded, surrounding blanks
removed), "body_b64", "time", "status" (the status sent, null when a fault
sent no status line, or when a reset or reboot cut a save short and the
device closed the connection unanswered), "fault" (the scripted fault
applied, or null)}.

--request-delay (and "request_delay" in /_sim/mode) holds back every device
request, scripted replies too, after it is logged and before it is answered;
control requests are never delayed.

SCRIPT: each scripted reply is a JSON object; the next device request that its
optional "match" selects ({"method": "PATCH", "path_prefix": "/mgmt/tm/tr"})
consumes it (the first matching entry in queue order). Members, all optional:
    status        int; null or absent: the device answers normally and only the
                  delivery members below apply (delays, drops, gzip, headers)
    reason        reason phrase (default: the standard one)
    content_type  Content-Type value; null: none sent
                  (default "application/json; charset=UTF-8")
    body          text body (UTF-8); body_b64: bytes body
    gzip          compress the body, "Content-Encoding: gzip"
    location      "Location" header value
    headers       extra headers [[name, value], ...]
    content_length  the Content-Length value to claim instead of the true one
    close         send "Connection: close" and close after the reply
    delay_head    seconds to wait before anything is sent
    delay_body    send the head and half the body, wait this long, send the rest
    drop          "before_head" | "mid_head" | "mid_body": close the connection
                  (after delay_head) before the status line / after half the
                  head (status line and Content-Length included, no blank
                  line) / after half the body
    tls_alert     true: send an alert record and close the connection abruptly
                  (the client sees a TLS error)
    raw_b64       send exactly these bytes as the whole reply, then close
    cut_head      send only the first N bytes of the head (at most all but its
                  last byte, so the blank line that ends it never arrives),
                  then close; the head starts with the status line and
                  "Content-Length", so 27 cuts "HTTP/1.1 200 OK\r\nContent-Le"
    content_encoding  the "Content-Encoding" value; the body is sent as given
                  (with gzip: compressed, and this value instead of "gzip")
    gzip_bomb     N: the body followed by N bytes of `fill`, gzip-compressed,
                  "Content-Encoding: gzip" (or content_encoding), sent in
                  chunks as the client takes them; never held in memory, so N
                  may be 10 GiB (about 10 MB on the wire)
    huge_body     N: the body followed by N bytes of `fill`, sent as they are
                  with a Content-Length that counts them all, streamed
    fill          the one character that gzip_bomb and huge_body repeat
                  (default " ", which JSON reads as blanks)
    close_silently  close the connection right after the reply without saying
                  so ("Connection: close" is not sent)
    match         {"method": ..., "path_prefix": ...}
Two "Content-Length" fields come from headers: [["Content-Length", "9"]]
(the true length is always sent first, unless content_length replaces it).
"""

import argparse
import base64
import email.utils
import gzip
import http
import http.server
import ipaddress
import json
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import traceback
import zlib

sys.dont_write_bytecode = True  # nothing is written outside --dir
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import certs  # noqa: E402
from device import Device, DeviceFailure, header_values  # noqa: E402

HANDSHAKE_TIMEOUT = 10.0
IDLE_TIMEOUT = 60.0
MAX_BODY = 16 * 1024 * 1024
MAX_HEADERS = 200
DROP_MODES = ("before_head", "mid_head", "mid_body")
SCRIPT_KEYS = {
    "status", "reason", "content_type", "body", "body_b64", "gzip", "location",
    "headers", "content_length", "close", "delay_head", "delay_body", "drop",
    "tls_alert", "raw_b64", "cut_head", "content_encoding", "gzip_bomb",
    "huge_body", "fill", "close_silently", "match",
}
# Pieces in which streamed bodies (gzip_bomb, huge_body) are made and sent.
STREAM_BLOCK = 16 * 1024 * 1024
# A fatal internal_error alert record, sent in the clear.
TLS_ALERT = b"\x15\x03\x03\x00\x02\x02\x50"
TLS_VERSIONS = {0x0304: "TLSv1.3", 0x0303: "TLSv1.2", 0x0302: "TLSv1.1",
                0x0301: "TLSv1", 0x0300: "SSLv3"}


class BadRequest(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


# ----- connections and the run's records ---------------------------------


class Connection:
    """One accepted TCP connection (and its TLS session, if any)."""

    def __init__(self, conn_id, peer, scheme):
        self.id = conn_id
        self.peer = peer
        self.scheme = scheme
        self.opened = time.time()
        self.closed = None
        self.sock = None
        self.kind = None  # "device" or "control", from its first request
        self.refused = False
        self.handshake = None  # True, or the failure text
        self.tls_version = None
        self.cipher = None
        self.hello = None  # what the ClientHello offered
        self.requests = 0

    def info(self):
        hello = self.hello or {}
        return {
            "conn": self.id, "scheme": self.scheme, "kind": self.kind,
            "peer": list(self.peer[:2]), "opened": self.opened,
            "closed": self.closed, "refused": self.refused,
            "handshake": self.handshake is True,
            "handshake_error": None if self.handshake in (None, True)
            else self.handshake,
            "tls_version": self.tls_version, "cipher": self.cipher,
            "sni": hello.get("sni"), "alpn_offered": hello.get("alpn"),
            "versions_offered": hello.get("versions"),
            "requests": self.requests,
        }


class Simulator:
    """Everything the servers share: the device, the request log, the script,
    the connections, refusals. Thread-safe."""

    def __init__(self, device, info):
        self.device = device
        self.info = info
        self._lock = threading.RLock()
        self._connections = {}
        self._next_conn = 1
        self._since = 1  # connections before this id belong to an earlier reset
        self._log = []
        self._script = []
        self._refuse_until = 0.0
        self._refuse_count = 0

    # connections

    def open_connection(self, peer, scheme):
        """Registers a new connection; None when it must be refused."""
        with self._lock:
            conn = Connection(self._next_conn, peer, scheme)
            self._next_conn += 1
            self._connections[conn.id] = conn
            if self._refuse_count > 0 or time.monotonic() < self._refuse_until:
                if self._refuse_count > 0:
                    self._refuse_count -= 1
                conn.refused = True
                conn.closed = time.time()
                return None
            return conn

    def set_socket(self, conn, sock):
        with self._lock:
            conn.sock = sock

    def connection_closed(self, conn):
        with self._lock:
            conn.sock = None
            if conn.closed is None:
                conn.closed = time.time()

    def close_all(self, keep=None):
        """Closes every open connection but `keep`; returns how many."""
        with self._lock:
            socks = [c.sock for c in self._connections.values()
                     if c.sock is not None and c is not keep]
        for sock in socks:
            abort(sock)
        return len(socks)

    def refuse(self, seconds=None, count=None):
        with self._lock:
            self._refuse_until = time.monotonic() + seconds if seconds else 0.0
            self._refuse_count = int(count or 0)

    def classify(self, conn, kind):
        with self._lock:
            if conn.kind is None:
                conn.kind = kind
            if kind == "device":
                conn.requests += 1

    def stats(self):
        """Counts since the last reset. Connections whose first request was a
        control request are left out of "connections" and "handshakes", so a
        test's own control calls do not disturb what it measures."""
        with self._lock:
            conns = [c for c in self._connections.values() if c.id >= self._since]
            counted = [c for c in conns if c.kind != "control" and not c.refused]
            return {
                "handshakes": sum(1 for c in counted if c.handshake is True),
                "connections": len(counted),
                "handshake_failures": sum(
                    1 for c in counted if c.handshake not in (None, True)),
                "open_connections": sum(1 for c in counted if c.sock is not None),
                "refused": sum(1 for c in conns if c.refused),
                "control_connections": sum(1 for c in conns if c.kind == "control"),
                "requests": len(self._log),
            }

    def connections(self):
        with self._lock:
            return [c.info() for c in self._connections.values()
                    if c.id >= self._since]

    # log and script

    def append_log(self, entry):
        with self._lock:
            entry["index"] = len(self._log)
            self._log.append(entry)

    def log(self):
        with self._lock:
            return json.loads(json.dumps(self._log))

    def add_script(self, entries):
        if not isinstance(entries, list):
            raise BadRequest(400, "the script must be a JSON list")
        for i, entry in enumerate(entries):
            problem = check_script_entry(entry)
            if problem:
                raise BadRequest(400, "script entry %d: %s" % (i, problem))
        with self._lock:
            self._script.extend(entries)
            return len(self._script)

    def take_script(self, method, path):
        with self._lock:
            for i, entry in enumerate(self._script):
                match = entry.get("match") or {}
                if "method" in match and match["method"] != method:
                    continue
                if "path_prefix" in match and \
                        not path.startswith(match["path_prefix"]):
                    continue
                return self._script.pop(i)
            return None

    def script(self):
        with self._lock:
            return list(self._script)

    def clear_script(self):
        with self._lock:
            self._script.clear()

    def reset(self):
        with self._lock:
            self.device.reset()
            self._log.clear()
            self._script.clear()
            self._refuse_until = 0.0
            self._refuse_count = 0
            self._since = self._next_conn


def check_script_entry(entry):
    """The problem with one scripted reply, or None."""
    if not isinstance(entry, dict):
        return "not a JSON object"
    unknown = set(entry) - SCRIPT_KEYS
    if unknown:
        return "unknown members %s" % sorted(unknown)
    types = {"status": int, "reason": str, "body": str, "body_b64": str,
             "gzip": bool, "location": str, "headers": list,
             "content_length": int, "close": bool, "delay_head": (int, float),
             "delay_body": (int, float), "tls_alert": bool, "raw_b64": str,
             "cut_head": int, "content_encoding": str, "gzip_bomb": int,
             "huge_body": int, "fill": str, "close_silently": bool,
             "match": dict}
    for key, want in types.items():
        value = entry.get(key)
        if value is not None and (not isinstance(value, want) or
                                  (want is int and isinstance(value, bool))):
            return "%s has the wrong type" % key
    if entry.get("content_type") is not None and \
            not isinstance(entry["content_type"], str):
        return "content_type has the wrong type"
    for key in ("delay_head", "delay_body"):
        if entry.get(key) is not None and not 0 <= entry[key] <= 60:
            return "%s must be between 0 and 60 seconds" % key
    for key in ("cut_head", "gzip_bomb", "huge_body"):
        if entry.get(key) is not None and entry[key] < 0:
            return "%s must not be negative" % key
    if entry.get("gzip_bomb") is not None and entry.get("huge_body") is not None:
        return "gzip_bomb and huge_body exclude each other"
    if entry.get("fill") is not None and len(entry["fill"].encode("latin-1", "replace")) != 1:
        return "fill must be one character"
    if entry.get("drop") not in (None,) + DROP_MODES:
        return "drop must be one of %s" % (DROP_MODES,)
    for header in entry.get("headers") or []:
        if not (isinstance(header, list) and len(header) == 2 and
                all(isinstance(x, str) for x in header)):
            return "headers must be [[name, value], ...]"
    for key in ("body_b64", "raw_b64"):
        if entry.get(key) is not None:
            try:
                base64.b64decode(entry[key], validate=True)
            except ValueError:
                return "%s is not base64" % key
    if set(entry.get("match") or {}) - {"method", "path_prefix"}:
        return "match takes only method and path_prefix"
    return None


def abort(sock):
    """Closes a connection at the socket level: no TLS close_notify."""
    try:
        socket.socket.shutdown(sock, socket.SHUT_RDWR)
    except OSError:
        pass


def reset_close(sock):
    """Closes a fresh connection with a TCP reset."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                        struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


# ----- TLS ---------------------------------------------------------------


def parse_client_hello(data):
    """SNI, offered ALPN protocols and TLS versions from a ClientHello
    handshake message (with its 4-byte header)."""
    info = {"sni": None, "alpn": None, "versions": None}
    try:
        p = 4 + 2 + 32
        p += 1 + data[p]
        p += 2 + int.from_bytes(data[p:p + 2], "big")
        p += 1 + data[p]
        end = p + 2 + int.from_bytes(data[p:p + 2], "big")
        p += 2
        while p + 4 <= end:
            ext_type = int.from_bytes(data[p:p + 2], "big")
            ext_len = int.from_bytes(data[p + 2:p + 4], "big")
            ext = data[p + 4:p + 4 + ext_len]
            p += 4 + ext_len
            if ext_type == 0:
                q = 2
                while q + 3 <= len(ext):
                    n = int.from_bytes(ext[q + 1:q + 3], "big")
                    if ext[q] == 0:
                        info["sni"] = ext[q + 3:q + 3 + n].decode("latin-1")
                    q += 3 + n
            elif ext_type == 16:
                protos, q = [], 2
                while q < len(ext):
                    protos.append(ext[q + 1:q + 1 + ext[q]].decode("latin-1"))
                    q += 1 + ext[q]
                info["alpn"] = protos
            elif ext_type == 43:
                codes = [int.from_bytes(ext[i:i + 2], "big")
                         for i in range(1, 1 + ext[0], 2)]
                info["versions"] = [TLS_VERSIONS[c] for c in codes
                                    if c in TLS_VERSIONS]
    except IndexError:
        pass
    return info


def make_tls_context(cert_file, key_file, tls_max=None):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    if tls_max == "1.2":
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert_file, key_file)

    try:
        hello_type = ssl._TLSMessageType.CLIENT_HELLO
        handshake_type = ssl._TLSContentType.HANDSHAKE
    except AttributeError:
        return ctx  # no ClientHello details on this Python

    def on_message(conn, direction, version, content_type, msg_type, data):
        if direction == "read" and msg_type == hello_type \
                and content_type == handshake_type:
            try:
                conn._sim_hello = parse_client_hello(data)
            except Exception:  # never let the record keeping break TLS
                pass

    try:
        ctx._msg_callback = on_message
    except (AttributeError, TypeError):
        pass  # no ClientHello details on this Python
    return ctx


# ----- the servers -------------------------------------------------------


class SimServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, address, family, sim, tls_context):
        self.address_family = family
        self.sim = sim
        self.tls_context = tls_context
        self.scheme = "https" if tls_context else "http"
        super().__init__(address, Handler)

    def server_bind(self):
        # Skips HTTPServer's reverse name look-up of the address.
        socketserver_bind(self)
        self.server_name = self.server_address[0]
        self.server_port = self.server_address[1]

    def process_request(self, request, client_address):
        conn = self.sim.open_connection(client_address, self.scheme)
        if conn is None:
            reset_close(request)
            return
        threading.Thread(target=self._serve, daemon=True,
                         args=(request, client_address, conn)).start()

    def _serve(self, sock, client_address, conn):
        try:
            sock.settimeout(HANDSHAKE_TIMEOUT)
            # Small TLS records after the handshake (session tickets) would
            # otherwise hold the first reply back for a delayed ACK.
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.sim.set_socket(conn, sock)
            if self.tls_context is not None:
                try:
                    sock = self.tls_context.wrap_socket(sock, server_side=True)
                except (ssl.SSLError, OSError) as e:
                    conn.handshake = str(e) or type(e).__name__
                    return
                conn.handshake = True
                conn.tls_version = sock.version()
                conn.cipher = (sock.cipher() or [None])[0]
                conn.hello = getattr(sock, "_sim_hello", None)
                self.sim.set_socket(conn, sock)
            Handler(sock, client_address, self, conn)
        except (OSError, ssl.SSLError):
            pass
        except Exception:
            traceback.print_exc(file=sys.stderr)
        finally:
            self.sim.connection_closed(conn)
            try:
                sock.close()
            except OSError:
                pass


def socketserver_bind(server):
    import socketserver
    socketserver.TCPServer.server_bind(server)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "device_sim"
    timeout = IDLE_TIMEOUT

    def __init__(self, request, client_address, server, conn):
        self.conn = conn
        self.sim = server.sim
        super().__init__(request, client_address, server)

    def log_message(self, format, *args):
        pass

    # ----- reading -------------------------------------------------------

    def handle_one_request(self):
        self.close_connection = True
        try:
            request = self._read_request()
        except BadRequest as e:
            self._send(e.status, None,
                       json.dumps({"code": e.status, "message": e.message,
                                   "errorStack": []}).encode(),
                       "application/json; charset=UTF-8", [], close=True)
            return
        except (OSError, ssl.SSLError, ValueError):
            return
        if request is None:
            return
        method, target, version, headers, body, close = request
        self.close_connection = close
        self.command = method
        path, _, query = target.partition("?")
        try:
            if path == "/_sim" or path.startswith("/_sim/"):
                self.sim.classify(self.conn, "control")
                self._control(method, path, body)
            else:
                self.sim.classify(self.conn, "device")
                self._device(method, target, path, query, version, headers, body)
        except (OSError, ssl.SSLError):
            self.close_connection = True

    def _readline(self):
        line = self.rfile.readline(65537)
        if len(line) > 65536:
            raise BadRequest(431, "Request line or header too long")
        return line

    def _read_request(self):
        line = self._readline()
        while line in (b"\r\n", b"\n"):
            line = self._readline()
        if not line:
            return None
        parts = line.rstrip(b"\r\n").split(b" ")
        if len(parts) != 3 or not parts[0] or not parts[1]:
            raise BadRequest(400, "Malformed request line")
        method, target, version = (p.decode("latin-1") for p in parts)
        if version not in ("HTTP/1.1", "HTTP/1.0"):
            raise BadRequest(505, "HTTP version not supported")
        headers = []
        while True:
            line = self._readline()
            if not line:
                return None
            if line in (b"\r\n", b"\n"):
                break
            if line[:1] in (b" ", b"\t") and headers:
                headers[-1][1] += " " + line.strip(b" \t\r\n").decode("latin-1")
                continue
            name, sep, value = line.partition(b":")
            if not sep or not name or name != name.strip():
                raise BadRequest(400, "Malformed header line")
            headers.append([name.decode("latin-1"),
                            value.strip(b" \t\r\n").decode("latin-1")])
            if len(headers) > MAX_HEADERS:
                raise BadRequest(431, "Too many headers")
        tokens = ",".join(header_values(headers, "Connection")).lower()
        tokens = {t.strip() for t in tokens.split(",")}
        close = "close" in tokens if version == "HTTP/1.1" \
            else "keep-alive" not in tokens
        body = self._read_body(headers, version)
        return method, target, version, headers, body, close

    def _read_body(self, headers, version):
        encodings = ",".join(header_values(headers, "Transfer-Encoding"))
        encodings = [t.strip().lower() for t in encodings.split(",") if t.strip()]
        lengths = {v.strip() for v in header_values(headers, "Content-Length")}
        if encodings:
            if encodings[-1] != "chunked" or len(encodings) > 1:
                raise BadRequest(501, "Transfer-Encoding not supported")
            self._continue(headers, version)
            return self._read_chunked()
        if not lengths:
            return b""
        if len(lengths) != 1 or not next(iter(lengths)).isdigit():
            raise BadRequest(400, "Invalid Content-Length")
        length = int(next(iter(lengths)))
        if length > MAX_BODY:
            raise BadRequest(413, "Request body too large")
        if length:
            self._continue(headers, version)
        body = self.rfile.read(length)
        if len(body) != length:
            raise OSError("connection closed within the body")
        return body

    def _continue(self, headers, version):
        expect = [v.lower() for v in header_values(headers, "Expect")]
        if version == "HTTP/1.1" and "100-continue" in expect:
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")

    def _read_chunked(self):
        body = bytearray()
        while True:
            size_line = self._readline()
            if not size_line:
                raise OSError("connection closed within the body")
            try:
                size = int(size_line.split(b";")[0].strip(), 16)
            except ValueError:
                raise BadRequest(400, "Invalid chunk size") from None
            if size == 0:
                break
            if len(body) + size > MAX_BODY:
                raise BadRequest(413, "Request body too large")
            chunk = self.rfile.read(size)
            if len(chunk) != size or self.rfile.read(2) != b"\r\n":
                raise BadRequest(400, "Malformed chunk")
            body += chunk
        while self._readline() not in (b"\r\n", b"\n", b""):
            pass  # trailer fields
        return bytes(body)

    # ----- device requests -----------------------------------------------

    def _device(self, method, target, path, query, version, headers, body):
        entry = {
            "conn": self.conn.id, "scheme": self.server.scheme,
            "method": method, "target": target, "version": version,
            "headers": headers, "body_b64": base64.b64encode(body).decode(),
            "time": time.time(), "status": None, "fault": None,
        }
        self.sim.append_log(entry)
        script = self.sim.take_script(method, path)
        delay = self.sim.device.request_delay()
        if delay:
            time.sleep(delay)  # a slow device or link; no lock is held
        if script is not None and script.get("status") is not None:
            reply = scripted_reply(script)
        else:
            reply = self.sim.device.handle(method, path, headers, body, query)
            if reply.dropped:
                # The device went down (a reset or a reboot) before answering.
                return self._abort()
            if reply.close:
                self.close_connection = True
        fault = script or {}
        if fault:
            entry["fault"] = {k: v for k, v in fault.items()
                              if k in ("drop", "tls_alert", "raw_b64",
                                       "delay_head", "delay_body", "status",
                                       "cut_head", "gzip_bomb", "huge_body",
                                       "close_silently")}
        if not (fault.get("drop") in ("before_head", "mid_head") or
                fault.get("tls_alert") or fault.get("raw_b64") or
                fault.get("cut_head") is not None):
            entry["status"] = reply.status
        self._deliver(method, reply, fault)

    def _deliver(self, method, reply, fault):
        headers = [("Date", email.utils.formatdate(usegmt=True)),
                   ("Server", "device_sim")]
        if reply.content_type is not None:
            headers.append(("Content-Type", reply.content_type))
        headers.extend(reply.headers)
        if fault.get("location") is not None:
            headers.append(("Location", fault["location"]))
        headers.extend(tuple(h) for h in fault.get("headers") or [])
        body = reply.body
        encoding = fault.get("content_encoding")
        fill = (fault.get("fill") or " ").encode("latin-1", "replace")
        stream = None
        content_length = fault.get("content_length", len(body))
        if fault.get("gzip_bomb") is not None:
            stream = gzip_bomb(body, fault["gzip_bomb"], fill)
            encoding = encoding or "gzip"
            headers.append(("Transfer-Encoding", "chunked"))
            content_length = fault.get("content_length")
        elif fault.get("huge_body") is not None:
            stream = huge_body(body, fault["huge_body"], fill)
            content_length = fault.get("content_length", len(body) + fault["huge_body"])
        elif fault.get("gzip"):
            body = gzip.compress(body)
            encoding = encoding or "gzip"
            content_length = fault.get("content_length", len(body))
        if encoding is not None:
            headers.append(("Content-Encoding", encoding))
        if method == "HEAD":
            body_out, stream = b"", None
        else:
            body_out = body
        self._send(reply.status, reply.reason, body_out, None, headers,
                   close=bool(fault.get("close")), fault=fault,
                   content_length=content_length, stream=stream)

    def _send(self, status, reason, body, content_type, headers, close=False,
              fault=None, content_length=None, stream=None):
        """Sends a reply. `stream`, when given, yields the body's pieces in
        place of `body`; without a content_length they go out chunked."""
        fault = fault or {}
        if reason is None:
            try:
                reason = http.HTTPStatus(status).phrase
            except ValueError:
                reason = "Unknown"
        # Content-Length comes first, so that a head cut in half (drop
        # "mid_head") still announces a body that never arrives.
        if stream is None or content_length is not None:
            headers = [("Content-Length", str(len(body) if content_length is None
                                              else content_length))] + list(headers)
        if content_type is not None:
            headers.append(("Content-Type", content_type))
        if close:
            self.close_connection = True
        if self.close_connection:
            headers.append(("Connection", "close"))
        head = ("HTTP/1.1 %d %s\r\n" % (status, reason) +
                "".join("%s: %s\r\n" % h for h in headers) + "\r\n"
                ).encode("latin-1", "replace")
        if fault.get("delay_head"):
            time.sleep(fault["delay_head"])
        if fault.get("tls_alert"):
            socket.socket.sendall(self.connection, TLS_ALERT)
            return self._abort()
        if fault.get("drop") == "before_head":
            return self._abort()
        if fault.get("raw_b64") is not None:
            self.wfile.write(base64.b64decode(fault["raw_b64"]))
            return self._abort()
        if fault.get("cut_head") is not None:
            self.wfile.write(head[:min(fault["cut_head"], len(head) - 1)])
            return self._abort()
        if fault.get("drop") == "mid_head":
            length_line_end = head.index(b"\r\n", head.index(b"\r\n") + 2) + 2
            cut = min(max(length_line_end + 1, len(head) // 2), len(head) - 3)
            self.wfile.write(head[:cut])
            return self._abort()
        if fault.get("drop") == "mid_body" or fault.get("delay_body"):
            half = len(body) // 2
            self.wfile.write(head + body[:half])
            if fault.get("drop") == "mid_body":
                return self._abort()
            time.sleep(fault["delay_body"])
            self.wfile.write(body[half:])
        elif stream is not None:
            self.wfile.write(head)
            chunked = content_length is None
            for piece in stream:
                if chunked:
                    piece = b"%x\r\n%s\r\n" % (len(piece), piece)
                self.wfile.write(piece)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(head + body)
        if self.close_connection or fault.get("close_silently"):
            self.close_connection = True
            abort(self.connection)

    def _abort(self):
        self.close_connection = True
        abort(self.connection)

    # ----- control requests ----------------------------------------------

    def _control(self, method, path, body):
        sim = self.sim
        try:
            value = json.loads(body.decode("utf-8")) if body.strip() else None
        except (UnicodeDecodeError, ValueError):
            return self._control_reply(400, {"error": "body is not JSON"})
        try:
            route = (method, path.rstrip("/"))
            if route == ("GET", "/_sim/log"):
                return self._control_reply(200, sim.log())
            if route == ("GET", "/_sim/state"):
                return self._control_reply(200, sim.device.snapshot())
            if route == ("GET", "/_sim/saved"):
                return self._control_reply(200, sim.device.saved())
            if route == ("POST", "/_sim/reboot"):
                sim.device.reboot()
                return self._control_reply(200, {"rebooted": True})
            if route == ("GET", "/_sim/stats"):
                return self._control_reply(200, sim.stats())
            if route == ("GET", "/_sim/connections"):
                return self._control_reply(200, sim.connections())
            if route == ("GET", "/_sim/info"):
                return self._control_reply(200, sim.info)
            if route == ("POST", "/_sim/reset"):
                sim.reset()
                return self._control_reply(200, {"reset": True})
            if route == ("POST", "/_sim/script"):
                return self._control_reply(200, {"queued": sim.add_script(value)})
            if route == ("GET", "/_sim/script"):
                return self._control_reply(200, sim.script())
            if route == ("DELETE", "/_sim/script"):
                sim.clear_script()
                return self._control_reply(200, {"cleared": True})
            if route == ("GET", "/_sim/mode"):
                return self._control_reply(200, sim.device.mode())
            if route == ("POST", "/_sim/mode"):
                return self._control_reply(200, sim.device.set_mode(value))
            if route == ("POST", "/_sim/seed"):
                if not isinstance(value, dict):
                    raise BadRequest(400, "seed takes {\"pools\": [...], "
                                          "\"virtuals\": [...]}")
                sim.device.seed(value)
                return self._control_reply(200, {"seeded": True})
            if route == ("POST", "/_sim/restart"):
                value = value or {}
                down = value.get("down_seconds")
                if down:
                    sim.refuse(seconds=float(down))
                closed = sim.close_all(keep=self.conn)
                self.close_connection = True
                return self._control_reply(200, {"closed": closed})
            if route == ("POST", "/_sim/refuse"):
                value = value or {}
                sim.refuse(seconds=value.get("seconds"), count=value.get("count"))
                return self._control_reply(200, {"refusing": bool(value)})
            raise BadRequest(404, "no control endpoint %s %s" % (method, path))
        except BadRequest as e:
            return self._control_reply(e.status, {"error": e.message})
        except (DeviceFailure, TypeError, ValueError, AttributeError) as e:
            return self._control_reply(400, {"error": str(e)})

    def _control_reply(self, status, value):
        body = json.dumps(value).encode()
        self._send(status, None, body, "application/json", [])


def huge_body(body, size, fill):
    """`body` and then `size` bytes of `fill`, in pieces."""
    yield body
    block = fill * STREAM_BLOCK
    while size > 0:
        yield block[:size]
        size -= len(block)


def gzip_bomb(body, size, fill):
    """The gzip form of `body` followed by `size` bytes of `fill`, in pieces.

    A full flush resets the compressor, so one block of fill compresses to the
    same bytes every time: it is compressed once and repeated, and the stream
    costs next to nothing to make however large it claims to be. The CRC and
    length of the gzip trailer are kept as the pieces go out."""
    deflate = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS)
    yield b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff"  # gzip header: deflate, no name
    crc = zlib.crc32(body)
    first = deflate.compress(body) + deflate.flush(zlib.Z_FULL_FLUSH)
    if first:
        yield first
    block = fill * STREAM_BLOCK
    packed = None
    left = size
    while left >= len(block):
        piece = deflate.compress(block) + deflate.flush(zlib.Z_FULL_FLUSH)
        if piece == packed:
            # Steady state: the compressor is no longer needed for full blocks.
            while left >= len(block):
                crc = zlib.crc32(block, crc)
                left -= len(block)
                yield packed
            break
        packed = piece
        crc = zlib.crc32(block, crc)
        left -= len(block)
        yield piece
    tail = fill * left
    crc = zlib.crc32(tail, crc)
    yield deflate.compress(tail) + deflate.flush(zlib.Z_FINISH) + \
        struct.pack("<II", crc & 0xFFFFFFFF, (len(body) + size) & 0xFFFFFFFF)


def scripted_reply(script):
    from device import Reply
    if script.get("body_b64") is not None:
        body = base64.b64decode(script["body_b64"])
    else:
        body = (script.get("body") or "").encode("utf-8")
    content_type = script.get("content_type", "application/json; charset=UTF-8")
    return Reply(script["status"], body, content_type, script.get("reason"))


# ----- start-up ----------------------------------------------------------


def loopback_family(host):
    """The address family for a loopback host, or None if it is not one."""
    if host == "localhost":
        return socket.AF_INET, "127.0.0.1"
    try:
        addr = ipaddress.ip_address(host)
    except ValueError:
        return None
    if not addr.is_loopback:
        return None
    return (socket.AF_INET6 if addr.version == 6 else socket.AF_INET), str(addr)


def url_of(host, port, scheme):
    if ":" in host:
        host = "[%s]" % host
    return "%s://%s:%d" % (scheme, host, port)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Fake F5 BIG-IP iControl REST device.")
    p.add_argument("--port", type=int, default=0,
                   help="TCP port for HTTPS (0: pick a free one)")
    p.add_argument("--dir", required=True,
                   help="directory for the certificates and keys")
    p.add_argument("--user", default="admin")
    p.add_argument("--password", default="secret")
    p.add_argument("--cert", choices=certs.CERT_MODES, default="good")
    p.add_argument("--host", default="127.0.0.1",
                   help="loopback address to listen on")
    p.add_argument("--plain-port", type=int, default=None,
                   help="also serve plain HTTP on this port (0: pick one)")
    p.add_argument("--tls-max", choices=("1.2", "1.3"), default="1.3")
    p.add_argument("--trans-base", type=int, default=None,
                   help="first transaction id (default: microseconds since 1970, 16 digits)")
    p.add_argument("--seed-json", help="JSON file {\"pools\": [...], "
                                       "\"virtuals\": [...]} to start with")
    p.add_argument("--dump-state", help="write the final state to this file "
                                        "(inside DIR) at exit")
    p.add_argument("--validating", action="store_true",
                   help="judge values and references as a fresh device does")
    p.add_argument("--no-validate-only", action="store_true",
                   help="an older device: no validate-only transactions")
    p.add_argument("--references-json",
                   help="JSON file {\"monitors\": [...], \"profiles\": [...], "
                        "\"persistence\": [...]}: objects the device has "
                        "beyond the built-in ones")
    p.add_argument("--request-delay", type=float, default=0, metavar="S",
                   help="answer every device request S seconds late")
    p.add_argument("--device-group", metavar="NAME",
                   help="the device is in the sync-failover group NAME with one peer")
    p.add_argument("--save-seconds", type=float, default=1.0, metavar="S",
                   help="how long a configuration save takes (default 1)")
    p.add_argument("--sync-seconds", type=float, default=1.0, metavar="S",
                   help="how long a config-sync takes (default 1)")
    p.add_argument("--no-save-task", action="store_true",
                   help="an older device: no task form of the configuration save")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    family = loopback_family(args.host)
    if family is None:
        print("device_sim: --host must be a loopback address, not %r" % args.host,
              file=sys.stderr)
        return 2
    family, host = family
    directory = os.path.abspath(args.dir)
    if args.dump_state:
        dump = os.path.abspath(args.dump_state)
        if os.path.commonpath([dump, directory]) != directory:
            print("device_sim: --dump-state must name a file inside --dir",
                  file=sys.stderr)
            return 2
    try:
        files = certs.make_certificates(directory, args.cert)
    except (certs.CertError, OSError) as e:
        print("device_sim: %s" % e, file=sys.stderr)
        return 1
    references = {}
    if args.references_json:
        with open(args.references_json) as f:
            references = json.load(f)
    try:
        device = Device(args.user, args.password, args.trans_base,
                        references=references, validating=args.validating,
                        validate_only=not args.no_validate_only,
                        request_delay=args.request_delay,
                        device_group=args.device_group,
                        save_seconds=args.save_seconds,
                        sync_seconds=args.sync_seconds,
                        save_task=not args.no_save_task)
    except DeviceFailure as e:
        # A model option or --references-json has a bad value.
        print("device_sim: the device model: %s" % e, file=sys.stderr)
        return 2
    if args.seed_json:
        with open(args.seed_json) as f:
            device.seed(json.load(f))
    ctx = make_tls_context(files["cert_file"], files["key_file"], args.tls_max)
    info = {}
    sim = Simulator(device, info)
    try:
        servers = [SimServer((host, args.port), family, sim, ctx)]
        if args.plain_port is not None:
            servers.append(SimServer((host, args.plain_port), family, sim, None))
    except OSError as e:
        print("device_sim: cannot listen on %s: %s" % (host, e), file=sys.stderr)
        return 1
    port = servers[0].server_address[1]
    info.update({"port": port, "ca_file": files["ca_file"],
                 "url": url_of(host, port, "https"),
                 "signing_ca_file": files["signing_ca_file"],
                 "cert_mode": args.cert, "dir": directory, "pid": os.getpid()})
    if len(servers) > 1:
        plain = servers[1].server_address[1]
        info.update({"plain_port": plain, "plain_url": url_of(host, plain, "http")})
    # The handler only records the request to stop. It must take no lock:
    # it runs in the main thread between any two steps, and a second signal
    # could land while that thread holds the very lock (an Event's, say) the
    # handler would wait for, and the simulator would never stop.
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.05},
                                daemon=True) for s in servers]
    for t in threads:
        t.start()
    sys.stdout.write(json.dumps(info) + "\n")
    sys.stdout.flush()
    info.update({"user": args.user, "password": args.password})
    while not stopping:
        time.sleep(0.1)
    for s in servers:
        s.shutdown()
        s.server_close()
    sim.close_all()
    if args.dump_state:
        with open(dump, "w") as f:
            json.dump(device.snapshot(), f, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
