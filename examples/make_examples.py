#!/usr/bin/python3
"""Writes the example and template workbooks of this folder with python3-openpyxl.

Run from anywhere: /usr/bin/python3 examples/make_examples.py
The .xlsx files are committed; rerun this only to change them.
"""
import os

import openpyxl
from openpyxl.styles import Alignment, Font

HEADER = [
    "Virtual_Name", "Vs_Destination", "Vs_IP_Protocol", "Profiles",
    "Translate_Address", "Translate_Port", "Snat_Type", "Persistence",
    "Pool_Name", "Pool_Member", "Pool_Monitor", "Pool_Lbmode",
]

EXAMPLE_ROWS = [
    # A list cell on several lines: one profile, or one member, per line.
    ["vs_web_443", "10.1.10.10:443", "tcp", "http\nclientssl", "enabled", "enabled",
     "automap", "cookie", "pool_web", "10.0.0.11:80\n10.0.0.12:80\n10.0.0.13:80", "http",
     "round-robin"],
    # Empty cells repeat the value of the row above: tcp, enabled, enabled, automap, http.
    ["vs_api_443", "10.1.10.11:443", None, "http clientssl", None, None,
     None, "none", "pool_api", "10.0.0.21:8080 10.0.0.22:8080", None,
     "least-connections-member"],
    ["vs_dns_53", "10.1.10.12:53", "udp", "udp", None, None,
     None, "source_addr", "pool_dns", "10.0.0.31:53", "gateway_icmp", "round-robin"],
]

# The same form with a typo in row 4: the profile "htpp" does not exist on a
# device, so ltm-provision-check refuses that row before anything is sent, and
# a run stops there after rows 2 and 3 (row 5 names its own profile, so that
# the typo does not carry over).
TYPO_ROWS = [
    ["vs_shop_443", "10.1.10.20:443", "tcp", "http clientssl", "enabled", "enabled",
     "automap", "cookie", "pool_shop", "10.0.0.41:80 10.0.0.42:80", "http", "round-robin"],
    ["vs_mail_25", "10.1.10.21:25", None, "tcp", None, None,
     None, "none", "pool_mail", "10.0.0.51:25", "tcp", "least-connections-member"],
    ["vs_blog_80", "10.1.10.22:80", None, "htpp", None, None,
     None, "cookie", "pool_blog", "10.0.0.61:80", "http", "round-robin"],
    ["vs_ntp_123", "10.1.10.23:123", "udp", "udp", None, None,
     None, "source_addr", "pool_ntp", "10.0.0.71:123", "gateway_icmp", "round-robin"],
]

# Two virtual servers on one destination: B3 was left empty, so row 3 repeats
# row 2's 10.1.10.40:443, and a device refuses a second virtual server there.
# Alone each row is fine; ltm-provision-check judges row 3 with row 2 in
# place, as a run meets it, and names row 3 before anything is sent.
REPEATED_ROWS = [
    ["vs_crm_443", "10.1.10.40:443", "tcp", "http clientssl", "enabled", "enabled",
     "automap", "cookie", "pool_crm", "10.0.0.81:8443 10.0.0.82:8443", "https", "round-robin"],
    ["vs_erp_443", None, None, "http clientssl", None, None,
     None, "cookie", "pool_erp", "10.0.0.91:8443", None, "round-robin"],
    ["vs_wiki_80", "10.1.10.42:80", None, "http", None, None,
     None, "none", "pool_wiki", "10.0.0.95:80", "http", "round-robin"],
]

TEMPLATE_ROWS = [
    ["vs_example_80", "10.1.20.10:80", "tcp", "http tcp", "enabled", "enabled",
     "automap", "cookie", "pool_example", "10.0.1.11:80 10.0.1.12:80", "http", "round-robin"],
]


def write(path, rows):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    sheet.append(HEADER)
    for cell in sheet[1]:
        cell.font = Font(bold=True)
    for row in rows:
        sheet.append(row)
    for row in sheet.iter_rows(min_row=2):
        for cell in row:
            cell.alignment = Alignment(wrap_text=True, vertical="top")
    for column, width in zip("ABCDEFGHIJKL", [16, 16, 15, 14, 18, 15, 11, 12, 12, 16, 14, 24]):
        sheet.column_dimensions[column].width = width
    book.save(path)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write(os.path.join(here, "virtual-servers.xlsx"), EXAMPLE_ROWS)
    write(os.path.join(here, "virtual-servers-typo.xlsx"), TYPO_ROWS)
    write(os.path.join(here, "virtual-servers-repeated.xlsx"), REPEATED_ROWS)
    write(os.path.join(here, "template.xlsx"), TEMPLATE_ROWS)
