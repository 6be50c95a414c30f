"""One accepted connection: its record, which GET /_sim/connections and the
statistics read, and the two ways the simulator cuts a connection short."""

import socket
import struct
import time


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
