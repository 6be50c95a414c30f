#!/usr/bin/python3
"""Encrypts a package (normally a workbook) the way Office does, into a compound file.

A test-fixture generator, written from the published file formats and kept apart
from the C++ reader on purpose: hashing comes from hashlib, AES from the
`cryptography` package, and the tests prove every output valid by decrypting it
with msoffcrypto-tool as well.

  make_encrypted.py [options] PLAIN OUT

--method agile|standard  agile (version 4.4) or standard (--version 2.2, 3.2, 4.2)
--password TEXT          default: the empty password
--hash SHA1|SHA256|SHA384|SHA512, --spin-count N, --key-bits 128|192|256  (agile)
--key-bits 128|192|256   (standard: AES-128/192/256)
--sector-size 512|4096   compound-file version 3 or 4
--scatter                lay sectors and mini sectors out of order, so that only
                         a reader that follows the chains gets the streams back
"""

import argparse
import base64
import hashlib
import hmac
import os
import random
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# ---- AES and hashing

def aes_cbc(key, iv, data):
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return enc.update(data) + enc.finalize()


def aes_ecb(key, data):
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return enc.update(data) + enc.finalize()


def pad16(data, fill=b"\0"):
    return data + fill * (-len(data) % 16)


def fit(data, size):
    """Cuts or pads with 0x36 to `size` bytes."""
    return data[:size] + b"\x36" * (size - len(data))


HASHES = {"SHA1": "sha1", "SHA256": "sha256", "SHA384": "sha384", "SHA512": "sha512"}


def h(name, *parts):
    d = hashlib.new(HASHES[name])
    for p in parts:
        d.update(p)
    return d.digest()


def iterated(name, salt, password, spin):
    value = h(name, salt, password.encode("utf-16-le"))
    for i in range(spin):
        value = h(name, struct.pack("<I", i), value)
    return value

# ---- Agile encryption (version 4.4)

BLOCK_VERIFIER_INPUT = bytes.fromhex("fea7d2763b4b9e79")
BLOCK_VERIFIER_VALUE = bytes.fromhex("d7aa0f6d3061344e")
BLOCK_KEY_VALUE = bytes.fromhex("146e0be7abacd0d6")
BLOCK_HMAC_KEY = bytes.fromhex("5fb2ad010cb9e1f6")
BLOCK_HMAC_VALUE = bytes.fromhex("a0677f02b22c8433")


def agile(plain, password, hash_name, spin, key_bits):
    key_bytes = key_bits // 8
    hash_size = len(h(hash_name))
    secret = os.urandom(key_bytes)
    key_salt = os.urandom(16)
    pw_salt = os.urandom(16)

    package = bytearray(struct.pack("<Q", len(plain)))
    for index, at in enumerate(range(0, len(plain), 4096)):
        iv = fit(h(hash_name, key_salt, struct.pack("<I", index)), 16)
        package += aes_cbc(secret, iv, pad16(plain[at:at + 4096]))
    package = bytes(package)

    hmac_key = os.urandom(hash_size)
    hmac_value = hmac.new(hmac_key, package, HASHES[hash_name]).digest()
    enc_hmac_key = aes_cbc(secret, fit(h(hash_name, key_salt, BLOCK_HMAC_KEY), 16), pad16(hmac_key))
    enc_hmac_value = aes_cbc(secret, fit(h(hash_name, key_salt, BLOCK_HMAC_VALUE), 16),
                             pad16(hmac_value))

    hn = iterated(hash_name, pw_salt, password, spin)

    def wrap(block_key, data):
        return aes_cbc(fit(h(hash_name, hn, block_key), key_bytes), pw_salt, pad16(data))

    verifier_input = os.urandom(16)
    b64 = lambda b: base64.b64encode(b).decode()
    common = ('saltSize="16" blockSize="16" keyBits="%d" hashSize="%d" cipherAlgorithm="AES" '
              'cipherChaining="ChainingModeCBC" hashAlgorithm="%s"' % (key_bits, hash_size, hash_name))
    xml = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
        '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
        'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password" '
        'xmlns:c="http://schemas.microsoft.com/office/2006/keyEncryptor/certificate">'
        '<keyData %s saltValue="%s"/>'
        '<dataIntegrity encryptedHmacKey="%s" encryptedHmacValue="%s"/>'
        '<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
        '<p:encryptedKey spinCount="%d" %s saltValue="%s" encryptedVerifierHashInput="%s" '
        'encryptedVerifierHashValue="%s" encryptedKeyValue="%s"/>'
        '</keyEncryptor></keyEncryptors></encryption>'
    ) % (common, b64(key_salt), b64(enc_hmac_key), b64(enc_hmac_value), spin, common, b64(pw_salt),
         b64(wrap(BLOCK_VERIFIER_INPUT, verifier_input)),
         b64(wrap(BLOCK_VERIFIER_VALUE, h(hash_name, verifier_input))),
         b64(wrap(BLOCK_KEY_VALUE, secret)))
    info = struct.pack("<HHI", 4, 4, 0x40) + xml.encode("utf-8")
    return info, package

# ---- Standard encryption (versions 2.2, 3.2, 4.2)

ALG_ID = {128: 0x660E, 192: 0x660F, 256: 0x6610}


def standard(plain, password, version, key_bits):
    salt = os.urandom(16)
    hn = iterated("SHA1", salt, password, 50000)
    final = h("SHA1", hn, struct.pack("<I", 0))
    x1 = h("SHA1", bytes(a ^ b for a, b in zip(b"\x36" * 64, final + b"\0" * 44)))
    x2 = h("SHA1", bytes(a ^ b for a, b in zip(b"\x5c" * 64, final + b"\0" * 44)))
    key = (x1 + x2)[:key_bits // 8]

    flags = 0x24  # fCryptoAPI | fAES
    csp = "Microsoft Enhanced RSA and AES Cryptographic Provider\0".encode("utf-16-le")
    header = struct.pack("<8I", flags, 0, ALG_ID[key_bits], 0x8004, key_bits, 0x18, 0, 0) + csp
    verifier = os.urandom(16)
    verifier_block = (struct.pack("<I", 16) + salt + aes_ecb(key, verifier) + struct.pack("<I", 20)
                      + aes_ecb(key, pad16(h("SHA1", verifier))))
    major, minor = version
    info = struct.pack("<HHII", major, minor, flags, len(header)) + header + verifier_block
    package = struct.pack("<Q", len(plain)) + aes_ecb(key, pad16(plain))
    return info, package

# ---- Compound file

FREE, END, FATSECT, DIFSECT, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC, 0xFFFFFFFF


def cfb_sort_key(name):
    return (len(name), name.upper())


def compound_file(streams, sector_size, scatter):
    """`streams` is a list of (name, bytes) under the root storage."""
    rng = random.Random(7)
    per = sector_size // 4
    cutoff = 4096

    # Mini stream: small streams in 64-byte mini sectors.
    mini_sectors = []  # content of each mini sector, in logical order
    mini_chains = {}
    for name, data in streams:
        if 0 < len(data) < cutoff:
            count = -(-len(data) // 64)
            mini_chains[name] = list(range(len(mini_sectors), len(mini_sectors) + count))
            for i in range(count):
                mini_sectors.append(data[i * 64:(i + 1) * 64].ljust(64, b"\0"))
    mini_order = list(range(len(mini_sectors)))
    if scatter:
        rng.shuffle(mini_order)  # logical mini sector i lives at physical mini_order[i]
    ministream = bytearray(64 * len(mini_sectors))
    minifat = [FREE] * len(mini_sectors)
    for name, chain in mini_chains.items():
        phys = [mini_order[i] for i in chain]
        for i, p in enumerate(phys):
            ministream[p * 64:(p + 1) * 64] = mini_sectors[chain[i]]
            minifat[p] = phys[i + 1] if i + 1 < len(phys) else END
    mini_start = {name: mini_order[chain[0]] for name, chain in mini_chains.items()}

    # Directory: root, then the streams as a balanced tree in the format's order.
    names = sorted((n for n, _ in streams), key=cfb_sort_key)
    data_of = dict(streams)
    entry_index = {n: i + 1 for i, n in enumerate(names)}
    links = {}

    def tree(lo, hi):
        if lo >= hi:
            return NOSTREAM
        mid = (lo + hi) // 2
        links[names[mid]] = (tree(lo, mid), tree(mid + 1, hi))
        return entry_index[names[mid]]

    root_child = tree(0, len(names))

    # Regular sectors: a list of chains (each a list of sector-sized pieces).
    def pieces(data):
        return [data[i:i + sector_size].ljust(sector_size, b"\0")
                for i in range(0, len(data), sector_size)]

    dir_entries_count = 1 + len(names)
    dir_bytes_len = -(-dir_entries_count * 128 // sector_size) * sector_size
    chains = {"dir": [b""] * (dir_bytes_len // sector_size),
              "minifat": pieces(b"".join(struct.pack("<I", x) for x in minifat)),
              "ministream": pieces(bytes(ministream))}
    for name in names:
        if len(data_of[name]) >= cutoff:
            chains[name] = pieces(data_of[name])
    data_count = sum(len(c) for c in chains.values())

    fat_n = 1
    while True:
        difat_n = max(0, -(-(fat_n - 109) // (per - 1)))
        if fat_n * per >= data_count + fat_n + difat_n:
            break
        fat_n += 1
    first_data = fat_n + difat_n
    slots = list(range(first_data, first_data + data_count))
    if scatter:
        rng.shuffle(slots)
    fat = [FREE] * (fat_n * per)
    for i in range(fat_n):
        fat[i] = FATSECT
    for i in range(difat_n):
        fat[fat_n + i] = DIFSECT
    starts = {}
    placed = {}
    next_slot = 0
    for key, chain in chains.items():
        phys = slots[next_slot:next_slot + len(chain)]
        next_slot += len(chain)
        starts[key] = phys[0] if phys else END
        for i, p in enumerate(phys):
            fat[p] = phys[i + 1] if i + 1 < len(phys) else END
            placed[p] = (key, i)

    def entry(name, kind, left, right, child, start, size):
        raw = name.encode("utf-16-le") + b"\0\0" if name else b""
        return (raw.ljust(64, b"\0") + struct.pack("<HBB3I", len(raw), kind, 1, left, right, child)
                + b"\0" * 36 + struct.pack("<IQ", start, size))

    directory = entry("Root Entry", 5, NOSTREAM, NOSTREAM, root_child,
                      starts["ministream"] if ministream else END, len(ministream))
    for name in names:
        data = data_of[name]
        start = END if not data else (mini_start[name] if len(data) < cutoff else starts[name])
        left, right = links[name]
        directory += entry(name, 2, left, right, NOSTREAM, start, len(data))
    while len(directory) < dir_bytes_len:
        directory += entry("", 0, NOSTREAM, NOSTREAM, NOSTREAM, 0, 0)
    chains["dir"] = pieces(directory)

    sectors = [None] * (first_data + data_count)
    for i in range(fat_n):
        sectors[i] = b"".join(struct.pack("<I", x) for x in fat[i * per:(i + 1) * per])
    fat_ids = list(range(fat_n))
    for i in range(difat_n):
        ids = fat_ids[109 + i * (per - 1):109 + (i + 1) * (per - 1)]
        ids += [FREE] * (per - 1 - len(ids))
        nxt = fat_n + i + 1 if i + 1 < difat_n else END
        sectors[fat_n + i] = b"".join(struct.pack("<I", x) for x in ids + [nxt])
    for p, (key, i) in placed.items():
        sectors[p] = chains[key][i]

    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16
    header += struct.pack("<HHHHH", 0x3E, 3 if sector_size == 512 else 4, 0xFFFE,
                          9 if sector_size == 512 else 12, 6) + b"\0" * 6
    header += struct.pack("<9I", 0 if sector_size == 512 else len(chains["dir"]), fat_n,
                          starts["dir"], 0, cutoff, starts["minifat"] if minifat else END,
                          len(chains["minifat"]), fat_n if difat_n else END, difat_n)
    header += b"".join(struct.pack("<I", x) for x in (fat_ids[:109] + [FREE] * 109)[:109])
    header = header.ljust(sector_size, b"\0")
    return header + b"".join(sectors)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--method", choices=["agile", "standard"], required=True)
    parser.add_argument("--password", default="")
    parser.add_argument("--hash", choices=sorted(HASHES), default="SHA512")
    parser.add_argument("--spin-count", type=int, default=100000)
    parser.add_argument("--key-bits", type=int, choices=[128, 192, 256], default=256)
    parser.add_argument("--version", default="4.2", choices=["2.2", "3.2", "4.2"])
    parser.add_argument("--sector-size", type=int, choices=[512, 4096], default=512)
    parser.add_argument("--scatter", action="store_true")
    parser.add_argument("plain")
    parser.add_argument("out")
    args = parser.parse_args()
    with open(args.plain, "rb") as f:
        plain = f.read()
    if args.method == "agile":
        info, package = agile(plain, args.password, args.hash, args.spin_count, args.key_bits)
    else:
        version = tuple(int(x) for x in args.version.split("."))
        info, package = standard(plain, args.password, version, args.key_bits)
    data = compound_file([("EncryptionInfo", info), ("EncryptedPackage", package)],
                         args.sector_size, args.scatter)
    with open(args.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
