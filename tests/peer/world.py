"""The world the server keeps: squares with their stacks of items and
creatures, containers, the accounts with their characters, and the people of
the map. Loaded from a world file and an accounts file (JSON)."""

import json

from things import CREATURE, GROUND, OTHER


class Item:
    __slots__ = ("id", "count", "contents", "capacity", "name")

    def __init__(self, item_id, count=0, name="", capacity=0):
        self.id = item_id
        self.count = count
        self.name = name
        self.capacity = capacity
        # A container's items, slot 0 first; None for an item that holds nothing.
        self.contents = [] if capacity else None


class Creature:
    def __init__(self, creature_id, name, kind, pos, outfit):
        self.id = creature_id
        self.name = name
        self.kind = kind            # "player", "npc" or "monster"
        self.pos = tuple(pos)
        self.direction = 2          # facing south
        self.outfit = dict(outfit)
        self.health = 100
        self.max_health = 100
        self.speed = 220
        self.light = (0, 0)
        self.skull = 0
        self.shield = 0
        self.level = 1

    def health_percent(self):
        if self.max_health <= 0:
            return 0
        return max(0, min(100, self.health * 100 // self.max_health))


class Tile:
    def __init__(self, pos):
        self.pos = pos
        # Stack order, bottom first: ground, top items, creatures, other items.
        self.things = []

    def stack_class(self, thing, types):
        if isinstance(thing, Creature):
            return CREATURE
        t = types.get(thing.id)
        return t.stack_class if t else OTHER

    def add(self, thing, types, version):
        """Puts a thing where its class belongs and gives its stack position. A new
        creature goes below the creatures already there up to 842, above them later;
        a new other item goes right above the creatures."""
        c = self.stack_class(thing, types)
        index = len(self.things)
        for i, other in enumerate(self.things):
            e = self.stack_class(other, types)
            if c == GROUND:
                before = True
            elif c in (1, 2):
                before = e > 1
            elif c == 3:
                before = e > 2
            elif c == CREATURE:
                before = e > 4 if version > 842 else e > 3
            else:
                before = e > 4
            if before:
                index = i
                break
        self.things.insert(index, thing)
        return index

    def remove(self, thing):
        index = self.things.index(thing)
        del self.things[index]
        return index

    def index(self, thing):
        return self.things.index(thing)

    def creatures(self):
        return [t for t in self.things if isinstance(t, Creature)]

    def items(self):
        return [t for t in self.things if isinstance(t, Item)]

    def ground(self, types):
        for t in self.things:
            if isinstance(t, Item) and types.get(t.id) and types.get(t.id).ground:
                return t
        return None

    def walkable(self, types):
        if self.ground(types) is None:
            return False
        for t in self.things:
            if isinstance(t, Creature):
                return False
            kind = types.get(t.id)
            if kind and kind.blocking:
                return False
        return True


class World:
    """The map and the people on it. The server's lock guards every change."""

    def __init__(self, types, version):
        self.types = types
        self.version = version
        self.tiles = {}
        self.creatures = {}
        self.name = "Velmora"
        self.spawn = (0, 0, 7)
        self.catalogue = {}         # item name -> description
        self.by_id = {}             # item id -> description
        self.floor_changes = {}     # item id -> (dx, dy, dz)
        self.channels = []
        self.outfits = []
        self.mounts = []
        self.quests = []
        self.spells = []
        self.light = (250, 215)
        self.npcs = []
        self.next_npc_id = 0x40000001

    # ---- loading ----

    @classmethod
    def load(cls, path, types, version):
        with open(path, encoding="utf-8") as f:
            definition = json.load(f)
        return cls.from_definition(definition, types, version)

    @classmethod
    def from_definition(cls, definition, types, version):
        world = cls(types, version)
        world.name = definition.get("name", world.name)
        world.light = tuple(definition.get("light", world.light))
        world.channels = [(int(c[0]), str(c[1])) for c in definition.get("channels", [])]
        # What the dialogs offer: outfits [type, name, addons], mounts [type, name],
        # quests {id, name, completed, missions [[name, description]]}, spells [id, words, name].
        world.outfits = [(int(o[0]), str(o[1]), int(o[2])) for o in definition.get("outfits", [])]
        world.mounts = [(int(m[0]), str(m[1])) for m in definition.get("mounts", [])]
        world.quests = [dict(q) for q in definition.get("quests", [])]
        world.spells = [(int(s[0]), str(s[1]), str(s[2])) for s in definition.get("spells", [])]
        for name, item in definition["items"].items():
            entry = dict(item)
            entry["key"] = name
            world.catalogue[name] = entry
            world.by_id[entry["id"]] = entry
            if "floor_change" in entry:
                world.floor_changes[entry["id"]] = tuple(entry["floor_change"])
        ox, oy = definition["origin"]
        legend = definition["legend"]
        for z_text, rows in definition["floors"].items():
            z = int(z_text)
            for dy, row in enumerate(rows):
                for dx, ch in enumerate(row):
                    if ch not in legend:
                        raise ValueError("square (%d, %d) of floor %d: no legend for %r" % (dx, dy, z, ch))
                    names = legend[ch]
                    if not names:
                        continue
                    pos = (ox + dx, oy + dy, z)
                    tile = world.tiles.setdefault(pos, Tile(pos))
                    for entry in names:
                        item = world.make_item(*entry) if isinstance(entry, list) else world.make_item(entry)
                        tile.add(item, types, version)
        for chest in definition.get("containers", []):
            pos = tuple(chest["pos"])
            holder = next((t for t in world.tiles.get(pos, Tile(pos)).items() if t.contents is not None), None)
            if holder is None:
                raise ValueError("no container at %s" % (pos,))
            for entry in chest["items"]:
                holder.contents.append(world.make_item(*entry))
        world.spawn = tuple(definition["spawn"])
        for npc in definition.get("npcs", []):
            world.add_npc(npc)
        return world

    def make_item(self, name, count=None):
        entry = self.catalogue.get(name)
        if entry is None:
            raise ValueError("no item named %r" % name)
        kind = self.types.get(entry["id"])
        if kind is None:
            raise ValueError("item %r (id %d) is not in the thing-type file" % (name, entry["id"]))
        if count is None:
            count = entry.get("count", 1 if kind.has_count else 0)
        return Item(entry["id"], count, entry.get("name", name), entry.get("capacity", 0))

    def add_npc(self, definition):
        npc = Creature(self.next_npc_id, definition["name"], definition.get("kind", "npc"), definition["pos"], definition["outfit"])
        self.next_npc_id += 1
        npc.speed = definition.get("speed", 180)
        npc.light = tuple(definition.get("light", (0, 0)))
        npc.definition = definition
        npc.home = tuple(definition["pos"])
        self.npcs.append(npc)
        self.place(npc, npc.pos)
        return npc

    # ---- queries ----

    def tile(self, pos):
        return self.tiles.get(tuple(pos))

    def place(self, creature, pos):
        tile = self.tiles.get(tuple(pos))
        if tile is None:
            raise ValueError("no square at %s" % (pos,))
        creature.pos = tuple(pos)
        self.creatures[creature.id] = creature
        return tile.add(creature, self.types, self.version)

    def remove(self, creature):
        tile = self.tiles.get(creature.pos)
        index = tile.remove(creature) if tile and creature in tile.things else None
        self.creatures.pop(creature.id, None)
        return index

    def floor_changes_at(self, pos):
        """Where stairs on a square take a creature that steps on them: (dx, dy, dz), or None."""
        tile = self.tiles.get(tuple(pos))
        if tile is None:
            return None
        for thing in tile.things:
            if isinstance(thing, Item) and thing.id in self.floor_changes:
                return self.floor_changes[thing.id]
        return None

    def describe(self, thing):
        """What a look at a thing says."""
        if isinstance(thing, Creature):
            return thing.name
        entry = self.by_id.get(thing.id, {})
        name = entry.get("name", "an item")
        kind = self.types.get(thing.id)
        if kind and kind.stackable and thing.count > 1:
            name = "%d %s" % (thing.count, entry.get("plural", name + "s"))
        text = name
        if entry.get("description"):
            text += ".\n" + entry["description"]
        return text


def load_accounts(path):
    """Accounts by their name, each with its password, premium days and characters."""
    with open(path, encoding="utf-8") as f:
        definition = json.load(f)
    accounts = {}
    for account in definition["accounts"]:
        accounts[str(account["account"])] = account
    return accounts
