// The thing entries of tiles, containers and inventories, and the creature records they hold.

#include "net/protocol.h"

#include <algorithm>

#include "core/allocator.h"
#include "world/creature.h"
#include "world/item.h"
#include "core/logger.h"
#include "world/map.h"
#include "world/outfit.h"
#include "world/tile.h"

// ---- Thing entries and creature records ----

void Protocol::ReadEntry(NetworkMessage* msg, ThingEntry& entry, Thing*& thing, int& skip, bool layout910, const char* function) {
	entry.kind = ThingEntry::NONE;
	entry.creature = NULL;
	entry.type = NULL;
	PacketReader r(msg);
	uint16_t id = r.U16();
	uint32_t shine = 0;
	if (id == 0x0010 || (id == 0x0000 && !layout910)) {
		id = r.U16();
		shine = r.U32();
	}
	if (r.Short()) {
		DropFrame(function, "Packet too short!");
		return;
	}

	if (layout910 && id == 0x0000) {
		skip = -1;
		return;
	}
	if (id >= 0xFF00) {
		thing = NULL;
		skip = id - 0xFF00;
		return;
	}
	if (id == 0x0061) {
		// The record makes its creature.
		Creature* creature = NULL;
		GetCreature(msg, creature, false);
		if (frameBroken) {
			// A record cut short after it made the creature, before the cache took it, leaves it to us.
			if (creature && !Creature::IsKnown(creature))
				delete_debug(creature, M_PLACE);
			return;
		}
		creature->SetShine(shine);
		entry.kind = ThingEntry::CREATURE;
		entry.creature = creature;
		return;
	}
	if (id == 0x0062) {
		Creature* creature = NULL;
		GetCreature(msg, creature, true);
		if (frameBroken)
			return;
		if (creature && shine)
			creature->SetShine(shine);
		entry.kind = ThingEntry::CREATURE;
		entry.creature = creature;
		return;
	}
	if (id == 0x0063) {
		uint32_t creatureID = r.U32();
		uint8_t direction = r.U8();
		if (r.Short()) {
			DropFrame(function, "Packet too short!");
			return;
		}
		LOCKCLASS lockClassMap(Map::lockMap);
		LOCKCLASS lockClassTile(Tile::lockTile);
		Creature* creature = Creature::GetFromKnown(creatureID);
		if (creature)
			creature->SetDirection((Direction)direction);
		return;
	}
	if (id < 0x0064)
		return;

	ItemType* type = Item::GetItemType(id);
	if (!type) {
		DropFrame(function, "Unknown item id [" + std::to_string(id) + "]!");
		return;
	}
	uint8_t count = 0;
	if (type->stackable || type->fluid || type->multiType)
		count = r.U8();
	if (layout910 && type->animated)
		r.U8();
	if (r.Short()) {
		DropFrame(function, "Packet too short!");
		return;
	}
	entry.kind = ThingEntry::ITEM;
	entry.id = id;
	entry.count = count;
	entry.shine = shine;
	entry.type = type;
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
		if (r.Short()) {
			DropFrame(function, "Packet too short!");
			return;
		}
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
		if (r.Short()) {
			DropFrame(function, "Packet too short!");
			return;
		}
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
	if (r.Short()) {
		DropFrame(function, "Packet too short!");
		return;
	}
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
	if (r.Short()) {
		DropFrame(function, "Packet too short!");
		return;
	}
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
