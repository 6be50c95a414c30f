"""TLS for the HTTPS port: the server's context, and what each client's
ClientHello offered (SNI, ALPN, versions), which GET /_sim/connections shows."""

import ssl

# A fatal internal_error alert record, sent in the clear.
TLS_ALERT = b"\x15\x03\x03\x00\x02\x02\x50"
TLS_VERSIONS = {0x0304: "TLSv1.3", 0x0303: "TLSv1.2", 0x0302: "TLSv1.1",
                0x0301: "TLSv1", 0x0300: "SSLv3"}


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
