"""Scripted replies: what an entry of POST /_sim/script may hold (the SCRIPT
section of device_sim.py's docstring describes every member), and the reply an
entry makes when it sets a status. How a fault shapes the bytes on the wire is
reply_writing.py's part."""

import base64

from replies import Reply

DROP_MODES = ("before_head", "mid_head", "mid_body")
SCRIPT_KEYS = {
    "status", "reason", "content_type", "body", "body_b64", "gzip", "location",
    "headers", "content_length", "close", "delay_head", "delay_body", "drop",
    "tls_alert", "raw_b64", "cut_head", "content_encoding", "gzip_bomb",
    "huge_body", "fill", "close_silently", "match",
}


def check_script_entry(entry):
    """The problem with one scripted reply, or None."""
    if not isinstance(entry, dict):
        return "not a JSON object"
    unknown = set(entry) - SCRIPT_KEYS
    if unknown:
        return "unknown members %s" % sorted(unknown)
    types = {"status": int, "reason": str, "body": str, "body_b64": str,
             "gzip": bool, "location": str, "headers": list,
             "content_length": int, "close": bool, "delay_head": (int, float),
             "delay_body": (int, float), "tls_alert": bool, "raw_b64": str,
             "cut_head": int, "content_encoding": str, "gzip_bomb": int,
             "huge_body": int, "fill": str, "close_silently": bool,
             "match": dict}
    for key, want in types.items():
        value = entry.get(key)
        if value is not None and (not isinstance(value, want) or
                                  (want is int and isinstance(value, bool))):
            return "%s has the wrong type" % key
    if entry.get("content_type") is not None and \
            not isinstance(entry["content_type"], str):
        return "content_type has the wrong type"
    for key in ("delay_head", "delay_body"):
        if entry.get(key) is not None and not 0 <= entry[key] <= 60:
            return "%s must be between 0 and 60 seconds" % key
    for key in ("cut_head", "gzip_bomb", "huge_body"):
        if entry.get(key) is not None and entry[key] < 0:
            return "%s must not be negative" % key
    if entry.get("gzip_bomb") is not None and entry.get("huge_body") is not None:
        return "gzip_bomb and huge_body exclude each other"
    if entry.get("fill") is not None and len(entry["fill"].encode("latin-1", "replace")) != 1:
        return "fill must be one character"
    if entry.get("drop") not in (None,) + DROP_MODES:
        return "drop must be one of %s" % (DROP_MODES,)
    for header in entry.get("headers") or []:
        if not (isinstance(header, list) and len(header) == 2 and
                all(isinstance(x, str) for x in header)):
            return "headers must be [[name, value], ...]"
    for key in ("body_b64", "raw_b64"):
        if entry.get(key) is not None:
            try:
                base64.b64decode(entry[key], validate=True)
            except ValueError:
                return "%s is not base64" % key
    if set(entry.get("match") or {}) - {"method", "path_prefix"}:
        return "match takes only method and path_prefix"
    return None


def scripted_reply(script):
    """The reply of an entry that sets a status, in place of the device's."""
    if script.get("body_b64") is not None:
        body = base64.b64decode(script["body_b64"])
    else:
        body = (script.get("body") or "").encode("utf-8")
    content_type = script.get("content_type", "application/json; charset=UTF-8")
    return Reply(script["status"], body, content_type, script.get("reason"))
