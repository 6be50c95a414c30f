#!/usr/bin/python3
"""Prints what a running device simulator holds, as readable tables.

    show_state.py URL CAFILE

URL is the simulator's address (https://127.0.0.1:PORT) and CAFILE the CA file
it printed at start; the connection verifies the simulator's certificate.
"""

import http.client
import json
import ssl
import sys
import urllib.parse


def fetch_state(url, ca_file, timeout=5):
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "https":
        ctx = ssl.create_default_context(cafile=ca_file)
        conn = http.client.HTTPSConnection(parts.hostname, parts.port or 443,
                                           timeout=timeout, context=ctx)
    else:
        conn = http.client.HTTPConnection(parts.hostname, parts.port or 80,
                                          timeout=timeout)
    try:
        conn.request("GET", "/_sim/state")
        reply = conn.getresponse()
        body = reply.read()
        if reply.status != 200:
            raise RuntimeError("simulator answered %d %s" % (reply.status,
                                                             reply.reason))
        return json.loads(body)
    finally:
        conn.close()


def cell(value):
    """One value as table text: lists joined by ", ", {"name": x} as x."""
    if value is None:
        return "-"
    if isinstance(value, str):
        return value if value else '""'
    if isinstance(value, list):
        return ", ".join(cell(v) for v in value) if value else "[]"
    if isinstance(value, dict):
        if set(value) == {"name"}:
            return cell(value["name"])
        return json.dumps(value, separators=(",", ":"))
    return json.dumps(value)


def table(headings, rows):
    widths = [len(h) for h in headings]
    for row in rows:
        widths = [max(w, len(c)) for w, c in zip(widths, row)]
    lines = []
    for row in [headings] + rows:
        lines.append("  " + "  ".join(c.ljust(w) for c, w in
                                      zip(row, widths)).rstrip())
    return lines


def render(state):
    """The state of /_sim/state as a list of text lines."""
    pools = state.get("pools", [])
    virtuals = state.get("virtuals", [])
    lines = ["Pools (%d)" % len(pools)]
    if pools:
        lines += table(["NAME", "MEMBERS", "MONITOR", "LB MODE"], [
            [cell(p.get("name")), cell(p.get("members")), cell(p.get("monitor")),
             cell(p.get("loadBalancingMode"))] for p in pools])
    lines.append("")
    lines.append("Virtual servers (%d)" % len(virtuals))
    if virtuals:
        lines += table(["NAME", "DESTINATION", "PROTOCOL", "POOL", "PROFILES",
                        "PERSIST", "SNAT", "TRANSLATE ADDR/PORT"], [
            [cell(v.get("name")), cell(v.get("destination")),
             cell(v.get("ipProtocol")), cell(v.get("pool")),
             cell(v.get("profiles")), cell(v.get("persist")),
             cell((v.get("sourceAddressTranslation") or {}).get("type")),
             "%s/%s" % (cell(v.get("translateAddress")),
                        cell(v.get("translatePort")))]
            for v in virtuals])
    transactions = state.get("transactions", [])
    if transactions:
        lines.append("")
        counts = {}
        for tx in transactions:
            counts[tx.get("state")] = counts.get(tx.get("state"), 0) + 1
        lines.append("Transactions (%d): %s" % (len(transactions), ", ".join(
            "%d %s" % (n, s) for s, n in sorted(counts.items()))))
        for tx in transactions:
            if tx.get("failureReason"):
                lines.append("  %s failed: %s" % (tx.get("transId"),
                                                  tx["failureReason"]))
    return lines


def main(argv):
    if len(argv) != 3:
        print("usage: show_state.py URL CAFILE", file=sys.stderr)
        return 2
    try:
        state = fetch_state(argv[1], argv[2])
    except (OSError, ValueError, RuntimeError, http.client.HTTPException) as e:
        print("show_state: cannot read %s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    print("\n".join(render(state)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
