"""What the servers share, under one lock: the device, the request log, the
queue of scripted replies, the connections and the refusals."""

import json
import threading
import time

from connections import Connection, abort
from faults import check_script_entry
from request_reading import BadRequest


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
        """Closes every open connection but `keep`; returns how many of them
        were not control connections. A test's earlier control call may still
        be open here, its thread not yet past the client's close, so counting
        it would make the figure depend on scheduling."""
        with self._lock:
            open_ones = [c for c in self._connections.values()
                         if c.sock is not None and c is not keep]
            socks = [c.sock for c in open_ones]
            counted = sum(1 for c in open_ones if c.kind != "control")
        for sock in socks:
            abort(sock)
        return counted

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
