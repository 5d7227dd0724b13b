// The windows of the player's marks on the minimap: the marker and waypoint editors
// with their grids of icons, and the dialogs that save and load named waypoint lists.

#include "windows/catalogue.h"

#include <cstdint>
#include <list>
#include <set>
#include <string>

#include <boost/bind/bind.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include "core/allocator.h"
#include "core/tools.h"
#include "media/icons.h"
#include "world/minimap.h"

namespace {

typedef void (Game::*MarkHandler)(Window*, std::list<void*>*, WindowElementTextarea*, Position, int, bool);

// The hint a waypoint icon puts on the comment field; icons past the third leave it.
void SetHint(WindowElementTextarea* comment, std::string hint) {
	comment->SetComment(hint);
}

}

MarkGrid MarkGrid::Compute(int containerWidth, WindowTemplate* wndTemplate) {
	MarkGrid grid;
	int usable = containerWidth;
	if (wndTemplate)
		usable -= wndTemplate->tempContainer.l_width + wndTemplate->tempContainer.r_width + wndTemplate->tempScroll.h;
	// A layout line narrower than one cell still gets one column, against the left edge.
	if (usable < 16) {
		grid.columns = 1;
		grid.margin = 0;
	}
	else {
		grid.columns = usable / 16;
		grid.margin = (usable % 16) / 2;
	}
	return grid;
}

POINT MarkGrid::CellPosition(int i) const {
	POINT cell = { (i % columns) * 16 + margin, (i / columns) * 16 + margin };
	return cell;
}

Window* WindowCatalogue::OpenMarkEditor(Windows* wnds, Game* game, WINDOW_TYPE type, Position pos, const Marker* mark) {
	bool marker = (type == WND_EDITMARKER);
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, type, PLACE_DIFFERENCE, LIMIT_OWN, true);
	if (!wnd)
		return NULL;

	MarkHandler handler = (marker ? &Game::onMarker : &Game::onWaypoint);
	AD2D_Image* (*icon)(uint8_t) = (marker ? &Icons::GetMinimapIcon : &Icons::GetWaypointIcon);

	// The waypoint editor makes its comment field first: the icons put hints on it.
	WindowElementText* caption = NULL;
	WindowElementTextarea* comment = NULL;
	const char* captionText = (marker ? "EDITMARKER_0" : "EDITWAYPOINT_0");
	if (!marker) {
		caption = layout.NewCaption("TEXT_COMMENT", captionText);
		comment = layout.NewField("TEXTAREA_COMMENT");
	}

	WindowElementContainer* grid = new(M_PLACE) WindowElementContainer;
	grid->Create(0, 0, 0, 0, 0, true, true, layout.wndTemplate);
	grid->ApplyElementINI(layout.ini, marker ? "CONTAINER_MARKERS" : "CONTAINER_WAYPOINTS");
	grid->SetScrollAlwaysVisible(false, true);
	grid->SetLocks(true, true);

	if (marker) {
		caption = layout.NewCaption("TEXT_COMMENT", captionText);
		comment = layout.NewField("TEXTAREA_COMMENT");
	}
	if (mark)
		comment->SetText(mark->second);

	// The editor's own list of its icon buttons; its close hook frees it.
	std::list<void*>* buttons = new(M_PLACE) std::list<void*>;
	MarkGrid cells = MarkGrid::Compute(grid->width, layout.wndTemplate);
	int selected = (mark ? mark->first : 1);
	std::string hints[2] = { GetText("COMMENT_7"), GetText("COMMENT_8") };

	// Icon numbers are 8 bits wide: at most 255 icons, up to the first gap in the set.
	for (int i = 0; i < 255; i++) {
		AD2D_Image* image = icon((uint8_t)(i + 1));
		if (!image)
			break;

		POINT at = cells.CellPosition(i);
		WindowElementButton* button = new(M_PLACE) WindowElementButton;
		button->Create(0, BUTTON_SWITCH, at.x, at.y, 16, 16, layout.wndTemplate);
		button->SetImage(image);
		bool preselected = (i + 1 == selected);
		if (preselected)
			button->SetPressed(true);
		button->SetAction(boost::bind(handler, game, (Window*)NULL, buttons, (WindowElementTextarea*)NULL, pos, i + 1, false));
		if (!marker && i < 3)
			button->SetAction(boost::bind(&SetHint, comment, i == 0 ? std::string() : hints[i - 1]));
		// The icon starts as the choice: the icons before it let go, the hint is put.
		if (preselected)
			button->func.Execute(false);

		buttons->push_back(button);
		grid->AddElement(button);
		grid->SetIntSize(0, (unsigned short)(at.y + 2 * cells.margin + 16));
	}

	WindowElementButton* ok = layout.NewButton("BUTTON_OK", GetText(marker ? "EDITMARKER_1" : "EDITWAYPOINT_1"));
	comment->SetAction(boost::bind(handler, game, wnd, buttons, comment, pos, 0, false));
	ok->SetAction(boost::bind(handler, game, wnd, buttons, comment, pos, 0, false));
	wnd->AddCloseFunction(boost::bind(handler, game, (Window*)NULL, buttons, comment, pos, -1, true));

	wnd->AddElement(grid);
	wnd->AddElement(caption);
	wnd->AddElement(comment);
	wnd->AddElement(ok);
	wnd->SetActiveElement(comment);
	wnds->AddWindow(wnd);
	return wnd;
}

std::list<std::string> WindowCatalogue::GetWaypointLists() {
	std::list<std::string> names;
	std::string folder = Game::filesLocation.Get() + "/minimap/waypoints";
	// Byte order, capitals before small letters; folders are no lists.
	std::set<std::string> files;
	ForEachEntry(folder, [&](const std::string& name, unsigned char) {
		struct stat info;
		if (!(stat((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
			files.insert(name);
	});
	names.assign(files.begin(), files.end());
	return names;
}

Window* WindowCatalogue::OpenWaypointsWindow(Windows* wnds, Game* game, WINDOW_TYPE type) {
	bool save = (type == WND_SAVEWAYPOINTS);
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, type, PLACE_HALVES);
	if (!wnd)
		return NULL;

	if (save) {
		WindowElementTextarea* name = layout.NewField("TEXTAREA");
		name->SetBorder(1);
		name->SetLocks(true, false);
		WindowElementButton* button = layout.NewButton("BUTTON_SAVE", GetText("SAVEWAYPOINTS_0"), ALIGN_H_RIGHT);
		name->SetAction(boost::bind(&Game::onSaveWaypoints, game, wnds, wnd, name->GetTextPtr()));
		button->SetAction(boost::bind(&Game::onSaveWaypoints, game, wnds, wnd, name->GetTextPtr()));
		wnd->AddElement(name);
		wnd->AddElement(button);
		wnd->SetActiveElement(name);
	}
	else {
		WindowElementMemo* memo = layout.NewMemo("MEMO");
		std::list<std::string> lists = GetWaypointLists();
		for (std::list<std::string>::iterator it = lists.begin(); it != lists.end(); ++it)
			memo->AddElement(TextString(*it, 215), true, false);
		WindowElementButton* button = layout.NewButton("BUTTON_LOAD", GetText("LOADWAYPOINTS_0"), ALIGN_H_RIGHT);
		memo->SetDblAction(boost::bind(&Game::onLoadWaypoints, game, wnds, wnd, memo));
		button->SetAction(boost::bind(&Game::onLoadWaypoints, game, wnds, wnd, memo));
		wnd->AddElement(memo);
		wnd->AddElement(button);
	}
	wnds->AddWindow(wnd);
	return wnd;
}
