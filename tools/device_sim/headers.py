"""Header fields of a request as they were received: a list of (name, value)
pairs, which request reading and the device both look up by name."""


def header_values(headers, name):
    """Values of the header `name` (case-insensitive) in received order."""
    lower = name.lower()
    return [v for k, v in headers if k.lower() == lower]
