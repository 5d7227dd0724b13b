// The packets of the containers and of the player's inventory.

#include "net/protocol.h"

#include "core/allocator.h"
#include "core/logger.h"
#include "game/game.h"
#include "gui/window.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/player.h"

namespace {

// A packet for a container the client does not have open: the server and the client
// disagree, and the packet changes nothing.
void NoContainer(std::string function, uint8_t index) {
	Logger::AddLog(function, "No open container with index " + std::to_string((int)index) + "!", LOG_WARNING);
}

}

bool Protocol::ReadItem(NetworkMessage* msg, Item*& item, std::string function) {
	item = NULL;
	Thing* thing = NULL;
	if (!GetWholeThing(msg, thing)) {
		FreeUnlessCached(thing);
		return false;
	}
	item = dynamic_cast<Item*>(thing);
	if (thing && !item) {
		// A creature cannot lie in a container; the cache keeps what it read.
		FreeUnlessCached(thing);
		Logger::AddLog(function, "A creature where an item belongs!", LOG_WARNING);
	}
	return true;
}

void Protocol::ParseOpenContainer(NetworkMessage* msg) {
	const std::string function = "Protocol::ParseOpenContainer()";
	PacketReader r(msg);
	uint8_t index = r.U8();
	uint16_t containerID = r.U16();
	std::string name = r.String();
	uint8_t capacity = r.U8();
	uint8_t child = r.U8();
	uint8_t size = r.U8();
	if (TooShort(r, function))
		return;

	// Not registered until its window is listed.
	Container* container = new(M_PLACE) Container(index, containerID, name, capacity, child != 0);
	for (int i = 0; i < size; i++) {
		Item* item = NULL;
		if (!ReadItem(msg, item, function)) {
			delete_debug(container, M_PLACE);
			return;
		}
		// Past the capacity the container logs and frees the item.
		container->AddItem(item, true);
	}

	Windows* wnds = WindowsOrLog(function);
	if (!wnds) {
		delete_debug(container, M_PLACE);
		return;
	}
	// Without a window nothing took the container.
	if (!wnds->OpenWindow(WND_CONTAINER, game, container))
		delete_debug(container, M_PLACE);
}

void Protocol::ParseCloseContainer(NetworkMessage* msg) {
	const std::string function = "Protocol::ParseCloseContainer()";
	PacketReader r(msg);
	uint8_t index = r.U8();
	if (TooShort(r, function))
		return;

	Windows* wnds = WindowsOrLog(function);
	if (!wnds)
		return;
	ContainerWindow* wnd = ContainerWindow::GetContainerWindow(index);
	if (!wnd) {
		NoContainer(function, index);
		return;
	}
	// Its close function tells the server, and the window takes its container with it.
	wnds->KillWindow(wnd);
}

void Protocol::ReadContainerItem(NetworkMessage* msg, bool withSlot, const std::string& function,
	std::function<void(Container* container, uint8_t slot, Item* item)> put) {
	PacketReader r(msg);
	uint8_t index = r.U8();
	uint8_t slot = (withSlot ? r.U8() : 0);
	if (TooShort(r, function))
		return;
	Item* item = NULL;
	if (!ReadItem(msg, item, function))
		return;

	Container* container = Container::GetContainer(index);
	if (!container) {
		NoContainer(function, index);
		if (item)
			delete_debug(item, M_PLACE);
		return;
	}
	put(container, slot, item);
}

void Protocol::ParseAddItemContainer(NetworkMessage* msg) {
	ReadContainerItem(msg, false, "Protocol::ParseAddItemContainer()", [](Container* container, uint8_t, Item* item) {
		container->AddItem(item, false);
	});
}

void Protocol::ParseTransformItemContainer(NetworkMessage* msg) {
	// A slot past the container's entries is logged and the item freed by the model.
	ReadContainerItem(msg, true, "Protocol::ParseTransformItemContainer()", [](Container* container, uint8_t slot, Item* item) {
		container->TransformItem(slot, item);
	});
}

void Protocol::ParseRemoveItemContainer(NetworkMessage* msg) {
	const std::string function = "Protocol::ParseRemoveItemContainer()";
	PacketReader r(msg);
	uint8_t index = r.U8();
	uint8_t slot = r.U8();
	if (TooShort(r, function))
		return;

	Container* container = Container::GetContainer(index);
	if (!container) {
		NoContainer(function, index);
		return;
	}
	container->RemoveItem(slot);
}

void Protocol::ParseUpdateInventoryItem(NetworkMessage* msg) {
	PacketReader r(msg);
	uint8_t slot = r.U8();
	if (TooShort(r, "Protocol::ParseUpdateInventoryItem()"))
		return;
	Thing* thing = NULL;
	if (!GetWholeThing(msg, thing))
		return;
	// A creature cannot be carried: the slot becomes empty, and the cache keeps what it read.
	Item* item = dynamic_cast<Item*>(thing);
	if (!item)
		FreeUnlessCached(thing);
	// A slot outside 1 to 10 is refused by the inventory, which lets go of the item.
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
	if (TooShort(r, "Protocol::ParseRemoveInventoryItem()"))
		return;
	Player* player = game->GetPlayer();
	if (player)
		player->GetInventory()->TransformItem(slot - 1, NULL);
}
