"""Throwaway certificates for the device simulator, made with the openssl CLI.

Every key is an EC key on prime256v1, which takes milliseconds to make, so the
simulator is ready well under a second after start.
"""

import os
import subprocess

_CONFIG = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
{san_line}subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""

# The names a good certificate is valid for, and the ones a wrong-name
# certificate carries instead (neither 127.0.0.1 nor localhost).
GOOD_SAN = "IP:127.0.0.1, IP:::1, DNS:localhost"
WRONG_SAN = "DNS:wrong-name.invalid, IP:192.0.2.1"

# Certificates without subject alternative names whose subject CN alone
# names the host: 127.0.0.1, or localhost. Clients that follow RFC 6125 and
# RFC 2818 refuse them.
CN_ONLY = {"cn-only-ip": "127.0.0.1", "cn-only-name": "localhost"}

CERT_MODES = ("good", "wrong-name", "unknown-ca") + tuple(CN_ONLY)


class CertError(Exception):
    pass


def _openssl(args, cwd):
    env = dict(os.environ)
    env.pop("OPENSSL_CONF", None)
    proc = subprocess.run(["openssl"] + args, cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise CertError("openssl %s failed: %s" % (
            args[0], proc.stderr.decode("utf-8", "replace").strip()))


def _key_args():
    return ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-days", "2"]


def _make_ca(directory, config, stem, common_name):
    _openssl(["req", "-config", config, "-x509"] + _key_args() +
             ["-keyout", stem + ".key", "-out", stem + ".pem",
              "-subj", "/CN=" + common_name, "-extensions", "ca_ext"],
             directory)
    return os.path.join(directory, stem + ".pem")


def make_certificates(directory, mode):
    """Makes a CA and a server certificate in `directory` for `mode`.

    Returns a dict with "cert_file", "key_file" (the server's), "signing_ca_file"
    (the CA that signed the server certificate) and "ca_file" (the CA a client
    is told to trust: the signing CA, except for mode "unknown-ca").
    """
    if mode not in CERT_MODES:
        raise CertError("unknown certificate mode %r" % mode)
    os.makedirs(directory, exist_ok=True)
    san = WRONG_SAN if mode == "wrong-name" else GOOD_SAN
    config = os.path.join(directory, "openssl.cnf")
    with open(config, "w") as f:
        f.write(_CONFIG.format(
            san_line="" if mode in CN_ONLY else "subjectAltName = %s\n" % san))
    signing_ca = _make_ca(directory, config, "ca", "ltm-provision test CA")
    common_name = "wrong-name.invalid" if mode == "wrong-name" else "localhost"
    common_name = CN_ONLY.get(mode, common_name)
    _openssl(["req", "-config", config, "-x509",
              "-CA", "ca.pem", "-CAkey", "ca.key"] + _key_args() +
             ["-keyout", "server.key", "-out", "server.pem",
              "-subj", "/CN=" + common_name, "-extensions", "server_ext"],
             directory)
    trusted = signing_ca
    if mode == "unknown-ca":
        trusted = _make_ca(directory, config, "other-ca",
                           "ltm-provision unrelated CA")
    return {
        "cert_file": os.path.join(directory, "server.pem"),
        "key_file": os.path.join(directory, "server.key"),
        "signing_ca_file": signing_ca,
        "ca_file": trusted,
    }
