"""The servers, one per port (HTTPS, and plain HTTP with --plain-port), with a
thread per connection, and the request handler that reads each request and
answers it as the device does or as a control endpoint."""

import base64
import http.server
import json
import socket
import socketserver
import ssl
import sys
import threading
import time
import traceback

from connections import reset_close
from control import ControlEndpoints
from faults import scripted_reply
from reply_writing import ReplyWriter
from request_reading import BadRequest, RequestReader

HANDSHAKE_TIMEOUT = 10.0
IDLE_TIMEOUT = 60.0


class SimServer(http.server.ThreadingHTTPServer):
    """One listening port; `tls_context` None serves plain HTTP."""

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
    socketserver.TCPServer.server_bind(server)


class Handler(RequestReader, ReplyWriter, ControlEndpoints,
              http.server.BaseHTTPRequestHandler):
    """One connection's requests, one after the other: each is read
    (request_reading.py), logged and answered as the device does, or answered
    as a control endpoint (control.py); replies go out through reply_writing.py."""

    protocol_version = "HTTP/1.1"
    server_version = "device_sim"
    timeout = IDLE_TIMEOUT

    def __init__(self, request, client_address, server, conn):
        self.conn = conn
        self.sim = server.sim
        super().__init__(request, client_address, server)

    def log_message(self, format, *args):
        pass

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
