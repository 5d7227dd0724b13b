"""What differs between the protocol versions on the server's side: the codes
of speech and text messages, the layouts of the server packets that change,
and the client packets with their fields."""

from wire import BadPacket, Reader, Writer, VERSIONS

NORTH, EAST, SOUTH, WEST, NORTHWEST, NORTHEAST, SOUTHEAST, SOUTHWEST = range(8)
DIRECTION_NAMES = ["north", "east", "south", "west", "northwest", "northeast", "southeast", "southwest"]
# Square offsets of the directions, in the order above.
STEPS = [(0, -1), (1, 0), (0, 1), (-1, 0), (-1, -1), (1, -1), (1, 1), (-1, 1)]

WALK_OPCODES = {0x65: NORTH, 0x66: EAST, 0x67: SOUTH, 0x68: WEST,
                0x6D: NORTHWEST, 0x6A: NORTHEAST, 0x6B: SOUTHEAST, 0x6C: SOUTHWEST}
TURN_OPCODES = {0x6F: NORTH, 0x70: EAST, 0x71: SOUTH, 0x72: WEST}
# The step codes of an automatic walk.
AUTO_WALK_CODES = {1: EAST, 2: NORTHEAST, 3: NORTH, 4: NORTHWEST, 5: WEST, 6: SOUTHWEST, 7: SOUTH, 8: SOUTHEAST}

# Things that are not on the map: x 0xFFFF, then an inventory slot or 64 + a container index.
NOT_ON_MAP = 0xFFFF


class Version:
    """The numbers and layouts of one protocol version."""

    def __init__(self, number):
        if number not in VERSIONS:
            raise ValueError("no protocol version %s (one of %s)" % (number, ", ".join(map(str, VERSIONS))))
        self.number = number
        v = number
        self.checksum = v > 822
        self.greeting = v >= 842
        self.stack_byte = v >= 842          # the add-thing packet names a stack position
        self.creature_extras = v >= 854     # war emblem and blocking byte
        self.mounts = v >= 870
        self.creature_type = v >= 910
        self.account_number = v == 822      # the account travels as a number

        # Speech, as the client receives it.
        if v == 822:
            self.speak = {"say": 1, "whisper": 2, "yell": 3, "npc_to_player": 5, "private": 6,
                          "channel_y": 7, "broadcast": 11, "monster_say": 18, "monster_yell": 19}
        elif v < 870:
            self.speak = {"say": 1, "whisper": 2, "yell": 3, "npc_to_player": 5, "private": 6,
                          "channel_y": 7, "broadcast": 12, "monster_say": 19, "monster_yell": 20}
        elif v == 870:
            self.speak = {"say": 1, "whisper": 2, "yell": 3, "npc_to_player": 5, "private": 6,
                          "channel_y": 7, "broadcast": 9, "monster_say": 13, "monster_yell": 14}
        else:
            self.speak = {"say": 1, "whisper": 2, "yell": 3, "npc_to_player": 10, "private": 4,
                          "channel_y": 7, "broadcast": 12, "monster_say": 34, "monster_yell": 35}

        # Speech as the client sends it: the classes that name a receiver or a channel.
        if v == 822:
            self.say_receiver, self.say_channel = {6, 13}, {7, 8, 12, 14}
        elif v < 870:
            self.say_receiver, self.say_channel = {6, 14}, {7, 8, 13, 15}
        elif v == 870:
            self.say_receiver, self.say_channel = {6, 11}, {7, 8, 10, 12}
        else:
            self.say_receiver, self.say_channel = {4, 5, 14, 15}, {7, 8, 13, 255}

        # Text message classes.
        if v == 822:
            self.message = {"look": 24, "small": 25, "status": 23, "advance": 21}
        elif v < 870:
            self.message = {"look": 25, "small": 26, "status": 24, "advance": 22}
        elif v == 870:
            self.message = {"look": 19, "small": 20, "status": 18, "advance": 16}
        else:
            self.message = {"look": 20, "small": 19, "status": 16, "advance": 18}

    # ---- server packet parts ----

    def outfit(self, w, outfit):
        look = outfit.get("type", 0)
        w.u16(look)
        if look:
            w.u8(outfit.get("head", 0)).u8(outfit.get("body", 0)).u8(outfit.get("legs", 0))
            w.u8(outfit.get("feet", 0)).u8(outfit.get("addons", 0))
        else:
            w.u16(outfit.get("item", 0))
        if self.mounts:
            w.u16(outfit.get("mount", 0))

    def creature(self, w, creature, known, forget=0):
        """A creature entry of a square: the new form with its name, or the known form."""
        if known:
            w.u16(0x62).u32(creature.id)
        else:
            w.u16(0x61).u32(forget).u32(creature.id)
            if self.creature_type:
                w.u8(0 if creature.kind == "player" else (2 if creature.kind == "npc" else 1))
            w.string(creature.name)
        w.u8(creature.health_percent()).u8(creature.direction)
        self.outfit(w, creature.outfit)
        w.u8(creature.light[0]).u8(creature.light[1])
        w.u16(creature.speed).u8(creature.skull).u8(creature.shield)
        if self.creature_extras:
            if not known:
                w.u8(0)     # no war emblem
            w.u8(0 if creature.kind == "player" else 1)

    def stats(self, w, s):
        w.u8(0xA0).u16(s["health"]).u16(s["max_health"])
        if self.number == 822:
            w.u16(s["capacity"])
        else:
            w.u32(s["capacity"] * 100)
        if self.number >= 910:
            w.u32(s["capacity"] * 100)
        if self.number >= 870:
            w.u64(s["experience"])
        else:
            w.u32(s["experience"])
        w.u16(s["level"]).u8(s["level_percent"]).u16(s["mana"]).u16(s["max_mana"])
        w.u8(s["magic_level"])
        if self.number >= 910:
            w.u8(s["magic_level"])
        w.u8(s["magic_level_percent"]).u8(s["soul"]).u16(s["stamina"])
        if self.number >= 910:
            w.u16(0).u16(0)

    def skills(self, w, skills):
        w.u8(0xA1)
        for level, percent in skills:
            w.u8(level)
            if self.number >= 910:
                w.u8(level)
            w.u8(percent)

    def text_message(self, w, kind, text):
        w.u8(0xB4).u8(self.message[kind]).string(text)

    def open_channel(self, w, channel_id, name, users=()):
        w.u8(0xAC).u16(channel_id).string(name)
        if self.number >= 910:
            w.u16(len(users))
            for user in users:
                w.string(user)
            w.u16(0)

    # ---- client packets ----

    def parse_client_packet(self, body):
        """(name, fields) of one client game packet; BadPacket when it cannot be read."""
        r = Reader(body)
        opcode = r.u8()
        if opcode == 0:
            extended = r.u8()
            if extended != 0x01:
                raise BadPacket("unknown extended opcode 00 %02x" % extended)
            r.end()
            return "request-spells", {}
        if opcode in WALK_OPCODES:
            r.end()
            return "walk-" + DIRECTION_NAMES[WALK_OPCODES[opcode]], {"direction": WALK_OPCODES[opcode]}
        if opcode in TURN_OPCODES:
            r.end()
            return "turn-" + DIRECTION_NAMES[TURN_OPCODES[opcode]], {"direction": TURN_OPCODES[opcode]}
        if opcode == 0x64:
            count = r.u8()
            steps = []
            for _ in range(count):
                code = r.u8()
                if code not in AUTO_WALK_CODES:
                    raise BadPacket("automatic walk step code %d" % code)
                steps.append(AUTO_WALK_CODES[code])
            r.end()
            return "auto-walk", {"steps": steps}
        if opcode == 0x96:
            speak_class = r.u8()
            fields = {"class": speak_class}
            if speak_class in self.say_receiver:
                fields["receiver"] = r.string()
            elif speak_class in self.say_channel:
                fields["channel"] = r.u16()
            fields["text"] = r.string()
            r.end()
            return "say", fields
        if opcode == 0x7A:
            fields = {"item": r.u16(), "type": r.u8(), "count": r.u8()}
            if self.number >= 840:
                fields["ignore_capacity"] = r.u8()
                fields["in_backpack"] = r.u8()
            r.end()
            return "purchase", fields
        if opcode == 0xD3:
            outfit = {"type": r.u16(), "head": r.u8(), "body": r.u8(), "legs": r.u8(),
                      "feet": r.u8(), "addons": r.u8()}
            if self.mounts:
                outfit["mount"] = r.u16()
            r.end()
            return "set-outfit", outfit
        if opcode not in CLIENT_PACKETS:
            raise BadPacket("unknown opcode %02x" % opcode)
        name, layout = CLIENT_PACKETS[opcode]
        fields = {}
        for field in layout.split():
            key, kind = field.split(":")
            fields[key] = {"b": r.u8, "w": r.u16, "d": r.u32, "s": r.string, "p": r.pos3}[kind]()
        r.end()
        return name, fields


# Client packets of the same layout in every version: name and fields
# (b u8, w u16, d u32, s string, p position).
CLIENT_PACKETS = {
    0x14: ("logout", ""),
    0x1E: ("ping-answer", ""),
    0x69: ("stop-walk", ""),
    0x78: ("move-thing", "from:p item:w stack:b to:p count:b"),
    0x79: ("look-in-shop", "item:w type:b"),
    0x7B: ("sell", "item:w type:b count:b"),
    0x7C: ("close-shop", ""),
    0x7D: ("request-trade", "pos:p item:w stack:b creature:d"),
    0x7E: ("look-in-trade", "counter:b index:b"),
    0x7F: ("accept-trade", ""),
    0x80: ("cancel-trade", ""),
    0x82: ("use", "pos:p item:w stack:b index:b"),
    0x83: ("use-with", "from:p item:w stack:b to:p to_item:w to_stack:b"),
    0x84: ("use-on-creature", "pos:p item:w stack:b creature:d"),
    0x85: ("rotate", "pos:p item:w stack:b"),
    0x87: ("close-container", "index:b"),
    0x88: ("container-up", "index:b"),
    0x89: ("text-window", "id:d text:s"),
    0x8A: ("house-window", "list:b id:d text:s"),
    0x8C: ("look", "pos:p item:w stack:b"),
    0x97: ("request-channels", ""),
    0x98: ("open-channel", "channel:w"),
    0x99: ("close-channel", "channel:w"),
    0x9A: ("open-private", "name:s"),
    0x9B: ("process-report", "reporter:s"),
    0x9C: ("close-report", "reporter:s"),
    0x9D: ("cancel-report", ""),
    0x9E: ("close-npc", ""),
    0xA0: ("fight-modes", "fight:b follow:b attack:b"),
    0xA1: ("attack", "creature:d"),
    0xA2: ("follow", "creature:d"),
    0xA3: ("party-invite", "creature:d"),
    0xA4: ("party-join", "creature:d"),
    0xA5: ("party-revoke", "creature:d"),
    0xA6: ("party-pass-leadership", "creature:d"),
    0xA7: ("party-leave", ""),
    0xA8: ("party-shared", "active:b zero:b"),
    0xAA: ("create-private-channel", ""),
    0xAB: ("channel-invite", "name:s"),
    0xAC: ("channel-exclude", "name:s"),
    0xD2: ("request-outfit", ""),
    0xD4: ("toggle-mount", "mount:b"),
    0xDC: ("add-vip", "name:s"),
    0xDD: ("remove-vip", "creature:d"),
    0xE8: ("error-report", "debug:s date:s description:s comment:s"),
    0xF0: ("request-quest-log", ""),
    0xF1: ("request-quest-line", "quest:w"),
}


def parse_login_block(version, plain, game):
    """The fields of a decrypted log-in block (its first byte already checked to be 0)."""
    r = Reader(plain, 1)
    key = (r.u32(), r.u32(), r.u32(), r.u32())
    fields = {"key": key}
    if game:
        fields["gamemaster"] = r.u8()
    if version.account_number:
        fields["account"] = str(r.u32())
    else:
        fields["account"] = r.string()
    if game:
        fields["character"] = r.string()
    fields["password"] = r.string()
    if game and version.greeting:
        fields["timestamp"] = r.u32()
        fields["random"] = r.u8()
    if any(r.data[r.pos:]):
        raise BadPacket("bytes after the fields of the log-in block")
    return fields
