"""The wire of the game protocol, written on the server's side: integers and
strings, frames with their lengths, the Adler-32 checksum and XTEA, and the
RSA block of the two log-in packets, decrypted with Python integers.

Nothing here knows the client's code: it is written from the description of
the wire, so that a fault in the client shows up as a frame this side refuses.
"""

import struct

# The login key of the servers: the primes and the private exponent whose
# public half (n = p * q, e = 65537) the client ships as its default.
DEFAULT_P = int(
    "1429962396241639952007017738289889555079540334546615321747051608"
    "2934737582776038882967213386204600674145392845853859217990626450"
    "972452084065728686565928113")
DEFAULT_Q = int(
    "7630979195970404721891201847792002125535401292779123937207447574"
    "5966927885136471792353355293072513505707284073737055647088717620"
    "33017096809910315212884101")
DEFAULT_D = int(
    "4673033022358411862216018001503683214873298680851934467521055526"
    "2940258739805766860224610646919605860206328024326703361630109888"
    "4178392419595075722472848070352355696191737922927869078457919049"
    "5510360165282251912190836718788550927002538864170082173534522208"
    "7940578381210879116823013776808975766851829020659073")

PUBLIC_EXPONENT = 65537
BLOCK_SIZE = 128
VERSIONS = (822, 840, 842, 850, 854, 860, 870, 910)


class BadPacket(Exception):
    """A client frame or packet that cannot be read: the connection that sent it ends."""


# ---- checksum and cipher ----

def adler32(data):
    """Adler-32 of a byte string, as RFC 1950 defines it."""
    a, b = 1, 0
    for start in range(0, len(data), 5552):
        for byte in data[start:start + 5552]:
            a += byte
            b += a
        a %= 65521
        b %= 65521
    return (b << 16) | a


_DELTA = 0x9E3779B9
_MASK = 0xFFFFFFFF


def _round_keys(key):
    # The 64 round keys in order: the sum before each half round picks a key word.
    keys = []
    total = 0
    for _ in range(32):
        keys.append((total + key[total & 3]) & _MASK)
        total = (total + _DELTA) & _MASK
        keys.append((total + key[(total >> 11) & 3]) & _MASK)
    return keys


def xtea_encrypt(data, key):
    """Encrypts a byte string whose length is a multiple of 8 with the 4-word key."""
    if len(data) % 8:
        raise ValueError("XTEA works on whole blocks of 8 bytes")
    keys = _round_keys(key)
    out = bytearray(len(data))
    for pos in range(0, len(data), 8):
        v0, v1 = struct.unpack_from("<II", data, pos)
        for i in range(0, 64, 2):
            v0 = (v0 + ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ keys[i])) & _MASK
            v1 = (v1 + ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ keys[i + 1])) & _MASK
        struct.pack_into("<II", out, pos, v0, v1)
    return bytes(out)


def xtea_decrypt(data, key):
    """The inverse of xtea_encrypt."""
    if len(data) % 8:
        raise ValueError("XTEA works on whole blocks of 8 bytes")
    keys = _round_keys(key)
    out = bytearray(len(data))
    for pos in range(0, len(data), 8):
        v0, v1 = struct.unpack_from("<II", data, pos)
        for i in range(62, -1, -2):
            v1 = (v1 - ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ keys[i + 1])) & _MASK
            v0 = (v0 - ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ keys[i])) & _MASK
        struct.pack_into("<II", out, pos, v0, v1)
    return bytes(out)


# ---- RSA ----

class RSAKey:
    """A 1024-bit login key: the server decrypts with the private half."""

    def __init__(self, p=DEFAULT_P, q=DEFAULT_Q, d=DEFAULT_D):
        self.p, self.q, self.d = int(p), int(q), int(d)
        if self.p < 2 or self.q < 2 or self.d < 1:
            raise ValueError("not a usable key")
        self.n = self.p * self.q
        if self.n >= 1 << (8 * BLOCK_SIZE):
            raise ValueError("the modulus does not fit a block")
        self.dp = self.d % (self.p - 1)
        self.dq = self.d % (self.q - 1)
        self.qinv = pow(self.q, -1, self.p)

    @classmethod
    def from_file(cls, path):
        """Three lines of decimal text: p, q and d."""
        with open(path, encoding="ascii") as f:
            lines = [line.strip() for line in f if line.strip()]
        if len(lines) < 3:
            raise ValueError("a key file holds p, q and d, one per line")
        return cls(int(lines[0]), int(lines[1]), int(lines[2]))

    def encrypt(self, block):
        """What a client does: the block to the power 65537 modulo n."""
        m = int.from_bytes(block, "big")
        if len(block) != BLOCK_SIZE or m >= self.n:
            raise ValueError("not a block of this key")
        return pow(m, PUBLIC_EXPONENT, self.n).to_bytes(BLOCK_SIZE, "big")

    def decrypt(self, block):
        """The block decrypted by the Chinese remainder theorem; BadPacket when it is none."""
        if len(block) != BLOCK_SIZE:
            raise BadPacket("RSA block of %d bytes" % len(block))
        c = int.from_bytes(block, "big")
        if c >= self.n:
            raise BadPacket("RSA block not below the modulus")
        m1 = pow(c, self.dp, self.p)
        m2 = pow(c, self.dq, self.q)
        h = (self.qinv * (m1 - m2)) % self.p
        m = m2 + h * self.q
        plain = m.to_bytes(BLOCK_SIZE, "big")
        if plain[0] != 0:
            raise BadPacket("RSA block does not begin with a zero byte (wrong key?)")
        return plain


# ---- fields ----

class Writer:
    """Builds packet bytes: integers little-endian, strings with a 16-bit length."""

    def __init__(self):
        self.data = bytearray()

    def u8(self, v):
        self.data.append(v & 0xFF)
        return self

    def u16(self, v):
        self.data += struct.pack("<H", v & 0xFFFF)
        return self

    def u32(self, v):
        self.data += struct.pack("<I", v & _MASK)
        return self

    def u64(self, v):
        self.data += struct.pack("<Q", v & 0xFFFFFFFFFFFFFFFF)
        return self

    def string(self, text):
        raw = text.encode("cp1252", "replace") if isinstance(text, str) else bytes(text)
        if len(raw) > 0xFFFF:
            raw = raw[:0xFFFF]
        self.u16(len(raw))
        self.data += raw
        return self

    def pos(self, position):
        x, y, z = position
        return self.u16(x).u16(y).u8(z)

    def raw(self, data):
        self.data += data
        return self

    def bytes(self):
        return bytes(self.data)


class Reader:
    """Takes a client packet apart; any read past the end raises BadPacket."""

    def __init__(self, data, pos=0):
        self.data = bytes(data)
        self.pos = pos

    def left(self):
        return len(self.data) - self.pos

    def take(self, size):
        if size < 0 or self.pos + size > len(self.data):
            raise BadPacket("packet ends %d bytes early" % (self.pos + size - len(self.data)))
        part = self.data[self.pos:self.pos + size]
        self.pos += size
        return part

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def string(self):
        size = self.u16()
        return self.take(size).decode("cp1252", "replace")

    def pos3(self):
        return (self.u16(), self.u16(), self.u8())

    def end(self):
        if self.left():
            raise BadPacket("%d bytes after the end of the packet" % self.left())


# ---- frames ----

def has_checksum(version):
    return version > 822


def server_frame(version, body, key):
    """One frame to a client: the packets of body, XTEA-encrypted with key when given."""
    if key is not None:
        inner = struct.pack("<H", len(body)) + body
        if len(inner) % 8:
            inner += b"\x33" * (8 - len(inner) % 8)
        part = xtea_encrypt(inner, key)
    else:
        part = bytes(body)
    if has_checksum(version):
        part = struct.pack("<I", adler32(part)) + part
    if len(part) > 0xFFFF:
        raise ValueError("frame of %d bytes" % len(part))
    return struct.pack("<H", len(part)) + part


def greeting_frame(version, timestamp, random_byte):
    """The first frame of a game server of 842 and later, sent before the client logs in."""
    body = struct.pack("<HBIB", 6, 0x1F, timestamp & _MASK, random_byte & 0xFF)
    part = struct.pack("<I", adler32(body)) + body
    return struct.pack("<H", len(part)) + part


def read_exact(sock, size):
    """size bytes from a socket, or None when it closes first."""
    chunks = bytearray()
    while len(chunks) < size:
        chunk = sock.recv(size - len(chunks))
        if not chunk:
            return None
        chunks += chunk
    return bytes(chunks)


def read_frame(sock, version):
    """What follows the outer length of the next client frame, its checksum checked and
    dropped; None when the connection ends before a whole frame."""
    head = read_exact(sock, 2)
    if head is None:
        return None
    size = struct.unpack("<H", head)[0]
    if size == 0:
        raise BadPacket("frame of length 0")
    part = read_exact(sock, size)
    if part is None:
        return None
    return unwrap_checksum(version, part)


def unwrap_checksum(version, part):
    if not has_checksum(version):
        return part
    if len(part) < 4:
        raise BadPacket("frame too short for its checksum")
    checksum = struct.unpack_from("<I", part)[0]
    rest = part[4:]
    if checksum != adler32(rest):
        raise BadPacket("checksum %08x does not match %08x" % (checksum, adler32(rest)))
    return rest


def open_game_frame(part, key):
    """The body of a client game frame: decrypted, its inner length checked."""
    if len(part) < 8 or len(part) % 8:
        raise BadPacket("encrypted part of %d bytes" % len(part))
    plain = xtea_decrypt(part, key)
    size = struct.unpack_from("<H", plain)[0]
    if size == 0 or size + 2 > len(plain):
        raise BadPacket("inner length %d in %d decrypted bytes" % (size, len(plain)))
    if len(plain) - (size + 2) >= 8:
        raise BadPacket("more padding than a block")
    return plain[2:2 + size]


def client_game_frame(version, body, key):
    """A client's game frame, for tests of the server: the same layout as a server's."""
    return server_frame(version, body, key)


def client_login_frame(version, body):
    """A client's log-in frame: outer length, checksum above 822, the body unencrypted."""
    part = bytes(body)
    if has_checksum(version):
        part = struct.pack("<I", adler32(part)) + part
    return struct.pack("<H", len(part)) + part
