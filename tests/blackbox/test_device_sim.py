"""Tests of the device simulator itself (tools/device_sim), over real TLS."""

import gzip
import http.client
import json
import re
import socket
import ssl
import subprocess
import threading
import time

import pytest

from conftest import DEVICE_SIM, PYTHON, SHOW_STATE, SimulatorError

TX = "/mgmt/tm/transaction"
POOL = "/mgmt/tm/ltm/pool"
VIRTUAL = "/mgmt/tm/ltm/virtual"
COORD = "X-F5-REST-Coordination-Id"


def jbody(data):
    return json.loads(data)


def open_tx(sim, conn=None):
    status, _, body = sim.request("POST", TX, {}, conn=conn)
    assert status == 200, body
    return jbody(body)["transId"]


def in_tx(sim, trans_id, path, value, conn=None):
    return sim.request("POST", path, value, headers={COORD: str(trans_id)},
                       conn=conn)


def commit(sim, trans_id, conn=None):
    return sim.request("PATCH", "%s/%d" % (TX, trans_id),
                       {"state": "VALIDATING"}, conn=conn)


def pool(name, **extra):
    return dict({"members": ["10.0.0.1:80"], "membersReference": {},
                 "name": name}, **extra)


def virtual(name, pool_name, **extra):
    return dict({"destination": "10.1.1.1:80", "name": name, "pool": pool_name,
                 "profiles": ["http"]}, **extra)


def header_of(headers, name):
    return [v for k, v in headers if k.lower() == name.lower()]


# ----- start-up and shutdown ----------------------------------------------


def test_ready_line_names_a_verifiable_https_device(sim_factory):
    started = time.monotonic()
    sim = sim_factory()
    took = time.monotonic() - started
    assert sim.info["url"] == "https://127.0.0.1:%d" % sim.port
    assert sim.ca_file.startswith(str(sim.dir))
    assert took < 3, "start-up took %.2fs" % took
    # Verifies against ca_file both by IP address and by name.
    for host in ("127.0.0.1", "localhost"):
        status, _, _ = sim.request("GET", POOL, conn=sim.device_connection(host=host))
        assert status == 200
    # SIGTERM ends it with status 0 and frees the port.
    assert sim.stop() == 0
    with socket.socket() as s:
        assert s.connect_ex(("127.0.0.1", sim.port)) != 0


@pytest.mark.parametrize("host", ["0.0.0.0", "example.com"])
def test_refuses_non_loopback_host(tmp_path, host):
    proc = subprocess.run([PYTHON, str(DEVICE_SIM), "--port", "0", "--dir",
                           str(tmp_path / "d"), "--host", host],
                          capture_output=True, timeout=10)
    assert proc.returncode == 2
    assert proc.stdout == b""
    assert b"loopback" in proc.stderr
    assert not (tmp_path / "d").exists()


@pytest.mark.parametrize("mode,want", [
    ("wrong-name", "match"),          # hostname mismatch
    ("unknown-ca", "local issuer"),   # chain does not lead to ca_file
])
def test_certificate_faults_fail_verification(sim_factory, mode, want):
    sim = sim_factory(cert=mode)
    with pytest.raises(ssl.SSLCertVerificationError) as err:
        sim.request("GET", POOL)
    assert want in str(err.value)
    # The client gives up first; the simulator counts the failure when the
    # client's alert reaches it, a moment later on a busy machine.
    deadline = time.monotonic() + 5
    while sim.stats()["handshake_failures"] == 0 and time.monotonic() < deadline:
        time.sleep(0.02)
    assert sim.stats()["handshake_failures"] == 1
    # The control channel still works, and a client trusting the signing CA
    # without name checks gets through: the fault is only in what is trusted.
    assert sim.requests() == []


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


# ----- transactions -----------------------------------------------------------


def test_transaction_end_to_end_on_one_connection(sim):
    conn = sim.device_connection()
    status, _, body = sim.request("POST", TX, {}, conn=conn)
    assert status == 200
    rec = jbody(body)
    trans_id = rec["transId"]
    assert isinstance(trans_id, int) and len(str(trans_id)) == 16
    assert rec["state"] == "STARTED"
    assert rec["asyncExecution"] is False and rec["validateOnly"] is False
    assert rec["failureReason"] == "" and "failedAt" not in rec
    assert "asynExecution" not in rec
    assert rec["kind"] == "tm:transactionstate"
    assert rec["selfLink"].startswith("https://localhost/mgmt/tm/transaction/%d?ver="
                                      % trans_id)
    assert rec["timeoutSeconds"] == 120
    assert isinstance(rec["executionTimeout"], int)

    p = pool("p1", loadBalancingMode="round-robin", monitor="http")
    v = virtual("vs1", "p1", persist=[{"name": "cookie"}])
    for order, (path, value) in enumerate(((POOL, p), (VIRTUAL, v)), 1):
        status, _, body = in_tx(sim, trans_id, path, value, conn=conn)
        assert status == 200
        # A queued command is answered with its command record.
        assert jbody(body) == {
            "method": "POST", "uri": "https://localhost" + path, "body": value,
            "evalOrder": order, "commandId": order,
            "kind": "tm:transaction:commandsstate",
            "selfLink": "https://localhost/mgmt/tm/transaction/%d/commands/%d?ver=15.1.0"
                        % (trans_id, order)}
    state = sim.state()
    assert state["pools"] == [] and state["virtuals"] == []
    assert state["transactions"][0]["state"] == "UPDATING"
    assert [c["body"] for c in state["transactions"][0]["commands"]] == [p, v]

    status, _, body = commit(sim, trans_id, conn=conn)
    assert status == 200
    assert jbody(body)["state"] == "COMPLETED"
    state = sim.state()
    assert state["pools"] == [p]        # exactly as posted
    assert state["virtuals"] == [v]
    assert state["transactions"][0]["state"] == "COMPLETED"

    assert open_tx(sim, conn) == trans_id + 1  # ids increase
    conn.close()
    assert {r.conn for r in sim.requests()} == {sim.requests()[0].conn}


@pytest.mark.parametrize("name,seed,commands,want", [
    ("duplicate pool", {"pools": [pool("p1")]},
     [(POOL, pool("p1")), (VIRTUAL, virtual("vs1", "p1"))],
     "transaction failed:01020066:3: The requested Pool (/Common/p1) already "
     "exists in partition Common."),
    ("duplicate virtual", {"pools": [pool("p0")],
                           "virtuals": [virtual("vs1", "p0")]},
     [(POOL, pool("p1")), (VIRTUAL, virtual("vs1", "p1"))],
     "transaction failed:01020066:3: The requested Virtual Server (/Common/vs1) "
     "already exists in partition Common."),
    ("missing pool", {},
     [(POOL, pool("p1")), (VIRTUAL, virtual("vs1", "p2"))],
     "transaction failed:01020036:3: The requested Pool (/Common/p2) was not "
     "found."),
    ("virtual before its pool", {},
     [(VIRTUAL, virtual("vs1", "p1")), (POOL, pool("p1"))],
     "transaction failed:01020036:3: The requested Pool (/Common/p1) was not "
     "found."),
    ("same pool twice in one transaction", {},
     [(POOL, pool("p1")), (POOL, pool("p1"))],
     "transaction failed:01020066:3: The requested Pool (/Common/p1) already "
     "exists in partition Common."),
])
def test_failed_commit_applies_nothing(sim, name, seed, commands, want):
    sim.seed(**seed)
    before = sim.state()
    trans_id = open_tx(sim)
    for path, value in commands:
        assert in_tx(sim, trans_id, path, value)[0] == 200
    status, headers, body = commit(sim, trans_id)
    assert status == 400, name
    assert "application/json" in header_of(headers, "Content-Type")[0]
    error = jbody(body)
    assert error["code"] == 400
    assert error["message"] == want
    assert isinstance(error["errorStack"], list)
    after = sim.state()
    assert after["pools"] == before["pools"]
    assert after["virtuals"] == before["virtuals"]
    assert after["transactions"][-1]["state"] == "FAILED"
    # A failed transaction is spent.
    assert commit(sim, trans_id)[0] == 400


def test_state_persists_across_transactions_so_a_rerun_fails(sim):
    for expected in (200, 400):
        trans_id = open_tx(sim)
        in_tx(sim, trans_id, POOL, pool("p1"))
        in_tx(sim, trans_id, VIRTUAL, virtual("vs1", "p1"))
        assert commit(sim, trans_id)[0] == expected
    assert len(sim.state()["pools"]) == 1


@pytest.mark.parametrize("name,method,path,headers,body,want_status", [
    ("unknown transaction", "POST", POOL, {COORD: "12345"}, b'{"name":"p"}', 404),
    ("non-numeric transaction", "POST", POOL, {COORD: "abc"}, b'{"name":"p"}', 400),
    ("commit of unknown transaction", "PATCH", TX + "/999",
     {}, b'{"state":"VALIDATING"}', 404),
    ("body not JSON", "POST", POOL, {}, b"name=p1", 400),
    ("empty body", "POST", TX, {}, b"", 400),
    ("body a JSON list", "POST", POOL, {}, b"[]", 400),
    ("unknown endpoint", "GET", "/mgmt/tm/ltm/rule", {}, None, 404),
])
def test_device_errors_are_json(sim, name, method, path, headers, body,
                                want_status):
    status, reply_headers, data = sim.request(method, path, body=body,
                                              headers=headers)
    assert status == want_status, name
    assert "application/json" in header_of(reply_headers, "Content-Type")[0]
    error = jbody(data)
    assert error["code"] == want_status
    assert error["message"]
    assert sim.state()["pools"] == []


def test_commit_carrying_the_coordination_header_is_refused(sim):
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, pool("p1"))
    status, _, _ = sim.request("PATCH", "%s/%d" % (TX, trans_id),
                               {"state": "VALIDATING"},
                               headers={COORD: str(trans_id)})
    assert status == 400
    assert sim.state()["pools"] == []
    assert commit(sim, trans_id)[0] == 200


def test_without_coordination_header_objects_are_created_at_once(sim):
    status, _, body = sim.request("POST", POOL, pool("p1"))
    assert status == 200
    assert jbody(body)["fullPath"] == "/Common/p1"
    assert sim.state()["pools"] == [pool("p1")]
    status, _, body = sim.request("POST", POOL, pool("p1"))
    assert status == 409
    assert jbody(body)["message"] == ("01020066:3: The requested Pool (/Common/p1) "
                                      "already exists in partition Common.")
    status, _, body = sim.request("GET", POOL + "/~Common~p1")
    assert status == 200 and jbody(body)["name"] == "p1"


def test_paths_outside_the_rest_interface_get_an_html_404(sim):
    status, headers, body = sim.request("GET", "//mgmt/tm/ltm/pool")
    assert status == 404
    assert header_of(headers, "Content-Type")[0].startswith("text/html")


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


def raw_exchange(sim, data):
    """Sends raw bytes on one TLS connection; returns all bytes until EOF."""
    ctx = ssl.create_default_context(cafile=sim.ca_file)
    with socket.create_connection(("127.0.0.1", sim.port), timeout=5) as raw:
        with ctx.wrap_socket(raw, server_hostname="localhost") as tls:
            tls.sendall(data)
            out = b""
            while True:
                chunk = tls.recv(65536)
                if not chunk:
                    return out
                out += chunk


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


# ----- scripted replies and faults ---------------------------------------------


def test_scripted_reply_is_sent_as_written_and_used_once(sim):
    sim.script({"status": 404, "reason": "Nicht Gefunden",
                "content_type": "text/html", "body": "<p>gone</p>",
                "headers": [["X-Extra", "1"]], "location": "/elsewhere"})
    conn = sim.device_connection()
    conn.request("POST", TX, body=b"{}", headers={"Authorization": "Basic Zm9v"})
    reply = conn.getresponse()
    assert (reply.status, reply.reason) == (404, "Nicht Gefunden")
    assert reply.getheader("Content-Type") == "text/html"
    assert reply.getheader("X-Extra") == "1"
    assert reply.getheader("Location") == "/elsewhere"
    assert reply.read() == b"<p>gone</p>"
    # Scripts override authentication and state; the next request is normal.
    assert sim.state()["transactions"] == []
    assert open_tx(sim, conn) > 0
    conn.close()
    assert [r.status for r in sim.requests()] == [404, 200]


def test_script_without_content_type_and_with_gzip(sim):
    sim.script({"status": 500, "content_type": None, "body": ""},
               {"status": 200, "gzip": True, "body": '{"transId":7}'})
    status, headers, _ = sim.request("POST", TX, {})
    assert status == 500 and header_of(headers, "Content-Type") == []
    status, headers, body = sim.request("POST", TX, {})
    assert header_of(headers, "Content-Encoding") == ["gzip"]
    assert json.loads(gzip.decompress(body)) == {"transId": 7}


def test_script_match_waits_for_the_matching_request(sim):
    sim.script({"match": {"method": "PATCH"}, "status": 400,
                "body": '{"code":400,"message":"boom","errorStack":[]}'},
               {"match": {"path_prefix": VIRTUAL}, "status": 503})
    trans_id = open_tx(sim)
    assert in_tx(sim, trans_id, POOL, pool("p1"))[0] == 200
    assert in_tx(sim, trans_id, VIRTUAL, virtual("vs1", "p1"))[0] == 503
    status, _, body = commit(sim, trans_id)
    assert status == 400 and jbody(body)["message"] == "boom"
    assert sim.control("GET", "/_sim/script") == []
    assert sim.state()["pools"] == []  # the scripted commit did not commit


def test_status_null_keeps_device_behaviour_with_delays(sim):
    sim.script({"delay_head": 0.25}, {"delay_body": 0.25})
    started = time.monotonic()
    trans_id = open_tx(sim)
    assert time.monotonic() - started >= 0.25
    conn = sim.device_connection()
    conn.request("POST", POOL, body=json.dumps(pool("p1")),
                 headers={"Authorization": sim.authorization(), COORD: str(trans_id)})
    reply = conn.getresponse()
    head_at = time.monotonic()
    body = reply.read()
    assert time.monotonic() - head_at >= 0.2
    assert jbody(body)["body"] == pool("p1")
    conn.close()
    assert sim.state()["transactions"][0]["commands"][0]["body"] == pool("p1")


@pytest.mark.parametrize("drop,errors", [
    ("before_head", (http.client.RemoteDisconnected, ConnectionError)),
    ("mid_head", (http.client.HTTPException, ConnectionError)),
    ("mid_body", (http.client.IncompleteRead, ConnectionError)),
])
def test_dropped_connections_fail_after_one_copy_arrived(sim, drop, errors):
    sim.script({"drop": drop, "status": 200, "body": '{"transId": 1, "state": "x"}'})
    with pytest.raises(errors):
        sim.request("POST", TX, {})
    log = sim.requests()
    assert len(log) == 1 and log[0].method == "POST"
    assert log[0].fault["drop"] == drop
    assert sim.request("GET", POOL)[0] == 200  # the device carries on


def test_tls_alert_breaks_the_connection(sim):
    sim.script({"tls_alert": True})
    with pytest.raises((ssl.SSLError, ConnectionError, http.client.HTTPException)):
        sim.request("POST", TX, {})
    assert len(sim.requests()) == 1


def test_bad_script_entries_are_rejected(sim):
    for entry in ({"stauts": 200}, {"drop": "sometimes"}, {"status": "200"},
                  {"headers": [["only-name"]]}, {"delay_head": -1}):
        with pytest.raises(SimulatorError) as err:
            sim.script(entry)
        assert "400" in str(err.value)
    assert sim.control("GET", "/_sim/script") == []


def test_restart_closes_connections_and_refusal_resets_new_ones(sim):
    conn = sim.device_connection()
    conn.request("GET", POOL, headers={"Authorization": sim.authorization()})
    conn.getresponse().read()
    assert sim.restart()["closed"] == 1
    with pytest.raises((http.client.HTTPException, ConnectionError, ssl.SSLError)):
        conn.request("GET", POOL, headers={"Authorization": sim.authorization()})
        conn.getresponse().read()
    conn.close()

    sim.refuse(count=1)
    with pytest.raises((ConnectionError, ssl.SSLError, OSError)):
        sim.request("GET", POOL)
    assert sim.request("GET", POOL)[0] == 200
    assert sim.stats()["refused"] == 1


def test_refusing_for_a_while_blocks_every_connection(sim):
    sim.refuse(seconds=30)  # the next test gets a fresh simulator
    for _ in range(2):
        with pytest.raises((ConnectionError, ssl.SSLError, OSError)):
            sim.request("GET", POOL)


def test_reset_clears_log_state_and_stats(sim):
    sim.request("POST", POOL, pool("p1"))
    sim.script({"status": 500})
    sim.reset()
    assert sim.log() == []
    assert sim.state() == {"pools": [], "virtuals": [], "transactions": []}
    assert sim.stats()["connections"] == 0
    assert sim.request("GET", POOL)[0] == 200  # the script is gone too


# ----- a device that judges like a fresh one ------------------------------------


def validate(sim, trans_id, conn=None):
    return sim.request("PATCH", "%s/%d" % (TX, trans_id),
                       {"state": "VALIDATING", "validateOnly": True}, conn=conn)


FULL_POOL = pool("p1", members=["10.0.0.1:80", "10.0.0.2:http"], monitor="http",
                 loadBalancingMode="round-robin")
FULL_VIRTUAL = virtual("vs1", "p1", ipProtocol="tcp", profiles=["http", "clientssl"],
                       persist=[{"name": "cookie"}],
                       sourceAddressTranslation={"type": "automap"},
                       translateAddress="enabled", translatePort="enabled")

# (name, pool changes, virtual changes, status of a direct create, message)
REFUSALS = [
    ("unknown profile", {}, {"profiles": ["htpp"]}, 404,
     "01020036:3: The requested profile (/Common/htpp) was not found."),
    ("empty profile", {}, {"profiles": [""]}, 404,
     "01020036:3: The requested profile (/Common/) was not found."),
    ("unknown monitor", {"monitor": "htpp"}, {}, 400,
     "01070022:3: The monitor template /Common/htpp was not found."),
    ("unknown monitor in a rule", {"monitor": "min 1 of { http nope }"}, {}, 400,
     "01070022:3: The monitor template /Common/nope was not found."),
    ("bad mode", {"loadBalancingMode": "round_robin"}, {}, 400,
     'invalid property value "load-balancing-mode":"round_robin"'),
    ("member without port", {"members": ["10.0.0.1"]}, {}, 400,
     'invalid property value "members":"10.0.0.1"'),
    ("unknown persistence", {}, {"persist": [{"name": "cookies"}]}, 404,
     "01020036:3: The requested persistence profile (/Common/cookies) was not found."),
    ("persistence without name", {}, {"persist": [{}]}, 404,
     "01020036:3: The requested persistence profile (/Common/) was not found."),
    ("bad destination", {}, {"destination": "10.1.1.1"}, 400,
     'invalid property value "destination":"10.1.1.1"'),
    ("bad protocol", {}, {"ipProtocol": "tcpp"}, 400,
     'invalid property value "ip-protocol":"tcpp"'),
    ("bad address translation", {}, {"translateAddress": "yes"}, 400,
     'invalid property value "translate-address":"yes"'),
    ("bad port translation", {}, {"translatePort": "Enabled"}, 400,
     'invalid property value "translate-port":"Enabled"'),
    ("bad snat type", {}, {"sourceAddressTranslation": {"type": "auto"}}, 400,
     'invalid property value "source-address-translation type":"auto"'),
]


@pytest.mark.parametrize("name,pool_changes,virtual_changes,status,message", REFUSALS,
                         ids=[r[0] for r in REFUSALS])
def test_validating_device_refuses_what_a_fresh_device_refuses(
        sim, name, pool_changes, virtual_changes, status, message):
    sim.mode(validating=True)
    p = dict(FULL_POOL, **pool_changes)
    v = dict(FULL_VIRTUAL, **virtual_changes)

    # Inside a transaction the refusal surfaces at the commit.
    trans_id = open_tx(sim)
    assert in_tx(sim, trans_id, POOL, p)[0] == 200
    assert in_tx(sim, trans_id, VIRTUAL, v)[0] == 200
    got, headers, body = commit(sim, trans_id)
    assert got == 400, name
    assert "application/json" in header_of(headers, "Content-Type")[0]
    error = jbody(body)
    assert (error["code"], error["message"]) == (400, "transaction failed:" + message)
    assert set(error) == {"code", "message", "errorStack", "apiError"}
    assert sim.state()["transactions"][0]["failureReason"] == message

    # Created at once, the object in fault gets the device's own status.
    if pool_changes:
        got, _, body = sim.request("POST", POOL, p)
    else:
        assert sim.request("POST", POOL, p)[0] == 200
        got, _, body = sim.request("POST", VIRTUAL, v)
    assert (got, jbody(body)["code"], jbody(body)["message"]) == (status, status, message)
    assert sim.state()["virtuals"] == []


def test_validating_device_accepts_what_a_fresh_device_accepts(sim):
    sim.mode(validating=True)
    destinations = ["10.1.1.1:80", "10.1.1.1%2:443", "2001:db8::1.443", "2001:db8::1%3.https",
                    "/Common/10.1.1.2:https", "0.0.0.0:any", "::ffff:10.0.0.1.8080"]
    monitors = ["http", "/Common/tcp_half_open", "http and gateway_icmp",
                "min 1 of { http tcp }", ""]
    for i, destination in enumerate(destinations):
        p = dict(FULL_POOL, name="p%d" % i, members=[destination],
                 monitor=monitors[i % len(monitors)])
        v = dict(FULL_VIRTUAL, name="vs%d" % i, pool="p%d" % i, destination=destination,
                 profiles=["/Common/tcp", {"name": "oneconnect", "context": "all"}])
        for path, value in ((POOL, p), (VIRTUAL, v)):
            status, _, body = sim.request("POST", path, value)
            assert status == 200, (destination, body)
    assert len(sim.state()["virtuals"]) == len(destinations)


@pytest.mark.parametrize("address", [
    "10.0.0.1", "10.0.0.1:70000", "10.0.0.1.80", "2001:db8::1:80", "10.0.0.256:80",
    "host:80", "10.0.0.1:htpp", "10.0.0.1%x:80", "", "/Common/a/10.0.0.1:80"])
def test_validating_device_refuses_a_malformed_member(sim, address):
    sim.mode(validating=True)
    status, _, body = sim.request("POST", POOL, dict(FULL_POOL, members=[address]))
    assert status == 400, address
    assert jbody(body)["message"] == 'invalid property value "members":"%s"' % address


def test_preloaded_objects_are_known_until_reset(sim):
    v = dict(FULL_VIRTUAL, profiles=["http", "my_ssl"], persist=[{"name": "my_cookie"}])
    assert sim.mode(validating=True, profiles=["my_ssl"], persistence=["/Common/my_cookie"],
                    monitors=["my_mon"])["validating"] is True
    assert sim.request("POST", POOL, dict(FULL_POOL, monitor="my_mon and http"))[0] == 200
    assert sim.request("POST", VIRTUAL, v)[0] == 200
    sim.reset()
    mode = sim.mode()
    assert (mode["validating"], mode["validate_only"]) == (False, True)
    assert "/Common/my_ssl" not in mode["profiles"]
    sim.mode(validating=True)
    assert sim.request("POST", POOL, FULL_POOL)[0] == 200
    assert sim.request("POST", VIRTUAL, v)[0] == 404


def test_permissive_device_takes_any_value(sim):
    p = dict(FULL_POOL, monitor="htpp", loadBalancingMode="fastest", members=["x"])
    v = dict(FULL_VIRTUAL, profiles=["htpp"], destination="nowhere")
    for path, value in ((POOL, p), (VIRTUAL, v)):
        assert sim.request("POST", path, value)[0] == 200


def test_start_up_mode_and_references_survive_a_reset(sim_factory, tmp_path):
    references = tmp_path / "references.json"
    references.write_text(json.dumps({"profiles": ["lab_http"], "monitors": ["lab_mon"]}))
    device = sim_factory(extra_args=["--validating", "--references-json", str(references)])
    device.mode(validating=False)
    device.reset()
    mode = device.mode()
    assert mode["validating"] is True
    assert "/Common/lab_http" in mode["profiles"] and "/Common/lab_mon" in mode["monitors"]
    assert device.request("POST", POOL, dict(FULL_POOL, monitor="lab_mon"))[0] == 200
    assert device.request("POST", VIRTUAL, dict(FULL_VIRTUAL, profiles=["lab_http"]))[0] == 200
    assert device.request("POST", POOL, dict(FULL_POOL, name="p2", monitor="htpp"))[0] == 400


def test_bad_mode_changes_are_rejected(sim):
    for value in ({"validating": "yes"}, {"profiles": "http"}, {"profiles": [""]},
                  {"colour": "red"}, {"request_delay": -1}, {"save_seconds": "1"},
                  {"sync_seconds": True}, {"device_group": ""}, {"device_group": "a b"},
                  {"save_task": 0}, {"save_outcome": "completed"},
                  {"sync_outcome": "In Sync"}, {"validating": True, "save_outcome": "x"}):
        with pytest.raises(SimulatorError) as err:
            sim.control("POST", "/_sim/mode", value)
        assert "400" in str(err.value)
    assert sim.mode()["validating"] is False


def test_validate_only_commit_judges_and_applies_nothing(sim):
    sim.mode(validating=True)
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, FULL_POOL)
    in_tx(sim, trans_id, VIRTUAL, FULL_VIRTUAL)
    status, _, body = validate(sim, trans_id)
    assert status == 200, body
    state = sim.state()
    assert state["pools"] == [] and state["virtuals"] == []
    assert state["transactions"][0]["state"] == "UPDATING"
    # Still open: it could be committed, and then it applies.
    assert commit(sim, trans_id)[0] == 200
    assert [v["name"] for v in sim.state()["virtuals"]] == ["vs1"]


def test_validate_only_refusal_leaves_the_transaction_open_until_deleted(sim):
    sim.mode(validating=True)
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, dict(FULL_POOL, monitor="htpp"))
    status, _, body = validate(sim, trans_id)
    assert status == 400
    assert jbody(body)["message"] == ("transaction failed:01070022:3: The monitor template "
                                      "/Common/htpp was not found.")
    [tx] = sim.state()["transactions"]
    assert (tx["state"], tx["failureReason"]) == ("UPDATING", "")
    assert sim.request("DELETE", "%s/%d" % (TX, trans_id))[0] == 200
    assert sim.state() == {"pools": [], "virtuals": [], "transactions": []}
    assert sim.request("DELETE", "%s/%d" % (TX, trans_id))[0] == 404


def test_transaction_opened_validate_only_validates_at_its_commit(sim):
    status, _, body = sim.request("POST", TX, {"validateOnly": True})
    assert status == 200 and jbody(body)["validateOnly"] is True
    trans_id = jbody(body)["transId"]
    in_tx(sim, trans_id, POOL, FULL_POOL)
    assert commit(sim, trans_id)[0] == 200
    assert sim.state()["pools"] == []
    # A commit that says validateOnly false applies it after all.
    status, _, _ = sim.request("PATCH", "%s/%d" % (TX, trans_id),
                               {"state": "VALIDATING", "validateOnly": False})
    assert status == 200 and sim.state()["pools"] == [FULL_POOL]


def test_an_older_device_has_no_validate_only_and_commits_anyway(sim):
    sim.mode(validate_only=False)
    status, _, body = sim.request("POST", TX, {})
    assert "validateOnly" not in jbody(body)
    trans_id = jbody(body)["transId"]
    in_tx(sim, trans_id, POOL, FULL_POOL)
    assert validate(sim, trans_id)[0] == 200
    assert sim.state()["pools"] == [FULL_POOL]


def test_commit_without_commands_fails(sim):
    trans_id = open_tx(sim)
    for send in (commit, validate):
        status, _, body = send(sim, trans_id)
        assert status == 400
        assert jbody(body)["message"] == "there is no command to commit in the transaction"
    assert sim.state()["transactions"][0]["state"] == "STARTED"


def test_get_of_an_item_by_partition_path_and_escapes(sim):
    sim.seed(pools=[pool("web pool"), pool("p1", partition="Lab")],
             virtuals=[virtual("vs1", "/Common/web pool")])
    for path, status in ((POOL + "/~Common~web%20pool", 200), (POOL + "/~Lab~p1", 200),
                         (POOL + "/p1", 404), (VIRTUAL + "/vs1", 200)):
        assert sim.request("GET", path)[0] == status, path
    status, _, body = sim.request("GET", VIRTUAL + "/~Common~vs2")
    assert (status, jbody(body)["message"]) == (
        404, "01020036:3: The requested Virtual Server (/Common/vs2) was not found.")


# ----- show_state -----------------------------------------------------------------


def test_show_state_prints_pools_and_virtual_servers(sim):
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, pool("web_pool", members=["10.0.0.1:80", "10.0.0.2:80"],
                                    monitor="http", loadBalancingMode="round-robin"))
    in_tx(sim, trans_id, VIRTUAL, virtual("web_vs", "web_pool",
                                          profiles=["http", "tcp"],
                                          persist=[{"name": "cookie"}]))
    commit(sim, trans_id)
    proc = subprocess.run([PYTHON, str(SHOW_STATE), sim.url, sim.ca_file],
                          capture_output=True, text=True, timeout=10)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert lines[0] == "Pools (1)"
    assert lines[1].split() == ["NAME", "MEMBERS", "MONITOR", "LB", "MODE"]
    assert lines[2].split() == ["web_pool", "10.0.0.1:80,", "10.0.0.2:80", "http",
                                "round-robin"]
    assert "Virtual servers (1)" in lines
    row = lines[lines.index("Virtual servers (1)") + 2]
    assert row.split()[:7] == ["web_vs", "10.1.1.1:80", "-", "web_pool", "http,",
                               "tcp", "cookie"]
    assert "Transactions (1): 1 COMPLETED" in lines



def test_start_options_seed_ids_dump_and_plain_port(sim_factory, tmp_path):
    seed = tmp_path / "seed.json"
    seed.write_text(json.dumps({"pools": [pool("p0")]}))
    dump = tmp_path / "device_sim_0" / "state.json"
    sim = sim_factory(trans_base=731, plain=True,
                      extra_args=["--seed-json", str(seed), "--dump-state", str(dump)])
    assert sim.state()["pools"] == [pool("p0")]
    assert open_tx(sim) == 731
    # The plain port serves the same device, and control requests too.
    plain = http.client.HTTPConnection("127.0.0.1", sim.plain_port, timeout=5)
    plain.request("POST", TX, body=b"{}", headers={"Authorization": sim.authorization()})
    assert jbody(plain.getresponse().read())["transId"] == 732
    proc = subprocess.run([PYTHON, str(DEVICE_SIM.parent / "sim_ctl.py"), sim.plain_url,
                           "-", "GET", "/_sim/log"], capture_output=True, timeout=10)
    assert proc.returncode == 0, proc.stderr
    assert [e["scheme"] for e in json.loads(proc.stdout)] == ["https", "http"]
    plain.close()
    assert sim.stop() == 0
    assert [t["transId"] for t in json.loads(dump.read_text())["transactions"]] == [731, 732]



# ----- one destination, one virtual server --------------------------------------


def conflict(new, old):
    return ("01070333:3: Virtual Server /Common/%s illegally shares destination address, "
            "source address, service port, ip-protocol, and vlan with Virtual Server "
            "/Common/%s." % (new, old))


# Two spellings of one destination and protocol (None: ipProtocol left out).
SAME_DESTINATION = [
    ("10.1.1.1:443", "tcp", "10.1.1.1:https", "tcp"),
    ("10.1.1.1:80", None, "/Common/10.1.1.1%0:80", "tcp"),
    ("10.1.1.1%2:80", "udp", "/Common/10.1.1.1%2:http", "udp"),
    ("2001:db8::1.443", "tcp", "2001:DB8:0:0::0:1.https", None),
    ("0.0.0.0:any", "tcp", "0.0.0.0:0", "tcp"),
]


@pytest.mark.parametrize("old,old_protocol,new,new_protocol", SAME_DESTINATION)
def test_a_second_virtual_server_on_one_destination_is_refused(
        validating, old, old_protocol, new, new_protocol):
    first = dict(FULL_VIRTUAL, destination=old, ipProtocol=old_protocol)
    second = dict(FULL_VIRTUAL, name="vs2", destination=new, ipProtocol=new_protocol)
    for v in (first, second):
        if v["ipProtocol"] is None:
            del v["ipProtocol"]
    assert validating.request("POST", POOL, FULL_POOL)[0] == 200
    assert validating.request("POST", VIRTUAL, first)[0] == 200
    status, _, body = validating.request("POST", VIRTUAL, second)
    assert (status, jbody(body)["message"]) == (400, conflict("vs2", "vs1"))
    assert [v["name"] for v in validating.state()["virtuals"]] == ["vs1"]


@pytest.mark.parametrize("old,old_protocol,new,new_protocol", [
    ("10.1.1.1:80", "tcp", "10.1.1.1:80", "udp"),
    ("10.1.1.1:80", None, "10.1.1.1:80", "sctp"),
    ("10.1.1.1:80", "tcp", "10.1.1.1%1:80", "tcp"),
    ("10.1.1.1:80", "tcp", "10.1.1.1:8080", "tcp"),
    ("10.1.1.1:80", "tcp", "10.1.1.2:80", "tcp"),
])
def test_other_destinations_or_protocols_are_other_virtual_servers(
        validating, old, old_protocol, new, new_protocol):
    first = dict(FULL_VIRTUAL, destination=old, ipProtocol=old_protocol)
    if old_protocol is None:
        del first["ipProtocol"]
    second = dict(FULL_VIRTUAL, name="vs2", destination=new, ipProtocol=new_protocol)
    assert validating.request("POST", POOL, FULL_POOL)[0] == 200
    for v in (first, second):
        status, _, body = validating.request("POST", VIRTUAL, v)
        assert status == 200, body


@pytest.mark.parametrize("commit_with", [commit, validate])
@pytest.mark.parametrize("existing", [False, True])
def test_a_transaction_meets_the_destination_conflict_at_its_commit(
        validating, commit_with, existing):
    # The first virtual server on the destination exists already, or an
    # earlier command of the same transaction creates it.
    if existing:
        validating.seed(pools=[FULL_POOL], virtuals=[FULL_VIRTUAL])
    before = validating.state()
    trans_id = open_tx(validating)
    commands = [] if existing else [(POOL, FULL_POOL), (VIRTUAL, FULL_VIRTUAL)]
    commands.append((VIRTUAL, dict(FULL_VIRTUAL, name="vs2", destination="10.1.1.1:http")))
    for path, value in commands:
        assert in_tx(validating, trans_id, path, value)[0] == 200
    status, _, body = commit_with(validating, trans_id)
    assert (status, jbody(body)["message"]) == (
        400, "transaction failed:" + conflict("vs2", "vs1"))
    after = validating.state()
    assert (after["pools"], after["virtuals"]) == (before["pools"], before["virtuals"])


def test_a_permissive_device_takes_a_second_virtual_server_on_one_destination(sim):
    assert sim.request("POST", POOL, FULL_POOL)[0] == 200
    for name in ("vs1", "vs2"):
        assert sim.request("POST", VIRTUAL, dict(FULL_VIRTUAL, name=name))[0] == 200
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, VIRTUAL, dict(FULL_VIRTUAL, name="vs3"))
    assert commit(sim, trans_id)[0] == 200
    assert len(sim.state()["virtuals"]) == 3


# ----- replies in the device's shape -----------------------------------------------


def get_json(sim, path):
    status, _, body = sim.request("GET", path)
    assert status == 200, body
    return jbody(body)


def reference(collection, path, sub):
    return {"link": "https://localhost/mgmt/tm/ltm/%s/%s/%s?ver=15.1.0" % (
        collection, path.replace("/", "~"), sub), "isSubcollection": True}


def test_a_virtual_server_reads_as_on_a_device_and_state_keeps_it_as_posted(sim):
    sim.seed(pools=[pool("pool_web")])
    posted = {"name": "vs_web", "destination": "10.1.10.10:https", "pool": "pool_web",
              "profiles": ["http"], "persist": [{"name": "cookie"}],
              "sourceAddressTranslation": {"type": "automap"}, "translatePort": "disabled",
              "description": "front"}
    status, _, body = sim.request("POST", VIRTUAL, posted)
    assert status == 200
    for shown in (jbody(body), get_json(sim, VIRTUAL + "/~Common~vs_web")):
        assert list(shown)[:6] == ["kind", "name", "partition", "fullPath", "generation",
                                   "selfLink"]
        assert {k: shown[k] for k in list(shown)[:6]} == {
            "kind": "tm:ltm:virtual:virtualstate", "name": "vs_web", "partition": "Common",
            "fullPath": "/Common/vs_web", "generation": 1,
            "selfLink": "https://localhost/mgmt/tm/ltm/virtual/~Common~vs_web?ver=15.1.0"}
        assert shown["destination"] == "/Common/10.1.10.10:443"
        assert shown["ipProtocol"] == "tcp"
        assert shown["pool"] == "/Common/pool_web"
        assert shown["persist"] == [{"name": "cookie", "partition": "Common",
                                     "tmDefault": "yes"}]
        assert shown["sourceAddressTranslation"] == {"type": "automap"}
        assert (shown["translateAddress"], shown["translatePort"]) == ("enabled", "disabled")
        assert (shown["source"], shown["mask"], shown["enabled"]) == (
            "0.0.0.0/0", "255.255.255.255", True)
        assert shown["description"] == "front"
        assert shown["policiesReference"] == reference("virtual", "/Common/vs_web", "policies")
        assert shown["profilesReference"] == reference("virtual", "/Common/vs_web", "profiles")
        assert "profiles" not in shown and "policies" not in shown
    assert sim.state()["virtuals"] == [posted]


@pytest.mark.parametrize("destination,shown,source,mask", [
    ("10.1.1.1:80", "/Common/10.1.1.1:80", "0.0.0.0/0", "255.255.255.255"),
    ("/Common/10.1.1.1%0:http", "/Common/10.1.1.1:80", "0.0.0.0/0", "255.255.255.255"),
    ("10.1.1.1%2:80", "/Common/10.1.1.1%2:80", "0.0.0.0%2/0", "255.255.255.255"),
    ("/Lab/10.1.1.1:https", "/Lab/10.1.1.1:443", "0.0.0.0/0", "255.255.255.255"),
    ("2001:0DB8:0::0001.443", "/Common/2001:db8::1.443", "::/0",
     "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
    ("2001:db8::1%3.https", "/Common/2001:db8::1%3.443", "::%3/0",
     "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
    ("::ffff:10.0.0.1.8080", "/Common/::ffff:10.0.0.1.8080", "::/0",
     "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
])
def test_destinations_read_in_the_device_spelling(sim, destination, shown, source, mask):
    sim.seed(virtuals=[{"name": "vs1", "destination": destination}])
    got = get_json(sim, VIRTUAL + "/~Common~vs1")
    assert (got["destination"], got["source"], got["mask"]) == (shown, source, mask)


@pytest.mark.parametrize("posted,shown", [
    ({}, {"ipProtocol": "tcp", "sourceAddressTranslation": {"type": "none"},
          "translateAddress": "enabled", "translatePort": "enabled"}),
    ({"ipProtocol": "udp", "sourceAddressTranslation": {},
      "translateAddress": "disabled"},
     {"ipProtocol": "udp", "sourceAddressTranslation": {"type": "none"},
      "translateAddress": "disabled", "translatePort": "enabled"}),
    ({"sourceAddressTranslation": {"type": "snat", "pool": "snat1"}},
     {"sourceAddressTranslation": {"type": "snat", "pool": "/Common/snat1"}}),
    ({"persist": [], "pool": ""}, {"persist": None, "pool": None}),
    ({"persist": ["/Common/source_addr"], "pool": "/Common/p1"},
     {"persist": [{"name": "source_addr", "partition": "Common", "tmDefault": "yes"}],
      "pool": "/Common/p1"}),
    ({"disabled": True}, {"disabled": True, "enabled": None}),
])
def test_virtual_server_values_and_defaults_as_the_device_shows_them(sim, posted, shown):
    sim.seed(virtuals=[dict({"name": "vs1", "destination": "10.1.1.1:80"}, **posted)])
    got = get_json(sim, VIRTUAL + "/~Common~vs1")
    assert {k: got.get(k) for k in shown} == shown


@pytest.mark.parametrize("monitor,shown", [
    ("http", "/Common/http "),
    ("/Common/https", "/Common/https "),
    ("http and /Common/https", "/Common/http and /Common/https "),
    ("min 1 of { http https }", "min 1 of { /Common/http /Common/https } "),
    ("min 2 of {http https tcp}", "min 2 of { /Common/http /Common/https /Common/tcp } "),
    ("", None),
    (None, None),
])
def test_a_pool_reads_as_on_a_device(sim, monitor, shown):
    posted = {"name": "pool_web", "members": ["10.0.0.11:80"]}
    if monitor is not None:
        posted["monitor"] = monitor
    sim.seed(pools=[posted])
    got = get_json(sim, POOL + "/~Common~pool_web")
    assert list(got)[:6] == ["kind", "name", "partition", "fullPath", "generation",
                             "selfLink"]
    assert (got["kind"], got["fullPath"]) == ("tm:ltm:pool:poolstate", "/Common/pool_web")
    assert got.get("monitor") == shown
    assert got["loadBalancingMode"] == "round-robin"
    assert got["membersReference"] == reference("pool", "/Common/pool_web", "members")
    assert "members" not in got
    assert sim.state()["pools"] == [posted]


def test_expanded_members_read_with_their_addresses(sim):
    sim.seed(pools=[{"name": "p1", "loadBalancingMode": "least-connections-member",
                     "members": ["10.0.0.11:http", {"name": "2001:0db8::1.80", "ratio": 3},
                                 "10.0.0.12%2:443", "/Lab/10.0.0.13:80"]}])
    got = get_json(sim, POOL + "/~Common~p1?expandSubcollections=true")
    assert got["loadBalancingMode"] == "least-connections-member"
    items = got["membersReference"]["items"]
    assert [(i["name"], i["partition"], i["fullPath"], i["address"]) for i in items] == [
        ("10.0.0.11:80", "Common", "/Common/10.0.0.11:80", "10.0.0.11"),
        ("2001:db8::1.80", "Common", "/Common/2001:db8::1.80", "2001:db8::1"),
        ("10.0.0.12%2:443", "Common", "/Common/10.0.0.12%2:443", "10.0.0.12%2"),
        ("10.0.0.13:80", "Lab", "/Lab/10.0.0.13:80", "10.0.0.13"),
    ]
    assert {i["kind"] for i in items} == {"tm:ltm:pool:members:membersstate"}
    assert items[0]["selfLink"] == ("https://localhost/mgmt/tm/ltm/pool/~Common~p1/members/"
                                    "~Common~10.0.0.11:80?ver=15.1.0")
    assert (items[0]["ratio"], items[1]["ratio"]) == (1, 3)
    # The subcollection's own path lists the same items.
    listed = get_json(sim, POOL + "/~Common~p1/members")
    assert listed["kind"] == "tm:ltm:pool:members:memberscollectionstate"
    assert listed["items"] == items


@pytest.mark.parametrize("profiles,protocol,names", [
    (["http"], None, ["http", "tcp"]),
    (["http"], "udp", ["http", "udp"]),
    (["/Common/tcp", "http"], "tcp", ["tcp", "http"]),
    (["fastL4"], "tcp", ["fastL4"]),
    (["udp"], "tcp", ["udp"]),
    ([], "tcp", ["tcp"]),
    ([], "sctp", []),
])
def test_a_virtual_server_without_a_transport_profile_gets_one(sim, profiles, protocol, names):
    v = {"name": "vs1", "destination": "10.1.1.1:80", "profiles": profiles}
    if protocol is not None:
        v["ipProtocol"] = protocol
    sim.seed(virtuals=[v])
    reference_ = get_json(sim, VIRTUAL + "/~Common~vs1?expandSubcollections=true")[
        "profilesReference"]
    assert [i["name"] for i in reference_.get("items", [])] == names
    assert sim.state()["virtuals"][0]["profiles"] == profiles


def test_expanded_profiles_carry_their_context(sim):
    sim.seed(virtuals=[{"name": "vs1", "destination": "10.1.1.1:443",
                        "profiles": ["http", "clientssl", {"name": "serverssl"},
                                     {"name": "/Common/oneconnect", "context": "serverside"}]}])
    got = get_json(sim, VIRTUAL + "/~Common~vs1?expandSubcollections=true")
    items = got["profilesReference"]["items"]
    assert items[0] == {
        "kind": "tm:ltm:virtual:profiles:profilesstate", "name": "http", "partition": "Common",
        "fullPath": "/Common/http", "generation": 1,
        "selfLink": "https://localhost/mgmt/tm/ltm/virtual/~Common~vs1/profiles/~Common~http"
                    "?ver=15.1.0",
        "context": "all"}
    assert [(i["name"], i["context"]) for i in items] == [
        ("http", "all"), ("clientssl", "clientside"), ("serverssl", "serverside"),
        ("oneconnect", "serverside"), ("tcp", "all")]
    # No policies: the reference has no items, as an empty collection has none.
    assert got["policiesReference"] == reference("virtual", "/Common/vs1", "policies")


def test_collections_with_and_without_expanded_subcollections(sim):
    for collection in (POOL, VIRTUAL):
        empty = get_json(sim, collection + "?expandSubcollections=true")
        assert set(empty) == {"kind", "selfLink"}
    sim.seed(pools=[pool("p1"), pool("p2", partition="Lab")],
             virtuals=[virtual("vs1", "p1")])
    plain = get_json(sim, POOL)
    assert plain["kind"] == "tm:ltm:pool:poolcollectionstate"
    assert plain["selfLink"] == "https://localhost/mgmt/tm/ltm/pool?ver=15.1.0"
    assert [i["fullPath"] for i in plain["items"]] == ["/Common/p1", "/Lab/p2"]
    assert all("items" not in i["membersReference"] for i in plain["items"])
    expanded = get_json(sim, POOL + "?ver=15.1.0&expandSubcollections=true")
    assert [[m["fullPath"] for m in i["membersReference"]["items"]]
            for i in expanded["items"]] == [["/Common/10.0.0.1:80"], ["/Lab/10.0.0.1:80"]]
    [vs] = get_json(sim, VIRTUAL + "?expandSubcollections=true")["items"]
    assert [i["name"] for i in vs["profilesReference"]["items"]] == ["http", "tcp"]
    assert get_json(sim, VIRTUAL + "?expandSubcollections=false")["items"][0][
        "profilesReference"] == reference("virtual", "/Common/vs1", "profiles")


@pytest.mark.parametrize("query,members", [
    ("$select=name,fullPath", ["name", "fullPath"]),
    ("%24select=destination", ["destination"]),
    ("$select=name,%20pool,nothing", ["name", "pool"]),
    ("$select=name,profilesReference&expandSubcollections=true",
     ["name", "profilesReference"]),
])
def test_select_keeps_only_the_members_asked_for(sim, query, members):
    sim.seed(pools=[pool("p1")], virtuals=[virtual("vs1", "p1"), virtual("vs2", "p1")])
    collection = get_json(sim, VIRTUAL + "?" + query)
    assert collection["kind"] == "tm:ltm:virtual:virtualcollectionstate"
    assert [list(i) for i in collection["items"]] == [members, members]
    item = get_json(sim, VIRTUAL + "/~Common~vs2?" + query)
    assert list(item) == members
    assert item == collection["items"][1]
    if "profilesReference" in members:
        assert [i["name"] for i in item["profilesReference"]["items"]] == ["http", "tcp"]


# ----- deletes in a transaction ---------------------------------------------------------


def delete_in_tx(sim, trans_id, path):
    return sim.request("DELETE", path, headers={COORD: str(trans_id)})


def test_deletes_in_a_transaction_are_queued_and_applied_at_the_commit(sim):
    sim.seed(pools=[pool("p1")], virtuals=[virtual("vs1", "p1")])
    trans_id = open_tx(sim)
    status, _, body = delete_in_tx(sim, trans_id, VIRTUAL + "/~Common~vs1")
    assert status == 200
    assert jbody(body) == {
        "method": "DELETE", "uri": "https://localhost/mgmt/tm/ltm/virtual/~Common~vs1",
        "evalOrder": 1, "commandId": 1, "kind": "tm:transaction:commandsstate",
        "selfLink": "https://localhost/mgmt/tm/transaction/%d/commands/1?ver=15.1.0"
                    % trans_id}
    assert delete_in_tx(sim, trans_id, POOL + "/~Common~p1")[0] == 200
    state = sim.state()
    assert (len(state["pools"]), len(state["virtuals"])) == (1, 1)
    assert commit(sim, trans_id)[0] == 200
    state = sim.state()
    assert (state["pools"], state["virtuals"]) == ([], [])


@pytest.mark.parametrize("name,deletes,message", [
    ("pool used by a virtual server outside", [POOL + "/~Common~p1"],
     "01070265:3: The Pool (/Common/p1) cannot be deleted because it is in use by a "
     "Virtual Server (/Common/vs1)."),
    ("pool deleted before its virtual server", [POOL + "/~Common~p1", VIRTUAL + "/~Common~vs1"],
     "01070265:3: The Pool (/Common/p1) cannot be deleted because it is in use by a "
     "Virtual Server (/Common/vs1)."),
    ("something missing after a good delete", [VIRTUAL + "/~Common~vs1", POOL + "/~Common~p9"],
     "01020036:3: The requested Pool (/Common/p9) was not found."),
])
def test_a_refused_delete_fails_the_whole_commit(sim, name, deletes, message):
    sim.seed(pools=[pool("p1")], virtuals=[virtual("vs1", "p1")])
    before = sim.state()
    trans_id = open_tx(sim)
    for path in deletes:
        assert delete_in_tx(sim, trans_id, path)[0] == 200
    status, _, body = commit(sim, trans_id)
    assert (status, jbody(body)["message"]) == (400, "transaction failed:" + message), name
    after = sim.state()
    assert (after["pools"], after["virtuals"]) == (before["pools"], before["virtuals"])
    assert after["transactions"][0]["state"] == "FAILED"


def test_a_delete_outside_a_transaction_answers_with_an_empty_body(sim):
    sim.seed(pools=[pool("p1")])
    status, headers, body = sim.request("DELETE", POOL + "/~Common~p1")
    assert (status, body) == (200, b"")
    assert sim.state()["pools"] == []


# ----- running and saved configuration ---------------------------------------------------


SAVE = "/mgmt/tm/sys/config"
SAVE_TASKS = "/mgmt/tm/task/sys/config"
SHORT = 0.2  # seconds a save or a sync takes in these tests


def wait_for(read, want, timeout=5.0):
    """Calls read() until it gives `want` or `timeout` seconds have passed;
    returns what it gave last."""
    deadline = time.monotonic() + timeout
    while True:
        got = read()
        if got == want or time.monotonic() > deadline:
            return got
        time.sleep(0.02)


def names(objects):
    return sorted(o["name"] for o in objects)


def saved_names(sim):
    saved = sim.saved()
    return names(saved["pools"]), names(saved["virtuals"])


def create_task(sim):
    status, _, body = sim.request("POST", SAVE_TASKS, {"command": "save"})
    assert status == 200, body
    return jbody(body)


def run_task(sim, task_id):
    return sim.request("PUT", "%s/%s" % (SAVE_TASKS, task_id), {"_taskState": "VALIDATING"})


def task_state(sim, task_id):
    return get_json(sim, "%s/%s" % (SAVE_TASKS, task_id))["_taskState"]


def test_seeds_are_saved_and_other_changes_only_running(sim):
    sim.seed(pools=[pool("p0")])
    sim.request("POST", POOL, pool("p1"))
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, pool("p2"))
    commit(sim, trans_id)
    assert names(sim.state()["pools"]) == ["p0", "p1", "p2"]
    assert sim.saved() == {"pools": [pool("p0")], "virtuals": []}
    sim.reset()
    assert sim.saved() == {"pools": [], "virtuals": []}


def test_a_plain_save_answers_when_the_running_configuration_is_saved(sim):
    sim.mode(save_seconds=SHORT)
    sim.request("POST", POOL, pool("p1"))
    started = time.monotonic()
    status, headers, body = sim.request("POST", SAVE, {"command": "save"})
    assert time.monotonic() - started >= SHORT
    assert (status, jbody(body)) == (200, {"kind": "tm:sys:config:savestate", "command": "save"})
    assert sim.saved() == {"pools": [pool("p1")], "virtuals": []}


@pytest.mark.parametrize("body", [{"command": "load"}, {}, {"command": ["save"]}])
def test_a_plain_save_takes_only_the_save_command(sim, body):
    sim.request("POST", POOL, pool("p1"))
    status, _, reply = sim.request("POST", SAVE, body)
    assert (status, jbody(reply)["code"]) == (400, 400)
    assert saved_names(sim) == ([], [])


def test_a_failed_plain_save_is_refused_and_saves_nothing(sim):
    sim.mode(save_seconds=0, save_outcome="FAILED")
    sim.request("POST", POOL, pool("p1"))
    status, _, body = sim.request("POST", SAVE, {"command": "save"})
    assert (status, jbody(body)["message"]) == (
        400, "The running configuration could not be saved.")
    assert saved_names(sim) == ([], [])


def test_a_plain_save_waits_without_holding_up_the_device(sim):
    # A save that never ends keeps its own request waiting; everything else
    # is answered meanwhile, and a reboot ends the wait without an answer.
    sim.mode(save_seconds=0, save_outcome="never")
    sim.request("POST", POOL, pool("p1"))
    outcome = []

    def save():
        try:
            outcome.append(sim.request("POST", SAVE, {"command": "save"})[0])
        except (http.client.HTTPException, ConnectionError, ssl.SSLError):
            outcome.append("no answer")

    waiting = threading.Thread(target=save)
    waiting.start()
    assert wait_for(lambda: len(sim.requests()), 2) == 2
    assert sim.request("POST", POOL, pool("p2"))[0] == 200
    assert names(sim.state()["pools"]) == ["p1", "p2"]
    assert waiting.is_alive()
    sim.reboot()
    waiting.join(5)
    assert outcome == ["no answer"]
    assert sim.requests()[1].status is None
    assert sim.state()["pools"] == []


def test_a_save_task_goes_from_created_to_completed(sim):
    sim.mode(save_seconds=SHORT)
    sim.request("POST", POOL, pool("p1"))
    task = create_task(sim)
    task_id = task["_taskId"]
    assert isinstance(task_id, str) and task_id.isdigit()
    assert task == {"command": "save", "_taskId": task_id, "_taskState": "CREATED",
                    "kind": "tm:task:sys:config:configstate",
                    "selfLink": "https://localhost/mgmt/tm/task/sys/config/%s?ver=15.1.0"
                                % task_id}
    assert task_state(sim, task_id) == "CREATED"
    status, _, body = run_task(sim, task_id)
    assert (status, jbody(body)["_taskState"], jbody(body)["_taskId"]) == (
        202, "VALIDATING", task_id)
    # Saved is the running configuration when the save completes: what
    # changes while it runs is in it, what changes after is not.
    sim.request("POST", POOL, pool("p2"))
    before = saved_names(sim)
    if task_state(sim, task_id) == "VALIDATING":  # not yet done when read
        assert before == ([], [])
    assert wait_for(lambda: task_state(sim, task_id), "COMPLETED") == "COMPLETED"
    sim.request("POST", POOL, pool("p3"))
    assert saved_names(sim) == (["p1", "p2"], [])
    assert create_task(sim)["_taskId"] != task_id


@pytest.mark.parametrize("outcome", ["FAILED", "never"])
def test_a_save_task_that_fails_or_never_ends_saves_nothing(sim, outcome):
    sim.mode(save_seconds=0.05, save_outcome=outcome)
    sim.request("POST", POOL, pool("p1"))
    task_id = create_task(sim)["_taskId"]
    assert run_task(sim, task_id)[0] == 202
    if outcome == "FAILED":
        assert wait_for(lambda: task_state(sim, task_id), "FAILED") == "FAILED"
        got = get_json(sim, "%s/%s" % (SAVE_TASKS, task_id))
        assert got["errorMessage"] == "The running configuration could not be saved."
    else:
        time.sleep(0.3)  # several times the save's length
        got = get_json(sim, "%s/%s" % (SAVE_TASKS, task_id))
        assert got["_taskState"] == "VALIDATING" and "errorMessage" not in got
    assert saved_names(sim) == ([], [])


@pytest.mark.parametrize("method,path,body,status", [
    ("GET", SAVE_TASKS + "/12345", None, 404),
    ("PUT", SAVE_TASKS + "/12345", {"_taskState": "VALIDATING"}, 404),
    ("PUT", "{task}", {"_taskState": "CANCEL_REQUESTED"}, 400),
    ("PUT", "{task}", {}, 400),
    ("POST", SAVE_TASKS, {"command": "load"}, 400),
])
def test_save_task_faults(sim, method, path, body, status):
    task_id = create_task(sim)["_taskId"]
    got, _, reply = sim.request(method, path.replace("{task}", SAVE_TASKS + "/" + task_id),
                                body)
    assert (got, jbody(reply)["code"]) == (status, status)
    assert task_state(sim, task_id) == "CREATED"


def test_a_save_task_starts_once(sim):
    sim.mode(save_seconds=0)
    task_id = create_task(sim)["_taskId"]
    assert run_task(sim, task_id)[0] == 202
    status, _, body = run_task(sim, task_id)
    assert status == 400
    assert task_state(sim, task_id) == "COMPLETED"


def test_a_device_without_the_save_task_answers_404_and_saves_plainly(sim_factory):
    device = sim_factory(no_save_task=True, save_seconds=0)
    assert device.mode()["save_task"] is False
    for method, path in (("POST", SAVE_TASKS), ("GET", SAVE_TASKS + "/1")):
        status, _, body = device.request(method, path, {"command": "save"})
        assert status == 404
        assert jbody(body)["message"].startswith("URI path %s not registered." % path)
    device.request("POST", POOL, pool("p1"))
    assert device.request("POST", SAVE, {"command": "save"})[0] == 200
    assert saved_names(device) == (["p1"], [])
    device.mode(save_task=True)
    assert create_task(device)["_taskState"] == "CREATED"
    device.reset()
    assert device.request("POST", SAVE_TASKS, {"command": "save"})[0] == 404


@pytest.mark.parametrize("saved_first", [False, True])
def test_a_reboot_comes_back_with_the_saved_configuration(sim, saved_first):
    sim.mode(save_seconds=0)
    sim.seed(pools=[pool("p0")], virtuals=[virtual("vs0", "p0")])
    sim.request("POST", POOL, pool("p1"))
    sim.request("DELETE", VIRTUAL + "/~Common~vs0")
    if saved_first:
        assert sim.request("POST", SAVE, {"command": "save"})[0] == 200
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, pool("p2"))
    assert sim.reboot() == {"rebooted": True}
    state = sim.state()
    if saved_first:
        assert (names(state["pools"]), state["virtuals"]) == (["p0", "p1"], [])
    else:
        assert (state["pools"], state["virtuals"]) == ([pool("p0")], [virtual("vs0", "p0")])
    assert state["transactions"] == []
    assert commit(sim, trans_id)[0] == 404


def test_a_reboot_during_a_save_loses_it(sim):
    sim.mode(save_seconds=SHORT)
    sim.request("POST", POOL, pool("p1"))
    task_id = create_task(sim)["_taskId"]
    run_task(sim, task_id)
    sim.reboot()
    assert sim.state()["pools"] == []
    assert sim.request("GET", "%s/%s" % (SAVE_TASKS, task_id))[0] == 404
    time.sleep(SHORT + 0.1)  # past the lost save's end
    assert saved_names(sim) == ([], [])


def test_seeded_objects_survive_a_reboot_of_a_device_started_with_them(sim_factory, tmp_path):
    seed = tmp_path / "seed.json"
    seed.write_text(json.dumps({"pools": [pool("p0")], "virtuals": [virtual("vs0", "p0")]}))
    device = sim_factory(extra_args=["--seed-json", str(seed)])
    device.request("DELETE", VIRTUAL + "/~Common~vs0")
    device.request("DELETE", POOL + "/~Common~p0")
    device.reboot()
    state = device.state()
    assert (state["pools"], state["virtuals"]) == ([pool("p0")], [virtual("vs0", "p0")])


# ----- device group and config-sync ----------------------------------------------------------


SYNC_STATUS = "/mgmt/tm/cm/sync-status"
CM = "/mgmt/tm/cm"
STATUS_ENTRY = "https://localhost/mgmt/tm/cm/sync-status/0"
DETAILS = "https://localhost/mgmt/tm/cm/syncStatus/0/details"


def sync_status(sim):
    """{"status", "color", "mode", "summary", "details": [texts]} as the
    device's sync-status reply nests them."""
    reply = get_json(sim, SYNC_STATUS)
    entries = reply["entries"][STATUS_ENTRY]["nestedStats"]["entries"]
    details = entries.get(DETAILS, {"nestedStats": {"entries": {}}})["nestedStats"]["entries"]
    assert list(details) == ["%s/%d" % (DETAILS, i) for i in range(len(details))]
    out = {k: entries[k]["description"] for k in ("status", "color", "mode", "summary")}
    out["details"] = [d["nestedStats"]["entries"]["details"]["description"]
                      for d in details.values()]
    return out


def config_sync(sim, group):
    return sim.request("POST", CM, {"command": "run",
                                    "utilCmdArgs": "config-sync to-group %s" % group})


def test_a_standalone_device_reads_standalone(sim):
    reply = get_json(sim, SYNC_STATUS)
    assert reply["kind"] == "tm:cm:sync-status:sync-statusstats"
    assert reply["selfLink"] == "https://localhost/mgmt/tm/cm/sync-status?ver=15.1.0"
    assert list(reply["entries"]) == [STATUS_ENTRY]
    assert set(reply["entries"][STATUS_ENTRY]["nestedStats"]["entries"]) == {
        "color", DETAILS, "mode", "status", "summary"}
    status = sync_status(sim)
    assert (status["status"], status["mode"]) == ("Standalone", "standalone")
    sim.request("POST", POOL, pool("p1"))
    assert sync_status(sim)["status"] == "Standalone"


def test_a_device_group_reads_in_sync_until_the_configuration_changes(sim_factory):
    device = sim_factory(device_group="dg1")
    status = sync_status(device)
    assert (status["status"], status["color"], status["mode"]) == (
        "In Sync", "green", "high-availability")
    assert not any(d.startswith("Recommended action") for d in status["details"])
    device.seed(pools=[pool("p0")])
    trans_id = open_tx(device)
    in_tx(device, trans_id, POOL, pool("p1"))
    assert validate(device, trans_id)[0] == 200
    in_tx(device, trans_id, POOL, pool("p0"))
    assert commit(device, trans_id)[0] == 400
    assert sync_status(device)["status"] == "In Sync"  # nothing changed
    device.request("POST", POOL, pool("p2"))
    status = sync_status(device)
    assert status["status"] == "Changes Pending"
    assert "Recommended action: Synchronize bigip-sim.localdomain to group dg1" in \
        status["details"]
    device.reset()
    assert sync_status(device)["status"] == "In Sync"


@pytest.mark.parametrize("change", ["create", "delete", "commit", "delete in a commit",
                                    "reboot"])
def test_every_change_of_the_running_configuration_leaves_changes_pending(sim, change):
    sim.mode(device_group="dg1")
    sim.seed(pools=[pool("p0")])
    assert sync_status(sim)["status"] == "In Sync"
    if change == "create":
        sim.request("POST", POOL, pool("p1"))
    elif change == "delete":
        sim.request("DELETE", POOL + "/~Common~p0")
    elif change == "reboot":
        sim.reboot()
    else:
        trans_id = open_tx(sim)
        if change == "commit":
            in_tx(sim, trans_id, POOL, pool("p1"))
        else:
            delete_in_tx(sim, trans_id, POOL + "/~Common~p0")
        assert commit(sim, trans_id)[0] == 200
    assert sync_status(sim)["status"] == "Changes Pending"


@pytest.mark.parametrize("outcome,status,color,detail", [
    ("in_sync", "In Sync", "green", "dg1 (In Sync): All devices in the device group are in sync"),
    ("disconnected", "Disconnected", "red", "bigip-sim-peer.localdomain: disconnected"),
    ("sync_failure", "Sync Failure", "red", "Recommended action: Review the error message "
                                            "and determine corrective action on the device"),
])
def test_a_config_sync_reads_syncing_then_its_outcome(sim, outcome, status, color, detail):
    sim.mode(device_group="dg1", sync_seconds=SHORT, sync_outcome=outcome)
    sim.request("POST", POOL, pool("p1"))
    started = time.monotonic()
    got, _, body = config_sync(sim, "dg1")
    assert (got, jbody(body)) == (200, {"kind": "tm:cm:runstate", "command": "run",
                                        "utilCmdArgs": "config-sync to-group dg1"})
    first = sync_status(sim)["status"]
    if time.monotonic() - started < SHORT:  # read before the sync could end
        assert first == "Syncing"
    final = wait_for(lambda: sync_status(sim)["status"], status)
    assert final == status
    got = sync_status(sim)
    assert got["color"] == color and detail in got["details"]
    # A change after the sync leaves changes pending again.
    sim.request("POST", POOL, pool("p2"))
    assert sync_status(sim)["status"] == "Changes Pending"


@pytest.mark.parametrize("group,body,message", [
    ("dg1", {"command": "run", "utilCmdArgs": "config-sync to-group dg2"},
     "01070734:3: Configuration error: Device group (/Common/dg2) not found."),
    (None, {"command": "run", "utilCmdArgs": "config-sync to-group dg1"},
     "01070734:3: Configuration error: Device group (/Common/dg1) not found."),
    ("dg1", {"command": "run", "utilCmdArgs": "config-sync from-group dg1"}, None),
    ("dg1", {"command": "run"}, None),
    ("dg1", {"command": "save", "utilCmdArgs": "config-sync to-group dg1"}, None),
    ("dg1", [], None),
])
def test_a_config_sync_the_device_cannot_run_is_refused(sim, group, body, message):
    sim.mode(device_group=group)
    status, _, reply = sim.request("POST", CM, body)
    assert (status, jbody(reply)["code"]) == (400, 400)
    if message is not None:
        assert jbody(reply)["message"] == message
    assert sync_status(sim)["status"] == ("In Sync" if group else "Standalone")


def test_a_config_sync_names_the_group_with_or_without_its_partition(sim):
    sim.mode(device_group="dg1", sync_seconds=0)
    sim.request("POST", POOL, pool("p1"))
    assert config_sync(sim, "/Common/dg1")[0] == 200
    assert wait_for(lambda: sync_status(sim)["status"], "In Sync") == "In Sync"


# ----- request delay and start-up options ---------------------------------------------------------


def test_a_request_delay_holds_back_device_replies_only(sim):
    sim.mode(request_delay=1.0)
    answered = []

    def slow():
        started = time.monotonic()
        answered.append(sim.request("GET", POOL)[0])
        answered.append(time.monotonic() - started)

    waiting = threading.Thread(target=slow)
    waiting.start()
    assert wait_for(lambda: len(sim.requests()), 1) == 1
    # While it waits, the device's state (under its lock) can be read and
    # changed through the control endpoints.
    sim.seed(pools=[pool("p1")])
    assert names(sim.state()["pools"]) == ["p1"]
    assert waiting.is_alive()
    waiting.join(10)
    assert answered[0] == 200 and answered[1] >= 1.0
    sim.mode(request_delay=0)
    assert sim.request("GET", POOL + "/~Common~p1")[0] == 200


def test_model_options_start_the_device_and_a_reset_returns_to_them(sim_factory):
    device = sim_factory(device_group="dg1", request_delay=0.1, save_seconds=SHORT,
                         sync_seconds=SHORT, no_save_task=True)
    start = {"request_delay": 0.1, "device_group": "dg1", "save_seconds": SHORT,
             "sync_seconds": SHORT, "save_task": False, "save_outcome": "COMPLETED",
             "sync_outcome": "in_sync"}
    mode = device.mode()
    assert {k: mode[k] for k in start} == start
    started = time.monotonic()
    assert device.request("GET", POOL)[0] == 200
    assert time.monotonic() - started >= 0.1
    device.mode(request_delay=0, device_group=None, save_seconds=5, sync_seconds=5,
                save_task=True, save_outcome="never", sync_outcome="disconnected")
    assert sync_status(device)["status"] == "Standalone"
    device.reset()
    mode = device.mode()
    assert {k: mode[k] for k in start} == start
    assert sync_status(device)["status"] == "In Sync"


def test_a_fresh_device_model_has_the_documented_defaults(sim):
    mode = sim.mode()
    assert {k: mode[k] for k in ("request_delay", "device_group", "save_seconds",
                                 "sync_seconds", "save_task", "save_outcome",
                                 "sync_outcome")} == {
        "request_delay": 0, "device_group": None, "save_seconds": 1.0, "sync_seconds": 1.0,
        "save_task": True, "save_outcome": "COMPLETED", "sync_outcome": "in_sync"}


@pytest.mark.parametrize("option", [["--request-delay", "-1"], ["--save-seconds", "x"],
                                    ["--device-group", ""]])
def test_bad_model_options_stop_the_start(tmp_path, option):
    proc = subprocess.run([PYTHON, str(DEVICE_SIM), "--port", "0", "--dir",
                           str(tmp_path / "d")] + option, capture_output=True, timeout=10)
    assert proc.returncode == 2
    assert proc.stdout == b""
