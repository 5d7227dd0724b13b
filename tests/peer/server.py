"""The login server, the game server and the control interface.

One thread per connection; one lock over the world. Every frame a client
sends is recorded; a frame or packet that cannot be read is logged and ends
that connection, and the servers go on for the next one."""

import random
import socket
import struct
import threading
import time
import traceback

import wire
from protocol import (DIRECTION_NAMES, EAST, NORTH, NOT_ON_MAP, SOUTH, STEPS, WEST,
                      Version, parse_login_block)
from chat import Chat
from market import Market
from record import Log, Record
from things import ThingTypes
from world import Creature, Item, World, load_accounts

MAP_WIDTH, MAP_HEIGHT = 18, 14
INVENTORY_SLOTS = 10
KNOWN_LIMIT = 250
# Seconds between the steps of a player who follows a creature.
FOLLOW_STEP = 0.6


def floors_seen(z):
    """The floors of a map description around a square on floor z, in reading order."""
    if z <= 7:
        return list(range(7, -1, -1))
    return list(range(z - 2, min(z + 2, 15) + 1))


def facing(direction):
    # Creatures face one of the four sides; a diagonal step shows them sideways.
    return {4: WEST, 7: WEST, 5: EAST, 6: EAST}.get(direction, direction)


class Out:
    """The packets of one frame, each with the name the record gives it."""

    def __init__(self):
        self.packets = []

    def add(self, name, data):
        self.packets.append((name, bytes(data)))
        return self


class Batch:
    """Frames for several sessions, sent together once the world has changed."""

    def __init__(self):
        self.outs = {}

    def to(self, session):
        return self.outs.setdefault(session, Out())

    def flush(self):
        for session, out in self.outs.items():
            session.send(out)
        self.outs = {}


class Connection:
    """One client connection of either server."""

    def __init__(self, peer, sock, number, server):
        self.peer = peer
        self.sock = sock
        self.number = number
        self.server = server
        self.key = None
        self.send_lock = threading.Lock()
        self.closed = False

    def describe(self):
        return "%s connection %d" % (self.server, self.number)

    def send(self, out):
        if not out.packets or self.closed:
            return
        body = b"".join(data for _, data in out.packets)
        for name, data in out.packets:
            self.peer.record.add(self.server, self.number, "out", name, data)
        self.send_raw(wire.server_frame(self.peer.version.number, body, self.key))

    def send_raw(self, frame):
        with self.send_lock:
            if self.closed:
                return
            try:
                self.sock.sendall(frame)
            except OSError as error:
                self.peer.log.warning("%s: cannot send (%s); closing" % (self.describe(), error))
                self.close()

    def close(self):
        if self.closed:
            return
        self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def refuse(self, data, reason):
        """A frame or packet this server cannot read: logged and recorded, and the connection ends."""
        self.peer.record.add(self.server, self.number, "in", "bad", data or b"")
        self.peer.log.warning("%s: cannot read %s: %s; closing the connection" %
                              (self.describe(), (data or b"").hex() or "the frame", reason))
        self.close()


class LoginConnection(Connection):
    def run(self):
        version = self.peer.version
        part = wire.read_frame(self.sock, version.number)
        if part is None:
            return
        r = wire.Reader(part)
        if r.u8() != 0x01 or len(part) != 17 + wire.BLOCK_SIZE:
            self.refuse(part, "not a login-server packet")
            return
        r.u16()
        client_version = r.u16()
        plain = self.peer.key.decrypt(part[17:])
        fields = parse_login_block(version, plain, game=False)
        self.key = fields["key"]
        self.peer.record.add("login", self.number, "in", "login", part[:17] + plain)

        out = Out()
        account = self.peer.accounts.get(fields["account"])
        if client_version != version.number:
            out.add("message-box", wire.Writer().u8(0x0A).string(
                "Only clients of protocol %d are allowed to connect." % version.number).bytes())
        elif account is None or account.get("password") != fields["password"]:
            out.add("message-box", wire.Writer().u8(0x0A).string(
                "Account name or password is not correct.").bytes())
        else:
            w = wire.Writer().u8(0x64).u8(len(account["characters"]))
            ip = struct.unpack("<I", socket.inet_aton(self.peer.host))[0]
            for character in account["characters"]:
                w.string(character["name"]).string(self.peer.world.name).u32(ip).u16(self.peer.game_port)
            w.u16(account.get("premium_days", 0))
            out.add("character-list", w.bytes())
        self.send(out)
        self.close()


class GameSession(Connection):
    def __init__(self, peer, sock, number):
        super().__init__(peer, sock, number, "game")
        self.player = None
        self.center = None
        self.known = []
        self.containers = {}        # client's index -> [container item, parent container or None]
        self.channels = set()
        self.last_ping = time.monotonic()
        self.following = None       # the creature the player follows
        self.next_follow = 0.0

    def describe(self):
        name = self.player.name if self.player else "not logged in"
        return "game connection %d (%s)" % (self.number, name)

    # ---- the log-in ----

    def run(self):
        peer = self.peer
        version = peer.version
        stamp = random_byte = None
        if version.greeting:
            stamp = int(time.time()) & 0xFFFFFFFF
            random_byte = random.randrange(256)
            greeting = wire.Writer().u8(0x1F).u32(stamp).u8(random_byte).bytes()
            peer.record.add("game", self.number, "out", "greeting", greeting)
            self.send_raw(wire.greeting_frame(version.number, stamp, random_byte))
        part = wire.read_frame(self.sock, version.number)
        if part is None:
            return
        r = wire.Reader(part)
        if r.u8() != 0x0A or len(part) != 5 + wire.BLOCK_SIZE:
            self.refuse(part, "not a game-server log-in packet")
            return
        r.u16()
        client_version = r.u16()
        plain = peer.key.decrypt(part[5:])
        fields = parse_login_block(version, plain, game=True)
        self.key = fields["key"]
        peer.record.add("game", self.number, "in", "game-login", part[:5] + plain)

        if peer.game_mode == "silent":
            # Taken and never answered; the client is left to end the connection.
            while not self.closed and wire.read_frame(self.sock, version.number) is not None:
                pass
            return

        if version.greeting and (fields["timestamp"] != stamp or fields["random"] != random_byte):
            # As the servers of these versions do: no answer at all.
            peer.log.warning("%s: the log-in does not echo the greeting (%08x %02x, sent %08x %02x); closing" %
                             (self.describe(), fields["timestamp"], fields["random"], stamp, random_byte))
            self.close()
            return
        error = None
        account = peer.accounts.get(fields["account"])
        character = None
        if client_version != version.number:
            error = "Only clients of protocol %d are allowed to connect." % version.number
        elif account is None or account.get("password") != fields["password"]:
            error = "Account name or password is not correct."
        else:
            character = next((c for c in account["characters"] if c["name"] == fields["character"]), None)
            if character is None:
                error = "This character does not belong to the account."
        if error:
            self.send(Out().add("message-box", wire.Writer().u8(0x14).string(error).bytes()))
            self.close()
            return
        peer.enter(self, character)
        self.read_loop()

    def read_loop(self):
        version = self.peer.version
        while not self.closed:
            try:
                part = wire.read_frame(self.sock, version.number)
            except wire.BadPacket as error:
                self.refuse(None, str(error))
                return
            if part is None:
                return
            try:
                body = wire.open_game_frame(part, self.key)
            except wire.BadPacket as error:
                self.refuse(part, str(error))
                return
            try:
                name, fields = version.parse_client_packet(body)
            except wire.BadPacket as error:
                self.refuse(body, str(error))
                return
            # Recorded under the world's lock, so that whoever saw the packet in the record
            # and then takes the lock finds it handled (see sync).
            with self.peer.lock:
                self.peer.record.add("game", self.number, "in", name, body)
                if not self.closed:
                    self.peer.handle(self, name, fields)

    # ---- what this client sees ----

    def can_see(self, pos):
        if self.center is None:
            return False
        cx, cy, cz = self.center
        x, y, z = pos
        if cz <= 7 and z > 7:
            return False
        if cz >= 8 and abs(cz - z) > 2:
            return False
        off = cz - z
        return cx - 8 + off <= x <= cx + 9 + off and cy - 6 + off <= y <= cy + 7 + off

    def knows(self, creature):
        """Whether the client holds the creature; a creature it does not is learnt now,
        and the id it may forget is given back (0 for none)."""
        if creature.id in self.known:
            return True, 0
        forget = 0
        if len(self.known) >= KNOWN_LIMIT:
            # Forget one that is out of sight: the client takes a forgotten creature off its square.
            for old in self.known:
                c = self.peer.world.creatures.get(old)
                if c is None or not self.can_see(c.pos):
                    forget = old
                    break
            if forget:
                self.known.remove(forget)
        self.known.append(creature.id)
        return False, forget

    def thing_bytes(self, w, thing):
        if isinstance(thing, Creature):
            known, forget = self.knows(thing)
            self.peer.version.creature(w, thing, known, forget)
        else:
            self.peer.item_bytes(w, thing)

    def area(self, center, x0, y0, width, height, floors):
        """An area description: the squares of each floor in reading order, runs of
        empty squares given as skip counts."""
        squares = []
        cx, cy, cz = center
        for z in floors:
            for nx in range(x0, x0 + width):
                for ny in range(y0, y0 + height):
                    off = cz - z
                    tile = self.peer.world.tile((cx - 8 + nx + off, cy - 6 + ny + off, z))
                    if tile is None or not tile.things:
                        squares.append(b"")
                        continue
                    w = wire.Writer()
                    for thing in tile.things:
                        self.thing_bytes(w, thing)
                    squares.append(w.bytes())
        w = wire.Writer()
        i = 0
        while i < len(squares):
            w.raw(squares[i])
            empty = 0
            while i + 1 + empty < len(squares) and not squares[i + 1 + empty] and empty < 255:
                empty += 1
            w.u16(0xFF00 + empty)
            i += 1 + empty
        return w.bytes()

    def map_description(self, out, pos):
        self.center = tuple(pos)
        w = wire.Writer().u8(0x64).pos(pos)
        w.raw(self.area(self.center, 0, 0, MAP_WIDTH, MAP_HEIGHT, floors_seen(pos[2])))
        out.add("map", w.bytes())

    def strip(self, out, dx, dy):
        cx, cy, cz = self.center
        self.center = (cx + dx, cy + dy, cz)
        floors = floors_seen(cz)
        if dy < 0:
            out.add("map-north", bytes([0x65]) + self.area(self.center, 0, 0, MAP_WIDTH, 1, floors))
        elif dy > 0:
            out.add("map-south", bytes([0x67]) + self.area(self.center, 0, MAP_HEIGHT - 1, MAP_WIDTH, 1, floors))
        elif dx > 0:
            out.add("map-east", bytes([0x66]) + self.area(self.center, MAP_WIDTH - 1, 0, 1, MAP_HEIGHT, floors))
        else:
            out.add("map-west", bytes([0x68]) + self.area(self.center, 0, 0, 1, MAP_HEIGHT, floors))

    def follow(self, out, pos):
        """Brings the client's map window to the player's new square: strips for a
        step, a floor change and strips for stairs, a whole map otherwise."""
        x, y, z = pos
        cx, cy, cz = self.center
        if z != cz and abs(z - cz) == 1 and abs(x - cx) <= 2 and abs(y - cy) <= 2:
            if z < cz:
                floors = [5, 4, 3, 2, 1, 0] if z == 7 else ([z - 2] if z >= 8 else [])
                self.center = (cx + 1, cy + 1, z)
                data = bytes([0xBE]) + (self.area(self.center, 0, 0, MAP_WIDTH, MAP_HEIGHT, floors) if floors else b"")
                out.add("floor-up", data)
            else:
                floors = [8, 9, 10] if z == 8 else ([z + 2] if 9 <= z <= 13 else [])
                self.center = (cx - 1, cy - 1, z)
                data = bytes([0xBF]) + (self.area(self.center, 0, 0, MAP_WIDTH, MAP_HEIGHT, floors) if floors else b"")
                out.add("floor-down", data)
            cx, cy, cz = self.center
        if z == cz and abs(x - cx) <= 3 and abs(y - cy) <= 3:
            while self.center[1] > y:
                self.strip(out, 0, -1)
            while self.center[1] < y:
                self.strip(out, 0, 1)
            while self.center[0] < x:
                self.strip(out, 1, 0)
            while self.center[0] > x:
                self.strip(out, -1, 0)
        else:
            self.map_description(out, pos)

    def message(self, kind, text):
        w = wire.Writer()
        self.peer.version.text_message(w, kind, text)
        self.send(Out().add("text-message", w.bytes()))


class Puppet(GameSession):
    """A character in the world without a client, played by the control interface:
    what the server sends it is dropped, and nothing is read for it."""

    def __init__(self, peer, number):
        super().__init__(peer, None, number)

    def describe(self):
        return "puppet %d (%s)" % (self.number, self.player.name if self.player else "-")

    def send(self, out):
        pass

    def send_raw(self, frame):
        pass

    def close(self):
        # A kick or the server's end takes the character out of the world, as a lost
        # connection does for a client's.
        if self.closed:
            return
        self.closed = True
        with self.peer.lock:
            self.peer.leave(self)


class Peer:
    """Both servers, the world and the control interface."""

    def __init__(self, version, world_path, accounts_path, data_path, key=None, host="127.0.0.1",
                 record_path=None, log_path=None, still=False, ping_interval=30.0, quiet=False):
        self.version = Version(version)
        self.types = ThingTypes.load(data_path, version)
        self.world = World.load(world_path, self.types, version)
        self.accounts = load_accounts(accounts_path)
        self.key = key or wire.RSAKey()
        self.host = host
        self.record = Record(record_path)
        self.log = Log(log_path, quiet)
        self.still = still
        self.ping_interval = ping_interval
        self.lock = threading.RLock()
        self.sessions = []
        self.player_ids = {}
        self.saved_positions = {}
        self.next_connection = 1
        self.next_statement = 1
        self.stopping = threading.Event()
        self.listeners = []
        self.login_port = self.game_port = self.control_port = 0
        self.rng = random.Random(1)
        self.market = Market(self)
        self.chat = Chat(self)
        # Squares the control closed: the client sees nothing there, yet every step onto
        # one is refused.
        self.blocked = set()
        # What the game server does with a connection: "on" as usual, "off" not listening (a
        # client cannot reach it), "silent" it takes log-ins and never answers them.
        self.game_mode = "on"
        self.game_listener = None

    # ---- sockets ----

    def listen(self, port, fallback=True):
        """A listening socket on the loopback address; a busy port gives way to a free one."""
        for attempt in (port, 0) if (port and fallback) else (port,):
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                sock.bind((self.host, attempt))
            except OSError:
                sock.close()
                if attempt == 0 or not fallback:
                    raise
                continue
            sock.listen(16)
            self.listeners.append(sock)
            return sock
        raise OSError("no port")

    def start(self, login_port=0, game_port=0, control_port=0):
        login = self.listen(login_port)
        game = self.listen(game_port)
        self.game_listener = game
        control = self.listen(control_port)
        self.login_port = login.getsockname()[1]
        self.game_port = game.getsockname()[1]
        self.control_port = control.getsockname()[1]
        for sock, kind in ((login, "login"), (game, "game"), (control, "control")):
            threading.Thread(target=self.accept_loop, args=(sock, kind), daemon=True).start()
        threading.Thread(target=self.tick_loop, daemon=True).start()
        self.log.info("protocol %d: login server on port %d, game server on port %d, control on port %d" %
                      (self.version.number, self.login_port, self.game_port, self.control_port))

    def stop(self):
        self.stopping.set()
        for sock in self.listeners:
            try:
                sock.close()
            except OSError:
                pass
        with self.lock:
            for session in list(self.sessions):
                session.close()
        self.record.close()

    def set_game_mode(self, mode):
        with self.lock:
            if mode == "off" and self.game_listener is not None:
                # Shut down first: a close alone leaves the accept waiting, and the port listening.
                try:
                    self.game_listener.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                self.game_listener.close()
                self.listeners.remove(self.game_listener)
                self.game_listener = None
            elif mode != "off" and self.game_listener is None:
                self.game_listener = self.listen(self.game_port, fallback=False)
                threading.Thread(target=self.accept_loop, args=(self.game_listener, "game"), daemon=True).start()
            self.game_mode = mode

    def accept_loop(self, listener, kind):
        while not self.stopping.is_set():
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if kind == "control":
                threading.Thread(target=self.control_loop, args=(sock,), daemon=True).start()
                continue
            sock.settimeout(None)
            with self.lock:
                number = self.next_connection
                self.next_connection += 1
                conn = LoginConnection(self, sock, number, "login") if kind == "login" else GameSession(self, sock, number)
                if kind == "game":
                    self.sessions.append(conn)
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        try:
            conn.run()
        except wire.BadPacket as error:
            conn.refuse(None, str(error))
        except OSError as error:
            # Closed by this side (a kick, a logout, a refusal) or by the client.
            if not conn.closed:
                self.log.info("%s: %s" % (conn.describe(), error))
        except Exception:
            self.log.warning("%s: %s" % (conn.describe(), traceback.format_exc()))
        finally:
            conn.close()
            if isinstance(conn, GameSession):
                with self.lock:
                    self.leave(conn)

    # ---- control interface ----

    def control_loop(self, sock):
        cursor = {"in": 0, "out": 0}
        reader = sock.makefile("r", encoding="ascii", errors="replace", newline="\n")
        try:
            for line in reader:
                words = line.split()
                if not words:
                    continue
                try:
                    answer = self.control(words, cursor)
                except Exception as error:
                    answer = "error %s" % str(error).replace("\n", " ")
                sock.sendall((answer + "\n").encode("ascii", "replace"))
                if words[0] == "quit":
                    break
        except OSError:
            pass
        finally:
            sock.close()
        if not self.stopping.is_set() and words and words[0] == "quit":
            self.stop()

    def sync(self, word, timeout):
        """Waits until the player's client has read everything the server sent it so far,
        and the server has handled everything the client sent before: a ping sent now is
        answered (the client reads its connection in order), and so is every ping before it."""
        session = self.connection(word)
        if session is None or session.player is None or session.closed:
            return "error no such player"
        with self.lock:
            session.last_ping = time.monotonic()
            session.send(Out().add("ping", b"\x1e"))
            with self.record.cond:
                pings = sum(1 for e in self.record.entries
                            if (e[1], e[2]) == ("game", session.number) and e[3] == "out" and e[4] == "ping")
        if not self.record.wait_count("in", "ping-answer", pings, timeout, conn=("game", session.number)):
            return "timeout"
        return "ok"

    def creature_named(self, name):
        return next((c for c in self.world.creatures.values() if c.name == name), None)

    def connection(self, word):
        with self.lock:
            if word == "last":
                return self.sessions[-1] if self.sessions else None
            for session in self.sessions:
                if str(session.number) == word or (session.player and session.player.name == word):
                    return session
        return None

    def control(self, words, cursor):
        command = words[0]
        if command == "ping":
            return "ok"
        if command == "ports":
            return "ok login=%d game=%d" % (self.login_port, self.game_port)
        if command == "sessions":
            with self.lock:
                return "ok " + " ".join("%d:%s" % (s.number, s.player.name if s.player else "-")
                                        for s in self.sessions if not s.closed)
        if command == "wait" and len(words) >= 4:
            direction, name, timeout = words[1], words[2], int(words[3]) / 1000.0
            entry = self.record.wait(direction, name, cursor[direction], timeout)
            if entry is None:
                return "timeout"
            cursor[direction] = entry[0]
            return "ok %d %d %s" % (entry[0], entry[2], entry[5].hex())
        if command == "seen" and len(words) == 5:
            # seen <in|out> <packet name> <count> <timeout in ms>: the record holds that many.
            direction, name, count, timeout = words[1], words[2], int(words[3]), int(words[4]) / 1000.0
            if direction not in ("in", "out"):
                return "error no such direction"
            return "ok" if self.record.wait_count(direction, name, count, timeout) else "timeout"
        if command == "sync" and len(words) in (2, 3):
            # sync <player> [<timeout in ms>, 10 s when not given]
            timeout = int(words[2]) / 1000.0 if len(words) == 3 and words[2].isdigit() else 10.0
            return self.sync(words[1], timeout)
        if command == "send" and len(words) == 3:
            session = self.connection(words[1])
            if session is None:
                return "error no such connection"
            session.send(Out().add("raw", bytes.fromhex(words[2])))
            return "ok"
        if command in ("close", "kick") and len(words) == 2:
            session = self.connection(words[1])
            if session is None:
                return "error no such connection"
            if command == "kick":
                session.send(Out().add("message-box", wire.Writer().u8(0x14).string("You have been kicked.").bytes()))
            session.close()
            return "ok"
        if command == "teleport" and len(words) == 5:
            session = self.connection(words[1])
            if session is None or session.player is None:
                return "error no such player"
            pos = (int(words[2]), int(words[3]), int(words[4]))
            with self.lock:
                tile = self.world.tile(pos)
                if tile is None or not tile.walkable(self.types):
                    return "error no free square there"
                self.move(session.player, pos, None)
            return "ok"
        if command in ("block", "unblock") and len(words) == 4:
            try:
                pos = (int(words[1]), int(words[2]), int(words[3]))
            except ValueError:
                return "error not a number"
            with self.lock:
                if command == "block":
                    self.blocked.add(pos)
                else:
                    self.blocked.discard(pos)
            return "ok"
        if command == "where" and len(words) == 2:
            with self.lock:
                creature = self.creature_named(words[1])
                if creature is None:
                    return "error no such creature"
                return "ok %d %d %d" % creature.pos
        if command == "step" and len(words) == 3:
            # One step of a creature of the world (or a player), as if it walked by itself.
            if words[2] not in DIRECTION_NAMES:
                return "error no such direction"
            direction = DIRECTION_NAMES.index(words[2])
            with self.lock:
                creature = self.creature_named(words[1])
                if creature is None:
                    return "error no such creature"
                dx, dy = STEPS[direction]
                to = (creature.pos[0] + dx, creature.pos[1] + dy, creature.pos[2])
                tile = self.world.tile(to)
                if tile is None or not tile.walkable(self.types) or self.world.floor_changes_at(to):
                    return "error blocked"
                self.move(creature, to, direction)
            return "ok"
        if command == "health" and len(words) == 3:
            # The player's health becomes the value (up to the maximum); the client is told.
            session = self.connection(words[1])
            if session is None or session.player is None or not words[2].isdigit():
                return "error no such player or no such value"
            with self.lock:
                player = session.player
                player.health = min(int(words[2]), player.max_health)
                w = wire.Writer()
                self.version.stats(w, self.statistics(player))
                session.send(Out().add("stats", w.bytes()))
            return "ok"
        if command in ("shop", "trade") and len(words) == 2:
            # The world's keeper opens its shop for a player, or its trader offers a trade,
            # wherever the player stands.
            session = self.connection(words[1])
            npc = self.market.npc_with(command)
            if session is None or session.player is None or npc is None:
                return "error no such player or no one to trade with"
            with self.lock:
                self.market.answer(session, npc, "trade")
            return "ok"
        if command in ("outfit", "questlog") and len(words) == 2:
            # The dialog the player would ask for, sent at the server's own wish.
            session = self.connection(words[1])
            if session is None or session.player is None:
                return "error no such player"
            with self.lock:
                if command == "outfit":
                    self.outfit_window(session)
                else:
                    self.quest_log(session)
            return "ok"
        if command == "condition" and len(words) >= 3 and len(words) % 2 == 1:
            # condition <connection> <icon bits> [<condition number> <period in ms>]...
            session = self.connection(words[1])
            if session is None or session.player is None:
                return "error no such player"
            try:
                icons = int(words[2], 0)
                periods = [(int(words[i]), int(words[i + 1])) for i in range(3, len(words), 2)]
            except ValueError:
                return "error not a number"
            if not 0 <= icons <= 0xFFFF or any(not (0 <= n <= 255 and 0 <= p <= 0xFFFFFFFF) for n, p in periods):
                return "error out of range"
            with self.lock:
                self.condition(session, icons, periods)
            return "ok"
        if command == "game" and len(words) == 2:
            # game <on|off|silent>: see game_mode.
            if words[1] not in ("on", "off", "silent"):
                return "error no such mode"
            self.set_game_mode(words[1])
            return "ok"
        if command == "quit":
            return "ok"
        answer = self.chat.control(words)
        if answer is not None:
            return answer
        return "error unknown command"

    # ---- the world's clock ----

    def tick_loop(self):
        while not self.stopping.wait(0.25):
            try:
                with self.lock:
                    self.tick(time.monotonic())
            except Exception:
                self.log.warning("world: %s" % traceback.format_exc())

    def tick(self, now):
        if self.ping_interval > 0:
            for session in self.sessions:
                if session.player and not session.closed and now - session.last_ping >= self.ping_interval:
                    session.last_ping = now
                    session.send(Out().add("ping", b"\x1e"))
        for session in list(self.sessions):
            if session.player and not session.closed and session.following is not None and now >= session.next_follow:
                session.next_follow = now + FOLLOW_STEP
                self.follow_step(session)
        if self.still:
            return
        for npc in self.world.npcs:
            definition = npc.definition
            if not hasattr(npc, "next_walk"):
                npc.next_walk = now + self.rng.uniform(1, definition.get("walk_every", 3))
                npc.next_say = now + self.rng.uniform(2, definition.get("say_every", 10))
                npc.next_cast = now + definition.get("cast_every", 8)
                npc.said = 0
            if definition.get("walk_every") and now >= npc.next_walk:
                npc.next_walk = now + definition["walk_every"] * self.rng.uniform(0.7, 1.3)
                self.wander(npc)
            if definition.get("phrases") and now >= npc.next_say:
                npc.next_say = now + definition.get("say_every", 10) * self.rng.uniform(0.8, 1.2)
                phrase = definition["phrases"][npc.said % len(definition["phrases"])]
                npc.said += 1
                kind = "monster_say" if npc.kind == "monster" else "say"
                self.speak(npc, kind, phrase)
            if definition.get("cast_at") and now >= npc.next_cast:
                npc.next_cast = now + definition.get("cast_every", 8)
                self.cast(npc, definition["cast_at"])

    def wander(self, npc):
        leash = npc.definition.get("leash", 3)
        for _ in range(4):
            direction = self.rng.randrange(4)
            dx, dy = STEPS[direction]
            to = (npc.pos[0] + dx, npc.pos[1] + dy, npc.pos[2])
            if abs(to[0] - npc.home[0]) > leash or abs(to[1] - npc.home[1]) > leash:
                continue
            tile = self.world.tile(to)
            if tile and tile.walkable(self.types) and not self.world.floor_changes_at(to):
                self.move(npc, to, direction)
                return

    def cast(self, npc, target_name):
        target = next((c for c in self.world.npcs if c.name == target_name), None)
        if target is None or target.pos[2] != npc.pos[2]:
            return
        self.hurt(npc, target, self.rng.randrange(5, 25), shot=True)

    def hurt(self, attacker, target, damage, shot):
        """A hit that everyone near sees; a target the hit would kill is whole again instead."""
        target.health = target.health - damage if target.health > damage else target.max_health
        batch = Batch()
        for s in self.spectators(attacker.pos, target.pos):
            out = batch.to(s)
            if shot:
                out.add("distance-shot", wire.Writer().u8(0x85).pos(attacker.pos).pos(target.pos).u8(2).bytes())
            out.add("magic-effect", wire.Writer().u8(0x83).pos(target.pos).u8(2).bytes())
            out.add("animated-text", wire.Writer().u8(0x84).pos(target.pos).u8(180).string(str(damage)).bytes())
            if s.can_see(target.pos):
                out.add("creature-health", wire.Writer().u8(0x8C).u32(target.id).u8(target.health_percent()).bytes())
        batch.flush()

    def attack(self, session, creature_id):
        """A player's attack: a monster in reach takes one hit; anything else is refused."""
        if creature_id == 0:
            return
        player = session.player
        target = self.world.creatures.get(creature_id)
        if target is None or target.kind != "monster" or target.pos[2] != player.pos[2] or \
                not session.can_see(target.pos):
            w = wire.Writer().u8(0xA3)
            if self.version.number >= 860:
                w.u32(0)
            session.send(Out().add("cancel-attack", w.bytes()))
            session.message("small", "You may not attack this creature.")
            return
        self.hurt(player, target, 10 + player.level, shot=False)

    def cancel_target(self, session):
        w = wire.Writer().u8(0xA3)
        if self.version.number >= 860:
            w.u32(0)
        session.send(Out().add("cancel-attack", w.bytes()))

    def follow(self, session, creature_id):
        """A player's follow: she walks after a creature she sees on her floor until
        she stands beside it; anything else is refused."""
        session.following = None
        if creature_id == 0:
            return
        player = session.player
        target = self.world.creatures.get(creature_id)
        if target is None or target is player or target.pos[2] != player.pos[2] or not session.can_see(target.pos):
            self.cancel_target(session)
            session.message("small", "You may not follow this creature.")
            return
        session.following = target
        session.next_follow = 0.0

    def follow_step(self, session):
        """One step of a follow: onto the free square nearest the creature, none when she
        stands beside it. A creature gone from her sight ends the follow."""
        player, target = session.player, session.following
        if self.world.creatures.get(target.id) is not target or target.pos[2] != player.pos[2] or \
                not session.can_see(target.pos):
            session.following = None
            self.cancel_target(session)
            return

        def distance(pos):
            dx, dy = abs(pos[0] - target.pos[0]), abs(pos[1] - target.pos[1])
            return (max(dx, dy), dx + dy)

        if distance(player.pos)[0] <= 1:
            return
        best = None
        for direction, (dx, dy) in enumerate(STEPS):
            to = (player.pos[0] + dx, player.pos[1] + dy, player.pos[2])
            tile = self.world.tile(to)
            if tile is None or not tile.walkable(self.types) or to in self.blocked or self.world.floor_changes_at(to):
                continue
            if distance(to) < distance(player.pos) and (best is None or distance(to) < distance(best[1])):
                best = (direction, to)
        if best is not None:
            self.move(player, best[1], best[0])

    def use_with(self, session, fields):
        """An item used on a square: what the world's item table says the pair does
        (a shovel on mud finds a coin), or a refusal."""
        player = session.player
        thing, place = self.locate(session, fields["from"], fields["stack"])
        if not isinstance(thing, Item) or thing.id != fields["item"]:
            session.message("small", "Sorry, not possible.")
            return
        if place[0] == "map" and not self.near(player, fields["from"]):
            session.message("small", "You are too far away.")
            return
        to = fields["to"]
        tile = self.world.tile(to) if to[0] != NOT_ON_MAP else None
        if tile is None:
            session.message("small", "You cannot use this object.")
            return
        if not self.near(player, to):
            session.message("small", "You are too far away.")
            return
        rules = self.world.by_id.get(thing.id, {}).get("use_with", {})
        aimed = next((t for t in reversed(tile.items()) if self.world.by_id.get(t.id, {}).get("key") in rules), None)
        if aimed is None:
            session.message("small", "You cannot use this object.")
            return
        rule = rules[self.world.by_id[aimed.id]["key"]]
        found = self.world.make_item(*rule["adds"])
        index = tile.add(found, self.types, self.version.number)
        batch = Batch()
        for s in self.spectators(tile.pos):
            w = wire.Writer().u8(0x6A).pos(tile.pos)
            if self.version.stack_byte:
                w.u8(index)
            self.item_bytes(w, found)
            batch.to(s).add("add-item", w.bytes())
        batch.flush()
        if rule.get("text"):
            session.message("status", rule["text"])

    # ---- helpers ----

    def item_bytes(self, w, item):
        w.u16(item.id)
        kind = self.types.get(item.id)
        if kind and kind.has_count:
            w.u8(max(0, min(255, item.count)))
        if kind and kind.animated:
            w.u8(0)

    def spectators(self, *positions):
        return [s for s in self.sessions
                if s.player and not s.closed and any(s.can_see(p) for p in positions)]

    def player_session(self, name):
        for s in self.sessions:
            if s.player and not s.closed and s.player.name.lower() == name.lower():
                return s
        return None

    def effect(self, batch, pos, kind):
        for s in self.spectators(pos):
            batch.to(s).add("magic-effect", wire.Writer().u8(0x83).pos(pos).u8(kind).bytes())

    # ---- entering and leaving ----

    def enter(self, session, character):
        with self.lock:
            name = character["name"]
            old = self.player_session(name)
            if old is not None and old is not session:
                old.send(Out().add("message-box", wire.Writer().u8(0x14).string(
                    "You logged in somewhere else.").bytes()))
                old.close()
                self.leave(old)
            if name not in self.player_ids:
                self.player_ids[name] = 0x10000000 + len(self.player_ids) + 1
            player = Creature(self.player_ids[name], name, "player", self.world.spawn,
                              character.get("outfit", {"type": 1}))
            player.level = character.get("level", 1)
            player.max_health = character.get("health", 150)
            player.health = player.max_health
            player.speed = 200 + 2 * player.level
            player.light = (6, 215)
            player.inventory = [None] * (INVENTORY_SLOTS + 1)
            for slot, entry in character.get("inventory", {}).items():
                item = self.world.make_item(*entry["item"])
                for content in entry.get("contents", []):
                    item.contents.append(self.world.make_item(*content))
                player.inventory[int(slot)] = item
            player.stats = character
            pos = self.free_square(self.saved_positions.get(name, self.world.spawn))
            self.world.place(player, pos)
            session.player = player

            out = Out()
            out.add("player-appear", wire.Writer().u8(0x0A).u32(player.id).u16(50).u8(0).bytes())
            session.map_description(out, pos)
            out.add("magic-effect", wire.Writer().u8(0x83).pos(pos).u8(1).bytes())
            session.send(out)

            out = Out()
            w = wire.Writer()
            self.version.stats(w, self.statistics(player))
            out.add("stats", w.bytes())
            w = wire.Writer()
            skills = [tuple(entry) for entry in character.get("skills", [])][:7]
            self.version.skills(w, skills + [(10, 0)] * (7 - len(skills)))
            out.add("skills", w.bytes())
            out.add("world-light", wire.Writer().u8(0x82).u8(self.world.light[0]).u8(self.world.light[1]).bytes())
            out.add("creature-light", wire.Writer().u8(0x8D).u32(player.id).u8(player.light[0])
                    .u8(player.light[1]).bytes())
            w = wire.Writer()
            self.version.text_message(w, "status", "Welcome to %s." % self.world.name)
            out.add("text-message", w.bytes())
            for slot in range(1, INVENTORY_SLOTS + 1):
                item = player.inventory[slot]
                if item is not None:
                    w = wire.Writer().u8(0x78).u8(slot)
                    self.item_bytes(w, item)
                    out.add("inventory-set", w.bytes())
            session.send(out)

            batch = Batch()
            index = self.world.tile(pos).index(player)
            for s in self.spectators(pos):
                if s is not session:
                    self.add_creature_packet(batch.to(s), s, player, index)
            self.effect(batch, pos, 1)
            for s in list(batch.outs):
                if s is session:
                    del batch.outs[s]
            batch.flush()
            self.chat.entered(session)
            self.log.info("%s entered the game at %s" % (name, pos))

    def statistics(self, player):
        c = player.stats
        return {"health": player.health, "max_health": player.max_health, "capacity": c.get("capacity", 400),
                "experience": c.get("experience", 4200), "level": player.level, "level_percent": 50,
                "mana": c.get("mana", 80), "max_mana": c.get("mana", 80), "magic_level": c.get("magic_level", 3),
                "magic_level_percent": 20, "soul": 100, "stamina": 2520}

    def free_square(self, pos):
        for radius in range(3):
            for dx in range(-radius, radius + 1):
                for dy in range(-radius, radius + 1):
                    p = (pos[0] + dx, pos[1] + dy, pos[2])
                    tile = self.world.tile(p)
                    if tile and tile.walkable(self.types):
                        return p
        return pos

    def leave(self, session):
        """A game connection ended: its player leaves the world."""
        if session in self.sessions:
            self.sessions.remove(session)
        self.market.forget(session)
        if session.player is not None and session.player.id in self.world.creatures:
            self.chat.left(session)
        player = session.player
        if player is None or player.id not in self.world.creatures:
            return
        pos = player.pos
        tile = self.world.tile(pos)
        index = tile.index(player)
        batch = Batch()
        viewers = [s for s in self.spectators(pos) if s is not session]
        self.world.remove(player)
        self.saved_positions[player.name] = pos
        for s in viewers:
            batch.to(s).add("remove-thing", wire.Writer().u8(0x6C).pos(pos).u8(index).bytes())
        for s in viewers:
            batch.to(s).add("magic-effect", wire.Writer().u8(0x83).pos(pos).u8(2).bytes())
        batch.flush()
        self.log.info("%s left the game" % player.name)

    def add_creature_packet(self, out, session, creature, index):
        w = wire.Writer().u8(0x6A).pos(creature.pos)
        if self.version.stack_byte:
            w.u8(index)
        known, forget = session.knows(creature)
        self.version.creature(w, creature, known, forget)
        out.add("add-creature", w.bytes())

    # ---- moving creatures ----

    def move(self, creature, to, direction):
        """Moves a creature one square (or by stairs) and tells everyone who sees either end."""
        world = self.world
        source = world.tile(creature.pos)
        target = world.tile(to)
        before = creature.pos
        index = source.index(creature)
        viewers = [(s, s.can_see(before)) for s in self.sessions if s.player and not s.closed]
        source.remove(creature)
        creature.pos = tuple(to)
        new_index = target.add(creature, self.types, self.version.number)
        if direction is not None:
            creature.direction = facing(direction)
        batch = Batch()
        for s, saw in viewers:
            if s.player is creature:
                continue
            sees = s.can_see(to)
            if saw and sees:
                batch.to(s).add("creature-move", wire.Writer().u8(0x6D).pos(before).u8(index).pos(to).bytes())
            elif saw:
                batch.to(s).add("remove-thing", wire.Writer().u8(0x6C).pos(before).u8(index).bytes())
            elif sees:
                self.add_creature_packet(batch.to(s), s, creature, new_index)
        own = self.session_of(creature)
        if own is not None:
            out = batch.to(own)
            if own.can_see(to):
                out.add("creature-move", wire.Writer().u8(0x6D).pos(before).u8(index).pos(to).bytes())
            else:
                # A square the client's window does not hold: the player leaves the old one,
                # and the new window brings the player back.
                out.add("remove-thing", wire.Writer().u8(0x6C).pos(before).u8(index).bytes())
            own.follow(out, to)
        batch.flush()

    def session_of(self, creature):
        for s in self.sessions:
            if s.player is creature and not s.closed:
                return s
        return None

    def walk(self, session, direction):
        player = session.player
        dx, dy = STEPS[direction]
        to = (player.pos[0] + dx, player.pos[1] + dy, player.pos[2])
        tile = self.world.tile(to)
        if tile is None or not tile.walkable(self.types) or to in self.blocked:
            out = Out().add("cancel-walk", wire.Writer().u8(0xB5).u8(facing(direction)).bytes())
            w = wire.Writer()
            self.version.text_message(w, "small", "Sorry, not possible.")
            out.add("text-message", w.bytes())
            session.send(out)
            return
        self.move(player, to, direction)
        change = self.world.floor_changes_at(to)
        if change:
            # Stairs take the player on to the other floor at once.
            dest = (to[0] + change[0], to[1] + change[1], to[2] + change[2])
            dest_tile = self.world.tile(dest)
            if dest_tile is not None and dest_tile.walkable(self.types):
                self.move(player, dest, direction)

    def turn(self, creature, direction):
        creature.direction = direction
        tile = self.world.tile(creature.pos)
        index = tile.index(creature)
        batch = Batch()
        for s in self.spectators(creature.pos):
            w = wire.Writer().u8(0x6B).pos(creature.pos).u8(index).u16(0x63).u32(creature.id).u8(direction)
            batch.to(s).add("creature-turn", w.bytes())
        batch.flush()

    # ---- outfits and conditions ----

    def outfit_window(self, session):
        w = wire.Writer().u8(0xC8)
        self.version.outfit(w, session.player.outfit)
        w.u8(len(self.world.outfits))
        for look, outfit_name, addons in self.world.outfits:
            w.u16(look).string(outfit_name).u8(addons)
        if self.version.mounts:
            w.u8(len(self.world.mounts))
            for look, mount_name in self.world.mounts:
                w.u16(look).string(mount_name)
        session.send(Out().add("outfit-window", w.bytes()))

    def set_outfit(self, player, outfit):
        # Only what the world offers: another look type is refused, and so are addons
        # the outfit does not have.
        offered = {look: addons for look, _, addons in self.world.outfits}
        if outfit["type"] not in offered:
            return
        changed = dict(player.outfit)
        changed.update(outfit)
        changed["addons"] = outfit["addons"] & offered[outfit["type"]]
        if "mount" in outfit and outfit["mount"] not in [0] + [look for look, _ in self.world.mounts]:
            changed["mount"] = player.outfit.get("mount", 0)
        player.outfit = changed
        batch = Batch()
        for s in self.spectators(player.pos):
            w = wire.Writer().u8(0x8E).u32(player.id)
            self.version.outfit(w, player.outfit)
            batch.to(s).add("creature-outfit", w.bytes())
        batch.flush()

    def quest_log(self, session):
        w = wire.Writer().u8(0xF0).u16(len(self.world.quests))
        for quest in self.world.quests:
            w.u16(quest["id"]).string(quest["name"]).u8(1 if quest.get("completed") else 0)
        session.send(Out().add("quest-log", w.bytes()))

    def condition(self, session, icons, periods):
        """The player's condition icons, and the periods of the conditions that have one."""
        out = Out().add("player-icons", wire.Writer().u8(0xA2).u16(icons).bytes())
        if periods:
            w = wire.Writer().u8(0x00).u8(0x01).u8(len(periods))
            for number, period in periods:
                w.u8(number).u32(period)
            out.add("condition-periods", w.bytes())
        session.send(out)

    # ---- speech ----

    def speech_packet(self, speaker, kind, text, channel=None, with_position=True):
        w = wire.Writer().u8(0xAA)
        if self.version.number >= 910:
            w.u32(self.next_statement)
            self.next_statement += 1
        else:
            w.u32(speaker.id if speaker else 0)
        w.string(speaker.name if speaker else "").u16(speaker.level if speaker else 0)
        w.u8(self.version.speak[kind])
        if channel is not None:
            w.u16(channel)
        elif with_position:
            w.pos(speaker.pos)
        w.string(text)
        return w.bytes()

    def speak(self, speaker, kind, text):
        batch = Batch()
        data = self.speech_packet(speaker, kind, text)
        for s in self.spectators(speaker.pos):
            batch.to(s).add("creature-speak", data)
        batch.flush()

    def say(self, session, fields):
        player = session.player
        v = self.version
        text = fields["text"]
        if "receiver" in fields:
            other = self.player_session(fields["receiver"])
            if other is None:
                session.message("small", "A player with this name is not online.")
                return
            other.send(Out().add("creature-speak", self.speech_packet(player, "private", text, with_position=False)))
            return
        if "channel" in fields:
            channel = fields["channel"]
            if channel not in session.channels:
                session.message("small", "You are not in this channel.")
                return
            data = self.speech_packet(player, "channel_y", text, channel=channel)
            for s in list(self.sessions):
                if channel in s.channels and s.player and not s.closed:
                    s.send(Out().add("creature-speak", data))
            return
        kind = {1: "say", 2: "whisper", 3: "yell"}.get(fields["class"])
        if kind is None:
            session.message("small", "You cannot speak like this here.")
            return
        self.speak(player, kind, text)
        for npc in self.world.npcs:
            answers = npc.definition.get("answers", {})
            near = max(abs(npc.pos[0] - player.pos[0]), abs(npc.pos[1] - player.pos[1])) <= 3 and npc.pos[2] == player.pos[2]
            if near and text.lower() in answers:
                self.speak(npc, "say", answers[text.lower()])
            if near:
                self.market.answer(session, npc, text.lower())

    # ---- things the player acts on ----

    def locate(self, session, pos, stack):
        """(thing, place) at a position of a client packet; place names where it is."""
        player = session.player
        x, y, z = pos
        if x == NOT_ON_MAP:
            if y & 0x40:
                entry = session.containers.get(y & 0x3F)
                if entry is None or z >= len(entry[0].contents):
                    return None, None
                return entry[0].contents[z], ("container", entry[0], z)
            if 1 <= y <= INVENTORY_SLOTS:
                return player.inventory[y], ("inventory", y)
            return None, None
        tile = self.world.tile(pos)
        if tile is None or not tile.things:
            return None, None
        if stack < len(tile.things):
            thing = tile.things[stack]
        else:
            thing = tile.things[-1]
        return thing, ("map", tile)

    def near(self, player, pos):
        return pos[2] == player.pos[2] and max(abs(pos[0] - player.pos[0]), abs(pos[1] - player.pos[1])) <= 1

    def look(self, session, fields):
        thing, place = self.locate(session, fields["pos"], fields["stack"])
        if thing is None:
            session.message("small", "You see nothing special.")
            return
        if thing is session.player:
            session.message("look", "You see yourself.")
            return
        session.message("look", "You see %s." % self.world.describe(thing))

    def use(self, session, fields):
        thing, place = self.locate(session, fields["pos"], fields["stack"])
        if not isinstance(thing, Item) or thing.id != fields["item"]:
            session.message("small", "Sorry, not possible.")
            return
        if place[0] == "map" and not self.near(session.player, fields["pos"]):
            session.message("small", "You are too far away.")
            return
        if thing.contents is None:
            session.message("small", "You cannot use this object.")
            return
        parent = place[1] if place[0] == "container" else None
        self.open_container(session, fields["index"] & 0x0F, thing, parent)

    def open_container(self, session, index, item, parent):
        session.containers[index] = [item, parent]
        w = wire.Writer().u8(0x6E).u8(index).u16(item.id).string(item.name).u8(item.capacity)
        w.u8(1 if parent is not None else 0).u8(len(item.contents))
        for content in item.contents:
            self.item_bytes(w, content)
        session.send(Out().add("container-open", w.bytes()))

    def close_container(self, session, index):
        if session.containers.pop(index, None) is not None:
            session.send(Out().add("container-close", wire.Writer().u8(0x6F).u8(index).bytes()))

    def container_up(self, session, index):
        entry = session.containers.get(index)
        if entry is None or entry[1] is None:
            session.message("small", "Sorry, not possible.")
            return
        grandparent = None
        for other in session.containers.values():
            if other[0] is entry[1]:
                grandparent = other[1]
        self.open_container(session, index, entry[1], grandparent)

    def container_changed(self, container, packet):
        """Tells every player with the container open; packet(index) gives the bytes."""
        for s in self.sessions:
            if s.player and not s.closed:
                for index, entry in s.containers.items():
                    if entry[0] is container:
                        s.send(Out().add(*packet(index)))

    def take(self, session, thing, place, count):
        """Takes count of a thing from where it is; gives the item taken."""
        kind = self.types.get(thing.id)
        part = thing
        if kind and kind.stackable and 0 < count < thing.count:
            thing.count -= count
            part = Item(thing.id, count, thing.name)
        where = place[0]
        if where == "map":
            tile = place[1]
            index = tile.index(thing)
            batch = Batch()
            for s in self.spectators(tile.pos):
                if part is thing:
                    batch.to(s).add("remove-thing", wire.Writer().u8(0x6C).pos(tile.pos).u8(index).bytes())
                else:
                    w = wire.Writer().u8(0x6B).pos(tile.pos).u8(index)
                    self.item_bytes(w, thing)
                    batch.to(s).add("transform-thing", w.bytes())
            if part is thing:
                tile.remove(thing)
            batch.flush()
        elif where == "inventory":
            slot = place[1]
            if part is thing:
                session.player.inventory[slot] = None
                session.send(Out().add("inventory-clear", wire.Writer().u8(0x79).u8(slot).bytes()))
            else:
                w = wire.Writer().u8(0x78).u8(slot)
                self.item_bytes(w, thing)
                session.send(Out().add("inventory-set", w.bytes()))
        else:
            container, slot = place[1], place[2]
            if part is thing:
                del container.contents[slot]
                self.container_changed(container, lambda i: (
                    "container-remove", wire.Writer().u8(0x72).u8(i).u8(slot).bytes()))
            else:
                def update(i):
                    w = wire.Writer().u8(0x71).u8(i).u8(slot)
                    self.item_bytes(w, thing)
                    return "container-update", w.bytes()
                self.container_changed(container, update)
        return part

    def put_into(self, container, item):
        container.contents.insert(0, item)

        def add(i):
            w = wire.Writer().u8(0x70).u8(i)
            self.item_bytes(w, item)
            return "container-add", w.bytes()
        self.container_changed(container, add)

    def holds(self, item, other):
        """Whether a container item holds another item, at any depth."""
        if item is other:
            return True
        return item.contents is not None and any(self.holds(c, other) for c in item.contents)

    def move_thing(self, session, fields):
        player = session.player
        thing, place = self.locate(session, fields["from"], fields["stack"])
        if not isinstance(thing, Item) or thing.id != fields["item"]:
            session.message("small", "Sorry, not possible.")
            return
        kind = self.types.get(thing.id)
        if place[0] == "map" and not self.near(player, fields["from"]):
            session.message("small", "You are too far away.")
            return
        if kind is None or kind.not_moveable or kind.ground:
            session.message("small", "You cannot move this object.")
            return
        to = fields["to"]
        target = None
        if to[0] == NOT_ON_MAP:
            if to[1] & 0x40:
                entry = session.containers.get(to[1] & 0x3F)
                if entry is None:
                    session.message("small", "Sorry, not possible.")
                    return
                target = entry[0]
                if to[2] < len(target.contents) and target.contents[to[2]].contents is not None:
                    target = target.contents[to[2]]
            elif 1 <= to[1] <= INVENTORY_SLOTS:
                held = player.inventory[to[1]]
                if held is not None and held.contents is None:
                    session.message("small", "Sorry, not possible.")
                    return
                target = held if held is not None else ("inventory", to[1])
            else:
                session.message("small", "Sorry, not possible.")
                return
        else:
            tile = self.world.tile(to)
            if tile is None or tile.ground(self.types) is None or to[2] != player.pos[2] or \
                    max(abs(to[0] - player.pos[0]), abs(to[1] - player.pos[1])) > 7:
                session.message("small", "Sorry, not possible.")
                return
            if any(isinstance(t, Item) and self.types.get(t.id) and self.types.get(t.id).blocking
                   for t in tile.things):
                session.message("small", "There is not enough room.")
                return
            target = tile
        if isinstance(target, Item):
            if self.holds(thing, target):
                session.message("small", "This is impossible.")
                return
            if len(target.contents) >= target.capacity:
                session.message("small", "You cannot put more objects in this container.")
                return
        count = fields["count"] if kind.stackable else 0
        part = self.take(session, thing, place, count)
        if isinstance(target, Item):
            self.put_into(target, part)
        elif isinstance(target, tuple):
            player.inventory[target[1]] = part
            w = wire.Writer().u8(0x78).u8(target[1])
            self.item_bytes(w, part)
            session.send(Out().add("inventory-set", w.bytes()))
        else:
            index = target.add(part, self.types, self.version.number)
            batch = Batch()
            for s in self.spectators(target.pos):
                w = wire.Writer().u8(0x6A).pos(target.pos)
                if self.version.stack_byte:
                    w.u8(index)
                self.item_bytes(w, part)
                batch.to(s).add("add-item", w.bytes())
            batch.flush()

    # ---- the packets of a game connection ----

    def handle(self, session, name, fields):
        if session.player is None:
            return
        player = session.player
        if name.startswith("walk-") or name in ("auto-walk", "stop-walk"):
            # Walking of her own ends a follow. The client is not told: a cancelled target
            # would end the walk it has just begun.
            session.following = None
        if name.startswith("walk-"):
            self.walk(session, fields["direction"])
        elif name == "auto-walk":
            for direction in fields["steps"]:
                before = player.pos
                self.walk(session, direction)
                if player.pos == before:
                    break
        elif name == "stop-walk":
            pass
        elif name.startswith("turn-"):
            self.turn(player, fields["direction"])
        elif name == "say":
            self.say(session, fields)
        elif name == "look":
            self.look(session, fields)
        elif name == "attack":
            self.attack(session, fields["creature"])
        elif name == "use":
            self.use(session, fields)
        elif name == "use-with":
            self.use_with(session, fields)
        elif name == "follow":
            self.follow(session, fields["creature"])
        elif name == "close-container":
            self.close_container(session, fields["index"])
        elif name == "container-up":
            self.container_up(session, fields["index"])
        elif name == "move-thing":
            self.move_thing(session, fields)
        elif name == "purchase":
            self.market.purchase(session, fields)
        elif name == "sell":
            self.market.sell(session, fields)
        elif name == "close-shop":
            self.market.close_shop(session)
        elif name == "request-trade":
            self.market.request_trade(session, fields)
        elif name == "accept-trade":
            self.market.accept_trade(session)
        elif name == "cancel-trade":
            self.market.cancel_trade(session)
        elif name == "request-channels":
            w = wire.Writer().u8(0xAB).u8(len(self.world.channels))
            for channel_id, channel_name in self.world.channels:
                w.u16(channel_id).string(channel_name)
            session.send(Out().add("channels", w.bytes()))
        elif name == "open-channel":
            channel = dict(self.world.channels).get(fields["channel"])
            if channel is None:
                session.message("small", "This channel does not exist.")
                return
            session.channels.add(fields["channel"])
            users = [s.player.name for s in self.sessions if fields["channel"] in s.channels and s.player]
            w = wire.Writer()
            self.version.open_channel(w, fields["channel"], channel, users)
            session.send(Out().add("open-channel", w.bytes()))
        elif name == "close-channel":
            session.channels.discard(fields["channel"])
        elif name == "open-private":
            if self.player_session(fields["name"]) is None:
                session.message("small", "A player with this name is not online.")
                return
            session.send(Out().add("open-private", wire.Writer().u8(0xAD).string(fields["name"]).bytes()))
        elif name == "request-outfit":
            self.outfit_window(session)
        elif name == "set-outfit":
            self.set_outfit(player, fields)
        elif name == "request-quest-log":
            self.quest_log(session)
        elif name == "request-quest-line":
            quest = next((q for q in self.world.quests if q["id"] == fields["quest"]), None)
            missions = quest.get("missions", []) if quest else []
            w = wire.Writer().u8(0xF1).u16(fields["quest"]).u8(len(missions))
            for mission_name, description in missions:
                w.string(mission_name).string(description)
            session.send(Out().add("quest-line", w.bytes()))
        elif name == "request-spells":
            w = wire.Writer().u8(0x00).u8(0x02).u8(len(self.world.spells))
            for spell_id, words, spell_name in self.world.spells:
                w.u8(spell_id).string(words).string(spell_name)
            session.send(Out().add("spells", w.bytes()))
        elif name == "add-vip":
            self.chat.add_vip(session, fields)
        elif name == "remove-vip":
            self.chat.remove_vip(session, fields)
        elif name == "logout":
            self.leave(session)
            session.close()
        elif name == "ping-answer":
            pass
        else:
            # Read, recorded and left alone: this world has nothing to do with it.
            self.log.info("%s: %s is not handled here" % (session.describe(), name))
