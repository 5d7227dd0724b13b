// The packets of the containers and of the player's inventory.

#include "net/protocol.h"

#include "core/allocator.h"
#include "game/game.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/player.h"

void Protocol::ParseUpdateInventoryItem(NetworkMessage* msg) {
	PacketReader r(msg);
	uint8_t slot = r.U8();
	if (r.Short()) {
		DropFrame("Protocol::ParseUpdateInventoryItem()", "Packet too short!");
		return;
	}
	Thing* thing = NULL;
	int skip = 0;
	GetThing(msg, thing, skip);
	if (frameBroken)
		return;
	Item* item = dynamic_cast<Item*>(thing);
	if (thing && !item) {
		// A creature cannot be carried; the cache keeps what it read.
		if (!Creature::IsKnown(dynamic_cast<Creature*>(thing)))
			delete_debug(thing, M_PLACE);
		DropFrame("Protocol::ParseUpdateInventoryItem()", "A creature in an inventory slot!");
		return;
	}
	if (slot < 1 || slot > 10) {
		if (item)
			delete_debug(item, M_PLACE);
		DropFrame("Protocol::ParseUpdateInventoryItem()", "No inventory slot " + std::to_string((int)slot) + "!");
		return;
	}
	Player* player = game->GetPlayer();
	if (!player) {
		if (item)
			delete_debug(item, M_PLACE);
		return;
	}
	player->GetInventory()->TransformItem(slot - 1, item);
}

void Protocol::ParseRemoveInventoryItem(NetworkMessage* msg) {
	PacketReader r(msg);
	uint8_t slot = r.U8();
	if (r.Short()) {
		DropFrame("Protocol::ParseRemoveInventoryItem()", "Packet too short!");
		return;
	}
	if (slot < 1 || slot > 10) {
		DropFrame("Protocol::ParseRemoveInventoryItem()", "No inventory slot " + std::to_string((int)slot) + "!");
		return;
	}
	Player* player = game->GetPlayer();
	if (player)
		player->GetInventory()->TransformItem(slot - 1, NULL);
}
