/*
 * Chooses the mouse's comment text and the selected creature from the element under the cursor.
 * The element's own comment is the starting text, and the window's type then decides what replaces
 * or extends it. Leaving a battle row resets the selection to 0, because CheckTooltip settles it
 * anew each time it runs.
 */
#include "gui/window_input.h"

#include "game/game.h"
#include "media/input.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"
#include "core/text.h"
#include "core/tools.h"
#include "gui/window.h"

// The tooltip under the cursor: an element's comment, minimap marks, cooldowns and
// hotkeys, and the creature the cursor selects.

using namespace window_input;

namespace {

// The hotkey must not be null. A keyChar of 0x8000 + 367 with the text "abc" gives "SHIFT + F1
// [abc]", and the comment follows on a new line.
std::string HotKeyDescription(HotKey* hotkey, const std::string& comment) {
	std::string text;
	uint16_t k = hotkey->keyChar;
	if (k != 0) {
		if (k & 0x8000)
			text += "SHIFT + ";
		if (k & 0x4000)
			text += "CTRL + ";
		// The low 14 bits hold the key: 367 reads F1 and 378 reads F12, while values up to 255 are
		// taken as a character.
		int c = k & 0x3FFF;
		if (c > 255)
			text += "F" + value2str(c - 366);
		else
			text += std::string(1, (char)c);
	}
	if (!hotkey->text.empty()) {
		if (!text.empty())
			text += " ";
		text += "[" + hotkey->text + "]";
	}
	if (!comment.empty())
		text += "\n" + comment;
	return text;
}

} // namespace

void Windows::CheckTooltip(Mouse& mouse, HOLDER& holder, Window* wndUnder) {
	if (!wndUnder) {
		mouse.comment = "";
		if (Player::GetSelectID() != 0)
			Player::SetSelectID(0);
		return;
	}

	WindowElement* element = wndUnder->GetWindowElementUnderCursor(mouse);
	uint32_t creatureID = 0;
	mouse.comment = (element && holder.type == HOLDER_NONE) ? element->GetComment() : std::string("");
	WINDOW_TYPE type = wndUnder->GetWindowType();
	if (type == WND_MINIMAP) {
		WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element);
		Map* map = game ? game->GetMap() : NULL;
		MiniMap* model = map ? map->GetMiniMap() : NULL;
		Position q;
		std::pair<uint8_t, std::string> mark;
		// A view without width or height is not searched; kind 0 keeps the element's own comment.
		int kind = (minimap && model && minimap->width > 0 && minimap->height > 0) ?
			FindMiniMapMark(minimap, map, model, mouse.curX, mouse.curY, q, mark) : 0;
		if (kind == 1)
			mouse.comment = mark.second;
		else if (kind == 2) {
			// Waypoints are shown counted from 1, so number 0 reads WP_1.
			mouse.comment = "WP_" + value2str(model->GetWaypointNumber(q) + 1);
			if (!mark.second.empty())
				mouse.comment += " (" + mark.second + ")";
		}
	}
	else if (type == WND_BATTLE) {
		if (WindowElementBattle* battle = dynamic_cast<WindowElementBattle*>(element))
			creatureID = battle->GetCreatureID();
	}
	else if (type != WND_MINIMAP && type != WND_CRAFTBOX) {
		if (WindowElementCooldown* cooldown = dynamic_cast<WindowElementCooldown*>(element)) {
			uint32_t remain = cooldown->GetTimeRemain();
			if (remain != 0) {
				if (!mouse.comment.empty())
					mouse.comment += "\n";
				// Whole seconds, rounded down: 1999 shows 1s and 999 shows 0s.
				mouse.comment += Text::GetText("COMMENT_1", Game::options.language) + " " + value2str(remain / 1000) + "s";
			}
		}
		else if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element)) {
			if (slot->GetHotKey())
				mouse.comment = HotKeyDescription(slot->GetHotKey(), slot->GetComment());
		}
	}
	// The craft box's ingredients wait for its window model.
	Player::SetSelectID(creatureID);
}
