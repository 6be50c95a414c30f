#!/usr/bin/python3
"""A fake F5 BIG-IP iControl REST device over HTTPS, for tests and the demo.

    device_sim.py --port 0 --dir DIR [--user admin] [--password secret]
                  [--cert good|wrong-name|unknown-ca] [--host 127.0.0.1]
                  [--validating] [--no-validate-only] [--references-json FILE]
                  [--request-delay S] [--device-group NAME] [--save-seconds S]
                  [--sync-seconds S] [--no-save-task] [--page-size N]
                  [--not-in-group]

Makes a throwaway CA and server certificate in DIR, listens on a loopback
address only, prints one JSON line when ready
    {"port": N, "ca_file": "DIR/ca.pem", "url": "https://127.0.0.1:N", ...}
and serves until SIGTERM or SIGINT, then exits 0. It writes nothing outside DIR.

With --plain-port, the same device and control endpoints are also served over
plain HTTP ("plain_port" and "plain_url" in the ready line): for redirect tests
to http:// addresses, and for test code without a TLS client to reach /_sim/.

Device requests (everything outside /_sim/) get the device's behaviour (see
device.py and README.md: pools and virtual servers created, changed in place
with PATCH and PUT, a pool's members added, changed and removed one at a
time, deleted, at once or in REST transactions; collection listings, paged
as asked; saves, the device group and config-sync) unless a scripted reply
overrides it, and are appended to the request log.

The device model: --validating judges values and references as a fresh
device does; --no-validate-only makes an older device without validate-only
transactions; --references-json names monitors, profiles and persistence
profiles the device has beyond the built-in ones ({"monitors": [...],
"profiles": [...], "persistence": [...]}); --request-delay answers every
device request S seconds late (a slow device or link); --device-group puts
the device in a sync-failover group NAME with one peer (otherwise it is
standalone), and --not-in-group makes that group hold the peer only, so
that the device reads as standalone and cannot config-sync to it;
--save-seconds and --sync-seconds say how long a configuration save and a
config-sync take (default 1); --no-save-task makes an older device without
the task form of the save; --page-size makes a device that pages its
collection listings unasked, N items a page at most (listing.py).
Control requests under /_sim/ need no authentication and are not logged:

    GET    /_sim/log          the request log, a JSON list (see LOG ENTRY below)
    GET    /_sim/state        {"pools": [...], "virtuals": [...], "transactions": [...]}:
                              the running configuration, objects as posted
                              (or as a change in place left them)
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
                              "page_size", "listing_faults",
                              "device_in_group", "monitors",
                              "profiles", "persistence"}: the device model
                              (see settings.py); "listing_faults" ({"omit":
                              [full paths], "twice": [full paths],
                              "extra_total": N}, or null) has no start-up
                              option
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
                              also refuses new connections for s seconds;
                              answers {"closed": n}, n not counting control
                              connections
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
import ipaddress
import json
import os
import signal
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing is written outside --dir
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import certs  # noqa: E402
from device import Device, DeviceFailure  # noqa: E402
from server import SimServer  # noqa: E402
from simulator import Simulator  # noqa: E402
from tls import make_tls_context  # noqa: E402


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
    p.add_argument("--page-size", type=int, default=None, metavar="N",
                   help="collection listings are pages of at most N items")
    p.add_argument("--not-in-group", action="store_true",
                   help="the group --device-group names holds the peer only, "
                        "not this device")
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
                        save_task=not args.no_save_task,
                        page_size=args.page_size,
                        device_in_group=not args.not_in_group)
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
