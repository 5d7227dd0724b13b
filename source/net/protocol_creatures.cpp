// The packets that change how the world looks and sounds: the world light, effects,
// projectiles, rising texts, and single properties of the creatures in view.

#include "net/protocol.h"

#include "core/allocator.h"
#include "core/logger.h"
#include "core/realtime.h"
#include "game/game.h"
#include "media/sound.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/outfit.h"
#include "world/particle.h"
#include "world/player.h"
#include "world/tile.h"

namespace {

// The player's floor, 0 while the player's creature is not placed.
int PlayerFloor(Game* game) {
	Player* player = game->GetPlayer();
	return (player ? player->GetPosition().z : 0);
}

}

void Protocol::ParseWorldLight(NetworkMessage* msg) {
	PacketReader r(msg);
	uint8_t level = r.U8();
	uint8_t color = r.U8();
	if (TooShort(r, "Protocol::ParseWorldLight()"))
		return;

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);

	game->SetWorldLight(level, color);
	SFX_System* sfx = game->GetSFX();
	if (sfx && PlayerFloor(game) <= 7) {
		// Day and night have their own music above ground.
		uint32_t sample = (level > 80 ? 0 : 1);
		if (sfx->GetBackgroundSample() != sample)
			sfx->PlayBackgroundSound(SAMPLE_BACKGROUND, sample);
	}
}

void Protocol::ParseMagicEffect(NetworkMessage* msg) {
	Position pos;
	GetPosition(msg, pos);
	if (frameBroken)
		return;
	PacketReader r(msg);
	uint8_t type = r.U8();
	if (TooShort(r, "Protocol::ParseMagicEffect()"))
		return;

	MagicEffect* effect = new(M_PLACE) MagicEffect();
	if (!effect->Create(type, pos)) {
		delete_debug(effect, M_PLACE);
		return;
	}

	Map* map = game->GetMap();
	if (!map) {
		Logger::AddLog("Protocol::ParseMagicEffect()", "Pointer to map is NULL!", LOG_WARNING);
		return;
	}

	if (Game::options.printParticles && type > 0) {
		if (!game->GetParticles())
			Logger::AddLog("Protocol::ParseMagicEffect()", "Pointer to particles is NULL!", LOG_WARNING);
		else {
			int height = 0;
			{
				LOCKCLASS lockClassMap(Map::lockMap);
				LOCKCLASS lockClassTile(Tile::lockTile);
				Tile* tile = map->GetTile(pos);
				if (tile)
					height = tile->GetDownHeight();
			}
			// Particles start from the top of what stands on the square.
			Particles::CreateParticles(type, pos, height);
		}
	}

	SFX_System* sfx = game->GetSFX();
	if (!sfx) {
		Logger::AddLog("Protocol::ParseMagicEffect()", "Pointer to sfx is NULL!", LOG_WARNING);
		return;
	}
	if (type > 0)
		sfx->PlayGameSound(SAMPLE_EFFECT, type - 1, 0, 0, 4.0f * ((int)pos.z - PlayerFloor(game)));
}

void Protocol::ParseAnimatedText(NetworkMessage* msg) {
	Position pos;
	GetPosition(msg, pos);
	if (frameBroken)
		return;
	PacketReader r(msg);
	uint8_t color = r.U8();
	std::string text = r.String();
	if (TooShort(r, "Protocol::ParseAnimatedText()"))
		return;
	Messages::AddMessage(new(M_PLACE) AnimatedMessage(TextString(text, color), 2000, pos, 0, 0));
}

void Protocol::ParseDistanceShot(NetworkMessage* msg) {
	Position from, to;
	GetPosition(msg, from);
	if (frameBroken)
		return;
	GetPosition(msg, to);
	if (frameBroken)
		return;
	PacketReader r(msg);
	uint8_t type = r.U8();
	if (TooShort(r, "Protocol::ParseDistanceShot()"))
		return;

	// The projectile joins the list that owns it and runs it down.
	new(M_PLACE) Distance(type, from, to);
	SFX_System* sfx = game->GetSFX();
	if (sfx && type > 0)
		sfx->PlayGameSound(SAMPLE_DISTANCE, type - 1, 0, 0, 4.0f * ((int)from.z - PlayerFloor(game)));
}

// A property packet changes a creature the cache holds, under the map locks the drawing
// reads it under; one that names no such creature was read whole and is passed over (the
// battle list's refresh is queued all the same).
void Protocol::SetCreatureProperty(uint32_t id, bool refresh, std::function<void(Creature*)> set) {
	{
		LOCKCLASS lockClassMap(Map::lockMap);
		LOCKCLASS lockClassTile(Tile::lockTile);
		Creature* creature = Creature::GetFromKnown(id);
		if (creature)
			set(creature);
	}
	Map* map = game->GetMap();
	if (refresh && map)
		QueueBattleViewUpdate(map);
}

// The packets of one u32 id and one u8 value.
#define CREATURE_BYTE_PACKET(Name, refresh, call) \
	void Protocol::Name(NetworkMessage* msg) { \
		PacketReader r(msg); \
		uint32_t id = r.U32(); \
		uint8_t value = r.U8(); \
		if (TooShort(r, "Protocol::" #Name "()")) \
			return; \
		SetCreatureProperty(id, refresh, [value](Creature* creature) { call; }); \
	}

CREATURE_BYTE_PACKET(ParseCreatureSquare, true, creature->SetSquare(RealTime::getTime(), value))
CREATURE_BYTE_PACKET(ParseCreatureHealth, false, creature->SetHealth(value))
CREATURE_BYTE_PACKET(ParseCreatureSkull, true, creature->SetSkull(value))
CREATURE_BYTE_PACKET(ParseCreatureShield, true, creature->SetShield(value))

#undef CREATURE_BYTE_PACKET

void Protocol::ParseCreatureLight(NetworkMessage* msg) {
	PacketReader r(msg);
	uint32_t id = r.U32();
	uint8_t level = r.U8();
	uint8_t color = r.U8();
	if (TooShort(r, "Protocol::ParseCreatureLight()"))
		return;
	SetCreatureProperty(id, false, [level, color](Creature* creature) {
		creature->SetLight(color, level);
	});
}

void Protocol::ParseCreatureSpeed(NetworkMessage* msg) {
	PacketReader r(msg);
	uint32_t id = r.U32();
	uint16_t speed = r.U16();
	if (TooShort(r, "Protocol::ParseCreatureSpeed()"))
		return;
	SetCreatureProperty(id, false, [speed](Creature* creature) {
		creature->SetSpeed(speed);
	});
}

void Protocol::ParseCreaturePZSwitch(NetworkMessage* msg) {
	IgnoreFields(msg, "db", "Protocol::ParseCreaturePZSwitch()");
}

void Protocol::ParseCreatureOutfit(NetworkMessage* msg) {
	PacketReader r(msg);
	uint32_t id = r.U32();
	if (TooShort(r, "Protocol::ParseCreatureOutfit()"))
		return;
	// The version's outfit record, mount included from 870 on.
	Outfit outfit;
	GetOutfit(msg, &outfit);
	if (frameBroken)
		return;
	SetCreatureProperty(id, true, [&outfit](Creature* creature) {
		creature->SetOutfit(outfit);
	});
}

void Protocol::ParseCreatureEquipment(NetworkMessage* msg) {
	const std::string function = "Protocol::ParseCreatureEquipment()";
	PacketReader r(msg);
	uint32_t id = r.U32();
	if (TooShort(r, function))
		return;
	// The entries are read whole before the creature is looked at, so that an unknown
	// creature leaves the packets after this one readable.
	Container* container = new(M_PLACE) Container(CONTAINER_EQUIPMENT, 0, "", 10, false);
	for (int i = 0; i < 10; i++) {
		Thing* thing = NULL;
		if (!GetWholeThing(msg, thing)) {
			delete_debug(container, M_PLACE);
			return;
		}
		// A creature is no piece of equipment: its slot stays empty, and the cache keeps
		// what it read.
		Item* item = dynamic_cast<Item*>(thing);
		if (!item)
			FreeUnlessCached(thing);
		container->AddItem(item, true);
	}

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	Creature* creature = Creature::GetFromKnown(id);
	if (!creature) {
		// Read whole, it is passed over: the packets after it still apply.
		delete_debug(container, M_PLACE);
		Logger::AddLog(function, "Creature not found! [" + std::to_string(id) + "]", LOG_WARNING);
		return;
	}
	creature->SetEquipment(RealTime::getTime(), container);
}

void Protocol::ParseMarker(NetworkMessage* msg) {
	IgnoreFields(msg, "pbs", "Protocol::ParseMarker()");
}

void Protocol::ParseDirectionArrow(NetworkMessage* msg) {
	IgnoreFields(msg, "p", "Protocol::ParseDirectionArrow()");
}

void Protocol::ParsePositionArrow(NetworkMessage* msg) {
	IgnoreFields(msg, "pw", "Protocol::ParsePositionArrow()");
}
