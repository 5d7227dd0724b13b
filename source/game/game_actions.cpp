// The actions of menu rows, bound buttons and shortcuts, in one switch: the rows of
// things, creatures, players, channels, hot keys and map marks, the windows they open,
// and the fight-mode switches. Rows name creatures by their ids and GUI elements by
// their numbers, since either may go while the menu is open.

#include "game/game.h"

#include "core/allocator.h"
#include "core/logger.h"
#include "core/tools.h"
#include "game/channel.h"
#include "game/status.h"
#include "gui/window.h"
#include "media/input.h"
#include "net/protocol.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"
#include "world/thing.h"

namespace {

// A number carried in a row's pointer.
uint32_t RowNumber(void* data) {
	return (uint32_t)(uintptr_t)data;
}

MiniMap* ActionMiniMap(Map* map) {
	return (map ? map->GetMiniMap() : NULL);
}

}

Channel* Game::GetActionChannel(void* data, const char* function) {
	if (!wndConsole) {
		Logger::AddLog(function, "Console window not found!", LOG_WARNING);
		return NULL;
	}
	if (!GetConsoleTab()) {
		Logger::AddLog(function, "Console tab not found!", LOG_WARNING);
		return NULL;
	}
	WindowElementButton* button = dynamic_cast<WindowElementButton*>(GUIObjects::FindElement(GUIObjects::FromRowData(data)));
	if (!button)
		return NULL;
	return Channel::GetChannel(NULL, (void*)button, NULL);
}

void Game::onMakeAction(Windows* wnds, Window* wnd, uint8_t action, void* data) {
	LOCKCLASS lockClass(lockGame);
	if (!wnds) {
		Logger::AddLog("Game::onMakeAction()", "Pointer to windows is NULL!", LOG_ERROR);
		return;
	}

	ThingData* thing = (ThingData*)data;
	std::string* name = (std::string*)data;
	Position* position = (Position*)data;
	uint32_t number = RowNumber(data);

	// A hot key row names its slot by number: one past the table is refused whole,
	// never cut to a slot that the row did not name.
	auto hotKeyRow = [&]() {
		if ((uintptr_t)data < HOTKEYS_NUMBER)
			return true;
		Logger::AddLog("Game::onMakeAction()", "Hot key number " + value2str((int64_t)(uintptr_t)data) + " is out of range", LOG_WARNING);
		return false;
	};

	switch (action) {
		case ACTION_OPENWINDOW: {
			// A toggle: the open windows of the kind close, or one opens.
			WINDOW_TYPE kind = (WINDOW_TYPE)(uintptr_t)data;
			if (wnds->FindWindowA(kind))
				wnds->CloseWindows(kind, false);
			else
				wnds->OpenWindow(kind, this);
			break;
		}
		case ACTION_CHANGEFIGHTMODE:
			ChangeFightModes(wnd, (WindowElementButton**)data);
			break;
		case ACTION_QUESTLOG:
			PlayerRequestQuestLog();
			break;
		case ACTION_LOGOUT:
			// Not while a fight keeps the player in the game.
			if (status && !(status->GetIcons() & ICON_PZBLOCK) && protocol)
				protocol->SendLogout();
			break;
		case ACTION_PASTE:
		case ACTION_CUT: {
			// The row names the text area by its number: it may have gone meanwhile.
			WindowElementTextarea* textarea = dynamic_cast<WindowElementTextarea*>(GUIObjects::FindElement(GUIObjects::FromRowData(data)));
			if (textarea) {
				Keyboard key;
				key.keyChar = (action == ACTION_PASTE ? 22 : 24);
				textarea->CheckInput(key);
			}
			break;
		}
		case ACTION_MOVETO:
			MoveCountedThing(wnd, (ThingData*)data);
			break;
		case ACTION_EXECUTE: {
			Signal* signal = (Signal*)data;
			if (signal && signal->IsExecutable())
				signal->Execute(false);
			break;
		}
		case ACTION_LOOK:
			if (!thing)
				break;
			if (thing->fromPos != Position(0, 0, 0))
				PlayerLookAt(thing->fromPos, thing->itemId, thing->fromStackPos);
			else if (thing->toPos != Position(0, 0, 0))
				PlayerLookInTrade((uint8_t)(thing->toPos.y & 0xFF), thing->toPos.z);
			else
				PlayerLookInShop(thing->itemId, thing->count);
			break;
		case ACTION_USE:
			if (thing)
				PlayerUseThing(thing->fromPos, thing->itemId, thing->fromStackPos, 0);
			break;
		case ACTION_OPEN:
			// The row carries the index the opened container is to take.
			if (thing)
				PlayerUseThing(thing->fromPos, thing->itemId, thing->fromStackPos, (uint8_t)(uintptr_t)thing->scroll);
			break;
		case ACTION_OPENNEW:
			if (thing)
				PlayerUseThing(thing->fromPos, thing->itemId, thing->fromStackPos, Container::GetFreeIndex());
			break;
		case ACTION_ROTATE:
			if (thing)
				PlayerRotateItem(thing->fromPos, thing->itemId, thing->fromStackPos);
			break;
		case ACTION_USEWITH:
		case ACTION_TRADEWITH:
			// The window manager takes the target from the next click and frees both objects.
			if (thing && mouse && mouse->GetHolder().type == HOLDER_NONE) {
				Item* item = new(M_PLACE) Item();
				item->SetID(thing->itemId);
				item->SetCount(thing->count);
				mouse->SetHolder(thing->itemId, thing->fromStackPos, action == ACTION_USEWITH ? HOLDER_USE_WITH : HOLDER_TRADE_WITH,
					NULL, new(M_PLACE) Position(thing->fromPos), item);
			}
			break;
		case ACTION_ATTACK:
			PlayerAttack(number);
			break;
		case ACTION_FOLLOW:
			PlayerFollow(number);
			break;
		case ACTION_COPYNAME:
		case ACTION_COPY:
		case ACTION_COPYMESSAGE:
			if (name)
				SetClipboard(*name);
			break;
		case ACTION_SENDMESSAGE:
			if (name)
				PlayerOpenChannel(CHANNEL_PRIVATE, *name);
			break;
		case ACTION_IGNORE:
			if (name)
				Creature::Ignore(*name);
			break;
		case ACTION_UNIGNORE:
			if (name)
				Creature::Unignore(*name);
			break;
		case ACTION_ADDTOVIP:
			// The placeholder name asks the player for the name first.
			if (name && *name == "!@#$%")
				wnds->OpenWindow(WND_ADDVIP, this);
			else if (name)
				PlayerAddVIP(*name);
			break;
		case ACTION_REMOVEFROMVIP:
			PlayerRemoveVIP(number);
			break;
		case ACTION_PARTYINVITE:
			PlayerPartyInvite(number);
			break;
		case ACTION_PARTYJOIN:
			PlayerPartyJoin(number);
			break;
		case ACTION_PARTYREVOKE:
			PlayerPartyRevoke(number);
			break;
		case ACTION_PARTYPASSLEADER:
			PlayerPartyPassLeadership(number);
			break;
		case ACTION_SETOUTFIT:
			PlayerRequestOutfit();
			break;
		case ACTION_MOUNT:
		case ACTION_DISMOUNT:
			PlayerToggleMount(action == ACTION_MOUNT);
			break;
		case ACTION_PARTYENABLESHARED:
		case ACTION_PARTYDISABLESHARED:
			PlayerPartyEnableShared(action == ACTION_PARTYENABLESHARED ? 1 : 0);
			break;
		case ACTION_PARTYLEAVE:
			PlayerPartyLeave();
			break;
		case ACTION_CLOSECHANNEL: {
			Channel* channel = GetActionChannel(data, "Game::onMakeAction(ACTION_CLOSECHANNEL)");
			if (!channel)
				break;
			uint16_t id = channel->GetID();
			// The default tab and the server log stay; the server has no part in a private chat.
			if (id == CHANNEL_DEFAULT || id == CHANNEL_SERVER_LOG)
				break;
			if (id == CHANNEL_NPC) {
				PlayerCloseNPC();
				CloseChannel(id);
			}
			else if (id == CHANNEL_PRIVATE)
				CloseChannel(channel->GetName());
			else {
				PlayerCloseChannel(id);
				CloseChannel(id);
			}
			break;
		}
		case ACTION_SAVECHANNEL: {
			Channel* channel = GetActionChannel(data, "Game::onMakeAction(ACTION_SAVECHANNEL)");
			if (channel)
				SaveChannelText(channel);
			break;
		}
		case ACTION_CLEARCHANNEL: {
			// The row names the channel's text area, through which the channel is found again.
			WindowElementTextarea* textarea = dynamic_cast<WindowElementTextarea*>(GUIObjects::FindElement(GUIObjects::FromRowData(data)));
			Channel* channel = (textarea ? Channel::GetChannel((void*)textarea, NULL, NULL) : NULL);
			if (channel) {
				channel->ClearMessages();
				textarea->SetText("");
			}
			break;
		}
		case ACTION_SETHOTKEY:
			if (hotKeyRow())
				wnds->OpenWindow(WND_SETHOTKEY, this, keyboard, (uint8_t)number);
			break;
		case ACTION_SETHOTKEYTEXT:
			if (hotKeyRow())
				wnds->OpenWindow(WND_SETHOTKEYTEXT, this, (uint8_t)number);
			break;
		case ACTION_SETHOTKEYMODE1:
		case ACTION_SETHOTKEYMODE2:
		case ACTION_SETHOTKEYMODE3:
			if (hotKeyRow())
				hotkey[number].mode = (uint8_t)(action - ACTION_SETHOTKEYMODE1 + 1);
			break;
		case ACTION_SETHOTKEYMODE4:
		case ACTION_SETHOTKEYMODE5:
			if (hotKeyRow())
				hotkey[number].mode = (uint8_t)(action - ACTION_SETHOTKEYMODE4 + 1);
			break;
		case ACTION_CLEARHOTKEY:
			if (hotKeyRow())
				ClearHotKey((uint8_t)number);
			break;
		case ACTION_CLEARFREE: {
			// The slot element may have gone while the menu was open: the row names it by number.
			if (!thing)
				break;
			WindowElementItemContainer* slot =
				GUIObjects::FindElementAs<WindowElementItemContainer>(GUIObjects::FromRowData(thing->scroll));
			Container* container = (slot ? slot->GetContainer() : NULL);
			if (container)
				container->TransformItem(slot->GetSlot(), NULL);
			break;
		}
		case ACTION_ADDMARKER:
			if (position) {
				wnds->CloseWindows(WND_EDITMARKER, false);
				wnds->OpenWindow(WND_EDITMARKER, this, position, (Marker*)NULL);
			}
			break;
		case ACTION_EDITMARKER:
		case ACTION_EDITWAYPOINT:
			if (position) {
				MiniMap* minimap = ActionMiniMap(map);
				bool marker = (action == ACTION_EDITMARKER);
				Marker mark(0, "");
				if (minimap)
					mark = (marker ? minimap->GetMarker(*position) : minimap->GetWaypoint(*position));
				WINDOW_TYPE kind = (marker ? WND_EDITMARKER : WND_EDITWAYPOINT);
				wnds->CloseWindows(kind, false);
				wnds->OpenWindow(kind, this, position, &mark);
			}
			break;
		case ACTION_REMOVEMARKER:
			if (position && ActionMiniMap(map))
				ActionMiniMap(map)->RemoveMarker(*position);
			break;
		case ACTION_ADDWAYPOINT:
			if (position && ActionMiniMap(map))
				ActionMiniMap(map)->AddWaypoint(*position, Waypoint(1, ""), 0xFFFF);
			break;
		case ACTION_REMOVEWAYPOINT:
			if (position && ActionMiniMap(map))
				ActionMiniMap(map)->RemoveWaypoint(*position);
			break;
		case ACTION_CLEARWAYPOINTS:
			if (ActionMiniMap(map))
				ActionMiniMap(map)->ClearWaypoints();
			break;
		case ACTION_SAVEWAYPOINTS:
		case ACTION_LOADWAYPOINTS: {
			WINDOW_TYPE kind = (action == ACTION_SAVEWAYPOINTS ? WND_SAVEWAYPOINTS : WND_LOADWAYPOINTS);
			wnds->CloseWindows(kind, false);
			wnds->OpenWindow(kind, this);
			break;
		}
		case ACTION_CHANNELS:
			PlayerRequestChannels();
			break;
		case ACTION_SPELLS:
			PlayerRequestSpells();
			break;
		case ACTION_GAME:
			wnds->CloseWindows(WND_OPTGAME, false);
			wnds->OpenWindow(WND_OPTGAME, this);
			break;
		case ACTION_QUIT:
			PostQuit();
			break;
		default:
			// ACTION_NONE, the rule-violation row and numbers of no action do nothing.
			break;
	}
}

void Game::ChangeFightModes(Window* wnd, WindowElementButton** switches) {
	LOCKCLASS lockClass(lockGame);
	if (!switches)
		return;
	// The inventory window closed: the array was its own.
	if (!wnd) {
		delete_debug_array(switches, M_PLACE);
		return;
	}
	if (!player)
		return;

	// The clicked switch is the one that no longer matches its bit: of fight modes 1 to 3
	// it becomes the only one pressed, of the two follow modes the one pressed.
	for (int i = 0; i < 3; i++) {
		if (switches[i]->GetPressed() != player->GetFightMode((uint8_t)i)) {
			for (int j = 0; j < 3; j++)
				switches[j]->SetPressed(j == i);
			break;
		}
	}
	if (switches[3]->GetPressed() != player->GetFightMode(3)) {
		switches[3]->SetPressed(true);
		switches[4]->SetPressed(false);
	}
	else if (switches[4]->GetPressed() != player->GetFightMode(4)) {
		switches[4]->SetPressed(true);
		switches[3]->SetPressed(false);
	}

	for (int i = 0; i < 6; i++)
		player->SetFightMode(switches[i]->GetPressed(), (uint8_t)i);
	options.fightModes = player->GetFightModes();
	PlayerSetFightModes(options.fightModes);
}
