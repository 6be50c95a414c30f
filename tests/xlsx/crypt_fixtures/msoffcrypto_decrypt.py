#!/usr/bin/python3
"""Decrypts an encrypted workbook with msoffcrypto-tool, an independent judge of
the fixtures that make_encrypted.py writes.

  msoffcrypto_decrypt.py [--skip-verifier] [--skip-integrity] PASSWORD IN OUT

The password is checked against the stored verifier, and for agile encryption
the data-integrity HMAC is checked too; any failure exits non-zero. The key is
made through msoffcrypto's per-method functions because its file-level
load_key() refuses the empty password.

msoffcrypto-tool 5.0.0 does not apply the padding rules of agile files for
values that are not a whole number of AES blocks: it keeps the padding of a
decrypted 192-bit key (cut off here, to the declared key size), and with SHA-1
(20-byte hashes) it rejects the verifier and the HMAC and cannot pad a derived
key to 192 or 256 bits. For SHA-1 files the two --skip options leave those
checks out; the package itself is still decrypted by msoffcrypto and compared
by the caller.
"""

import sys

import msoffcrypto
import olefile
from msoffcrypto.format import ooxml
from msoffcrypto.method.ecma376_agile import ECMA376Agile
from msoffcrypto.method.ecma376_standard import ECMA376Standard


def secret_key(path, password, check_verifier):
    ole = olefile.OleFileIO(path)
    try:
        kind, info = ooxml._parseinfo(ole.openstream("EncryptionInfo"))
    finally:
        ole.close()
    if kind == "agile":
        if check_verifier and not ECMA376Agile.verify_password(
                password, info["passwordSalt"], info["passwordHashAlgorithm"],
                info["encryptedVerifierHashInput"], info["encryptedVerifierHashValue"],
                info["spinValue"], info["passwordKeyBits"]):
            sys.exit("agile: wrong password")
        key = ECMA376Agile.makekey_from_password(
            password, info["passwordSalt"], info["passwordHashAlgorithm"],
            info["encryptedKeyValue"], info["spinValue"], info["passwordKeyBits"])
        return key[:info["passwordKeyBits"] // 8]
    if kind == "standard":
        header, verifier = info["header"], info["verifier"]
        key = ECMA376Standard.makekey_from_password(
            password, header["algId"], header["algIdHash"], header["providerType"],
            header["keySize"], verifier["saltSize"], verifier["salt"])
        if check_verifier and not ECMA376Standard.verifykey(key, verifier["encryptedVerifier"],
                                         verifier["encryptedVerifierHash"]):
            sys.exit("standard: wrong password")
        return key
    sys.exit("unexpected encryption kind: %s" % kind)


def main():
    args = sys.argv[1:]
    check_verifier = "--skip-verifier" not in args
    check_integrity = "--skip-integrity" not in args
    password, source, target = [a for a in args if not a.startswith("--")]
    key = secret_key(source, password, check_verifier)
    with open(source, "rb") as f:
        office = msoffcrypto.OfficeFile(f)
        office.load_key(secret_key=key)
        with open(target, "wb") as out:
            if office.type == "agile":
                office.decrypt(out, verify_integrity=check_integrity)
            else:
                office.decrypt(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
