#ifndef __WINDOW_INPUT_H_
#define __WINDOW_INPUT_H_

// What the input steps of the window manager share (window_step, window_presses,
// window_holders, window_tooltips): the button transitions of a message, where a
// point falls on a window, a text area, the minimap or the game view, and the
// exchange of the mouse holder. Only those files include it; the module's
// interface stays gui/window.h.
#include <string>
#include <utility>

#include "core/position.h"
#include "gui/window.h"
#include "media/input.h"

class Container;
class Map;
class MiniMap;
class Signal;

namespace window_input {

// Half-open: the lower bound belongs to the range, the upper one does not.
inline bool InRange(int v, int lo, int hi) {
	return v >= lo && v < hi;
}

// The button transitions of one message; a press or release counts only while the
// other button is up.
inline bool LeftPress(uint16_t b) {
	return (b & MOUSE_LEFT) && !(b & MOUSE_OLD_LEFT) && !(b & MOUSE_RIGHT);
}

inline bool RightPress(uint16_t b) {
	return (b & MOUSE_RIGHT) && !(b & MOUSE_OLD_RIGHT) && !(b & MOUSE_LEFT);
}

inline bool LeftHeld(uint16_t b) {
	return (b & MOUSE_LEFT) && (b & MOUSE_OLD_LEFT) && !(b & MOUSE_RIGHT);
}

inline bool RightHeld(uint16_t b) {
	return (b & MOUSE_RIGHT) && (b & MOUSE_OLD_RIGHT) && !(b & MOUSE_LEFT);
}

inline bool LeftRelease(uint16_t b) {
	return !(b & MOUSE_LEFT) && (b & MOUSE_OLD_LEFT) && !(b & MOUSE_RIGHT);
}

inline bool RightRelease(uint16_t b) {
	return !(b & MOUSE_RIGHT) && (b & MOUSE_OLD_RIGHT) && !(b & MOUSE_LEFT);
}

inline bool LeftDoubleRelease(uint16_t b) {
	return !(b & MOUSE_LEFT_DBL) && (b & MOUSE_OLD_LEFT_DBL) && !(b & MOUSE_RIGHT);
}

inline bool RightDoubleRelease(uint16_t b) {
	return !(b & MOUSE_RIGHT_DBL) && (b & MOUSE_OLD_RIGHT_DBL) && !(b & MOUSE_LEFT);
}

uint32_t TemplateElements(Window* wnd);

int PicW(AD2D_Image& image);

int PicH(AD2D_Image& image);

// The resize zone of a window frame under a point: 1 bottom-right corner, 2 bottom
// edge, 3 right edge, 4 bottom-left corner, 5 left edge, 6 top edge, 0 none.
int GetResizeZone(Window* wnd, int cx, int cy, bool checkResizable);

bool IsFramelessKind(Window* wnd);

bool HasChildContainer(Window* wnd);

// The header press test leaves out the icons, so a press on them does not move the window.
bool InIconsBox(Window* wnd, int cx, int cy, int icons);

bool InHeader(Window* wnd, int cx, int cy);

// The map position by which requests address an item in a container slot; false
// for the trade and local containers, which have none.
bool GetContainerPosition(Container* container, uint16_t slot, Position& pos);

// Column, line and pixel of a point in a text area, as a press places the text cursor.
bool TextPointAt(WindowElementTextarea* ta, int cx, int cy, bool checkInside, POINT& pos, float& pix);

void RunAction(Signal& signal);

// The minimap tile under a point; the floor is the map corner's, moved by the
// minimap's level offset when asked.
Position MiniMapTileAt(WindowElementMiniMap* element, Map* map, MiniMap* model, int x, int y, bool withLevel);

// The marker, or else the waypoint, nearest the point's lower right within 5 px:
// 1 for a marker, 2 for a waypoint, 0 for none.
int FindMiniMapMark(WindowElementMiniMap* element, Map* map, MiniMap* model, int x, int y,
	Position& found, std::pair<uint8_t, std::string>& mark);

// The map square under a point of the game view: its slot on the map corner's floor.
Position ViewSquare(WindowElementPlayground* view, Map* map, int x, int y, int& tx, int& ty);

// Every new holder replaces the old one, and the old one's objects go with it. The
// holder keeps the last window and element number, so that it knows its own.
void ReplaceHolder(Mouse& mouse, int posX, int posY, uint8_t type, void* window, void* holder, void* variable);

void EndHolder(Mouse& mouse);

} // namespace window_input

#endif
