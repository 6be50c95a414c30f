"""Tests of the device simulator's HTTP over TLS: refused logins, the request
log, pipelining, keep-alive, Connection: close and the ClientHello record."""

import re

import pytest

from sim_requests import POOL, TX, raw_exchange


# ----- authentication -------------------------------------------------------


@pytest.mark.parametrize("name,authorization", [
    ("absent", None),
    ("wrong password", "Basic YWRtaW46d3Jvbmc="),
    ("wrong user", "Basic cm9vdDpzZWNyZXQ="),
    ("not basic", "Bearer YWRtaW46c2VjcmV0"),
    ("not base64", "Basic ***"),
])
def test_device_requests_need_basic_auth(sim, name, authorization):
    # A device refuses a login before its REST framework: the web server's
    # HTML page, and the connection is closed.
    headers = {"Accept": "application/json"}
    if authorization is not None:
        headers["Authorization"] = authorization
    conn = sim.device_connection()
    conn.request("POST", TX, body=b"{}", headers=headers)
    reply = conn.getresponse()
    body = reply.read()
    assert (reply.status, reply.reason) == (401, "F5 Authorization Required"), name
    assert reply.getheader("Content-Type").startswith("text/html")
    assert reply.getheader("Connection") == "close"
    assert body.startswith(b"<!DOCTYPE HTML") and b"F5 Authorization Required" in body
    # http.client opens a new connection for the next request.
    conn.request("POST", TX, body=b"{}", headers=headers)
    assert conn.getresponse().read() == body
    conn.close()
    first, second = sim.requests()
    assert first.conn != second.conn
    assert sim.state()["transactions"] == []


# ----- request log ------------------------------------------------------------


def test_log_keeps_request_line_headers_in_order_and_body_bytes(sim):
    conn = sim.device_connection()
    body = b'{"name":"a\\u0001<b>&"}\n'
    conn.putrequest("POST", POOL + "?x=1", skip_host=True,
                    skip_accept_encoding=True)
    sent = [("Host", sim.host), ("accept", "application/json"),
            ("X-Odd-Case", "v  1"), ("Authorization", sim.authorization()),
            ("Content-Length", str(len(body)))]
    for k, v in sent:
        conn.putheader(k, v)
    conn.endheaders(body)
    conn.getresponse().read()
    # A second request on the same connection, chunked, and a third without body.
    conn.request("POST", TX, body=iter([b"{", b"}\n"]), encode_chunked=True,
                 headers={"Authorization": sim.authorization()})
    conn.getresponse().read()
    conn.request("GET", POOL, headers={"Authorization": sim.authorization()})
    conn.getresponse().read()
    conn.close()
    sim.request("GET", POOL)  # another connection

    log = sim.requests()
    assert [r.request_line for r in log] == [
        "POST /mgmt/tm/ltm/pool?x=1 HTTP/1.1", "POST /mgmt/tm/transaction HTTP/1.1",
        "GET /mgmt/tm/ltm/pool HTTP/1.1", "GET /mgmt/tm/ltm/pool HTTP/1.1"]
    assert log[0].headers == sent
    assert log[0].body == body
    assert log[0].header("ACCEPT") == "application/json"
    assert log[1].body == b"{}\n"
    assert log[1].header("Transfer-Encoding") == "chunked"
    assert log[2].body == b"" and not log[2].has_header("Content-Length")
    assert [r.status for r in log] == [200, 200, 200, 200]
    assert log[0].conn == log[1].conn == log[2].conn != log[3].conn
    # Control requests were neither logged nor counted.
    assert sim.stats()["connections"] == 2


def test_pipelined_requests_are_answered_in_order_then_bad_framing_closes(sim):
    auth = sim.authorization().encode()
    data = (b"POST /mgmt/tm/transaction HTTP/1.1\r\nHost: x\r\nAuthorization: " +
            auth + b"\r\nContent-Length: 3\r\n\r\n{}\n"
            b"GET /mgmt/tm/ltm/pool HTTP/1.1\r\nHost: x\r\nAuthorization: " + auth +
            b"\r\n\r\n"
            b"POST /mgmt/tm/ltm/pool HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"
            b"GET /never HTTP/1.1\r\n\r\n")
    out = raw_exchange(sim, data)
    statuses = re.findall(rb"HTTP/1\.1 (\d{3}) ", out)
    assert statuses == [b"200", b"200", b"400"]
    assert out.rstrip().endswith(b"}")  # the 400 is JSON and the last reply
    assert [r.request_line for r in sim.requests()] == [
        "POST /mgmt/tm/transaction HTTP/1.1", "GET /mgmt/tm/ltm/pool HTTP/1.1"]


def test_a_refused_login_closes_the_connection_after_its_reply(sim):
    auth = sim.authorization().encode()
    data = (b"GET /mgmt/tm/ltm/pool HTTP/1.1\r\nHost: x\r\n\r\n"
            b"GET /mgmt/tm/ltm/pool HTTP/1.1\r\nHost: x\r\nAuthorization: " + auth +
            b"\r\n\r\n")
    out = raw_exchange(sim, data)
    assert re.findall(rb"HTTP/1\.1 (\d{3}) ", out) == [b"401"]
    assert b"\r\nConnection: close\r\n" in out
    assert len(sim.requests()) == 1


def test_keep_alive_gives_one_connection_for_many_requests(sim):
    conn = sim.device_connection()
    replies = []
    for path in [TX, POOL, "/mgmt/nothing", "/elsewhere"] * 5:
        conn.request("POST" if path == TX else "GET", path, body=b"{}",
                     headers={"Authorization": sim.authorization()})
        reply = conn.getresponse()
        replies.append((reply.status, reply.getheader("Content-Length"),
                        reply.read()))
    conn.request("GET", POOL)  # a refused login ends the connection
    reply = conn.getresponse()
    replies.append((reply.status, reply.getheader("Content-Length"), reply.read()))
    assert reply.getheader("Connection") == "close"
    conn.close()
    for status, length, body in replies:
        assert length is not None and int(length) == len(body)
    assert {s for s, _, _ in replies} == {200, 404, 401}
    stats = sim.stats()
    assert (stats["connections"], stats["handshakes"], stats["requests"]) == (1, 1, 21)
    assert {r.conn for r in sim.requests()} == {sim.requests()[0].conn}


def test_connection_close_from_the_client_is_honoured(sim):
    conn = sim.device_connection()
    conn.request("GET", POOL, headers={"Authorization": sim.authorization(),
                                       "Connection": "close"})
    reply = conn.getresponse()
    reply.read()
    assert reply.getheader("Connection") == "close"
    conn.close()


def test_client_hello_details_are_recorded(sim):
    sim.request("GET", POOL, conn=sim.device_connection(host="localhost"))
    sim.request("GET", POOL)
    by_name, by_ip = [c for c in sim.connections() if c["kind"] == "device"]
    assert by_name["sni"] == "localhost"
    assert by_ip["sni"] is None
    assert by_ip["alpn_offered"] is None  # http.client offers no ALPN
    assert by_ip["tls_version"] in ("TLSv1.2", "TLSv1.3")
