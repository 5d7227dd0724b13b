/*
 * Holds one menu row: its action, its text and an untyped data pointer. Copying a row copies the
 * pointer, not what it points to, and the destructor leaves the data alone, so ReleaseData is what
 * frees it, once for all copies.
 */
#include "gui/window_elements.h"

#include "core/allocator.h"
#include "world/thing.h"

// The rows of a menu: the action a row runs, its text, and the data it carries.

MenuData::MenuData() : action(ACTION_NONE), data(NULL) { }

MenuData::MenuData(unsigned char action, TextString text, void* data) : action(action), text(text), data(data) { }

MenuData::MenuData(unsigned char action, std::string text, void* data) :
	action(action), text(text, (unsigned char)215), data(data) { }

MenuData::MenuData(const MenuData& menuData) : action(menuData.action), text(menuData.text), data(menuData.data) { }

MenuData::~MenuData() { }

MenuData& MenuData::operator=(const MenuData& menuData) {
	action = menuData.action;
	text = menuData.text;
	data = menuData.data;
	return *this;
}

// The action tells the real type behind data, so the cast must match what was allocated for the
// row. An action not listed, such as ACTION_NONE, frees nothing; a new action that carries owned
// data needs a case here.
void MenuData::ReleaseData() {
	if (!data)
		return;

	switch (action) {
		case ACTION_LOOK:
		case ACTION_USE:
		case ACTION_USEWITH:
		case ACTION_OPEN:
		case ACTION_OPENNEW:
		case ACTION_ROTATE:
		case ACTION_TRADEWITH:
		case ACTION_MOVETO:
		case ACTION_CLEARFREE:
			delete_debug((ThingData*)data, M_PLACE);
			break;
		case ACTION_COPYNAME:
		case ACTION_SENDMESSAGE:
		case ACTION_IGNORE:
		case ACTION_UNIGNORE:
		case ACTION_ADDTOVIP:
		case ACTION_COPY:
		case ACTION_COPYMESSAGE:
			delete_debug((std::string*)data, M_PLACE);
			break;
		case ACTION_ADDMARKER:
		case ACTION_EDITMARKER:
		case ACTION_REMOVEMARKER:
		case ACTION_ADDWAYPOINT:
		case ACTION_EDITWAYPOINT:
		case ACTION_REMOVEWAYPOINT:
			delete_debug((Position*)data, M_PLACE);
			break;
		case ACTION_EXECUTE:
			delete_debug((Signal*)data, M_PLACE);
			break;
		default:
			break;
	}
}
