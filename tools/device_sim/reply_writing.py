"""Writing a reply: the head and the body as a scripted fault shapes them
(late, cut, dropped, replaced by raw bytes or a TLS alert, compressed), and
bodies made while they are sent (huge bodies, gzip bombs), never held whole."""

import base64
import email.utils
import gzip
import http
import socket
import struct
import time
import zlib

from connections import abort
from tls import TLS_ALERT

# Pieces in which streamed bodies (gzip_bomb, huge_body) are made and sent.
STREAM_BLOCK = 16 * 1024 * 1024


class ReplyWriter:
    """The writing half of the request handler: writes to `self.wfile`, and
    sets `self.close_connection` when the connection must end after the reply."""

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
