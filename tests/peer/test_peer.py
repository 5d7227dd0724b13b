"""Tests of the server's own framing and RSA, and of the server as a client
sees it: log-ins, a step, and bad frames that end only their connection."""

import json
import os
import socket
import struct
import sys
import tempfile
import threading
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import wire  # noqa: E402
from protocol import Version, parse_login_block  # noqa: E402
from server import Peer  # noqa: E402

# A second 1024-bit key, so that a test can tell the key it gave from the default.
TEST_P = int("13023438784529599593000882204229228120495365072039097275738886953793122289174828474328664755731"
             "177489113136452921227714098575137915029478946834008905704031")
TEST_Q = int("11681722985768648028973946462582870963750057837587537782199148392918492716131294164611677119414"
             "962558040387617124358104457710037722239167788573254898393781")
TEST_D = int("81796104357791280431391442558644263120051449071468931920328230397595924081767730528311550081993"
             "480888477132380718790974037769832562457411758136791755381729416842315597941161787530715851712330"
             "549804991176758635714437013031237113319984523726382973076382126132779649376994007539292838702030"
             "262978623633232248673")


class Checksum(unittest.TestCase):
    def test_matches_the_published_algorithm(self):
        self.assertEqual(wire.adler32(b"Wikipedia"), 0x11E60398)
        self.assertEqual(wire.adler32(b""), 1)
        # Long runs cross the point where the sums are reduced.
        for size in (5551, 5552, 5553, 20000):
            data = bytes((i * 7 + 13) % 256 for i in range(size))
            self.assertEqual(wire.adler32(data), zlib.adler32(data), size)
        self.assertEqual(wire.adler32(b"\xff" * 70000), zlib.adler32(b"\xff" * 70000))


class Xtea(unittest.TestCase):
    # Published test vectors, with big-endian words as the cipher's description writes them.
    VECTORS = [
        ("000102030405060708090a0b0c0d0e0f", "4142434445464748", "497df3d072612cb5"),
        ("000102030405060708090a0b0c0d0e0f", "4141414141414141", "e78f2d13744341d8"),
        ("00000000000000000000000000000000", "4142434445464748", "a0390589f8b8efa5"),
    ]

    def test_published_vectors(self):
        for key_hex, plain_hex, cipher_hex in self.VECTORS:
            key = struct.unpack(">4I", bytes.fromhex(key_hex))
            block = struct.pack("<2I", *struct.unpack(">2I", bytes.fromhex(plain_hex)))
            out = wire.xtea_encrypt(block, key)
            self.assertEqual(struct.pack(">2I", *struct.unpack("<2I", out)).hex(), cipher_hex)
            self.assertEqual(wire.xtea_decrypt(out, key), block)

    def test_whole_blocks_only(self):
        with self.assertRaises(ValueError):
            wire.xtea_encrypt(b"1234567", (1, 2, 3, 4))


class Frames(unittest.TestCase):
    KEY = (0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210)

    def test_one_byte_packet(self):
        # Above 822: length 12, checksum, then inner length, the byte and five padding bytes, encrypted.
        frame = wire.server_frame(860, b"\x1e", self.KEY)
        self.assertEqual(len(frame), 14)
        self.assertEqual(struct.unpack_from("<H", frame)[0], 12)
        self.assertEqual(struct.unpack_from("<I", frame, 2)[0], zlib.adler32(frame[6:]))
        self.assertEqual(wire.xtea_decrypt(frame[6:], self.KEY), b"\x01\x00\x1e" + b"\x33" * 5)
        # 822 has no checksum.
        frame = wire.server_frame(822, b"\x1e", self.KEY)
        self.assertEqual(len(frame), 10)
        self.assertEqual(wire.open_game_frame(frame[2:], self.KEY), b"\x1e")

    def test_no_padding_when_the_blocks_are_full(self):
        frame = wire.server_frame(870, b"123456", self.KEY)
        self.assertEqual(len(frame), 2 + 4 + 8)
        self.assertEqual(wire.open_game_frame(frame[6:], self.KEY), b"123456")

    def test_greeting(self):
        frame = wire.greeting_frame(842, 0x11223344, 0xAB)
        self.assertEqual(frame.hex(), "0c00" + struct.pack("<I", zlib.adler32(bytes.fromhex("06001f44332211ab"))).hex()
                         + "06001f44332211ab")

    def test_broken_frames_are_refused(self):
        good = wire.server_frame(860, b"\x14", self.KEY)
        with self.assertRaises(wire.BadPacket):
            wire.unwrap_checksum(860, bytes([good[2] ^ 1]) + good[3:])      # a checksum byte changed
        part = wire.unwrap_checksum(860, good[2:])
        for broken in (part[:7], part + b"\x00", b""):
            with self.assertRaises(wire.BadPacket):
                wire.open_game_frame(broken, self.KEY)
        # An inner length beyond the decrypted bytes.
        lying = wire.xtea_encrypt(b"\x20\x00" + b"\x00" * 6, self.KEY)
        with self.assertRaises(wire.BadPacket):
            wire.open_game_frame(lying, self.KEY)

    def test_reader_stops_at_the_end(self):
        r = wire.Reader(b"\x05\x00ab")
        with self.assertRaises(wire.BadPacket):
            r.string()
        r = wire.Reader(b"\x01\x02")
        self.assertEqual(r.u8(), 1)
        with self.assertRaises(wire.BadPacket):
            r.u16()
        with self.assertRaises(wire.BadPacket):
            r.end()


class Rsa(unittest.TestCase):
    def test_decrypts_what_the_public_key_encrypts(self):
        for key in (wire.RSAKey(), wire.RSAKey(TEST_P, TEST_Q, TEST_D)):
            self.assertEqual(key.n.bit_length(), 1024)
            block = b"\x00" + bytes(range(1, 128))
            cipher = key.encrypt(block)
            self.assertEqual(len(cipher), 128)
            self.assertEqual(key.decrypt(cipher), block)
            # The CRT result equals the plain exponentiation.
            c = int.from_bytes(cipher, "big")
            self.assertEqual(pow(c, key.d, key.n).to_bytes(128, "big"), block)
            # A result that leaves leading zero bytes still fills the block.
            small = b"\x00" * 127 + b"\x02"
            self.assertEqual(key.decrypt(key.encrypt(small)), small)

    def test_wrong_key_or_block(self):
        mine = wire.RSAKey(TEST_P, TEST_Q, TEST_D)
        other = wire.RSAKey()
        block = b"\x00" + b"\x42" * 127
        with self.assertRaises(wire.BadPacket):
            other.decrypt(mine.encrypt(block))
        with self.assertRaises(wire.BadPacket):
            mine.decrypt(b"\xff" * 128)          # not below the modulus
        with self.assertRaises(wire.BadPacket):
            mine.decrypt(b"\x00" * 127)

    def test_key_file(self):
        with tempfile.NamedTemporaryFile("w", suffix=".key", delete=False) as f:
            f.write("%d\n%d\n%d\n" % (TEST_P, TEST_Q, TEST_D))
        try:
            self.assertEqual(wire.RSAKey.from_file(f.name).n, TEST_P * TEST_Q)
        finally:
            os.unlink(f.name)


class LoginBlocks(unittest.TestCase):
    def test_each_layout(self):
        key = struct.pack("<4I", 1, 2, 3, 4)
        w = wire.Writer().u8(0).raw(key).u32(123456).string("secret")
        fields = parse_login_block(Version(822), w.bytes() + b"\x00" * 40, game=False)
        self.assertEqual((fields["key"], fields["account"], fields["password"]), ((1, 2, 3, 4), "123456", "secret"))

        w = wire.Writer().u8(0).raw(key).u8(0).string("1").string("Aria").string("demo").u32(0x5F5E100).u8(7)
        fields = parse_login_block(Version(860), w.bytes() + b"\x00" * 20, game=True)
        self.assertEqual((fields["account"], fields["character"], fields["timestamp"], fields["random"]),
                         ("1", "Aria", 0x5F5E100, 7))
        with self.assertRaises(wire.BadPacket):
            parse_login_block(Version(860), w.bytes()[:-3], game=True)


# ---- the server as a client sees it ----

def tiny_dat(version):
    """A thing-type file of grass (ground), a coin stack, fire (3 frames), a chest that stays
    where it is, a bag, stairs, and one outfit."""
    out = bytearray(struct.pack("<IHHHH", 0, 105, 1, 0, 0))
    ground, container, stackable = 0, 4, 5
    not_moveable = 14 if version < 860 else 13
    one = bytes([255, 1, 1, 1, 1, 1, 1, 1]) + struct.pack("<H", 1)
    out += bytes([ground]) + struct.pack("<H", 150) + one
    out += bytes([stackable]) + one
    out += bytes([255, 1, 1, 1, 1, 1, 1, 3]) + struct.pack("<3H", 3, 4, 5)
    out += bytes([container, not_moveable]) + one
    out += bytes([container]) + one
    out += bytes([1]) + one
    out += bytes([255, 1, 1, 1, 4, 1, 1, 1]) + struct.pack("<4H", 6, 7, 8, 9)  # an outfit
    return bytes(out)


TINY_WORLD = {
    "name": "Test", "origin": [100, 100], "spawn": [101, 101, 7],
    "items": {"grass": {"id": 100}, "coin": {"id": 101, "name": "a coin", "plural": "coins"},
              "fire": {"id": 102}, "chest": {"id": 103, "name": "a chest", "capacity": 4},
              "bag": {"id": 104, "name": "a bag", "capacity": 3,
                      "use_with": {"fire": {"adds": ["coin", 1], "text": "A coin lay in the ashes."}}},
              "stairs": {"id": 105, "floor_change": [0, -1, -1]}},
    "legend": {".": ["grass"], "$": ["grass", ["coin", 5]], "f": ["grass", "fire"], "c": ["grass", "chest"],
               "<": ["grass", "stairs"], " ": []},
    "floors": {"7": ["$.c", "...", "<f."], "6": ["   ", "..."]},
    "containers": [{"pos": [102, 100, 7], "items": [["coin", 30], ["bag"]]}],
    "channels": [[1, "Town"]],
}
TINY_ACCOUNTS = {"accounts": [{"account": "7", "password": "pw", "characters": [
    {"name": "Tess", "inventory": {"3": {"item": ["bag"], "contents": [["coin", 2]]}}},
    {"name": "Uma"}]}]}


class Server(unittest.TestCase):
    VERSION = 910
    WORLD = TINY_WORLD

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        paths = {}
        for name, content in (("items.dat", tiny_dat(self.VERSION)), ("world.json", self.WORLD),
                              ("accounts.json", getattr(self, "ACCOUNTS", TINY_ACCOUNTS))):
            paths[name] = os.path.join(self.folder.name, name)
            with open(paths[name], "wb" if isinstance(content, bytes) else "w") as f:
                if isinstance(content, bytes):
                    f.write(content)
                else:
                    json.dump(content, f)
        self.key = wire.RSAKey(TEST_P, TEST_Q, TEST_D)
        self.peer = Peer(self.VERSION, paths["world.json"], paths["accounts.json"], paths["items.dat"],
                         key=self.key, log_path=os.path.join(self.folder.name, "log"), still=True,
                         ping_interval=0, quiet=True)
        self.peer.start()

    def tearDown(self):
        self.peer.stop()
        self.folder.cleanup()

    def connect(self, port):
        sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.addCleanup(sock.close)
        return sock

    def game_login(self, account="7", password="pw", echo=True, character="Tess"):
        sock = self.connect(self.peer.game_port)
        greeting = wire.read_frame(sock, self.VERSION)
        self.assertEqual(greeting[:3], b"\x06\x00\x1f")
        stamp, random_byte = struct.unpack_from("<IB", greeting, 3)
        xtea = (11, 22, 33, 44)
        block = wire.Writer().u8(0).u32(11).u32(22).u32(33).u32(44).u8(0).string(account).string(character)
        block.string(password)
        if echo:
            block.u32(stamp).u8(random_byte)
        plain = block.bytes().ljust(128, b"\x00")
        body = wire.Writer().u8(0x0A).u16(2).u16(self.VERSION).bytes() + self.key.encrypt(plain)
        sock.sendall(wire.client_login_frame(self.VERSION, body))
        return sock, xtea

    def receive(self, sock, key):
        part = wire.read_frame(sock, self.VERSION)
        self.assertIsNotNone(part)
        return wire.open_game_frame(part, key)

    def closed(self, sock):
        """Whether the server ends the connection; what it sends before that is dropped."""
        try:
            while sock.recv(4096):
                pass
            return True
        except socket.timeout:
            return False
        except OSError:
            return True

    def test_log_in_see_the_map_and_walk(self):
        sock, key = self.game_login()
        first = self.receive(sock, key)
        player = self.peer.player_ids["Tess"]
        self.assertEqual(first[:8], wire.Writer().u8(0x0A).u32(player).u16(50).u8(0).bytes())
        self.assertEqual(first[8:14], b"\x64" + wire.Writer().pos((101, 101, 7)).bytes())
        # The first square of floor 7 is (93, 95): empty, like everything up to the map's corner.
        # The map's own squares come column by column: (100, 100) holds grass and 5 coins.
        area = first[14:]
        coins = wire.Writer().u16(100).u16(101).u8(5).bytes()
        self.assertIn(coins, area)
        # The fire is animated: its id is followed by the animation byte in this version.
        fire = wire.Writer().u16(100).u16(102).u8(0).bytes()
        self.assertEqual(area[area.index(fire) + len(fire) + 1], 0xFF)
        self.receive(sock, key)      # statistics, light, welcome

        sock.sendall(wire.client_game_frame(self.VERSION, b"\x65", key))
        answer = self.receive(sock, key)
        self.assertEqual(answer[:13], wire.Writer().u8(0x6D).pos((101, 101, 7)).u8(1).pos((101, 100, 7)).u8(0x65).bytes())
        self.assertEqual(self.peer.world.creatures[player].pos, (101, 100, 7))
        # North of the map there is nothing: a step there is refused.
        sock.sendall(wire.client_game_frame(self.VERSION, b"\x65", key))
        self.assertEqual(self.receive(sock, key)[:2], b"\xb5\x00")

        sock.sendall(wire.client_game_frame(self.VERSION, wire.Writer().u8(0x96).u8(1).string("hi").bytes(), key))
        speech = self.receive(sock, key)
        self.assertEqual(speech[0], 0xAA)
        self.assertTrue(speech.endswith(wire.Writer().u8(1).pos((101, 100, 7)).string("hi").bytes()))
        sock.sendall(wire.client_game_frame(self.VERSION, b"\x14", key))
        self.assertTrue(self.closed(sock))
        names = [e[4] for e in self.peer.record.entries if e[3] == "in"]
        self.assertEqual(names, ["game-login", "walk-north", "walk-north", "say", "logout"])

    def test_bad_frames_end_only_their_connection(self):
        cases = [
            ("garbage before the log-in", lambda sock, key: sock.sendall(b"\x05\x00abcde")),
            ("a changed byte", lambda sock, key: sock.sendall(self.changed(wire.client_game_frame(self.VERSION, b"\x14", key)))),
            ("unknown opcode", lambda sock, key: sock.sendall(wire.client_game_frame(self.VERSION, b"\xfe", key))),
            ("packet too short", lambda sock, key: sock.sendall(wire.client_game_frame(self.VERSION, b"\x8c\x01", key))),
            ("bytes after the packet", lambda sock, key: sock.sendall(wire.client_game_frame(self.VERSION, b"\x14\x00", key))),
            ("wrong key", lambda sock, key: sock.sendall(wire.client_game_frame(self.VERSION, b"\x14", (9, 9, 9, 9)))),
        ]
        for name, send in cases:
            with self.subTest(name):
                if name.startswith("garbage"):
                    sock = self.connect(self.peer.game_port)
                    if self.peer.version.greeting:
                        wire.read_frame(sock, self.VERSION)
                    send(sock, None)
                else:
                    sock, key = self.game_login()
                    self.receive(sock, key)
                    self.receive(sock, key)
                    send(sock, key)
                self.assertTrue(self.closed(sock))
                sock.close()
        bad = [e for e in self.peer.record.entries if e[4] == "bad"]
        self.assertEqual(len(bad), len(cases))
        # The server is still there, and the character could log in each time.
        sock, key = self.game_login()
        self.assertEqual(self.receive(sock, key)[0], 0x0A)
        sock.close()

    def packets(self, sock, key, count):
        """The bodies of the next count frames."""
        return [self.receive(sock, key) for _ in range(count)]

    def test_two_players_talk_and_move_things(self):
        v = self.peer.version
        tess, key = self.game_login()
        self.packets(tess, key, 2)
        uma, key2 = self.game_login(character="Uma")
        self.packets(uma, key2, 2)
        # Tess sees Uma arrive: her creature on the square next to the spawn, and an effect.
        arrival = self.receive(tess, key)
        uma_id = self.peer.player_ids["Uma"]
        self.assertEqual(arrival[0], 0x6A)
        self.assertIn(struct.pack("<I", uma_id), arrival)
        self.assertIn(wire.Writer().string("Uma").bytes(), arrival)

        # A private message reaches Uma alone, without a position.
        private_out, private_in = (5, 4) if v.number >= 910 else (6, 6)
        say = wire.Writer().u8(0x96).u8(private_out).string("Uma").string("psst").bytes()
        tess.sendall(wire.client_game_frame(v.number, say, key))
        heard = self.receive(uma, key2)
        self.assertTrue(heard.endswith(wire.Writer().string("Tess").u16(1).u8(private_in).string("psst").bytes()))

        # The channel list, then a line in a channel that both have opened.
        tess.sendall(wire.client_game_frame(v.number, b"\x97", key))
        self.assertEqual(self.receive(tess, key), wire.Writer().u8(0xAB).u8(1).u16(1).string("Town").bytes())
        for sock, k in ((tess, key), (uma, key2)):
            sock.sendall(wire.client_game_frame(v.number, b"\x98\x01\x00", k))
            self.assertEqual(self.receive(sock, k)[:3], b"\xac\x01\x00")
        tess.sendall(wire.client_game_frame(v.number, wire.Writer().u8(0x96).u8(7).u16(1).string("all").bytes(), key))
        for sock, k in ((tess, key), (uma, key2)):
            self.assertTrue(self.receive(sock, k).endswith(wire.Writer().u8(7).u16(1).string("all").bytes()))

        # Look at the chest, open it, and take the coins out into the bag in the inventory.
        chest = (102, 100, 7)
        tess.sendall(wire.client_game_frame(v.number, wire.Writer().u8(0x8C).pos(chest).u16(103).u8(1).bytes(), key))
        self.assertTrue(self.receive(tess, key).endswith(wire.Writer().string("You see a chest.").bytes()))
        tess.sendall(wire.client_game_frame(v.number, wire.Writer().u8(0x82).pos(chest).u16(103).u8(1).u8(0).bytes(), key))
        opened = self.receive(tess, key)
        self.assertEqual(opened, wire.Writer().u8(0x6E).u8(0).u16(103).string("a chest").u8(4).u8(0).u8(2)
                         .u16(101).u8(30).u16(104).bytes())
        move = wire.Writer().u8(0x78).pos((0xFFFF, 0x40, 0)).u16(101).u8(0).pos((0xFFFF, 3, 0)).u8(30).bytes()
        tess.sendall(wire.client_game_frame(v.number, move, key))
        self.assertEqual(self.receive(tess, key), b"\x72\x00\x00")
        tess.sendall(wire.client_game_frame(v.number, wire.Writer().u8(0x82).pos((0xFFFF, 3, 0)).u16(104).u8(0)
                                            .u8(1).bytes(), key))
        self.assertEqual(self.receive(tess, key), wire.Writer().u8(0x6E).u8(1).u16(104).string("a bag").u8(3).u8(0)
                         .u8(2).u16(101).u8(30).u16(101).u8(2).bytes())
        # Ten of those coins to the ground beside her: both see them land, and the stack shrinks.
        drop = wire.Writer().u8(0x78).pos((0xFFFF, 0x41, 0)).u16(101).u8(0).pos((101, 102, 7)).u8(10).bytes()
        tess.sendall(wire.client_game_frame(v.number, drop, key))
        self.assertEqual(self.receive(tess, key), wire.Writer().u8(0x71).u8(1).u8(0).u16(101).u8(20).bytes())
        landed = wire.Writer().u8(0x6A).pos((101, 102, 7))
        if v.stack_byte:
            landed.u8(1)
        landed = landed.u16(101).u8(10).bytes()
        self.assertEqual(self.receive(tess, key), landed)
        self.assertEqual(self.receive(uma, key2), landed)
        # The chest does not move.
        tess.sendall(wire.client_game_frame(v.number, wire.Writer().u8(0x78).pos(chest).u16(103).u8(1)
                                            .pos((101, 102, 7)).u8(1).bytes(), key))
        self.assertTrue(self.receive(tess, key).endswith(wire.Writer().string("You cannot move this object.").bytes()))

        # Uma sees Tess step onto the coins and turn; the kick ends Tess's connection,
        # and Uma sees her go from between the ground and the coins.
        tess.sendall(wire.client_game_frame(v.number, b"\x67", key))
        self.receive(tess, key)
        self.assertEqual(self.receive(uma, key2), wire.Writer().u8(0x6D).pos((101, 101, 7)).u8(1)
                         .pos((101, 102, 7)).bytes())
        tess.sendall(wire.client_game_frame(v.number, b"\x72", key))
        self.assertTrue(self.receive(uma, key2).startswith(b"\x6b" + wire.Writer().pos((101, 102, 7)).bytes()))
        with socket.create_connection(("127.0.0.1", self.peer.control_port), timeout=5) as control:
            control.sendall(b"kick Tess\n")
            self.assertEqual(control.recv(100), b"ok\n")
        self.assertTrue(self.closed(tess))
        self.assertEqual(self.receive(uma, key2)[:7], b"\x6c" + wire.Writer().pos((101, 102, 7)).bytes() + b"\x01")

    def test_stairs_take_the_player_up_a_floor(self):
        sock, key = self.game_login()
        self.packets(sock, key, 2)
        sock.sendall(wire.client_game_frame(self.VERSION, b"\x68", key))
        self.receive(sock, key)
        sock.sendall(wire.client_game_frame(self.VERSION, b"\x67", key))
        onto, up = self.packets(sock, key, 2)
        self.assertEqual(onto[:13], wire.Writer().u8(0x6D).pos((100, 101, 7)).u8(1).pos((100, 102, 7)).u8(0x67).bytes())
        # From the stairs (below the player: ground and stairs) one floor up and one square north.
        self.assertEqual(up[:13], wire.Writer().u8(0x6D).pos((100, 102, 7)).u8(2).pos((100, 101, 6)).u8(0xBE).bytes())
        out = [e[4] for e in self.peer.record.entries if e[3] == "out"]
        # The floor change leaves the window one square south-east of the stairs; strips bring it back.
        self.assertEqual(out[-5:], ["creature-move", "floor-up", "map-north", "map-north", "map-west"])
        self.assertEqual(self.peer.world.creatures[self.peer.player_ids["Tess"]].pos, (100, 101, 6))

    def test_teleport(self):
        sock, key = self.game_login()
        self.packets(sock, key, 2)
        cursor = {"in": 0, "out": 0}
        self.assertEqual(self.peer.control(["teleport", "Tess", "100", "101", "7"], cursor), "ok")
        frame = self.receive(sock, key)
        self.assertEqual(frame[:12], wire.Writer().u8(0x6D).pos((101, 101, 7)).u8(1).pos((100, 101, 7)).bytes())
        # A square the client's window does not hold: the player leaves the old square and a
        # whole window follows, in which the player stands again.
        session = self.peer.sessions[-1]
        session.center = (300, 300, 7)
        self.assertEqual(self.peer.control(["teleport", "Tess", "102", "101", "7"], cursor), "ok")
        frame = self.receive(sock, key)
        self.assertEqual(frame[:7], wire.Writer().u8(0x6C).pos((100, 101, 7)).u8(1).bytes())
        self.assertEqual(frame[7], 0x64)
        self.assertEqual(session.center, (102, 101, 7))
        self.assertEqual(self.peer.control(["teleport", "Tess", "300", "300", "7"], cursor), "error no free square there")
        self.assertEqual(self.peer.control(["teleport", "Nobody", "100", "101", "7"], cursor), "error no such player")

    def test_dialogs_answer_the_requests(self):
        world = self.peer.world
        world.outfits = [(1, "Citizen", 3), (4, "Mage", 0)]
        world.mounts = [(3, "Horse")]
        world.quests = [{"id": 12, "name": "Rope", "completed": False, "missions": [["Ask", "The keeper knows."]]}]
        world.spells = [(1, "utevo lux", "Light")]
        sock, key = self.game_login()
        self.packets(sock, key, 2)
        player = world.creatures[self.peer.player_ids["Tess"]]
        v = self.peer.version

        def ask(body):
            sock.sendall(wire.client_game_frame(self.VERSION, body, key))
            return self.receive(sock, key)

        expected = wire.Writer().u8(0xC8)
        v.outfit(expected, player.outfit)
        expected.u8(2).u16(1).string("Citizen").u8(3).u16(4).string("Mage").u8(0)
        if v.mounts:
            expected.u8(1).u16(3).string("Horse")
        self.assertEqual(ask(b"\xd2"), expected.bytes())
        self.assertEqual(ask(b"\xf0"), wire.Writer().u8(0xF0).u16(1).u16(12).string("Rope").u8(0).bytes())
        self.assertEqual(ask(wire.Writer().u8(0xF1).u16(12).bytes()),
                         wire.Writer().u8(0xF1).u16(12).u8(1).string("Ask").string("The keeper knows.").bytes())
        self.assertEqual(ask(wire.Writer().u8(0xF1).u16(99).bytes()), wire.Writer().u8(0xF1).u16(99).u8(0).bytes())
        self.assertEqual(ask(b"\x00\x01"), wire.Writer().u8(0x00).u8(0x02).u8(1).u8(1).string("utevo lux").string("Light").bytes())

        # A look the world offers is taken, without the addons the outfit lacks; another is refused.
        look = wire.Writer().u8(0xD3).u16(4).u8(1).u8(2).u8(3).u8(4).u8(3)
        if v.mounts:
            look.u16(3)
        changed = ask(look.bytes())
        self.assertEqual(changed[:5], wire.Writer().u8(0x8E).u32(player.id).bytes())
        self.assertEqual((player.outfit["type"], player.outfit["addons"], player.outfit["body"]), (4, 0, 2))
        refused = wire.Writer().u8(0xD3).u16(77).u8(1).u8(2).u8(3).u8(4).u8(0)
        if v.mounts:
            refused.u16(0)
        sock.sendall(wire.client_game_frame(self.VERSION, refused.bytes(), key))

        cursor = {"in": 0, "out": 0}
        self.assertEqual(self.peer.control(["condition", "Tess", "65", "1", "60000"], cursor), "ok")
        frame = self.receive(sock, key)
        self.assertEqual(frame, wire.Writer().u8(0xA2).u16(65).u8(0).u8(1).u8(1).u8(1).u32(60000).bytes())
        self.assertEqual(player.outfit["type"], 4)
        self.assertEqual(self.peer.control(["condition", "Tess", "x"], cursor), "error not a number")
        self.assertEqual(self.peer.control(["condition", "Nobody", "1"], cursor), "error no such player")
        self.assertEqual(self.peer.control(["questlog", "Tess"], cursor), "ok")
        self.assertEqual(self.receive(sock, key)[0], 0xF0)
    def test_seen_and_sync_wait_for_the_client(self):
        import threading
        cursor = {"in": 0, "out": 0}
        sock, key = self.game_login()
        self.packets(sock, key, 2)
        self.assertEqual(self.peer.control(["seen", "in", "request-quest-log", "1", "100"], cursor), "timeout")
        sock.sendall(wire.client_game_frame(self.VERSION, b"\xf0", key))
        self.assertEqual(self.peer.control(["seen", "in", "request-quest-log", "1", "5000"], cursor), "ok")
        self.assertEqual(self.peer.control(["seen", "in", "request-quest-log", "2", "100"], cursor), "timeout")
        self.assertEqual(self.peer.control(["seen", "sideways", "x", "1", "100"], cursor), "error no such direction")
        # The quest log was handled before the ping went out: it comes first.
        self.assertEqual(self.receive(sock, key)[0], 0xF0)

        # A client that does not answer the ping is not in step.
        self.assertEqual(self.peer.control(["sync", "Tess", "200"], cursor), "timeout")
        self.assertEqual(self.receive(sock, key), b"\x1e")
        # Both pings must be answered: the late answer to the first one is not enough.
        answers = []
        waiting = threading.Thread(target=lambda: answers.append(self.peer.control(["sync", "Tess", "5000"], cursor)))
        waiting.start()
        self.assertEqual(self.receive(sock, key), b"\x1e")
        sock.sendall(wire.client_game_frame(self.VERSION, b"\x1e", key))
        self.assertTrue(self.peer.record.wait_count("in", "ping-answer", 1, 5))
        self.assertEqual(answers, [])
        sock.sendall(wire.client_game_frame(self.VERSION, b"\x1e", key))
        waiting.join(10)
        self.assertEqual(answers, ["ok"])
        self.assertEqual(self.peer.control(["sync", "Nobody", "100"], cursor), "error no such player")

    def test_attack_a_monster_and_move_a_creature(self):
        v = self.peer.version
        rat = self.peer.world.add_npc({"name": "Rat", "kind": "monster", "pos": [102, 101, 7], "outfit": {"type": 1}})
        sock, key = self.game_login()
        self.packets(sock, key, 2)
        # The monster takes a hit: the effect, the damage rising from it and its health.
        sock.sendall(wire.client_game_frame(v.number, wire.Writer().u8(0xA1).u32(rat.id).bytes(), key))
        self.assertEqual(self.receive(sock, key), wire.Writer().u8(0x83).pos((102, 101, 7)).u8(2)
                         .u8(0x84).pos((102, 101, 7)).u8(180).string("11")
                         .u8(0x8C).u32(rat.id).u8(89).bytes())
        # Herself, or a creature that is not there: the attack is cancelled.
        cancel = wire.Writer().u8(0xA3).u32(0).bytes() if v.number >= 860 else b"\xa3"
        for target in (self.peer.player_ids["Tess"], 12345):
            sock.sendall(wire.client_game_frame(v.number, wire.Writer().u8(0xA1).u32(target).bytes(), key))
            self.assertEqual(self.receive(sock, key), cancel)
            self.assertTrue(self.receive(sock, key).endswith(wire.Writer().string("You may not attack this creature.").bytes()))

        cursor = {"in": 0, "out": 0}
        self.assertEqual(self.peer.control(["where", "Rat"], cursor), "ok 102 101 7")
        self.assertEqual(self.peer.control(["step", "Rat", "south"], cursor), "ok")
        self.assertEqual(self.receive(sock, key), wire.Writer().u8(0x6D).pos((102, 101, 7)).u8(1).pos((102, 102, 7)).bytes())
        self.assertEqual(self.peer.control(["where", "Rat"], cursor), "ok 102 102 7")
        self.assertEqual(self.peer.control(["step", "Rat", "east"], cursor), "error blocked")
        self.assertEqual(self.peer.control(["step", "Rat", "up"], cursor), "error no such direction")
        self.assertEqual(self.peer.control(["where", "Nobody"], cursor), "error no such creature")

    def test_blocked_square_use_with_and_follow(self):
        v = self.peer.version
        rat = self.peer.world.add_npc({"name": "Rat", "kind": "monster", "pos": [102, 102, 7], "outfit": {"type": 1}})
        sock, key = self.game_login()
        self.packets(sock, key, 2)
        tess = self.peer.world.creatures[self.peer.player_ids["Tess"]]
        cursor = {"in": 0, "out": 0}

        def send(body):
            sock.sendall(wire.client_game_frame(v.number, body, key))

        def says(text):
            return self.receive(sock, key).endswith(wire.Writer().string(text).bytes())

        # A square the control closed looks free, but a step onto it is cancelled until it opens.
        self.assertEqual(self.peer.control(["block", "102", "101", "7"], cursor), "ok")
        send(b"\x66")
        refused = self.receive(sock, key)
        self.assertEqual(refused[:2], b"\xb5\x01")
        self.assertTrue(refused.endswith(wire.Writer().string("Sorry, not possible.").bytes()))
        self.assertEqual(tess.pos, (101, 101, 7))
        self.assertEqual(self.peer.control(["unblock", "102", "101", "7"], cursor), "ok")
        send(b"\x66")
        self.assertEqual(self.receive(sock, key)[:12], wire.Writer().u8(0x6D).pos((101, 101, 7)).u8(1).pos((102, 101, 7)).bytes())
        self.assertEqual(self.peer.control(["block", "1", "x", "7"], cursor), "error not a number")

        # The bag of her inventory on the fire south-west of her finds a coin there, as the
        # world's item table says; on the coins it does nothing.
        bag = wire.Writer().u8(0x83).pos((0xFFFF, 3, 0)).u16(104).u8(0)
        send(bag.bytes() + wire.Writer().pos((101, 102, 7)).u16(102).u8(1).bytes())
        added = wire.Writer().u8(0x6A).pos((101, 102, 7))
        if v.stack_byte:
            added.u8(1)
        self.assertEqual(self.receive(sock, key), added.u16(101).u8(1).bytes())
        self.assertTrue(says("A coin lay in the ashes."))
        self.assertEqual([t.id for t in self.peer.world.tile((101, 102, 7)).items()], [100, 101, 102])
        send(bag.bytes() + wire.Writer().pos((101, 100, 7)).u16(100).u8(0).bytes())
        self.assertTrue(says("You cannot use this object."))
        # From the far corner the fire is out of reach.
        self.assertEqual(self.peer.control(["teleport", "Tess", "100", "100", "7"], cursor), "ok")
        self.receive(sock, key)
        send(bag.bytes() + wire.Writer().pos((101, 102, 7)).u16(102).u8(1).bytes())
        self.assertTrue(says("You are too far away."))

        # Following the rat, she steps to the square beside it and stays there.
        send(wire.Writer().u8(0xA2).u32(rat.id).bytes())
        self.assertEqual(self.receive(sock, key)[:12], wire.Writer().u8(0x6D).pos((100, 100, 7)).u8(1).pos((101, 101, 7)).bytes())
        self.assertEqual(tess.pos, (101, 101, 7))
        self.assertIs(self.peer.sessions[-1].following, rat)
        # A step of her own ends the follow.
        send(b"\x65")
        self.assertEqual(self.receive(sock, key)[:12], wire.Writer().u8(0x6D).pos((101, 101, 7)).u8(1).pos((101, 100, 7)).bytes())
        self.assertIsNone(self.peer.sessions[-1].following)
        # A creature she cannot follow is refused.
        cancel = wire.Writer().u8(0xA3).u32(0).bytes() if v.number >= 860 else b"\xa3"
        send(wire.Writer().u8(0xA2).u32(12345).bytes())
        self.assertEqual(self.receive(sock, key), cancel)
        self.assertTrue(says("You may not follow this creature."))

    def test_sync_waits_for_the_client_to_answer(self):
        sock, key = self.game_login()
        self.packets(sock, key, 2)
        answers = []
        asking = threading.Thread(target=lambda: answers.append(self.peer.control(["sync", "Tess", "5000"], {})))
        asking.start()
        self.assertEqual(self.receive(sock, key), b"\x1e")
        self.assertEqual(answers, [])
        sock.sendall(wire.client_game_frame(self.VERSION, b"\x1e", key))
        asking.join(10)
        self.assertEqual(answers, ["ok"])
        self.assertEqual(self.peer.control(["sync", "Tess", "100"], {}), "timeout")
        self.assertEqual(self.peer.control(["sync", "Nobody"], {}), "error no such player")

    def test_health(self):
        sock, key = self.game_login()
        self.packets(sock, key, 2)
        cursor = {"in": 0, "out": 0}
        player = self.peer.world.creatures[self.peer.player_ids["Tess"]]
        self.assertEqual(self.peer.control(["health", "Tess", "40"], cursor), "ok")
        frame = self.receive(sock, key)
        self.assertEqual(frame[:5], wire.Writer().u8(0xA0).u16(40).u16(player.max_health).bytes())
        self.assertEqual(self.peer.control(["health", "Tess", "99999"], cursor), "ok")
        self.assertEqual(player.health, player.max_health)
        self.assertEqual(self.peer.control(["health", "Nobody", "1"], cursor), "error no such player or no such value")
        self.assertEqual(self.peer.control(["health", "Tess", "-1"], cursor), "error no such player or no such value")

    @staticmethod
    def changed(frame):
        return frame[:-1] + bytes([frame[-1] ^ 0xFF])

    def test_refused_log_ins(self):
        if self.peer.version.greeting:
            sock, key = self.game_login(echo=False)
            self.assertTrue(self.closed(sock))
        sock, key = self.game_login(password="wrong")
        message = self.receive(sock, key)
        self.assertEqual(message, wire.Writer().u8(0x14).string("Account name or password is not correct.").bytes())
        self.assertTrue(self.closed(sock))

    def test_game_server_off_silent_and_on_again(self):
        self.assertEqual(self.peer.control(["game", "off"], {}), "ok")
        self.assertEqual(self.peer.control(["game", "off"], {}), "ok")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.peer.game_port), timeout=5).close()
        # Listening again on the same port, it takes the log-in and says nothing to it.
        self.assertEqual(self.peer.control(["game", "silent"], {}), "ok")
        sock, key = self.game_login()
        self.assertIsNotNone(self.peer.record.wait("in", "game-login", 0, 5))
        sock.settimeout(0.5)
        self.assertFalse(self.closed(sock))
        self.assertNotIn("Tess", self.peer.player_ids)
        sock.close()
        self.assertEqual(self.peer.control(["game", "on"], {}), "ok")
        sock, key = self.game_login()
        self.assertEqual(self.receive(sock, key)[0], 0x0A)
        self.assertEqual(self.peer.control(["game", "loud"], {}), "error no such mode")

    def test_login_server(self):
        sock = self.connect(self.peer.login_port)
        plain = wire.Writer().u8(0).u32(5).u32(6).u32(7).u32(8).string("7").string("pw").bytes().ljust(128, b"\x00")
        body = wire.Writer().u8(0x01).u16(2).u16(self.VERSION).u32(0).u32(0).u32(0).bytes() + self.key.encrypt(plain)
        sock.sendall(wire.client_login_frame(self.VERSION, body))
        answer = self.receive(sock, (5, 6, 7, 8))
        expected = wire.Writer().u8(0x64).u8(2)
        for name in ("Tess", "Uma"):
            expected.string(name).string("Test").raw(bytes([127, 0, 0, 1])).u16(self.peer.game_port)
        expected.u16(0)
        self.assertEqual(answer, expected.bytes())
        self.assertTrue(self.closed(sock))


class Server822(Server):
    """The oldest layout: no checksum, no greeting, the account as a number."""
    VERSION = 822

    def game_login(self, account="7", password="pw", echo=True, character="Tess"):
        sock = self.connect(self.peer.game_port)
        block = wire.Writer().u8(0).u32(11).u32(22).u32(33).u32(44).u8(0).u32(int(account)).string(character)
        block.string(password)
        plain = block.bytes().ljust(128, b"\x00")
        body = wire.Writer().u8(0x0A).u16(2).u16(self.VERSION).bytes() + self.key.encrypt(plain)
        sock.sendall(wire.client_login_frame(self.VERSION, body))
        return sock, (11, 22, 33, 44)

    def test_log_in_see_the_map_and_walk(self):
        sock, key = self.game_login()
        first = self.receive(sock, key)
        self.assertEqual(first[0], 0x0A)
        # Before 910 the fire carries no animation byte.
        fire = wire.Writer().u16(100).u16(102).bytes()
        self.assertEqual(first[first.index(fire) + len(fire) + 1], 0xFF)
        sock.close()

    def test_login_server(self):
        sock = self.connect(self.peer.login_port)
        plain = wire.Writer().u8(0).u32(5).u32(6).u32(7).u32(8).u32(7).string("pw").bytes().ljust(128, b"\x00")
        body = wire.Writer().u8(0x01).u16(2).u16(self.VERSION).u32(0).u32(0).u32(0).bytes() + self.key.encrypt(plain)
        sock.sendall(wire.client_login_frame(self.VERSION, body))
        self.assertEqual(self.receive(sock, (5, 6, 7, 8))[:2], b"\x64\x02")


class Market(unittest.TestCase):
    """A keeper's shop and a trader's trade, as the player's client sees them."""
    VERSION = 910
    WORLD = dict(TINY_WORLD, npcs=[
        {"name": "Kim", "pos": [100, 100, 7], "outfit": {"type": 1}, "currency": "coin",
         "shop": [{"item": "bag", "weight": 250, "buy": 1}, {"item": "coin", "type": 0, "sell": 1}]},
        {"name": "Tor", "pos": [102, 102, 7], "outfit": {"type": 1}, "trade": {"wants": "coin", "gives": [["bag"]]}}])

    setUp = Server.setUp
    tearDown = Server.tearDown
    connect = Server.connect
    game_login = Server.game_login
    receive = Server.receive

    def control(self, line):
        with socket.create_connection(("127.0.0.1", self.peer.control_port), timeout=5) as control:
            control.sendall(line.encode("ascii") + b"\n")
            return control.recv(100)

    def send(self, sock, key, body):
        sock.sendall(wire.client_game_frame(self.VERSION, body, key))

    def until(self, sock, key, opcode):
        """The next frame that begins with opcode."""
        for _ in range(20):
            frame = self.receive(sock, key)
            if frame[0] == opcode:
                return frame
        self.fail("no frame %02x" % opcode)

    def told(self, sock, key, text):
        """Whether one of the next frames ends with the text."""
        ending = wire.Writer().string(text).bytes()
        return any(self.receive(sock, key).endswith(ending) for _ in range(5))

    def test_shop_sells_for_the_money_the_player_has(self):
        tess, key = self.game_login()
        self.receive(tess, key)
        self.assertEqual(self.control("shop Tess"), b"ok\n")
        offer = wire.Writer().u8(0x7A).string("Kim").u8(2).u16(104).u8(0).string("bag").u32(250).u32(1).u32(0)
        offer.u16(101).u8(0).string("coin").u32(0).u32(0).u32(1)
        money = wire.Writer().u8(0x7B).u32(2).u8(1).u16(101).u8(2)
        self.assertEqual(self.until(tess, key, 0x7A), offer.bytes() + money.bytes())

        # One bag for one of her two coins; three are more than she can pay.
        self.send(tess, key, wire.Writer().u8(0x7A).u16(104).u8(0).u8(3).u8(0).u8(0).bytes())
        self.assertTrue(self.told(tess, key, "You do not have enough money."))
        self.send(tess, key, wire.Writer().u8(0x7A).u16(104).u8(0).u8(1).u8(0).u8(0).bytes())
        self.assertEqual(self.until(tess, key, 0x7B), wire.Writer().u8(0x7B).u32(1).u8(1).u16(101).u8(1).bytes())
        bag = self.peer.world.creatures[self.peer.player_ids["Tess"]].inventory[3]
        self.assertEqual([(i.id, i.count) for i in bag.contents], [(104, 0), (101, 1)])
        # What the keeper does not buy cannot be sold to it; after closing nothing can.
        self.send(tess, key, wire.Writer().u8(0x7B).u16(104).u8(0).u8(1).bytes())
        self.assertTrue(self.told(tess, key, "Sorry, not possible."))
        self.send(tess, key, b"\x7c")
        self.send(tess, key, wire.Writer().u8(0x7B).u16(101).u8(0).u8(1).bytes())
        self.assertTrue(self.told(tess, key, "Sorry, not possible."))

    def test_trader_shows_both_offers_and_the_acceptance_ends_the_trade(self):
        tess, key = self.game_login()
        self.receive(tess, key)
        self.assertEqual(self.control("trade Tess"), b"ok\n")
        own = wire.Writer().u8(0x7D).string("Tess").u8(1).u16(101).u8(2)
        partner = wire.Writer().u8(0x7E).string("Tor").u8(1).u16(104)
        self.assertEqual(self.until(tess, key, 0x7D), own.bytes() + partner.bytes())
        self.send(tess, key, b"\x7f")
        self.assertEqual(self.until(tess, key, 0x7F), b"\x7f")
        bag = self.peer.world.creatures[self.peer.player_ids["Tess"]].inventory[3]
        self.assertEqual([i.id for i in bag.contents], [104])
        # Accepted once, the trade is over: a second acceptance finds none.
        self.send(tess, key, b"\x7f")
        self.assertTrue(self.told(tess, key, "Sorry, not possible."))

        # A cancelled trade gives nothing.
        self.send(tess, key, wire.Writer().u8(0x7D).pos((0xFFFF, 3, 0)).u16(104).u8(0)
                  .u32(self.peer.world.npcs[1].id).bytes())
        self.assertEqual(self.until(tess, key, 0x7D)[:8], wire.Writer().u8(0x7D).string("Tess").u8(1).bytes())
        self.send(tess, key, b"\x80")
        self.assertEqual(self.until(tess, key, 0x7F), b"\x7f")
        self.assertEqual([i.id for i in bag.contents], [104])


class Chat(unittest.TestCase):
    """VIP lists, and the characters that the control interface plays: they enter and
    leave the world, speak, and write to a player and a channel."""
    VERSION = 870
    WORLD = TINY_WORLD
    ACCOUNTS = dict(TINY_ACCOUNTS, accounts=TINY_ACCOUNTS["accounts"] + [
        {"account": "8", "password": "pw", "characters": [{"name": "Vik"}]}])

    setUp = Server.setUp
    tearDown = Server.tearDown
    connect = Server.connect
    game_login = Server.game_login
    receive = Server.receive
    control = Market.control
    send = Market.send
    until = Market.until

    def test_vip_list_follows_the_character_in_and_out(self):
        v = self.peer.version
        tess, key = self.game_login()
        self.receive(tess, key)
        self.receive(tess, key)
        vik = self.peer.chat.character_id("Vik")
        # Vik of another account, offline; then names that are no one's, or listed already.
        self.send(tess, key, wire.Writer().u8(0xDC).string("vik").bytes())
        self.assertEqual(self.until(tess, key, 0xD2), wire.Writer().u8(0xD2).u32(vik).string("Vik").u8(0).bytes())
        for name, answer in (("Nobody", "A player with this name does not exist."),
                             ("Vik", "This player is already in your list.")):
            self.send(tess, key, wire.Writer().u8(0xDC).string(name).bytes())
            self.assertEqual(self.until(tess, key, 0xB4),
                             wire.Writer().u8(0xB4).u8(v.message["small"]).string(answer).bytes())

        # Vik enters without a client, and leaves again.
        self.assertEqual(self.control("enter Vik"), b"ok\n")
        self.assertEqual(self.until(tess, key, 0xD3), wire.Writer().u8(0xD3).u32(vik).bytes())
        self.assertEqual(self.control("enter Vik"), b"error already in the world\n")
        self.assertEqual(self.control("leave Vik"), b"ok\n")
        self.assertEqual(self.until(tess, key, 0xD4), wire.Writer().u8(0xD4).u32(vik).bytes())
        self.assertEqual(self.control("leave Tess"), b"error no such character without a client\n")
        # A kick takes a played character out of the world as well.
        self.control("enter Vik")
        self.assertEqual(self.control("kick Vik"), b"ok\n")
        self.assertEqual(self.until(tess, key, 0xD4), wire.Writer().u8(0xD4).u32(vik).bytes())
        self.assertNotIn(vik, self.peer.world.creatures)
        self.assertEqual(self.control("enter Nobody"), b"error no such character\n")

        # The list outlives the connection: the next log-in brings it back, Vik online.
        self.control("enter Vik")
        tess.close()
        tess, key = self.game_login()
        self.assertEqual(self.until(tess, key, 0xD2), wire.Writer().u8(0xD2).u32(vik).string("Vik").u8(1).bytes())
        # Removed, Vik's leaving is no news to her (the answer to a second request shows that
        # the removal was handled).
        self.send(tess, key, wire.Writer().u8(0xDD).u32(vik).bytes())
        self.send(tess, key, wire.Writer().u8(0xDC).string("Nobody").bytes())
        self.until(tess, key, 0xB4)
        self.control("leave Vik")
        self.control("message Tess status marker")
        self.assertEqual(self.until(tess, key, 0xB4)[-6:], b"marker")
        out = [e[4] for e in self.peer.record.entries if e[3] == "out"]
        self.assertEqual(out.count("vip-logout"), 2)

    def test_played_characters_speak_write_and_message(self):
        v = self.peer.version
        tess, key = self.game_login()
        self.receive(tess, key)
        self.receive(tess, key)
        self.assertEqual(self.control("enter Vik"), b"ok\n")
        vik = self.peer.chat.character_id("Vik")
        self.assertIn(wire.Writer().string("Vik").bytes(), self.until(tess, key, 0x6A))

        self.assertEqual(self.control("say Vik good  day"), b"ok\n")
        self.assertEqual(self.until(tess, key, 0xAA), wire.Writer().u8(0xAA).u32(vik).string("Vik").u16(1)
                         .u8(v.speak["say"]).pos(self.peer.world.creatures[vik].pos).string("good day").bytes())
        self.assertEqual(self.control("tell Vik Tess psst"), b"ok\n")
        self.assertEqual(self.until(tess, key, 0xAA), wire.Writer().u8(0xAA).u32(vik).string("Vik").u16(1)
                         .u8(v.speak["private"]).string("psst").bytes())
        # Tess can open a private tab with Vik, and what she writes to Vik is taken.
        self.send(tess, key, wire.Writer().u8(0x9A).string("Vik").bytes())
        self.assertEqual(self.until(tess, key, 0xAD), wire.Writer().u8(0xAD).string("Vik").bytes())
        self.send(tess, key, wire.Writer().u8(0x96).u8(6).string("Vik").string("hello").bytes())

        # A channel line reaches those in the channel only.
        self.assertEqual(self.control("channel-say Vik 1 anyone?"), b"ok\n")
        self.send(tess, key, b"\x98\x01\x00")
        self.until(tess, key, 0xAC)
        self.assertEqual(self.control("channel-say Vik 1 trade?"), b"ok\n")
        self.assertTrue(self.until(tess, key, 0xAA).endswith(wire.Writer().u8(v.speak["channel_y"]).u16(1)
                                                              .string("trade?").bytes()))
        self.assertEqual(self.control("message Tess look You see Vik."), b"ok\n")
        self.assertEqual(self.until(tess, key, 0xB4),
                         wire.Writer().u8(0xB4).u8(v.message["look"]).string("You see Vik.").bytes())
        for line, answer in (("channel-say Vik 9 x", b"error no such channel\n"),
                             ("tell Nobody Tess x", b"error no such player\n"),
                             ("say Nobody x", b"error no such speaker\n"),
                             ("message Tess shout x", b"error message kinds are look, small, status, advance\n")):
            self.assertEqual(self.control(line), answer, line)
        out = [e[4] for e in self.peer.record.entries if e[3] == "out"]
        self.assertEqual(out.count("creature-speak"), 3)


if __name__ == "__main__":
    unittest.main()
