#!/usr/bin/python3
"""Writes a small plain workbook with openpyxl: a header row and a few rows of
virtual servers on the worksheet "Sheet1".

  make_plain_workbook.py OUT [FILLER_BYTES]

With FILLER_BYTES the workbook also carries a stored part "xl/media/filler.bin"
of that many random bytes, for packages of several megabytes.
"""

import os
import sys
import zipfile

import openpyxl


def main():
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    sheet.append(["Virtual_Name", "Vs_Destination", "Vs_IP_Protocol", "Profiles",
                  "Translate_Address", "Translate_Port", "Snat_Type", "Persistence",
                  "Pool_Name", "Pool_Member", "Pool_Monitor", "Pool_Lbmode"])
    for i in range(40):
        sheet.append(["vs_%d" % i, "10.0.%d.1:443" % i, "tcp", "http tcp", "enabled", "enabled",
                      "automap", "cookie", "pool_%d" % i, "10.1.%d.1:80 10.1.%d.2:80" % (i, i),
                      "http", "round-robin"])
    book.save(sys.argv[1])
    if len(sys.argv) > 2:
        with zipfile.ZipFile(sys.argv[1], "a", zipfile.ZIP_STORED) as package:
            package.writestr("xl/media/filler.bin", os.urandom(int(sys.argv[2])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
