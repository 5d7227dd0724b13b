// The thing entries of tiles, containers and inventories, and the creature records they hold.

#include "net/protocol.h"

#include <algorithm>

#include "core/allocator.h"
#include "core/le_read.h"
#include "world/creature.h"
#include "world/item.h"
#include "core/logger.h"
#include "world/map.h"
#include "world/outfit.h"
#include "world/tile.h"

// ---- Thing entries and creature records ----

namespace {

// Reads little-endian fields from a run of bytes: from the first field that does not fit on,
// every read gives zero and takes nothing, as PacketReader does with a message.
struct ByteCursor {
	const unsigned char* data;
	uint32_t size;
	uint32_t at;
	bool cut;

	bool Need(uint32_t bytes) {
		if (cut || size - at < bytes) {
			cut = true;
			return false;
		}
		return true;
	}
	uint8_t U8() {
		return (Need(1) ? data[at++] : 0);
	}
	uint16_t U16() {
		if (!Need(2))
			return 0;
		uint16_t value = ReadLE16(data + at);
		at += 2;
		return value;
	}
	uint32_t U32() {
		if (!Need(4))
			return 0;
		uint32_t value = ReadLE32(data + at);
		at += 4;
		return value;
	}
};

}

void Protocol::DecodeEntry(const unsigned char* data, uint32_t size, bool layout910, EntryBytes& entry) {
	ByteCursor r = { data, size, 0, false };
	entry.prefixed = false;
	entry.shine = 0;
	entry.count = 0;
	entry.type = NULL;
	entry.skip = 0;
	entry.creatureID = 0;
	entry.direction = 0;

	uint16_t id = r.U16();
	// The prefix brings the shine of the thing that follows it.
	if (id == 0x0010 || (id == 0x0000 && !layout910)) {
		entry.prefixed = true;
		id = r.U16();
		entry.shine = r.U32();
	}
	entry.id = id;
	if (r.cut)
		entry.kind = EntryBytes::SHORT;
	else if (layout910 && id == 0x0000)
		entry.kind = EntryBytes::FILLER;
	else if (id >= 0xFF00) {
		entry.kind = EntryBytes::SKIP;
		entry.skip = id - 0xFF00;
	}
	else if (id == 0x0061)
		entry.kind = EntryBytes::NEW_CREATURE;
	else if (id == 0x0062)
		entry.kind = EntryBytes::KNOWN_CREATURE;
	else if (id == 0x0063) {
		entry.creatureID = r.U32();
		entry.direction = r.U8();
		entry.kind = (r.cut ? EntryBytes::SHORT : EntryBytes::TURN);
	}
	else if (id < 0x0064)
		entry.kind = EntryBytes::NOTHING;
	else {
		entry.type = Item::GetItemType(id);
		if (!entry.type)
			entry.kind = EntryBytes::UNKNOWN_ITEM;
		else {
			if (entry.type->stackable || entry.type->fluid || entry.type->multiType)
				entry.count = r.U8();
			// The animation phase of 910 is not kept.
			if (layout910 && entry.type->animated)
				r.U8();
			entry.kind = (r.cut ? EntryBytes::SHORT : EntryBytes::ITEM);
		}
	}
	entry.length = r.at;
}

void Protocol::ReadEntry(NetworkMessage* msg, ThingEntry& entry, Thing*& thing, int& skip, bool layout910, const char* function) {
	entry.kind = ThingEntry::NONE;
	entry.creature = NULL;
	entry.type = NULL;
	uint32_t size = msg->GetSize();
	uint32_t start = msg->GetReadPos();
	EntryBytes bytes;
	DecodeEntry(msg->GetBuffer() + start, (start < size ? size - start : 0), layout910, bytes);
	if (bytes.length)
		msg->Skip((uint16_t)bytes.length);

	switch (bytes.kind) {
		case EntryBytes::SHORT:
			DropFrame(function, "Packet too short!");
			return;
		case EntryBytes::FILLER:
			skip = -1;
			return;
		case EntryBytes::SKIP:
			thing = NULL;
			skip = bytes.skip;
			return;
		case EntryBytes::NEW_CREATURE: {
			// The record makes its creature.
			Creature* creature = NULL;
			GetCreature(msg, creature, false);
			if (frameBroken) {
				// A record cut short after it made the creature, before the cache took it, leaves it to us.
				FreeUnlessCached(creature);
				return;
			}
			creature->SetShine(bytes.shine);
			entry.kind = ThingEntry::CREATURE;
			entry.creature = creature;
			return;
		}
		case EntryBytes::KNOWN_CREATURE: {
			Creature* creature = NULL;
			GetCreature(msg, creature, true);
			if (frameBroken)
				return;
			if (creature && bytes.shine)
				creature->SetShine(bytes.shine);
			entry.kind = ThingEntry::CREATURE;
			entry.creature = creature;
			return;
		}
		case EntryBytes::TURN: {
			LOCKCLASS lockClassMap(Map::lockMap);
			LOCKCLASS lockClassTile(Tile::lockTile);
			Creature* creature = Creature::GetFromKnown(bytes.creatureID);
			if (creature)
				creature->SetDirection((Direction)bytes.direction);
			return;
		}
		case EntryBytes::NOTHING:
			return;
		case EntryBytes::UNKNOWN_ITEM:
			DropFrame(function, "Unknown item id [" + std::to_string(bytes.id) + "]!");
			return;
		case EntryBytes::ITEM:
			entry.kind = ThingEntry::ITEM;
			entry.id = bytes.id;
			entry.count = bytes.count;
			entry.shine = bytes.shine;
			entry.type = bytes.type;
			return;
	}
}

void Protocol::FreeUnlessCached(Thing* thing) {
	if (!thing)
		return;
	Creature* creature = dynamic_cast<Creature*>(thing);
	if (!creature || !Creature::IsKnown(creature))
		delete_debug(thing, M_PLACE);
}

Item* Protocol::MakeItem(const ThingEntry& entry) {
	Item* item = new(M_PLACE) Item();
	item->SetID(entry.id);
	item->SetCount(entry.count);
	item->SetShine(entry.shine);
	item->SetLight();
	return item;
}

void Protocol::ReadThing(NetworkMessage* msg, Thing*& thing, int& skip, bool layout910, const char* function) {
	ThingEntry entry;
	ReadEntry(msg, entry, thing, skip, layout910, function);
	if (entry.kind == ThingEntry::CREATURE)
		thing = entry.creature;
	else if (entry.kind == ThingEntry::ITEM)
		thing = MakeItem(entry);
}

bool Protocol::GetWholeThing(NetworkMessage* msg, Thing*& thing) {
	int skip = 0;
	GetThing(msg, thing, skip);
	return !frameBroken;
}

void Protocol::GetThing(NetworkMessage* msg, Thing*& thing, int& skip) {
	ReadThing(msg, thing, skip, false, "Protocol::GetThing()");
}

void Protocol::ReadCreature(NetworkMessage* msg, Creature*& creature, bool known, bool warAndBlocking, bool creatureType, const char* function) {
	PacketReader r(msg);
	// The scene draws cached creatures under these locks; the cache's own is taken
	// once here rather than by each look into the cache below.
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	LOCKCLASS lockClassCreature(Creature::lockCreature);

	if (known) {
		uint32_t id = r.U32();
		if (TooShort(r, function))
			return;
		creature = Creature::GetFromKnownLocked(id);
		if (!creature) {
			DropFrame(function, "Known creature pointer is NULL!");
			return;
		}
		TakeOffOldTiles(creature);
	}
	else {
		uint32_t forgetID = r.U32();
		uint32_t id = r.U32();
		if (creatureType)
			r.U8();
		const char* name;
		uint16_t nameLength;
		r.Text(name, nameLength);
		if (TooShort(r, function))
			return;
		// Without a creature of the caller's the record makes its own: the object of the
		// creature it makes the client forget, made as new, else a new one.
		Creature* forgotten = ForgetCreature(forgetID, !creature);
		if (!creature)
			creature = (forgotten ? forgotten : new(M_PLACE) Creature());
		creature->SetID(id);
		creature->SetName(name, nameLength);
		Creature::AddToKnown(creature);
	}

	// The rest is read whole before the creature changes, so that a record cut short leaves it as it was.
	uint8_t health = r.U8();
	uint8_t direction = r.U8();
	if (TooShort(r, function))
		return;
	Outfit outfit;
	GetOutfit(msg, &outfit);
	if (frameBroken)
		return;
	uint8_t lightLevel = r.U8();
	uint8_t lightColor = r.U8();
	uint16_t speed = r.U16();
	uint8_t skull = r.U8();
	uint8_t shield = r.U8();
	uint8_t war = 0;
	uint8_t blocking = 1;
	if (warAndBlocking) {
		if (!known)
			war = r.U8();
		blocking = r.U8();
	}
	if (TooShort(r, function))
		return;
	creature->SetHealth(health);
	creature->SetDirection((Direction)direction);
	creature->SetOutfit(outfit);
	creature->SetLight(lightColor, lightLevel);
	creature->SetSpeed(speed);
	creature->SetSkull(skull);
	creature->SetShield(shield);
	if (warAndBlocking) {
		if (!known)
			creature->SetWar(war);
		creature->SetBlocking(blocking != 0);
	}
}

Creature* Protocol::ForgetCreature(uint32_t id, bool keep) {
	if (id == 0)
		return NULL;
	// The caller (the creature record) holds the map's, the tiles' and the cache's locks.
	// The cache takes the creature off the window's tiles itself; the tile being read is no
	// tile of the window yet.
	KnownCreatures::iterator known = Creature::knownCreatures.find(id);
	if (known == Creature::knownCreatures.end()) {
		// Not known: the cache logs it.
		Creature::RemoveFromKnownLocked(id);
		return NULL;
	}
	Creature* creature = known->second;
	if (creature && tileBeingRead && tileBeingRead->GetThingStackPos(creature) < tileBeingRead->GetSize())
		tileBeingRead->RemoveThing(creature);
	if (creature) {
		// The address may come back for another creature of this area.
		touchedCreatures.erase(std::remove(touchedCreatures.begin(), touchedCreatures.end(), creature), touchedCreatures.end());
		if (pendingThings && tileBeingRead &&
			std::find(pendingThings->begin(), pendingThings->end(), (Thing*)creature) != pendingThings->end()) {
			pendingThings->remove(creature);
			Tile::ReleaseCreature(creature, tileBeingRead);
		}
	}
	if (keep && creature)
		return Creature::ReuseFromKnownLocked(known);
	Creature::RemoveFromKnownLocked(known);
	return NULL;
}

void Protocol::GetCreature(NetworkMessage* msg, Creature*& creature, bool known) {
	ReadCreature(msg, creature, known, false, false, "Protocol::GetCreature()");
}
