"""The device's replies: the Reply a device request gets (status, reason,
content type, headers, body, whether the connection closes), the JSON and
error bodies of the REST interface, and the fixed replies the device gives
whatever its state: the web server's HTML 404 and 401 pages, invalid JSON,
a path the REST framework does not know and a method an endpoint does not
take. How a reply travels on the wire is reply_writing.py's part."""

import json

# What parse_json gives for a body that is no JSON.
INVALID = object()

JSON_TYPE = "application/json; charset=UTF-8"
_HTML_TYPE = "text/html; charset=iso-8859-1"

_NOT_FOUND_HTML = (b"<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n"
                   b"<html><head>\n<title>404 Not Found</title>\n</head><body>\n"
                   b"<h1>Not Found</h1>\n<p>The requested URL was not found on "
                   b"this server.</p>\n</body></html>\n")
_UNAUTHORIZED_HTML = (b"<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n"
                      b"<html><head>\n<title>401 F5 Authorization Required</title>\n"
                      b"</head><body>\n<h1>F5 Authorization Required</h1>\n<p>This "
                      b"server could not verify that you\nare authorized to access "
                      b"the document\nrequested.  Either you supplied the wrong\n"
                      b"credentials (e.g., bad password), or your\nbrowser doesn't "
                      b"understand how to supply\nthe credentials required.</p>\n"
                      b"</body></html>\n")


class Reply:
    """One reply of the device: status, reason phrase (None for the standard
    one), content type (None for no Content-Type), extra headers, body, and
    whether the device closes the connection after it; `dropped`: the
    device closes it without answering at all."""

    def __init__(self, status, body=b"", content_type=JSON_TYPE, reason=None,
                 headers=None, close=False, dropped=False):
        self.status = status
        self.reason = reason
        self.content_type = content_type
        self.headers = list(headers or [])
        self.body = body
        self.close = close
        self.dropped = dropped


def json_reply(status, value, headers=None):
    return Reply(status, json.dumps(value, separators=(",", ":")).encode(),
                 headers=headers)


def error_reply(status, message, api_error=3, error_stack=None, headers=None):
    """A device error body: "code", "message", "errorStack", "apiError"."""
    return json_reply(status, {
        "code": status,
        "message": message,
        "errorStack": list(error_stack or []),
        "apiError": api_error,
    }, headers)


def parse_json(body):
    """The JSON value of a request body, or INVALID when it is none."""
    try:
        return json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return INVALID


def invalid_json_reply():
    return error_reply(400, "Found invalid JSON body in the request.", 1)


def not_found_page():
    """A path outside /mgmt/: the web server's own HTML 404."""
    return Reply(404, _NOT_FOUND_HTML, _HTML_TYPE)


def unauthorized_page():
    """A request refused before the REST framework: the web server's own
    page, and the connection closed after it."""
    return Reply(401, _UNAUTHORIZED_HTML, _HTML_TYPE,
                 reason="F5 Authorization Required", close=True,
                 headers=[("WWW-Authenticate", 'Basic realm="Enterprise Manager"')])


def not_registered(path):
    """A path under /mgmt/ the REST framework does not know."""
    return error_reply(404, "URI path %s not registered.  Please verify URI "
                            "is supported and wait for /available suffix to "
                            "be responsive." % path, 1)


def method_not_allowed(method):
    return error_reply(405, "Method %s is not supported here." % method, 1)
