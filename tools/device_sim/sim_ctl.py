#!/usr/bin/python3
"""Sends one control request to a running device simulator and prints the
JSON reply; for test code and shell scripts without an HTTPS client.

    sim_ctl.py URL CAFILE METHOD PATH [JSON]
    sim_ctl.py https://127.0.0.1:4431 /tmp/d/ca.pem GET /_sim/log
    sim_ctl.py https://127.0.0.1:4431 /tmp/d/ca.pem POST /_sim/script '[{"status": 503}]'

The certificate is checked against CAFILE (the simulator's signing CA), not
the host name, so this also works with --cert wrong-name. Exit status 0 when
the simulator answers 200, 1 otherwise.
"""

import http.client
import ssl
import sys
import urllib.parse


def main(argv):
    if len(argv) not in (5, 6):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    url, ca_file, method, path = argv[1:5]
    body = argv[5].encode() if len(argv) == 6 else None
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "https":
        ctx = ssl.create_default_context(cafile=ca_file)
        ctx.check_hostname = False
        conn = http.client.HTTPSConnection(parts.hostname, parts.port, timeout=10,
                                           context=ctx)
    else:
        conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
    try:
        conn.request(method, path, body=body)
        reply = conn.getresponse()
        data = reply.read()
    except (OSError, http.client.HTTPException) as e:
        print("sim_ctl: %s" % e, file=sys.stderr)
        return 1
    finally:
        conn.close()
    sys.stdout.write(data.decode("utf-8", "replace") + "\n")
    return 0 if reply.status == 200 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
