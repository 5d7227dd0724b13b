"""The item types the server needs from a thing-type file ("items.dat"): which
items carry a count byte, which are animated, how they stack on a square and
whether they block walking. Read in the layout of the protocol version."""

import struct

# Stack classes of a square, bottom first: ground, the three top classes,
# creatures, then the other items.
GROUND, TOP1, TOP2, TOP3, CREATURE, OTHER = 0, 1, 2, 3, 4, 5


class ItemType:
    __slots__ = ("id", "ground", "speed", "top", "container", "stackable", "fluid",
                 "multi_type", "blocking", "not_moveable", "pickupable", "floor_change",
                 "frames", "animated")

    def __init__(self, item_id):
        self.id = item_id
        self.ground = False
        self.speed = 0
        self.top = 0
        self.container = self.stackable = self.fluid = self.multi_type = False
        self.blocking = self.not_moveable = self.pickupable = self.floor_change = False
        self.frames = 1
        self.animated = False

    @property
    def stack_class(self):
        if self.ground:
            return GROUND
        return self.top or OTHER

    @property
    def has_count(self):
        return self.stackable or self.fluid or self.multi_type


# Flag number -> (field, payload bytes), by layout. None as field: read nothing into a field.
def _layout(version):
    names = ["ground", "top1", "top2", "top3", "container", "stackable", "ladder", "useable",
             "writeable1", "writeable2", "fluid", "multi_type", "blocking", "not_moveable",
             "block_missiles", "block_path", "pickupable", "wall", "horizontal", "vertical",
             "rotateable", "light", "nothing", "hole", "offset", "height", "height_offset",
             "idle_animated", "minimap", "action", "floor_change", "nothing"]
    payload = {"ground": 2, "writeable1": 2, "writeable2": 2, "light": 4, "offset": 4,
               "height": 2, "minimap": 2, "action": 2}
    if version < 860:
        # The oldest layout has a second stackable flag at 8; the rest move up by one.
        names = names[:8] + ["stackable"] + names[8:]
    table = {n: (name, payload.get(name, 0)) for n, name in enumerate(names)}
    if version >= 910:
        table[32] = ("nothing", 2)
    return table


class ThingTypes:
    """The item types of one file; unknown ids have no type."""

    def __init__(self):
        self.items = {}
        self.items_count = 0
        self.outfits_count = 0

    @classmethod
    def load(cls, path, version):
        with open(path, "rb") as f:
            data = f.read()
        return cls.parse(data, version)

    @classmethod
    def parse(cls, data, version):
        types = cls()
        if len(data) < 12:
            raise ValueError("thing-type file shorter than its header")
        types.items_count, types.outfits_count = struct.unpack_from("<HH", data, 4)
        table = _layout(version)
        pos = 12
        number = 100

        def take(size):
            nonlocal pos
            if pos + size > len(data):
                raise ValueError("thing-type file cut short in record %d" % number)
            part = data[pos:pos + size]
            pos += size
            return part

        while pos < len(data):
            t = ItemType(number)
            while True:
                flag = take(1)[0]
                if flag == 255:
                    break
                if flag not in table:
                    raise ValueError("unknown flag %d in record %d" % (flag, number))
                name, size = table[flag]
                value = take(size)
                if name == "ground":
                    t.ground = True
                    t.speed = struct.unpack("<H", value)[0]
                elif name in ("top1", "top2", "top3"):
                    t.top = int(name[3])
                elif name in ("container", "stackable", "fluid", "multi_type", "blocking",
                              "not_moveable", "pickupable", "floor_change"):
                    setattr(t, name, True)
            width, height = take(2)
            if width * height > 1:
                take(1)
            layers, xdiv, ydiv, zdiv, frames = take(5)
            take(2 * width * height * layers * xdiv * ydiv * zdiv * frames)
            t.frames = frames
            # Only the newest layout sends the animation phase of an item.
            t.animated = version >= 910 and frames > 1
            if number <= types.items_count:
                types.items[number] = t
            number += 1
        return types

    def get(self, item_id):
        return self.items.get(item_id)
