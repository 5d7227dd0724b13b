#include "gui/window_input.h"

#include <cmath>

#include "world/container.h"
#include "world/map.h"
#include "world/minimap.h"

// Where a point falls: the frame zones, headers and icons of a window, the text
// cursor place in a text area, the minimap tile and mark, the game view square;
// and how requests address a container slot.

namespace window_input {

uint32_t TemplateElements(Window* wnd) {
	return (wnd && wnd->wndTemplate) ? wnd->wndTemplate->GetElements() : 0;
}

int PicW(AD2D_Image& image) {
	return image.GetWidth();
}

int PicH(AD2D_Image& image) {
	return image.GetHeight();
}

// The resize zone of a window frame under a point: 1 bottom-right corner, 2 bottom
// edge, 3 right edge, 4 bottom-left corner, 5 left edge, 6 top edge, 0 none.
int GetResizeZone(Window* wnd, int cx, int cy, bool checkResizable) {
	if (!wnd || !wnd->wndTemplate)
		return 0;
	TEMPLATE_Border& b = wnd->wndTemplate->tempBorder;
	int X = wnd->posX;
	int Y = wnd->posY;
	int W = wnd->width;
	int H = wnd->height;
	int HH = wnd->wndTemplate->tempHeader.c_height;
	bool rw = !checkResizable || wnd->minWidth != wnd->maxWidth;
	bool rh = !checkResizable || wnd->minHeight != wnd->maxHeight;

	if ((rw || rh) && InRange(cx, X + W - b.br_width, X + W + b.br_x) && InRange(cy, Y + H - b.br_height, Y + H + b.br_y))
		return 1;
	if (rh && InRange(cx, X + b.bl_width, X + W - b.br_width) && InRange(cy, Y + H + b.b_y - b.b_height, Y + H + b.b_y))
		return 2;
	if (rw && InRange(cx, X + W + b.r_x - b.r_width, X + W + b.r_x) && InRange(cy, Y + HH + b.tr_height, Y + H - b.br_height))
		return 3;
	if ((rw || rh) && InRange(cx, X + b.bl_x, X + b.bl_width) && InRange(cy, Y + H - b.bl_height, Y + H + b.bl_y))
		return 4;
	if (rw && InRange(cx, X + b.l_x, X + b.l_width) && InRange(cy, Y + HH + b.tr_height, Y + H - b.br_height))
		return 5;
	if (rh && InRange(cx, X + b.bl_width, X + W - b.br_width) && InRange(cy, Y, Y + b.t_height + 1))
		return 6;
	return 0;
}

bool IsFramelessKind(Window* wnd) {
	WINDOW_TYPE type = wnd->GetWindowType();
	return type == WND_STATUS || type == WND_HOTKEYS || type == WND_CONSOLE;
}

bool HasChildContainer(Window* wnd) {
	ContainerWindow* cw = dynamic_cast<ContainerWindow*>(wnd);
	return cw && cw->GetContainer() && cw->GetContainer()->IsChild();
}

// The header press test leaves out the icons, so a press on them does not move the window.
bool InIconsBox(Window* wnd, int cx, int cy, int icons) {
	TEMPLATE_WndIcons& ic = wnd->wndTemplate->tempWndIcons;
	int size = icons * ic.w;
	int right = wnd->posX + wnd->width - ic.x;
	return InRange(cx, right - size, right) && InRange(cy, wnd->posY + ic.y, wnd->posY + ic.y + ic.h);
}

bool InHeader(Window* wnd, int cx, int cy) {
	if (!wnd->wndTemplate || !(wnd->elements & ELEMENT_HEADER) || !(TemplateElements(wnd) & ELEMENT_HEADER))
		return false;
	int HH = wnd->wndTemplate->tempHeader.c_height;
	return InRange(cx, wnd->posX, wnd->posX + wnd->width) && InRange(cy, wnd->posY, wnd->posY + HH);
}

// The map position by which requests address an item in a container slot; false
// for the trade and local containers, which have none.
bool GetContainerPosition(Container* container, uint16_t slot, Position& pos) {
	if (!container)
		return false;
	uint8_t index = container->GetIndex();
	if (index == CONTAINER_TRADE || index == CONTAINER_FREE)
		return false;
	if (index == CONTAINER_INVENTORY)
		pos = Position(65535, slot + 1, 0);
	else
		pos = Position(65535, 64 + (index & 63), (uint8_t)slot);
	return true;
}

// Column, line and pixel of a point in a text area, as a press places the text cursor.
bool TextPointAt(WindowElementTextarea* ta, int cx, int cy, bool checkInside, POINT& pos, float& pix) {
	WindowTemplate* t = ta->wndTemplate;
	if (!t || ta->fontSize <= 0)
		return false;
	TEMPLATE_Textarea& p = t->tempTextarea;
	POINT abs = ta->GetAbsolutePosition(true);
	int sw = ta->multiline ? t->tempScroll.w : 0;
	if (checkInside && !(InRange(cx, abs.x + p.l_width, abs.x + ta->width - p.r_width - sw) &&
		InRange(cy, abs.y + p.t_height, abs.y + ta->height - p.b_height)))
		return false;
	int sh = (int)ta->scrollH;
	int sv = (int)ta->scrollV;
	int column = (cx + sh - (abs.x + p.l_width)) / ta->fontSize;
	int line = (cy + sv - (abs.y + p.t_height)) / ta->fontSize;
	if (column < 0 || line < 0)
		return false;
	ta->SetCursor(doPOINT(column, line), (float)(cx + sh - (abs.x + p.l_width)), NULL);
	ta->GetCursor(pos, pix, NULL);
	ta->curBegin = pos;
	ta->curEnd = pos;
	return true;
}

void RunAction(Signal& signal) {
	if (signal.IsExecutable())
		signal.Execute(false);
}

// The minimap tile under a point; the floor is the map corner's, moved by the
// minimap's level offset when asked.
Position MiniMapTileAt(WindowElementMiniMap* element, Map* map, MiniMap* model, int x, int y, bool withLevel) {
	POINT abs = element->GetAbsolutePosition(true);
	float cx = 0, cy = 0;
	element->GetOffsetPos(cx, cy);
	float z = element->GetZoom();
	int w = element->width;
	int h = element->height;
	int tx = (int)std::ceil((x - abs.x - w / 2 - cx) / (w * z / 256.0f));
	int ty = (int)std::ceil((y - abs.y - h / 2 - cy) / (h * z / 256.0f));
	Position corner = map->GetCorner();
	int level = withLevel ? model->GetOffsetLevel() : 0;
	return Position(corner.x + 8 + tx, corner.y + 6 + ty, (uint8_t)(corner.z + level));
}

// The marker, or else the waypoint, nearest the point's lower right within 5 px:
// 1 for a marker, 2 for a waypoint, 0 for none.
int FindMiniMapMark(WindowElementMiniMap* element, Map* map, MiniMap* model, int x, int y,
	Position& found, std::pair<uint8_t, std::string>& mark) {
	Position from = MiniMapTileAt(element, map, model, x - 5, y - 5, true);
	Position to = MiniMapTileAt(element, map, model, x + 5, y + 5, true);
	for (int row = to.y; row >= from.y; row--) {
		for (int column = to.x; column >= from.x; column--) {
			Position pos(column, row, from.z);
			Marker marker = model->GetMarker(pos);
			if (marker.first != 0 && !marker.second.empty()) {
				found = pos;
				mark = marker;
				return 1;
			}
			Waypoint waypoint = model->GetWaypoint(pos);
			if (waypoint.first != 0) {
				found = pos;
				mark = waypoint;
				return 2;
			}
		}
	}
	return 0;
}

// The map square under a point of the game view: its slot on the map corner's floor.
Position ViewSquare(WindowElementPlayground* view, Map* map, int x, int y, int& tx, int& ty) {
	POINT abs = view->GetAbsolutePosition(true);
	POINT tp = view->GetTilePos(x - abs.x, y - abs.y);
	tx = tp.x;
	ty = tp.y;
	Position corner = map->GetCorner();
	return Position(corner.x + tx + 1, corner.y + ty + 1, corner.z);
}

} // namespace window_input
