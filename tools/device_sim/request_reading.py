"""Reading a request off the connection: the request line, the headers
(folded lines joined, names and order kept as sent), and the body by
Content-Length or chunked, with "100 Continue" when the client expects it."""

from headers import header_values

MAX_BODY = 16 * 1024 * 1024
MAX_HEADERS = 200


class BadRequest(Exception):
    """A request the simulator answers with an error `status` and `message`
    (and, when it came from the reading, closes the connection after)."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


class RequestReader:
    """The reading half of the request handler: reads `self.rfile` and may
    write "100 Continue" to `self.wfile`."""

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
