"""The demo world's trading: the shop of a keeper (an NPC with a "shop" list) and
the trade that a character (an NPC with a "trade" offer) holds with the player.

A shop keeper answers "trade" with its offer, the player's money and what of it
the player could sell; buying takes gold coins and puts the item into the
backpack, selling does the opposite. A trader answers "trade" (or a trade
request the player makes with one of its own things) by showing both offers:
the thing it wants of the player and the things it gives for it; it has
accepted at once, so the player's acceptance ends the trade."""

import wire
from world import Item

# What a keeper takes and pays, unless its definition names another "currency".
GOLD = "gold coin"
BACKPACK_SLOT = 3
MAX_AMOUNT = 100


class Market:
    def __init__(self, peer):
        self.peer = peer
        self.shops = {}     # session -> the keeper whose shop it has open
        self.trades = {}    # session -> (trader, the player's thing, its place)

    # ---- what the player carries ----

    def possessions(self, session):
        """(item, place) of everything the player carries, containers searched
        throughout; place as the server's take() names it."""
        found = []

        def walk(container):
            for index, item in enumerate(container.contents):
                found.append((item, ("container", container, index)))
                if item.contents is not None:
                    walk(item)
        for slot in range(1, len(session.player.inventory)):
            item = session.player.inventory[slot]
            if item is None:
                continue
            found.append((item, ("inventory", slot)))
            if item.contents is not None:
                walk(item)
        return found

    def amount(self, session, item_id):
        kind = self.peer.types.get(item_id)
        return sum((item.count if kind and kind.stackable else 1)
                   for item, _ in self.possessions(session) if item.id == item_id)

    def currency(self, keeper):
        name = keeper.definition.get("currency", GOLD)
        return self.peer.world.catalogue[name]["id"], name

    def money(self, session, keeper):
        return self.amount(session, self.currency(keeper)[0])

    def remove(self, session, item_id, count):
        """Takes count pieces of an item from what the player carries."""
        kind = self.peer.types.get(item_id)
        for item, place in self.possessions(session):
            if count <= 0:
                break
            if item.id != item_id:
                continue
            pieces = item.count if kind and kind.stackable else 1
            taken = min(pieces, count)
            self.peer.take(session, item, place, taken if kind and kind.stackable else 0)
            count -= taken

    def give(self, session, item):
        """Puts an item into the player's backpack; False when there is no room."""
        backpack = session.player.inventory[BACKPACK_SLOT]
        if backpack is None or backpack.contents is None or len(backpack.contents) >= backpack.capacity:
            return False
        self.peer.put_into(backpack, item)
        return True

    # ---- the shop ----

    def offers(self, keeper):
        world = self.peer.world
        result = []
        for entry in keeper.definition.get("shop", []):
            item_id = world.catalogue[entry["item"]]["id"]
            result.append((item_id, entry.get("type", 0), entry.get("name", entry["item"]), entry.get("weight", 0),
                           entry.get("buy", 0), entry.get("sell", 0)))
        return result

    def open_shop(self, session, keeper):
        v = self.peer.version.number
        w = wire.Writer().u8(0x7A)
        if v >= 910:
            w.string(keeper.name)
        offers = self.offers(keeper)
        w.u8(len(offers))
        for item_id, sub_type, name, weight, buy, sell in offers:
            w.u16(item_id).u8(sub_type).string(name)
            if v >= 840:
                w.u32(weight)
            w.u32(buy).u32(sell)
        self.shops[session] = keeper
        # The money and stock come in the same frame, so that the window never shows
        # the last shop's.
        session.send(wire_out("shop", w.bytes()).add("shop-money", self.money_packet(session, keeper)))

    def send_money(self, session):
        keeper = self.shops.get(session)
        if keeper is not None:
            session.send(wire_out("shop-money", self.money_packet(session, keeper)))

    def money_packet(self, session, keeper):
        w = wire.Writer().u8(0x7B).u32(self.money(session, keeper))
        if self.peer.version.number >= 840:
            stock = []
            for item_id, _, _, _, _, sell in self.offers(keeper):
                if sell > 0 and item_id not in [s[0] for s in stock]:
                    have = self.amount(session, item_id)
                    if have > 0:
                        stock.append((item_id, min(have, 255)))
            w.u8(len(stock))
            for item_id, have in stock:
                w.u16(item_id).u8(have)
        return w.bytes()

    def find_offer(self, session, fields):
        keeper = self.shops.get(session)
        if keeper is None:
            return None
        for offer in self.offers(keeper):
            if offer[0] == fields["item"] and offer[1] == fields["type"]:
                return offer
        return None

    def purchase(self, session, fields):
        offer = self.find_offer(session, fields)
        count = fields["count"]
        if offer is None or offer[4] <= 0 or not 1 <= count <= MAX_AMOUNT:
            session.message("small", "Sorry, not possible.")
            return
        keeper = self.shops[session]
        cost = offer[4] * count
        if self.money(session, keeper) < cost:
            session.message("small", "You do not have enough money.")
            return
        kind = self.peer.types.get(offer[0])
        pieces = [Item(offer[0], count, offer[2])] if kind and kind.stackable else \
            [Item(offer[0], 0, offer[2]) for _ in range(count)]
        backpack = session.player.inventory[BACKPACK_SLOT]
        if backpack is None or backpack.contents is None or \
                len(backpack.contents) + len(pieces) > backpack.capacity:
            session.message("small", "You do not have enough room.")
            return
        self.remove(session, self.currency(keeper)[0], cost)
        for piece in pieces:
            self.give(session, piece)
        session.message("look", "Bought %dx %s for %d gold." % (count, offer[2], cost))
        self.send_money(session)

    def sell(self, session, fields):
        offer = self.find_offer(session, fields)
        count = fields["count"]
        if offer is None or offer[5] <= 0 or not 1 <= count <= MAX_AMOUNT or \
                self.amount(session, offer[0]) < count:
            session.message("small", "Sorry, not possible.")
            return
        keeper = self.shops[session]
        self.remove(session, offer[0], count)
        price = offer[5] * count
        gold, name = self.currency(keeper)
        self.give(session, Item(gold, min(price, 100), name))
        session.message("look", "Sold %dx %s for %d gold." % (count, offer[2], price))
        self.send_money(session)

    def close_shop(self, session):
        self.shops.pop(session, None)

    # ---- the trade ----

    def trader_offer(self, trader):
        world = self.peer.world
        return [world.make_item(*entry) for entry in trader.definition["trade"]["gives"]]

    def start_trade(self, session, trader, thing=None, place=None):
        """Shows both offers; without a thing of the player's, the trader asks for
        the one it wants."""
        if session in self.trades:
            session.message("small", "You are already trading.")
            return
        if thing is None:
            wanted = self.peer.world.catalogue[trader.definition["trade"]["wants"]]["id"]
            for item, where in self.possessions(session):
                if item.id == wanted:
                    thing, place = item, where
                    break
            if thing is None:
                session.message("small", "%s wants nothing you carry." % trader.name)
                return
        self.trades[session] = (trader, thing, place)
        own = wire.Writer().u8(0x7D).string(session.player.name).u8(1)
        self.peer.item_bytes(own, thing)
        partner = wire.Writer().u8(0x7E).string(trader.name)
        gives = self.trader_offer(trader)
        partner.u8(len(gives))
        for item in gives:
            self.peer.item_bytes(partner, item)
        session.send(wire_out("trade-own", own.bytes()).add("trade-partner", partner.bytes()))

    def request_trade(self, session, fields):
        trader = next((n for n in self.peer.world.npcs if n.id == fields["creature"] and "trade" in n.definition), None)
        if trader is None:
            session.message("small", "Sorry, not possible.")
            return
        thing, place = self.peer.locate(session, fields["pos"], fields["stack"])
        if not isinstance(thing, Item) or thing.id != fields["item"]:
            session.message("small", "Sorry, not possible.")
            return
        self.start_trade(session, trader, thing, place)

    def accept_trade(self, session):
        entry = self.trades.pop(session, None)
        if entry is None:
            session.message("small", "Sorry, not possible.")
            return
        trader, thing, place = entry
        # The thing may have moved since it was offered.
        if (thing, place) not in [(i, p) for i, p in self.possessions(session)]:
            session.send(wire_out("trade-close", wire.Writer().u8(0x7F).bytes()))
            session.message("small", "The trade did not take place.")
            return
        self.peer.take(session, thing, place, 0)
        for item in self.trader_offer(trader):
            self.give(session, item)
        session.send(wire_out("trade-close", wire.Writer().u8(0x7F).bytes()))
        session.message("look", "Trade with %s completed." % trader.name)

    def cancel_trade(self, session):
        if self.trades.pop(session, None) is not None:
            session.send(wire_out("trade-close", wire.Writer().u8(0x7F).bytes()))
            session.message("small", "Trade cancelled.")

    def forget(self, session):
        self.shops.pop(session, None)
        self.trades.pop(session, None)

    # ---- the keepers and traders of the world ----

    def answer(self, session, npc, text):
        """What a keeper or trader does when the player near it says text; True when
        it did something."""
        if text != "trade":
            return False
        if "shop" in npc.definition:
            self.open_shop(session, npc)
            return True
        if "trade" in npc.definition:
            self.start_trade(session, npc)
            return True
        return False

    def npc_with(self, key):
        return next((n for n in self.peer.world.npcs if key in n.definition), None)


def wire_out(name, data):
    from server import Out
    return Out().add(name, data)
