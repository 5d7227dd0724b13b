/*
 * Loads skins from disk, implements the widgets, and places, stacks, draws and closes the windows
 * holding them. Windows owns the windows in wndList, whose last entry is topmost; every Window has
 * one root container, and containers nest further elements. Drawing runs from Windows::Print
 * through Window::Print into the elements, each passing down a clipped viewport and the amount cut
 * at its left and top. Input enters Windows::Check, which keeps a running press or drag in the
 * mouse's HOLDER. Closing is mostly queued and carried out at the end of that pass. Print and
 * Check take Game::lockGame before lockWindows, and that order must hold.
 */
#include "gui/window.h"

#include <cmath>
#include <cstdlib>

#include "core/allocator.h"
#include "world/container.h"
#include "game/game.h"
#include "media/icons.h"
#include "media/input.h"
#include "world/item.h"
#include "core/logger.h"
#include "core/realtime.h"
#include "world/thing.h"

// Set by the Windows constructor and cleared by its destructor, so Window methods can reach the
// manager without a pointer of their own. They test it for NULL, because a window can be sized or
// moved while no manager exists.
Windows* Windows::wnds = NULL;
// Target of the WM_CHAR messages that Window::SetAction and the timer threads post to wake the
// main loop.
HWND Windows::hWnd = NULL;
// Guards the window list, the template registry and the action queues filled by Window::SetAction.
// Methods holding it call each other, for example KillWindow calls FitGameWindow, so the code
// relies on one thread being able to take it again.
MUTEX Windows::lockWindows;

// Maps a container index to the window registered for it. AddContainerWindow fills it and
// RemoveContainerWindow empties it; the windows themselves belong to the Windows list, not to this
// map.
ContainerWindowsMap ContainerWindow::containers;
// Guards the map above and each window's container pointer. AddContainerWindow calls GetIndex,
// GetContainer and RemoveContainerWindow while holding it, so it too is taken repeatedly by one
// thread.
MUTEX ContainerWindow::lockContainerWindow;


// ---- Skin templates ----
#include <climits>
#include <cstdlib>
#include <set>

#include <dirent.h>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "core/iniloader.h"
#include "core/logger.h"

namespace {

// Decodes a picture of the skin into image; a missing or broken file leaves it empty.
void LoadSkinImage(AD2D_Image& image, const std::string& path) {
	// Without a file manager the picture is left as it was, so a skin can be set up before files
	// are available and simply has no pictures.
	FileManager* files = FileManager::fileManager;
	if (!files)
		return;
	// The size comes with the buffer, so a file that changes meanwhile cannot
	// make the decoder read past it.
	int32_t size = 0;
	unsigned char* data = files->GetFileData(path, &size);
	// A NULL buffer means the file gave nothing. Once the buffer is passed to the decoder nothing
	// here deletes it, which matches how the font buffers are handed over in LoadTemplate.
	if (data)
		image.CreatePNG_(data, (unsigned int)size);
}

// A metric as atoi reads it (digits after blanks and a sign, 0 without any), but
// a value out of range is clamped rather than left undefined.
int32_t ReadMetric(INILoader& ini, const std::string& key, int32_t index = 0) {
	std::string value = ini.GetValue(key, index);
	// Reads the leading number only: "12px" gives 12 and an empty text gives 0. Where long has 64
	// bits, 3000000000 arrives intact and the test below turns it into INT32_MAX; where long has
	// 32 bits strtol has already clamped it.
	long number = strtol(value.c_str(), NULL, 10);
	if (number > INT32_MAX)
		return INT32_MAX;
	if (number < INT32_MIN)
		return INT32_MIN;
	return (int32_t)number;
}

// Names read from skin files become paths: they must stay inside their folder.
bool IsSafeSkinName(const std::string& name) {
	// An absolute path, a backslash or an embedded NUL is refused at once. A NUL matters because
	// the name ends up in C string calls, where the path would stop at that point.
	if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
		return false;
	size_t start = 0;
	// Cuts the name at every slash and compares each piece with "..". So "dark/../x" is refused at
	// its second piece, while "a..b" passes because the whole piece is compared. The loop
	// condition includes the length itself: after a trailing slash an empty piece is still
	// examined, which compare allows at that position.
	while (start <= name.length()) {
		size_t end = name.find('/', start);
		if (end == std::string::npos)
			end = name.length();
		if (name.compare(start, end - start, "..") == 0)
			return false;
		start = end + 1;
	}
	return true;
}

// The part folder named by the key of "template.ini"; empty when the part is absent.
std::string PartFolder(INILoader& ini, const std::string& key, const std::string& folder) {
	std::string part = ini.GetValue(key, 0);
	if (part.empty())
		return "";
	// A refused name counts as an absent part: a warning is logged, the part's bit stays unset and
	// the rest of the skin still loads.
	if (!IsSafeSkinName(part)) {
		Logger::AddLog("WindowTemplate::LoadTemplate()", "Part folder \"" + part + "\" of \"" + folder + "\" leaves the template folder", LOG_WARNING);
		return "";
	}
	return folder + "/" + part;
}

// Fills the four corners and four edges of any record that names them tl, tr, bl, br, t, b, l and
// r. The file names are the same for every framed part, so a new part of this kind needs only its
// folder and these eight members.
template<class T>
void LoadFramePictures(T& record, const std::string& part) {
	LoadSkinImage(record.tl, part + "/top_left.png");
	LoadSkinImage(record.tr, part + "/top_right.png");
	LoadSkinImage(record.bl, part + "/bottom_left.png");
	LoadSkinImage(record.br, part + "/bottom_right.png");
	LoadSkinImage(record.t, part + "/top.png");
	LoadSkinImage(record.b, part + "/bottom.png");
	LoadSkinImage(record.l, part + "/left.png");
	LoadSkinImage(record.r, part + "/right.png");
}

// Reads the frame thickness that separates the edge pictures from the content. Without
// position.ini the record keeps the values it had, whereas a key without a number in an existing
// file becomes 0.
template<class T>
void LoadFrameMetrics(T& record, const std::string& part) {
	INILoader position;
	if (!position.OpenFile(part + "/position.ini"))
		return;
	record.l_width = ReadMetric(position, "LEFT_WIDTH");
	record.r_width = ReadMetric(position, "RIGHT_WIDTH");
	record.t_height = ReadMetric(position, "TOP_HEIGHT");
	record.b_height = ReadMetric(position, "BOTTOM_HEIGHT");
}

// The bar's size is measured from the empty picture, so that picture has to be loaded before the
// two size lines. Health and mana bars later take their element size from here.
void LoadBar(TEMPLATE_Bar& record, const std::string& part) {
	LoadSkinImage(record.empty, part + "/empty.png");
	LoadSkinImage(record.bar, part + "/bar.png");
	record.width = record.empty.GetWidth();
	record.height = record.empty.GetHeight();
}

}

// A new template offers no parts: elements is 0 and the font is NULL until LoadTemplate or SetFont
// supplies them.
WindowTemplate::WindowTemplate() : elements(0), font(NULL) { }

// The font pointer is only dropped. LoadTemplates may have given the same default font to many
// templates through SetFont, so deleting it here would pull it away from the others.
WindowTemplate::~WindowTemplate() {
	font = NULL;
}

// Loads one skin from path/name. For every part named in template.ini the matching record is
// filled and its bit is set in elements, even when single pictures are missing; drawing and hit
// testing later look at those bits. Without template.ini or a file manager it returns early,
// leaving no parts, no font and no template name.
void WindowTemplate::LoadTemplate(std::string path, std::string name) {
	std::string folder = path + "/" + name;

	INILoader ini;
	if (!ini.OpenFile(folder + "/template.ini"))
		return;
	FileManager* files = FileManager::fileManager;
	if (!files)
		return;

	int32_t pngSize = 0;
	int32_t datSize = 0;
	unsigned char* pngData = files->GetFileData(folder + "/font.png", &pngSize);
	unsigned char* datData = files->GetFileData(folder + "/font.dat", &datSize);
	// A font needs both its picture and its width map. If just one was read, the else branch
	// releases it, where delete[] on the NULL partner does nothing, and font stays NULL so that
	// LoadTemplates puts the shared default in its place.
	if (pngData && datData) {
		font = new(M_PLACE) AD2D_Font;
		// The picture first: the width map takes its cell size from the picture.
		font->CreatePNG_(pngData, (unsigned int)pngSize);
		font->ReadWidthMap_(datData, (unsigned int)datSize);
	}
	else {
		delete[] pngData;
		delete[] datData;
	}

	std::string part;

	// The blocks from here on share one pattern: PartFolder gives the folder or an empty string,
	// the pictures and metrics are read, and the part's bit is added to elements. The variable
	// part is reused throughout, so its value is meaningful only inside the block that assigned
	// it.
	if (!(part = PartFolder(ini, "ELEMENT_HEADER", folder)).empty()) {
		TEMPLATE_Header& rec = tempHeader;
		LoadSkinImage(rec.l, part + "/left.png");
		LoadSkinImage(rec.c, part + "/center.png");
		LoadSkinImage(rec.r, part + "/right.png");
		INILoader position;
		if (position.OpenFile(part + "/position.ini")) {
			rec.l_x = ReadMetric(position, "LEFT_X");
			rec.l_y = ReadMetric(position, "LEFT_Y");
			rec.l_width = ReadMetric(position, "LEFT_WIDTH");
			rec.c_y = ReadMetric(position, "CENTER_Y");
			rec.c_height = ReadMetric(position, "CENTER_HEIGHT");
			rec.r_x = ReadMetric(position, "RIGHT_X");
			rec.r_y = ReadMetric(position, "RIGHT_Y");
			rec.r_width = ReadMetric(position, "RIGHT_WIDTH");
			// TEXT_OFFSET holds two values under one key: index 0 is the horizontal and index 1
			// the vertical offset of the title.
			rec.t_offsetx = ReadMetric(position, "TEXT_OFFSET", 0);
			rec.t_offsety = ReadMetric(position, "TEXT_OFFSET", 1);
		}
		elements |= ELEMENT_HEADER;
	}

	if (!(part = PartFolder(ini, "ELEMENT_WNDICONS", folder)).empty()) {
		TEMPLATE_WndIcons& rec = tempWndIcons;
		LoadSkinImage(rec.close, part + "/close.png");
		LoadSkinImage(rec.minimize, part + "/minimize.png");
		LoadSkinImage(rec.moveup, part + "/moveup.png");
		INILoader position;
		if (position.OpenFile(part + "/position.ini")) {
			rec.x = ReadMetric(position, "POSITION_X");
			rec.y = ReadMetric(position, "POSITION_Y");
			rec.w = ReadMetric(position, "WIDTH");
			rec.h = ReadMetric(position, "HEIGHT");
		}
		elements |= ELEMENT_WNDICONS;
	}

	// The widths and heights read here reserve the room between window edge and content, while the
	// X and Y values shift the pieces and can push them beyond the window's rectangle.
	// Window::Print, Window::IsUnderCursor and GetResizeZone all compute with them, so a changed
	// meaning must be carried to all three.
	if (!(part = PartFolder(ini, "ELEMENT_BORDER", folder)).empty()) {
		TEMPLATE_Border& rec = tempBorder;
		LoadSkinImage(rec.t, part + "/top.png");
		LoadSkinImage(rec.b, part + "/bottom.png");
		LoadSkinImage(rec.l, part + "/left.png");
		LoadSkinImage(rec.r, part + "/right.png");
		LoadSkinImage(rec.tl, part + "/top_left.png");
		LoadSkinImage(rec.tr, part + "/top_right.png");
		LoadSkinImage(rec.bl, part + "/bottom_left.png");
		LoadSkinImage(rec.br, part + "/bottom_right.png");
		LoadSkinImage(rec.bg, part + "/background.png");
		INILoader position;
		if (position.OpenFile(part + "/position.ini")) {
			// Repeated unless the skin asks for exactly "match".
			rec.repeatBG = (position.GetValue("BACKGROUND", 0) != "match");
			rec.l_x = ReadMetric(position, "LEFT_X");
			rec.l_width = ReadMetric(position, "LEFT_WIDTH");
			rec.r_x = ReadMetric(position, "RIGHT_X");
			rec.r_width = ReadMetric(position, "RIGHT_WIDTH");
			rec.t_y = ReadMetric(position, "TOP_Y");
			rec.t_height = ReadMetric(position, "TOP_HEIGHT");
			rec.b_y = ReadMetric(position, "BOTTOM_Y");
			rec.b_height = ReadMetric(position, "BOTTOM_HEIGHT");
			rec.tl_x = ReadMetric(position, "TOP_LEFT_X");
			rec.tl_y = ReadMetric(position, "TOP_LEFT_Y");
			rec.tl_width = ReadMetric(position, "TOP_LEFT_WIDTH");
			rec.tl_height = ReadMetric(position, "TOP_LEFT_HEIGHT");
			rec.tr_x = ReadMetric(position, "TOP_RIGHT_X");
			rec.tr_y = ReadMetric(position, "TOP_RIGHT_Y");
			rec.tr_width = ReadMetric(position, "TOP_RIGHT_WIDTH");
			rec.tr_height = ReadMetric(position, "TOP_RIGHT_HEIGHT");
			rec.bl_x = ReadMetric(position, "BOTTOM_LEFT_X");
			rec.bl_y = ReadMetric(position, "BOTTOM_LEFT_Y");
			rec.bl_width = ReadMetric(position, "BOTTOM_LEFT_WIDTH");
			rec.bl_height = ReadMetric(position, "BOTTOM_LEFT_HEIGHT");
			rec.br_x = ReadMetric(position, "BOTTOM_RIGHT_X");
			rec.br_y = ReadMetric(position, "BOTTOM_RIGHT_Y");
			rec.br_width = ReadMetric(position, "BOTTOM_RIGHT_WIDTH");
			rec.br_height = ReadMetric(position, "BOTTOM_RIGHT_HEIGHT");
		}
		elements |= ELEMENT_BORDER;
	}

	if (!(part = PartFolder(ini, "ELEMENT_CONTAINER", folder)).empty()) {
		TEMPLATE_Container& rec = tempContainer;
		LoadSkinImage(rec.bg, part + "/background.png");
		LoadSkinImage(rec.t, part + "/top.png");
		LoadSkinImage(rec.b, part + "/bottom.png");
		LoadSkinImage(rec.l, part + "/left.png");
		LoadSkinImage(rec.r, part + "/right.png");
		LoadSkinImage(rec.tl, part + "/top_left.png");
		LoadSkinImage(rec.tr, part + "/top_right.png");
		LoadSkinImage(rec.bl, part + "/bottom_left.png");
		LoadSkinImage(rec.br, part + "/bottom_right.png");
		LoadFrameMetrics(rec, part);
		elements |= ELEMENT_CONTAINER;
	}

	if (!(part = PartFolder(ini, "ELEMENT_SCROLL", folder)).empty()) {
		TEMPLATE_Scroll& rec = tempScroll;
		LoadSkinImage(rec.t, part + "/top.png");
		LoadSkinImage(rec.b, part + "/bottom.png");
		LoadSkinImage(rec.l, part + "/left.png");
		LoadSkinImage(rec.r, part + "/right.png");
		LoadSkinImage(rec.brh, part + "/bar_horizontal.png");
		LoadSkinImage(rec.brv, part + "/bar_vertical.png");
		LoadSkinImage(rec.bgh, part + "/horizontal.png");
		LoadSkinImage(rec.bgv, part + "/vertical.png");
		// The thickness of the scroll bars comes from the track pictures, not from position.ini,
		// so both pictures must be loaded before these lines. GetScrollOffset subtracts these
		// numbers from the visible area.
		rec.w = rec.bgv.GetWidth();
		rec.h = rec.bgh.GetHeight();
		elements |= ELEMENT_SCROLL;
	}

	if (!(part = PartFolder(ini, "ELEMENT_BUTTON", folder)).empty()) {
		LoadFramePictures(tempButton, part);
		LoadSkinImage(tempButton.bg, part + "/background.png");
		LoadFrameMetrics(tempButton, part);
		elements |= ELEMENT_BUTTON;
	}

	if (!(part = PartFolder(ini, "ELEMENT_TAB", folder)).empty()) {
		LoadFramePictures(tempTab, part);
		LoadSkinImage(tempTab.bg, part + "/background.png");
		LoadSkinImage(tempTab.x, part + "/cross.png");
		LoadFrameMetrics(tempTab, part);
		elements |= ELEMENT_TAB;
	}

	if (!(part = PartFolder(ini, "ELEMENT_TEXTAREA", folder)).empty()) {
		LoadFramePictures(tempTextarea, part);
		LoadSkinImage(tempTextarea.bg, part + "/background.png");
		LoadFrameMetrics(tempTextarea, part);
		elements |= ELEMENT_TEXTAREA;
	}

	if (!(part = PartFolder(ini, "ELEMENT_MEMO", folder)).empty()) {
		LoadFramePictures(tempMemo, part);
		LoadSkinImage(tempMemo.m, part + "/middle.png");
		LoadSkinImage(tempMemo.bg, part + "/background.png");
		LoadFrameMetrics(tempMemo, part);
		elements |= ELEMENT_MEMO;
	}

	if (!(part = PartFolder(ini, "ELEMENT_LIST", folder)).empty()) {
		LoadFramePictures(tempList, part);
		LoadSkinImage(tempList.bg, part + "/background.png");
		LoadSkinImage(tempList.se, part + "/selector.png");
		LoadFrameMetrics(tempList, part);
		elements |= ELEMENT_LIST;
	}

	if (!(part = PartFolder(ini, "ELEMENT_TIMER", folder)).empty()) {
		LoadFramePictures(tempTimer, part);
		LoadSkinImage(tempTimer.bg, part + "/background.png");
		LoadFrameMetrics(tempTimer, part);
		elements |= ELEMENT_TIMER;
	}

	if (!(part = PartFolder(ini, "ELEMENT_ITEMCONTAINER", folder)).empty()) {
		LoadFramePictures(tempItem, part);
		LoadSkinImage(tempItem.bg, part + "/background.png");
		LoadFrameMetrics(tempItem, part);
		elements |= ELEMENT_ITEMCONTAINER;
	}

	if (!(part = PartFolder(ini, "ELEMENT_CHECKBOX", folder)).empty()) {
		TEMPLATE_CheckBox& rec = tempCheckBox;
		LoadSkinImage(rec.uch, part + "/unchecked.png");
		LoadSkinImage(rec.ch, part + "/checked.png");
		// The unchecked picture alone gives the box its size; the checked one is drawn at the same
		// corner and is expected to match.
		rec.width = rec.uch.GetWidth();
		rec.height = rec.uch.GetHeight();
		INILoader position;
		if (position.OpenFile(part + "/position.ini"))
			rec.text_offset = ReadMetric(position, "TEXT_OFFSET");
		elements |= ELEMENT_CHECKBOX;
	}

	if (!(part = PartFolder(ini, "ELEMENT_SCROLLBAR", folder)).empty()) {
		TEMPLATE_ScrollBar& rec = tempScrollBar;
		LoadSkinImage(rec.l, part + "/left.png");
		LoadSkinImage(rec.m, part + "/middle.png");
		LoadSkinImage(rec.r, part + "/right.png");
		LoadSkinImage(rec.br, part + "/bar.png");
		INILoader position;
		if (position.OpenFile(part + "/position.ini")) {
			rec.l_width = ReadMetric(position, "LEFT_WIDTH");
			rec.r_width = ReadMetric(position, "RIGHT_WIDTH");
			rec.height = ReadMetric(position, "HEIGHT");
		}
		elements |= ELEMENT_SCROLLBAR;
	}

	if (!(part = PartFolder(ini, "ELEMENT_HEALTHBAR", folder)).empty()) {
		LoadBar(tempHealthBar, part);
		elements |= ELEMENT_HEALTHBAR;
	}

	if (!(part = PartFolder(ini, "ELEMENT_MANABAR", folder)).empty()) {
		LoadBar(tempManaBar, part);
		elements |= ELEMENT_MANABAR;
	}

	if (!(part = PartFolder(ini, "ELEMENT_SKILLBAR", folder)).empty()) {
		LoadBar(tempSkillBar, part);
		elements |= ELEMENT_SKILLBAR;
	}

	// Set last, and needed by AddWindowTemplate, which files the template under this name.
	templateName = name;
}

void WindowTemplate::SetFont(AD2D_Font* font) {
	this->font = font;
}

AD2D_Font* WindowTemplate::GetFont() {
	return font;
}

uint32_t WindowTemplate::GetElements() {
	return elements;
}


TemplateRegistry::TemplateRegistry() { }

// Frees nothing: the maps hold raw pointers, and only ReleaseTemplates deletes the templates and
// backgrounds they name.
TemplateRegistry::~TemplateRegistry() { }

namespace {

// Values 0, 1, 2, ... of the key up to the first empty one.
void ReadNameList(INILoader& ini, const std::string& key, std::set<std::string>& names) {
	// The names go into a set, so one that is listed twice, or that the folder scan has already
	// found, is loaded a single time.
	for (int32_t index = 0; index < INT32_MAX; index++) {
		std::string value = ini.GetValue(key, index);
		if (value.empty())
			break;
		names.insert(value);
	}
}

// Being able to open the path as a directory is the test, so a folder that cannot be read counts
// as no directory.
bool IsDirectory(const std::string& path) {
	DIR* dir = opendir(path.c_str());
	if (!dir)
		return false;
	closedir(dir);
	return true;
}

}

// Collects group names from the folders under "templates" and from templates.ini, then loads for
// each group the skins listed in its subtemplates.ini, plus the group's background. A skin without
// a font of its own gets the given font, which is shared and must outlive the templates. A folder
// without subtemplates.ini yields a background but no templates.
void TemplateRegistry::LoadTemplates(AD2D_Font* font) {
	LOCKCLASS lockClass(Windows::lockWindows);

	if (!FileManager::fileManager)
		return;

	// The path is relative, so the working directory decides where skins are found. If the folder
	// cannot be opened nothing is loaded, not even the groups that templates.ini would name.
	DIR* dir = opendir("templates");
	if (!dir)
		return;
	std::set<std::string> groups;
	while (dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		// "windows" is left out by name, so the folder scan never offers it as a group;
		// templates.ini could still name it.
		if (name == "." || name == ".." || name == "windows")
			continue;
		// Plain files such as templates.ini and the saved layout lie in the same folder and must
		// not become groups.
		if (IsDirectory("templates/" + name))
			groups.insert(name);
	}
	closedir(dir);

	INILoader groupList;
	if (groupList.OpenFile("templates/templates.ini"))
		ReadNameList(groupList, "TEMPLATES", groups);

	for (std::set<std::string>::iterator group = groups.begin(); group != groups.end(); ++group) {
		// Names taken from templates.ini have gone through no check up to here, and the next step
		// builds a path from them.
		if (!IsSafeSkinName(*group)) {
			Logger::AddLog("Windows::LoadTemplates()", "Template group \"" + *group + "\" leaves the folder \"templates\"", LOG_WARNING);
			continue;
		}
		std::string path = "templates/" + *group;

		std::set<std::string> names;
		INILoader subtemplates;
		if (subtemplates.OpenFile(path + "/subtemplates.ini"))
			ReadNameList(subtemplates, "SUBTEMPLATES", names);

		for (std::set<std::string>::iterator name = names.begin(); name != names.end(); ++name) {
			if (!IsSafeSkinName(*name)) {
				Logger::AddLog("Windows::LoadTemplates()", "Template \"" + *name + "\" leaves the group folder \"" + path + "\"", LOG_WARNING);
				continue;
			}
			// Ownership passes to the registry with AddWindowTemplate, so the pointer must not be
			// deleted here.
			WindowTemplate* wndTemplate = new(M_PLACE) WindowTemplate;
			wndTemplate->LoadTemplate(path, *name);
			if (!wndTemplate->GetFont())
				wndTemplate->SetFont(font);
			AddWindowTemplate(*group, wndTemplate);
		}

		// The image object is made even when the picture is missing, so a loaded group has an
		// entry and its lookup does not end in the warning.
		AD2D_Image* background = new(M_PLACE) AD2D_Image;
		LoadSkinImage(*background, path + "/background.png");
		AddWindowTemplateGroupBackground(*group, background);
	}
}

// Deletes every template and background. Windows and elements keep plain pointers to templates and
// are not told, so they must be gone or be given other templates before they are drawn or measured
// again.
void TemplateRegistry::ReleaseTemplates() {
	LOCKCLASS lockClass(Windows::lockWindows);

	for (TemplateGroups::iterator group = templatesMap.begin(); group != templatesMap.end(); ++group)
		for (TemplateMap::iterator it = group->second.begin(); it != group->second.end(); ++it)
			delete_debug(it->second, M_PLACE);
	templatesMap.clear();

	for (TemplateBackgrounds::iterator it = templateBackgrounds.begin(); it != templateBackgrounds.end(); ++it)
		delete_debug(it->second, M_PLACE);
	templateBackgrounds.clear();
}

// Takes ownership of the template and files it under its group and its own templateName, which
// therefore has to be set beforehand. A NULL pointer is refused with a warning.
void TemplateRegistry::AddWindowTemplate(std::string group, WindowTemplate* wndTemplate) {
	LOCKCLASS lockClass(Windows::lockWindows);

	if (!wndTemplate) {
		Logger::AddLog("Windows::AddWindowTemplate()", "Trying to add NULL pointer to map!", LOG_WARNING);
		return;
	}

	// A template filed under names already taken replaces the one there, which is
	// released: nothing else would ever reach it again.
	TemplateMap& templates = templatesMap[group];
	// Filing the same pointer again must not delete it, hence the comparison before the release.
	TemplateMap::iterator it = templates.find(wndTemplate->templateName);
	if (it != templates.end() && it->second != wndTemplate)
		delete_debug(it->second, M_PLACE);
	templates[wndTemplate->templateName] = wndTemplate;
}

// Looks up with find, not with the index operator, so asking for an unknown group does not create
// an empty one. A miss logs a warning and gives NULL. The result still belongs to the registry and
// is valid until ReleaseTemplates or a replacement under the same name.
WindowTemplate* TemplateRegistry::GetWindowTemplate(std::string group, std::string name) {
	LOCKCLASS lockClass(Windows::lockWindows);

	TemplateGroups::iterator it = templatesMap.find(group);
	if (it == templatesMap.end()) {
		Logger::AddLog("Windows::GetWindowTemplate()", "Template group not found!", LOG_WARNING);
		return NULL;
	}
	TemplateMap::iterator tit = it->second.find(name);
	if (tit == it->second.end()) {
		Logger::AddLog("Windows::GetWindowTemplate()", "Template \"" + name + "\" not found!", LOG_WARNING);
		return NULL;
	}
	return tit->second;
}

void TemplateRegistry::AddWindowTemplateGroupBackground(std::string group, AD2D_Image* background) {
	LOCKCLASS lockClass(Windows::lockWindows);

	// The replaced picture is released for the same reason as a replaced template.
	TemplateBackgrounds::iterator it = templateBackgrounds.find(group);
	if (it != templateBackgrounds.end() && it->second != background && it->second)
		delete_debug(it->second, M_PLACE);
	templateBackgrounds[group] = background;
}

// Gives the registry's own image, or NULL with a warning for a group that was never given one.
AD2D_Image* TemplateRegistry::GetWindowTemplateGroupBackground(std::string group) {
	LOCKCLASS lockClass(Windows::lockWindows);

	TemplateBackgrounds::iterator it = templateBackgrounds.find(group);
	if (it == templateBackgrounds.end()) {
		Logger::AddLog("Windows::GetWindowTemplateGroupBackground()", "TemplateBackground not found!", LOG_WARNING);
		return NULL;
	}
	return it->second;
}

// A group whose template map is empty is skipped, so every name returned leads to at least one
// template.
std::list<std::string> TemplateRegistry::GetTemplateGroups() {
	LOCKCLASS lockClass(Windows::lockWindows);

	std::list<std::string> groups;
	for (TemplateGroups::iterator it = templatesMap.begin(); it != templatesMap.end(); ++it)
		if (!it->second.empty())
			groups.push_back(it->first);
	return groups;
}
// ---- end of skin templates ----


// ---- Menu rows ----

MenuData::MenuData() : action(ACTION_NONE), data(NULL) { }

// The row keeps the data pointer without looking at it. What it points to, and whether the row
// owns it, follows from the action alone; ReleaseData holds that mapping.
MenuData::MenuData(unsigned char action, TextString text, void* data) : action(action), text(text), data(data) { }

// A plain string gets the single colour index 215 for its whole text, the same value that
// TEXT_WHITE names further down.
MenuData::MenuData(unsigned char action, std::string text, void* data) :
	action(action), text(text, (unsigned char)215), data(data) { }

// Only the pointer in data is copied, so both rows then refer to one object. At most one of the
// copies may call ReleaseData.
MenuData::MenuData(const MenuData& menuData) : action(menuData.action), text(menuData.text), data(menuData.data) { }

// Does not release data, because rows are copied freely in and out of lists and a freeing
// destructor would delete the object under the surviving copies.
MenuData::~MenuData() { }

MenuData& MenuData::operator=(const MenuData& menuData) {
	action = menuData.action;
	text = menuData.text;
	data = menuData.data;
	return *this;
}

// Deletes the object behind data with the type that the action implies. The pointer is not reset
// afterwards, so the call is allowed once per object. An action that starts to carry allocated
// data must be added to a case here, with the same type as in the OpenMenu that builds the row.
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
		// These rows carry a heap string, as made by WorldName or by the text area's copy row.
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
		// The Signal is created for each entry in WindowElementList::OpenMenu and belongs to the
		// row.
		case ACTION_EXECUTE:
			delete_debug((Signal*)data, M_PLACE);
			break;
		// Other actions carry a borrowed pointer, such as the button of ACTION_CLOSECHANNEL, or a
		// plain number cast to a pointer, such as the hot key number of ACTION_SETHOTKEY. Neither
		// may be deleted.
		default:
			break;
	}
}


// ---- Element base ----

namespace {

// A missing template counts as lacking the part, so after a true result callers may use
// wndTemplate without testing it.
bool HasPart(WindowTemplate* wndTemplate, uint32_t part) {
	return wndTemplate && (wndTemplate->elements & part);
}

// Clips one axis of next to current; gives what was cut before current's start.
int AdjustAxis(int cStart, int cSize, int32_t& nStart, int32_t& nSize) {
	// Works with inclusive last pixels. With current at 10 for 100 pixels and next at 0 for 50,
	// the ends are 10..109 and 0..49; next becomes 10..49, that is start 10 and size 40, and the
	// cut is 10.
	int c1 = cStart;
	int c2 = cStart + cSize - 1;
	int n1 = nStart;
	int n2 = nStart + nSize - 1;
	int cut = 0;
	bool changed = false;
	if (c1 > n1) {
		cut = c1 - n1;
		n1 = c1;
		changed = true;
	}
	if (c2 < n2) {
		n2 = c2;
		changed = true;
	}
	// Next lies wholly before current. Its start was already moved to c1, so an end of c1 - 1
	// makes the size come out as 0.
	if (c1 > n2) {
		n2 = c1 - 1;
		changed = true;
	}
	// Next lies wholly behind current. Both ends now sit on c2, and the test below turns that
	// single pixel into size 0.
	if (c2 < n1) {
		n1 = c2;
		changed = true;
	}
	// After clipping, equal ends are treated as nothing visible. This also drops a strip of which
	// exactly one pixel was left, while an unclipped strip one pixel wide is kept.
	if (changed && n1 == n2)
		n2 = n1 - 1;
	nStart = n1;
	nSize = n2 - n1 + 1;
	// A frame thinner than its skin must not hand the renderer a negative size.
	if (nSize < 0)
		nSize = 0;
	return cut;
}

// Sets the viewport of inclusive corners clipped to parent; gives the cut.
POINT SetClipped(AD2D_Window& gfx, AD2D_Viewport& parent, int x1, int y1, int x2, int y2) {
	// Drawing coordinates start at the visible corner of the new viewport, so callers subtract the
	// returned cut from theirs. A piece that lost 5 pixels at its left draws its first tile at x =
	// -5, and the part in view stays where it belongs.
	AD2D_Viewport vp;
	vp.Create(x1, y1, x2, y2);
	POINT cut = WindowElement::AdjustViewport(parent, vp);
	gfx.SetViewport(vp);
	return cut;
}

// Repeats the picture until limit is covered; the last tile may run past it and is cut by the
// viewport. With limit 100 and a picture 32 wide the tiles start at 0, 32, 64 and 96. A width of 0
// would never advance the loop, hence the early return.
void TileH(AD2D_Window& gfx, AD2D_Image& image, int limit, int y, POINT cut) {
	int step = image.GetWidth();
	if (step == 0)
		return;
	for (int x = 0; x < limit; x += step)
		gfx.PutImage(x - cut.x, y - cut.y, image);
}

// The vertical counterpart of TileH, which also skips a picture without width.
void TileV(AD2D_Window& gfx, AD2D_Image& image, int limit, int x, POINT cut) {
	int step = image.GetHeight();
	if (step == 0 || image.GetWidth() == 0)
		return;
	for (int y = 0; y < limit; y += step)
		gfx.PutImage(x - cut.x, y - cut.y, image);
}

}

// A new element is visible and enabled but belongs to no window and no parent. A container's
// AddElement sets both, and until then positions are relative to nothing.
WindowElement::WindowElement() :
	align(0), posX(0), posY(0), width(0), height(0), border(0), fontSize(14),
	window(NULL), wndTemplate(NULL), parent(NULL), flags(FLAG_NONE),
	active(false), alwaysActive(false), lockWidth(false), lockHeight(false), visible(true), enabled(true),
	shine(0) { }

WindowElement::~WindowElement() { }

void WindowElement::SetWindow(Window* wnd) {
	window = wnd;
}

void WindowElement::SetParent(WindowElementContainer* parent) {
	this->parent = parent;
}

void WindowElement::SetSize(unsigned short width, unsigned short height) {
	this->width = width;
	this->height = height;
}

void WindowElement::SetBorder(int border) {
	this->border = border;
}

void WindowElement::SetFontSize(int fontSize) {
	this->fontSize = fontSize;
}

std::string WindowElement::GetComment() {
	return comment;
}

void WindowElement::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>&) { }

// The bare element draws nothing. It only shows the frame every drawing follows: set the own
// viewport, draw, put the saved one back.
void WindowElement::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	BeginPrint(d, gfx, saved);
	gfx.SetViewport(saved);
}

// Sets the element's viewport clipped to the current one and gives what was cut, which the caller
// subtracts while drawing. d is what clipping already took from the parent: with a parent cut by
// 10 that now starts at 110, and posX 30, the element starts at 110 + 30 - 10 = 130. The caller
// has to restore saved when it is done.
POINT WindowElement::BeginPrint(POINT& d, AD2D_Window& gfx, AD2D_Viewport& saved) {
	saved = gfx.GetCurrentViewport();
	POINT scroll = GetParentScrollOffset();
	AD2D_Viewport next;
	next.startX = saved.startX + posX - scroll.x - d.x;
	next.startY = saved.startY + posY - scroll.y - d.y;
	next.width = width;
	next.height = height;
	POINT diff = AdjustViewport(saved, next);
	gfx.SetViewport(next);
	return diff;
}

void WindowElement::SetWindowTemplate(WindowTemplate* wndTemplate) {
	this->wndTemplate = wndTemplate;
}

WindowTemplate* WindowElement::GetWindowTemplate() {
	return wndTemplate;
}

Window* WindowElement::GetWindow() {
	return window;
}

WindowElementContainer* WindowElement::GetParent() {
	return parent;
}

void WindowElement::SetPosition(int x, int y) {
	posX = x;
	posY = y;
}

POINT WindowElement::GetPosition() {
	return doPOINT(posX, posY);
}

POINT WindowElement::GetSize() {
	return doPOINT(width, height);
}

// Adds to the flags already set; ClearFlags is the way to take some away.
void WindowElement::SetFlags(unsigned int flags) {
	this->flags |= flags;
}

void WindowElement::ClearFlags(unsigned int flags) {
	this->flags &= ~flags;
}

bool WindowElement::CheckFlags(unsigned int) {
	return (flags & FLAG_TEXTTIME) != 0;
}

void WindowElement::SetAlwaysActive(bool state) {
	alwaysActive = state;
}

void WindowElement::SetVisible(bool state) {
	visible = state;
}

void WindowElement::SetEnabled(bool state) {
	enabled = state;
}

void WindowElement::SetShine(unsigned int shine) {
	this->shine = shine;
}

unsigned int WindowElement::GetShine() {
	return shine;
}

bool WindowElement::IsActive() {
	return active;
}

void WindowElement::SetComment(std::string comment) {
	this->comment = comment;
}

void WindowElement::SetLocks(bool width, bool height) {
	lockWidth = width;
	lockHeight = height;
}

// An empty function removes the action altogether, any other is pushed onto the signal. The other
// callback setters in this code follow the same convention.
void WindowElement::SetAction(ElementCallback function) {
	if (function.empty())
		func.Clear();
	else
		func.PushFunction(function);
}

void WindowElement::SetOnActivate(ElementCallback function) {
	if (function.empty())
		funcOnActivate.Clear();
	else
		funcOnActivate.PushFunction(function);
}

void WindowElement::SetOnDeactivate(ElementCallback function) {
	if (function.empty())
		funcOnDeactivate.Clear();
	else
		funcOnDeactivate.PushFunction(function);
}

// The fraction of the scroll position is cut off. Drawing and hit testing both go through whole
// pixels this way, so a click lands on what is shown.
POINT WindowElement::GetParentScrollOffset() {
	if (!parent)
		return doPOINT(0, 0);
	return doPOINT((int)parent->scrollH, (int)parent->scrollV);
}

// Shrinks next in place to the part that lies inside current and gives the pixels removed at its
// left and top; cuts at the right and bottom show only in the size.
POINT WindowElement::AdjustViewport(AD2D_Viewport& current, AD2D_Viewport& next) {
	POINT cut;
	cut.x = AdjustAxis(current.startX, current.width, next.startX, next.width);
	cut.y = AdjustAxis(current.startY, current.height, next.startY, next.height);
	return cut;
}

// Walks up the parents, adding each position and frame inset and taking off each scroll offset. An
// element at 5 in a container at 20 that is scrolled by 8 gives 5 + 20 - 8 = 17, or 117 in a
// window at 100. Without the window the result is relative to the window's corner.
POINT WindowElement::GetAbsolutePosition(bool withWindow) {
	POINT pos = doPOINT(posX, posY);
	for (WindowElementContainer* container = parent; container; container = container->parent) {
		pos.x += container->posX;
		pos.y += container->posY;
		if (container->border != 0 && wndTemplate) {
			pos.x += wndTemplate->tempContainer.l_width;
			pos.y += wndTemplate->tempContainer.t_height;
		}
		pos.x -= (int)container->scrollH;
		pos.y -= (int)container->scrollV;
	}
	if (withWindow && window) {
		pos.x += window->posX;
		pos.y += window->posY;
	}
	return pos;
}

// Draws a flickering glow around the element from the packed shine value. The low three bytes are
// red, green and blue. In the top byte the lowest two bits give the strength, where 0 means no
// glow, and the other bits choose the blending. Strength 2 lets the glow reach 10 percent of the
// size beyond each edge, 3.2 pixels for a width of 32.
void WindowElement::PrintShine(POINT& d, AD2D_Window& gfx) {
	uint8_t control = (uint8_t)(shine >> 24);
	int strength = control & 3;
	if (strength == 0)
		return;
	int blendMode = control >> 2;

	COLOR old = AD2D_Window::GetColor();
	// Gives 0 to just under 0.5, so together with the 0.25 below the glow varies between a quarter
	// and three quarters of the current alpha at every drawing.
	float flicker = (float)(rand() % 1000) / 2000.0f;
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, blendMode == 0 ? BLEND_ONE : BLEND_INVSRCALPHA);
	AD2D_Window::SetColor((float)(shine & 0xFF) / 255.0f, (float)((shine >> 8) & 0xFF) / 255.0f,
		(float)((shine >> 16) & 0xFF) / 255.0f, old.a * (0.25f + flicker));

	float mx = (float)width * 0.05f * (float)strength;
	float my = (float)height * 0.05f * (float)strength;
	POINT scroll = GetParentScrollOffset();
	float x = (float)(posX - scroll.x - d.x);
	float y = (float)(posY - scroll.y - d.y);
	AD2D_Image* shiner = Icons::GetShinerIcon();
	if (shiner)
		gfx.PutImage(x - mx, y - my, x + width + mx, y + height + my, *shiner);

	// Blending is set to ordinary alpha blending, whatever was active before the call; the colour
	// comes back exactly as it was. Elements drawn afterwards depend on both.
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
	AD2D_Window::SetColor(old.r, old.g, old.b, old.a);
}


// ---- Element container ----

WindowElementContainer::WindowElementContainer() :
	scrollH(0.0f), scrollV(0.0f), intWidth(0), intHeight(0),
	cntbackground(false), cntborder(false), scroll(false), hAlwaysVisible(false), vAlwaysVisible(false) { }

// The container owns its children and deletes those still listed. Whoever owns them elsewhere, as
// WindowElementTab does with its tabs, has to take them out of the list first.
WindowElementContainer::~WindowElementContainer() {
	DeleteAllElements();
}

// The background and border arguments only steer what Print draws. GetFrameInsets looks at the
// inherited border number instead, so the two are set separately. The size is stored directly,
// without SetSize, so no child is resized or moved.
void WindowElementContainer::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	bool background, bool border, WindowTemplate* wndTemplate) {
	this->align = align;
	posX = x;
	posY = y;
	this->width = width;
	this->height = height;
	this->wndTemplate = wndTemplate;
	cntbackground = background;
	cntborder = border;
	scroll = true;
	hAlwaysVisible = false;
	vAlwaysVisible = false;
}

void WindowElementContainer::SetScroll(bool state) {
	scroll = state;
}

void WindowElementContainer::SetScrollAlwaysVisible(bool horizontal, bool vertical) {
	hAlwaysVisible = horizontal;
	vAlwaysVisible = vertical;
}

void WindowElementContainer::SetContainerBackground(bool state) {
	cntbackground = state;
}

void WindowElementContainer::SetContainerBorder(bool state) {
	cntborder = state;
}

// Sets the size of the content, which may exceed the container. GetScrollOffset derives the scroll
// range from the difference; 0 on both axes means that no content size is known.
void WindowElementContainer::SetIntSize(unsigned short width, unsigned short height) {
	intWidth = width;
	intHeight = height;
}

// Gives the room taken by the frame at each side, all 0 without a border number or a template.
// With checkPart the skin must also offer the container part, otherwise the insets are 0.
RECT WindowElementContainer::GetFrameInsets(bool checkPart) {
	RECT insets = { 0, 0, 0, 0 };
	if (border != 0 && wndTemplate && (!checkPart || HasPart(wndTemplate, ELEMENT_CONTAINER))) {
		insets.left = wndTemplate->tempContainer.l_width;
		insets.top = wndTemplate->tempContainer.t_height;
		insets.right = wndTemplate->tempContainer.r_width;
		insets.bottom = wndTemplate->tempContainer.b_height;
	}
	return insets;
}

// Gives the room that permanently shown bars take: x is the width of the vertical bar and y the
// height of the horizontal one.
POINT WindowElementContainer::GetAlwaysVisibleBars() {
	POINT bars = doPOINT(0, 0);
	if (scroll && HasPart(wndTemplate, ELEMENT_SCROLL)) {
		if (vAlwaysVisible)
			bars.x = wndTemplate->tempScroll.w;
		if (hAlwaysVisible)
			bars.y = wndTemplate->tempScroll.h;
	}
	return bars;
}

// Gives the visible inner area, the size less the frame and the permanent bars. It is not the
// content size that SetIntSize stores.
POINT WindowElementContainer::GetIntSize() {
	RECT frame = GetFrameInsets(true);
	POINT bars = GetAlwaysVisibleBars();
	return doPOINT(width - (frame.left + frame.right) - bars.x, height - (frame.top + frame.bottom) - bars.y);
}

// Gives how far the content can be scrolled on each axis, 0 where it fits. A bar needed on one
// axis takes room from the other, so each branch tests whether the second bar is needed too.
// Permanently shown bars are already part of the first comparison and are subtracted again where a
// bar is added.
POINT WindowElementContainer::GetScrollOffset() {
	RECT frame = GetFrameInsets(true);
	int fw = frame.left + frame.right;
	int fh = frame.top + frame.bottom;
	POINT bars = GetAlwaysVisibleBars();
	int av = bars.x;
	int ah = bars.y;
	bool sb = scroll && HasPart(wndTemplate, ELEMENT_SCROLL);
	int w = sb ? wndTemplate->tempScroll.w : 0;
	int h = sb ? wndTemplate->tempScroll.h : 0;

	POINT range = doPOINT(0, 0);
	if (width - fw - av < intWidth) {
		range.x = intWidth - (width - fw - av);
		if (sb && height - fh - h < intHeight) {
			range.y = intHeight - (height - fh - h);
			range.x += w - av;
		}
	}
	else if (height - fh - ah < intHeight) {
		range.y = intHeight - (height - fh - ah);
		// The vertical bar may take just the width that the content needed. In a 100 by 100
		// container with bars of 10 and content of 95 by 120, range.y starts as 20; beside the bar
		// 90 pixels are left for 95, so range.x becomes 5, and the new horizontal bar raises
		// range.y to 30.
		if (sb && width - fw - w < intWidth) {
			range.x = intWidth - (width - fw - w);
			range.y += h - ah;
		}
	}
	return range;
}

// Makes the container just large enough for its content, frame and permanent bars. Without a
// content size it does nothing. It goes through SetSize, so locked and right or bottom aligned
// children follow.
void WindowElementContainer::AdjustSize() {
	if (intWidth == 0 && intHeight == 0)
		return;
	int fw = 0, fh = 0;
	if (wndTemplate) {
		fw = wndTemplate->tempContainer.l_width + wndTemplate->tempContainer.r_width;
		fh = wndTemplate->tempContainer.t_height + wndTemplate->tempContainer.b_height;
	}
	POINT bars = GetAlwaysVisibleBars();
	SetSize((unsigned short)(intWidth + fw + bars.x), (unsigned short)(intHeight + fh + bars.y));
}

// Takes ownership of the element. One that already has a parent is ignored without a message, so
// moving an element to another container needs RemoveElement on the old one first.
void WindowElementContainer::AddElement(WindowElement* element) {
	if (!element || element->parent)
		return;
	element->SetWindow(window);
	element->SetParent(this);
	elements.push_back(element);
}

// Unlinks the element without deleting it; the caller owns it from then on.
void WindowElementContainer::RemoveElement(WindowElement* element) {
	if (!element)
		return;
	element->SetWindow(NULL);
	element->SetParent(NULL);
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
		if (*it == element) {
			elements.erase(it);
			break;
		}
	}
}

// Unlinks all children and deletes none. WindowElementTab uses it to swap the content that is
// shown.
void WindowElementContainer::RemoveAllElements() {
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
		if (*it) {
			(*it)->SetWindow(NULL);
			(*it)->SetParent(NULL);
		}
	}
	elements.clear();
}

void WindowElementContainer::DeleteAllElements() {
	// Taken out of the list first, so that a child's destructor never meets a half-emptied list.
	std::list<WindowElement*> children;
	// The swap also leaves elements empty at once, so the container can be filled again
	// afterwards.
	children.swap(elements);
	for (std::list<WindowElement*>::iterator it = children.begin(); it != children.end(); it++)
		if (*it)
			delete_debug(*it, M_PLACE);
}

int WindowElementContainer::GetElementsSize() {
	return (int)elements.size();
}

// The children get the window as well, so elements added before the container joined a window are
// linked too.
void WindowElementContainer::SetWindow(Window* wnd) {
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++)
		if (*it)
			(*it)->SetWindow(wnd);
	window = wnd;
}

// Resizes the container and lets its children follow. The scroll range is measured before and
// after, because a bar that appears or vanishes changes the room for the children as well. The
// scroll position is pulled back into the new range, as the content would otherwise stay scrolled
// past its end.
void WindowElementContainer::SetSize(unsigned short width, unsigned short height) {
	int oldWidth = this->width;
	int oldHeight = this->height;
	POINT oldRange = GetScrollOffset();

	this->width = width;
	this->height = height;
	POINT newRange = GetScrollOffset();

	if (scrollH > (float)newRange.x)
		scrollH = (float)newRange.x;
	if (scrollV > (float)newRange.y)
		scrollV = (float)newRange.y;

	int barW = wndTemplate ? wndTemplate->tempScroll.w : 0;
	int barH = wndTemplate ? wndTemplate->tempScroll.h : 0;
	int dw = 0;
	// A permanently shown bar had its room reserved all along, so only a bar that comes and goes
	// changes the width.
	if (!vAlwaysVisible) {
		if (oldRange.y != 0 && newRange.y == 0)
			dw = barW;
		else if (oldRange.y == 0 && newRange.y != 0)
			dw = -barW;
	}
	int dh = 0;
	if (!hAlwaysVisible) {
		if (oldRange.x != 0 && newRange.x == 0)
			dh = barH;
		else if (oldRange.x == 0 && newRange.x != 0)
			dh = -barH;
	}

	// The change of size plus the room won or lost to a bar. If the width goes from 200 to 150 and
	// a vertical bar of 12 appears, changeW is -50 - 12 = -62: a width-locked child shrinks by 62
	// and a right-aligned one moves left by 62.
	int changeW = (int)width - oldWidth + dw;
	int changeH = (int)height - oldHeight + dh;
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
		WindowElement* element = *it;
		if (!element)
			continue;
		if (element->lockWidth || element->lockHeight) {
			int newWidth = element->width + (element->lockWidth ? changeW : 0);
			int newHeight = element->height + (element->lockHeight ? changeH : 0);
			// A child shrunk below nothing stays empty instead of wrapping to a huge size.
			element->SetSize((unsigned short)std::max(0, std::min(newWidth, 0xFFFF)),
				(unsigned short)std::max(0, std::min(newHeight, 0xFFFF)));
		}
		// Bits 2 and 8 of align mark children that keep their distance to the right and bottom
		// edge; ResizeHiddenTabs tests the same thing as ALIGN_H_RIGHT and ALIGN_V_BOTTOM.
		if (element->align & 2)
			element->posX += changeW;
		if (element->align & 8)
			element->posY += changeH;
	}
}

// Draws background, frame, children and scroll bars, in that order, so the bars lie on top. X and
// Y are the unclipped corner in window pixels, and each piece is placed from them and then clipped
// to cv. The viewport found at the start is put back at the end.
void WindowElementContainer::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved = gfx.GetCurrentViewport();
	POINT parentScroll = GetParentScrollOffset();
	int X = saved.startX + posX - parentScroll.x - d.x;
	int Y = saved.startY + posY - parentScroll.y - d.y;

	AD2D_Viewport cv;
	cv.startX = X;
	cv.startY = Y;
	cv.width = width;
	cv.height = height;
	POINT d0 = AdjustViewport(saved, cv);
	gfx.SetViewport(cv);

	bool hasContainer = HasPart(wndTemplate, ELEMENT_CONTAINER);
	// Besides framed containers the root container of a window, which has no parent, may draw a
	// background.
	if ((cntborder || !parent) && cntbackground && hasContainer) {
		TEMPLATE_Container& tc = wndTemplate->tempContainer;
		POINT cut = SetClipped(gfx, cv, X + tc.l_width, Y + tc.t_height, X + width - tc.r_width - 1, Y + height - tc.b_height - 1);
		int bgW = tc.bg.GetWidth();
		int bgH = tc.bg.GetHeight();
		if (bgW != 0 && bgH != 0) {
			// The background moves with the content. The start is a negative remainder: scrolled
			// by 70 with tiles of 32 it is -6, so tiles begin at -6, 26, 58 and the left edge is
			// covered. The extra tile at the far side makes up for the shift.
			for (int x = (-(int)scrollH) % bgW; x < width + bgW; x += bgW)
				for (int y = (-(int)scrollV) % bgH; y < height + bgH; y += bgH)
					gfx.PutImage(x - cut.x, y - cut.y, tc.bg);
		}
		gfx.SetViewport(cv);
	}

	// Without a frame the children are drawn in the container's own viewport with its own cut.
	// With a frame both are replaced below, because children are positioned from the corner inside
	// the frame.
	AD2D_Viewport inner = cv;
	POINT innerCut = d0;
	if (cntborder && hasContainer) {
		TEMPLATE_Container& tc = wndTemplate->tempContainer;
		POINT cut;
		if (tc.t.GetWidth() != 0) {
			cut = SetClipped(gfx, cv, X + tc.l_width, Y, X + width - tc.r_width - 1, Y + tc.t.GetHeight() - 1);
			TileH(gfx, tc.t, width - tc.l_width - tc.r_width, 0, cut);
		}
		if (tc.l.GetWidth() != 0) {
			cut = SetClipped(gfx, cv, X, Y + tc.t_height, X + tc.l.GetWidth() - 1, Y + height - tc.b_height - 1);
			TileV(gfx, tc.l, height - tc.t_height - tc.b_height, 0, cut);
		}
		if (tc.r.GetWidth() != 0) {
			cut = SetClipped(gfx, cv, X + width - tc.r.GetWidth(), Y + tc.t_height, X + width - 1, Y + height - tc.b_height - 1);
			TileV(gfx, tc.r, height - tc.t_height - tc.b_height, 0, cut);
		}
		if (tc.b.GetWidth() != 0) {
			cut = SetClipped(gfx, cv, X + tc.l_width, Y + height - tc.b.GetHeight(), X + width - tc.r_width - 1, Y + height - 1);
			TileH(gfx, tc.b, width - tc.l_width - tc.r_width, 0, cut);
		}
		// The corners come after the edges and lie over their ends.
		cut = SetClipped(gfx, cv, X, Y, X + width - 1, Y + height - 1);
		gfx.PutImage(0 - cut.x, 0 - cut.y, tc.tl);
		gfx.PutImage(width - tc.tr.GetWidth() - cut.x, 0 - cut.y, tc.tr);
		gfx.PutImage(0 - cut.x, height - tc.bl.GetHeight() - cut.y, tc.bl);
		gfx.PutImage(width - tc.br.GetWidth() - cut.x, height - tc.br.GetHeight() - cut.y, tc.br);

		inner.startX = X + tc.l_width;
		inner.startY = Y + tc.t_height;
		inner.width = width - tc.l_width - tc.r_width;
		inner.height = height - tc.t_height - tc.b_height;
		innerCut = AdjustViewport(cv, inner);
	}

	gfx.SetViewport(inner);
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
		WindowElement* element = *it;
		if (!element || !element->visible)
			continue;
		// The glow is drawn before the element and so appears behind it.
		if (element->shine != 0)
			element->PrintShine(innerCut, gfx);
		element->Print(innerCut, gfx);
	}
	// The children may have left another viewport; the bars are placed from the container's.
	gfx.SetViewport(cv);

	if (scroll && HasPart(wndTemplate, ELEMENT_SCROLL)) {
		TEMPLATE_Scroll& ts = wndTemplate->tempScroll;
		RECT insets = GetFrameInsets(false);
		int left = insets.left, right = insets.right, top = insets.top, bottom = insets.bottom;
		POINT range = GetScrollOffset();
		bool hShown = range.x != 0 || hAlwaysVisible;
		if (hShown) {
			POINT cut = SetClipped(gfx, cv, X + left, Y + height - bottom - ts.h, X + width - right - 1, Y + height - bottom - 1);
			int span = width - left - right;
			TileH(gfx, ts.bgh, span, 0, cut);
			gfx.PutImage(0 - cut.x, 0 - cut.y, ts.l);
			gfx.PutImage(span - ts.r.GetWidth() - cut.x, 0 - cut.y, ts.r);
			if (range.x != 0) {
				// The thumb moves along what the two end pictures and the thumb itself leave free.
				// With a span of 200, ends of 16 and a thumb of 20, free is 148; scrolled 50 of
				// 100 the thumb starts at 16 + 74 = 90. The range test above also keeps this
				// division away from 0 when a permanent bar has nothing to scroll.
				int free = span - ts.l.GetWidth() - ts.r.GetWidth() - ts.brh.GetWidth();
				int x = ts.l.GetWidth() + (int)((float)free * (scrollH / (float)range.x));
				gfx.PutImage(x - cut.x, 0 - cut.y, ts.brh);
			}
		}
		if (range.y != 0 || vAlwaysVisible) {
			// The vertical bar ends above the horizontal one when that is shown, so the two do not
			// overlap in the corner. CheckLeftPress and CheckHolder repeat this arithmetic and
			// must change along with it.
			int hb = hShown ? ts.h : 0;
			POINT cut = SetClipped(gfx, cv, X + width - right - ts.w, Y + top, X + width - right - 1, Y + height - bottom - hb - 1);
			int span = height - top - bottom - hb;
			TileV(gfx, ts.bgv, span, 0, cut);
			gfx.PutImage(0 - cut.x, 0 - cut.y, ts.t);
			gfx.PutImage(0 - cut.x, span - ts.b.GetHeight() - cut.y, ts.b);
			if (range.y != 0) {
				int free = span - ts.t.GetHeight() - ts.b.GetHeight() - ts.brv.GetHeight();
				int y = ts.t.GetHeight() + (int)((float)free * (scrollV / (float)range.y));
				gfx.PutImage(0 - cut.x, y - cut.y, ts.brv);
			}
		}
	}

	gfx.SetViewport(saved);
}


// ---- Window ----

namespace {

// The three helpers here give 0 without a template, so window sizes can be computed before a skin
// is assigned.
int BorderWidth(WindowTemplate* t) {
	return t ? t->tempBorder.l_width + t->tempBorder.r_width : 0;
}

int BorderHeight(WindowTemplate* t) {
	return t ? t->tempBorder.t_height + t->tempBorder.b_height : 0;
}

int HeaderHeight(WindowTemplate* t) {
	return t ? t->tempHeader.c_height : 0;
}

// All four edges belong to the rectangle, unlike the half-open InRange used by the input code. The
// rectangles tested here are built with -1 on the right and bottom to suit.
bool Inside(const RECT& r, int x, int y) {
	return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Rectangles that do not meet give left greater than right, or top greater than bottom.
// HitContainer relies on that to notice an empty overlap.
RECT Intersect(const RECT& a, const RECT& b) {
	RECT r;
	r.left = std::max(a.left, b.left);
	r.top = std::max(a.top, b.top);
	r.right = std::min(a.right, b.right);
	r.bottom = std::min(a.bottom, b.bottom);
	return r;
}

void RunIfExecutable(Signal& signal) {
	if (signal.IsExecutable())
		signal.Execute(false);
}

}

// The window starts exactly as large as its frame, with that as its minimum size and an empty root
// container placed inside border and header. The root container is also the first active element.
// Anything larger comes from SetSize or AdjustSize once a content size is set.
Window::Window(unsigned char type, int x, int y, WindowTemplate* wndTemplate) :
	elements(wndTemplate ? (uint16_t)wndTemplate->elements : 0), wndType(type), wndTemplate(wndTemplate),
	alwaysActive(false), minimized(0), posX(x), posY(y), width(0), height(0),
	defWidth(0), minWidth(0), maxWidth(0), defHeight(0), minHeight(0), maxHeight(0),
	lockToBorderWidth(false), lockToBorderHeight(false), lockResizeWidth(false), lockResizeHeight(false),
	closeAbility(true), minimizeAbility(true), hideAbility(false), activeElement(NULL) {
	minWidth = BorderWidth(wndTemplate);
	minHeight = HeaderHeight(wndTemplate) + BorderHeight(wndTemplate);
	width = minWidth;
	height = minHeight;

	int left = wndTemplate ? wndTemplate->tempBorder.l_width : 0;
	int top = HeaderHeight(wndTemplate) + (wndTemplate ? wndTemplate->tempBorder.t_height : 0);
	wndContainer.Create(0, left, top, 0, 0, false, false, wndTemplate);
	wndContainer.SetIntSize(200, 200);
	wndContainer.SetWindow(this);

	activeElement = &wndContainer;
	wndContainer.active = true;
}

// The root container is a member, so its destructor deletes the window's elements without any code
// here.
Window::~Window() { }

void Window::SetWindowType(unsigned char type) {
	wndType = type;
}

WINDOW_TYPE Window::GetWindowType() {
	return (WINDOW_TYPE)wndType;
}

void Window::SetWindowTemplate(WindowTemplate* wndTemplate) {
	this->wndTemplate = wndTemplate;
}

WindowTemplate* Window::GetWindowTemplate() {
	return wndTemplate;
}

WindowElementContainer* Window::GetWindowContainer() {
	return &wndContainer;
}

void Window::SetBackground(bool state) {
	wndContainer.cntbackground = state;
}

uint16_t Window::GetElements() {
	return elements;
}

// Chooses which of border, header and icons this window shows, and moves and resizes the root
// container to suit. The minimum size is recomputed from the frame, so a limit given earlier with
// SetMinSize is lost; set the elements first.
void Window::SetElements(unsigned short elements) {
	this->elements = elements;
	bool b = (elements & ELEMENT_BORDER) != 0;
	bool t = (elements & ELEMENT_HEADER) != 0;
	minWidth = b ? BorderWidth(wndTemplate) : 0;
	minHeight = (t ? HeaderHeight(wndTemplate) : 0) + (b ? BorderHeight(wndTemplate) : 0);
	int left = (b && wndTemplate) ? wndTemplate->tempBorder.l_width : 0;
	int top = ((b && wndTemplate) ? wndTemplate->tempBorder.t_height : 0) + (t ? HeaderHeight(wndTemplate) : 0);
	wndContainer.SetPosition(left, top);
	wndContainer.SetSize((unsigned short)std::max(0, width - minWidth), (unsigned short)std::max(0, height - minHeight));
}

void Window::SetCloseAbility(bool state) {
	closeAbility = state;
}

bool Window::GetCloseAbility() {
	return closeAbility;
}

void Window::SetMinimizeAbility(bool state) {
	minimizeAbility = state;
}

bool Window::GetMinimizeAbility() {
	return minimizeAbility;
}

void Window::SetHideAbility(bool state) {
	hideAbility = state;
}

bool Window::GetHideAbility() {
	return hideAbility;
}

void Window::SetAlwaysActive(bool state) {
	alwaysActive = state;
}

void Window::SetTitle(std::string title) {
	this->title = title;
}

// A limit of 0 means no limit in SetSize.
void Window::SetMinSize(int w, int h) {
	minWidth = w;
	minHeight = h;
}

void Window::SetMaxSize(int w, int h) {
	maxWidth = w;
	maxHeight = h;
}

void Window::SetIntSize(unsigned short w, unsigned short h) {
	wndContainer.SetIntSize(w, h);
}

void Window::SetLockToBorder(bool w, bool h) {
	lockToBorderWidth = w;
	lockToBorderHeight = h;
}

void Window::SetScrollAlwaysVisible(bool h, bool v) {
	wndContainer.SetScrollAlwaysVisible(h, v);
}

// Moves the window, keeping it inside the client area unless it can be hidden, since such windows
// may lie outside. With a client width of 800 and a window 300 wide, x = 600 becomes 500. The GUI
// manager then hears of the distance moved, so linked windows can follow; ignoreConnection
// suppresses that for callers that place the neighbours themselves.
void Window::SetPosition(int x, int y, GUIConnection* excludeConnection, bool ignoreConnection) {
	Windows* wnds = Windows::wnds;
	if (!hideAbility) {
		if (wnds) {
			POINT size = wnds->GetWindowSize();
			if (x + width > size.x)
				x = size.x - width;
			if (y + height > size.y)
				y = size.y - height;
		}
		// Comes after the right and bottom limits, so a window larger than the client area ends at
		// 0 and its title bar stays reachable.
		if (x < 0)
			x = 0;
		if (y < 0)
			y = 0;
	}

	int oldX = posX;
	int oldY = posY;
	posX = x;
	posY = y;

	if (wnds && !ignoreConnection) {
		GUIManager* guiManager = wnds->GetGUIManager();
		guiManager->ExecuteOnSetPosition(this);
		guiManager->OnWindowChangePosition(this, posX - oldX, posY - oldY, excludeConnection);
	}
}

POINT Window::GetPosition() {
	return doPOINT(posX, posY);
}

// Resizes the window within its limits and tells the linked windows. A negative size means that
// the window grows at its left or top edge: the absolute value is used, and both reported changes
// get the opposite sign. SetSize(-300, 200) on a window of 250 by 200 makes it 300 wide and
// reports -50 for the width.
void Window::SetSize(int width, int height, GUIConnection* excludeConnection, bool ignoreConnection) {
	bool negative = false;
	if (width < 0) {
		width = -width;
		negative = true;
	}
	if (height < 0) {
		height = -height;
		negative = true;
	}

	int oldWidth = this->width;
	int oldHeight = this->height;

	// The maximum is applied after the minimum on each axis, so it wins if the two contradict each
	// other.
	if (minWidth != 0 && width < minWidth)
		width = minWidth;
	if (maxWidth != 0 && width > maxWidth)
		width = maxWidth;
	if (minHeight != 0 && height < minHeight)
		height = minHeight;
	if (maxHeight != 0 && height > maxHeight)
		height = maxHeight;

	Windows* wnds = Windows::wnds;
	// The panels below in the same column must be shifted before the new height is stored, because
	// ShiftColumn finds them by the old bottom edge. The shift can close panels that no longer
	// fit.
	if (wnds && Windows::IsFixedPosWindow((WINDOW_TYPE)wndType))
		wnds->FitFixedWindows(this, height - oldHeight);

	this->width = width;
	this->height = height;

	// The parts that this window shows are subtracted, not those its skin offers.
	int innerWidth = width - ((elements & ELEMENT_BORDER) ? BorderWidth(wndTemplate) : 0);
	int innerHeight = height - ((elements & ELEMENT_BORDER) ? BorderHeight(wndTemplate) : 0)
		- ((elements & ELEMENT_HEADER) ? HeaderHeight(wndTemplate) : 0);
	// A window smaller than its frame leaves its content empty rather than wrapping it.
	wndContainer.SetSize((unsigned short)std::max(0, std::min(innerWidth, 0xFFFF)),
		(unsigned short)std::max(0, std::min(innerHeight, 0xFFFF)));

	if (wnds && !ignoreConnection) {
		int dx = width - oldWidth;
		int dy = height - oldHeight;
		if (negative) {
			dx = -dx;
			dy = -dy;
		}
		GUIManager* guiManager = wnds->GetGUIManager();
		guiManager->ExecuteOnSetSize(this);
		guiManager->OnWindowChangeSize(this, dx, dy, negative, excludeConnection);
	}
}

// With internal set the result is the root container's size, that is without border and header.
POINT Window::GetSize(bool internal) {
	if (internal)
		return doPOINT(wndContainer.width, wndContainer.height);
	return doPOINT(width, height);
}

// Sizes the window so that its content fits without scrolling. SetSize still applies the limits,
// so the result can be smaller or larger.
void Window::AdjustSize() {
	if (wndContainer.intWidth == 0 && wndContainer.intHeight == 0)
		return;
	POINT bars = wndContainer.GetAlwaysVisibleBars();
	int w = wndContainer.intWidth + ((elements & ELEMENT_BORDER) ? BorderWidth(wndTemplate) : 0) + bars.x;
	int h = wndContainer.intHeight + ((elements & ELEMENT_BORDER) ? BorderHeight(wndTemplate) : 0)
		+ ((elements & ELEMENT_HEADER) ? HeaderHeight(wndTemplate) : 0) + bars.y;
	SetSize(w, h);
}

// Tests the window's rectangle and then the skin parts that can stick out of it: the icons and the
// two lower border corners. A folded window has no corners to test. GetWindowUnderCursor decides
// with this which window gets a click.
bool Window::IsUnderCursor(Mouse& mouse) {
	int cx = mouse.curX;
	int cy = mouse.curY;
	if (cx >= posX && cx < posX + width && cy >= posY && cy < posY + height)
		return true;
	if (!wndTemplate)
		return false;

	if ((elements & ELEMENT_HEADER) && (elements & ELEMENT_WNDICONS)) {
		TEMPLATE_WndIcons& icons = wndTemplate->tempWndIcons;
		int right = posX + width - icons.x;
		if (cx >= right - icons.w && cx < right && cy >= posY + icons.y && cy < posY + icons.y + icons.h)
			return true;
	}
	if (minimized == 0 && (elements & ELEMENT_BORDER)) {
		TEMPLATE_Border& b = wndTemplate->tempBorder;
		if (cx >= posX + width - b.br_width && cx < posX + width + b.br_x &&
			cy >= posY + height - b.br_height && cy < posY + height + b.br_y)
			return true;
		if (cx >= posX + b.bl_x && cx < posX + b.bl_width &&
			cy >= posY + height - b.bl_height && cy < posY + height + b.bl_y)
			return true;
	}
	return false;
}

WindowElement* Window::GetWindowElementUnderCursor(Mouse& mouse) {
	RECT region;
	region.left = posX;
	region.top = posY;
	region.right = posX + width - 1;
	region.bottom = posY + height - 1;
	return GetWindowElementUnderCursor(region, &wndContainer, mouse.curX, mouse.curY);
}

WindowElement* Window::GetWindowElementUnderCursor(RECT& region, WindowElementContainer* container, int x, int y) {
	return HitContainer(container, region.left, region.top, region, x, y);
}

// Finds the deepest element under the point by recursion. ox and oy are the inner corner of the
// parent before scrolling, and visible is the part of the screen that the ancestors leave open. A
// point outside gives NULL, one on the container but on no child gives the container. Later
// children win, because they are drawn later and lie on top.
WindowElement* Window::HitContainer(WindowElementContainer* container, int ox, int oy, RECT& visible, int x, int y) {
	if (!container)
		return NULL;

	RECT insets = container->GetFrameInsets(false);
	POINT parentScroll = container->GetParentScrollOffset();
	RECT r;
	r.left = ox + container->posX - parentScroll.x;
	r.top = oy + container->posY - parentScroll.y;
	r.right = r.left + container->width - 1;
	r.bottom = r.top + container->height - 1;
	RECT v = Intersect(r, visible);
	if (v.left > v.right || v.top > v.bottom || !Inside(v, x, y))
		return NULL;

	WindowElement* result = container;

	WindowTemplate* t = container->wndTemplate;
	// The bars are drawn over the children, so they are tested first. Reporting the container here
	// lets CheckLeftPress find its thumb and arrows.
	if (container->scroll && HasPart(t, ELEMENT_SCROLL)) {
		POINT range = container->GetScrollOffset();
		int w = t->tempScroll.w;
		int h = t->tempScroll.h;
		bool onVertical = (range.y != 0 || container->vAlwaysVisible) &&
			r.left + container->width - insets.right - w <= x && x < r.left + container->width - insets.right;
		bool onHorizontal = (range.x != 0 || container->hAlwaysVisible) &&
			r.top + container->height - insets.bottom - h <= y && y < r.top + container->height - insets.bottom;
		if (onVertical || onHorizontal)
			return container;
	}

	int ix = r.left + insets.left;
	int iy = r.top + insets.top;
	RECT innerRect;
	innerRect.left = ix;
	innerRect.top = iy;
	innerRect.right = r.right - insets.right;
	innerRect.bottom = r.bottom - insets.bottom;
	RECT inner = Intersect(innerRect, visible);

	int scrollH = (int)container->scrollH;
	int scrollV = (int)container->scrollV;
	for (std::list<WindowElement*>::iterator it = container->elements.begin(); it != container->elements.end(); it++) {
		WindowElement* element = *it;
		if (!element)
			continue;
		RECT er;
		er.left = ix + element->posX - scrollH;
		er.top = iy + element->posY - scrollV;
		er.right = er.left + element->width - 1;
		er.bottom = er.top + element->height - 1;
		// A child that is partly scrolled away counts only where it shows, hence the second test
		// against the clipped inner area.
		if (!Inside(er, x, y) || !Inside(inner, x, y))
			continue;
		result = element;
		WindowElementContainer* child = dynamic_cast<WindowElementContainer*>(element);
		if (child) {
			// The inner rectangle becomes the visible region one level down, so clipping adds up
			// through nested containers.
			WindowElement* hit = HitContainer(child, ix, iy, inner, x, y);
			if (hit)
				result = hit;
		}
	}
	return result;
}

void Window::AddElement(WindowElement* element) {
	wndContainer.AddElement(element);
	if (element)
		element->SetWindow(this);
}

// Moves the focus and runs the callbacks of both elements: the old one's after it lost the focus,
// the new one's after it has it. An old element marked alwaysActive keeps the focus and nothing
// happens. NULL leaves the window without an active element.
void Window::SetActiveElement(WindowElement* element) {
	if (activeElement && activeElement->alwaysActive)
		return;
	if (activeElement) {
		activeElement->active = false;
		RunIfExecutable(activeElement->funcOnDeactivate);
	}
	activeElement = element;
	if (element) {
		element->active = true;
		RunIfExecutable(element->funcOnActivate);
	}
}

WindowElement* Window::GetActiveElement() {
	return activeElement;
}

// Moves the focus to the next sibling that is enabled and has a size, going round at the end of
// the list. If the root container is active its own children are searched, and as it is not among
// them the first child is taken. With no other candidate the same element is chosen again, and its
// callbacks run even then.
void Window::SkipActiveElement() {
	if (!activeElement || activeElement->alwaysActive)
		return;

	std::list<WindowElement*>* siblings = NULL;
	if (activeElement->parent)
		siblings = &activeElement->parent->elements;
	else if (WindowElementContainer* root = dynamic_cast<WindowElementContainer*>(activeElement))
		siblings = &root->elements;
	if (!siblings || siblings->empty())
		return;

	WindowElement* candidate = NULL;
	std::list<WindowElement*>::iterator it = std::find(siblings->begin(), siblings->end(), activeElement);
	if (it == siblings->end())
		candidate = siblings->front();
	else {
		// Remembered so that the search ends after one full round when no sibling qualifies.
		std::list<WindowElement*>::iterator start = it;
		candidate = activeElement;
		while (true) {
			it++;
			if (it == siblings->end())
				it = siblings->begin();
			if (it == start)
				break;
			WindowElement* element = *it;
			if (element && element->enabled && element->width != 0 && element->height != 0) {
				candidate = element;
				break;
			}
		}
	}

	// Done here directly and not through SetActiveElement; the order of flags and callbacks is the
	// same.
	activeElement->active = false;
	RunIfExecutable(activeElement->funcOnDeactivate);
	activeElement = candidate;
	if (candidate) {
		candidate->active = true;
		RunIfExecutable(candidate->funcOnActivate);
	}
}

void Window::SetAction(unsigned char action) {
	{
		// ExecuteWindowActions drains this queue under the same lock. The inner scope gives the
		// lock back before the message is posted.
		LOCKCLASS lockClass(Windows::lockWindows);
		actions.push_back(action);
	}
	// Wakes the main loop, whose dispatch drains the queues; the message carries no character.
	PostMessageA(Windows::hWnd, WM_CHAR, 0, 0);
}

// Records a one-way link from this window to the other, with a flag for each axis.
// MoveConnectedWindows and AlignWindowSize leave such windows out, as the GUI manager moves them.
void Window::ConnectToWindow(Window* wnd, bool connectWidth, bool connectHeight) {
	if (!wnd) {
		Logger::AddLog("Window::ConnectToWindow()", "Window pointer is NULL!", LOG_WARNING);
		return;
	}
	connectedWindows[wnd] = std::make_pair(connectWidth, connectHeight);
}

void Window::DisconnectWindow(Window* wnd) {
	if (!wnd) {
		Logger::AddLog("Window::DisconnectWindow()", "Window pointer is NULL!", LOG_WARNING);
		return;
	}
	connectedWindows.erase(wnd);
}

bool Window::IsConnectedToWindow(Window* wnd) {
	return connectedWindows.find(wnd) != connectedWindows.end();
}

void Window::ExecuteFunction() {
	func.Execute(false);
}

void Window::ActivateFunction() {
	activateFunc.Execute(false);
}

void Window::CloseFunction() {
	closeFunc.Execute(false);
}

void Window::MinimizeFunction() {
	minimizeFunc.Execute(false);
}

namespace {

// Gives the four Add functions below one meaning for an empty callback: it removes everything
// registered so far.
void AddOrClear(Signal& signal, WindowCallback& function) {
	if (function.empty())
		signal.Clear();
	else
		signal.PushFunction(function);
}

}

void Window::AddExecuteFunction(WindowCallback function) {
	AddOrClear(func, function);
}

void Window::AddActivateFunction(WindowCallback function) {
	AddOrClear(activateFunc, function);
}

void Window::AddCloseFunction(WindowCallback function) {
	AddOrClear(closeFunc, function);
}

void Window::AddMinimizeFunction(WindowCallback function) {
	AddOrClear(minimizeFunc, function);
}


// Draws the window into viewports given in absolute pixels: border and background, header with
// title and icons, then the content. Each skin part appears only if both the skin offers it and
// this window shows it. The active argument is true for the last window of the list only.
void Window::Print(AD2D_Window& gfx, bool active) {
	if (!wndTemplate) {
		Logger::AddLog("Window::Print()", "No template!", LOG_WARNING);
		return;
	}
	WindowTemplate* t = wndTemplate;
	TEMPLATE_Header& hd = t->tempHeader;
	TEMPLATE_Border& bd = t->tempBorder;
	TEMPLATE_WndIcons& ic = t->tempWndIcons;

	COLOR tint;
	tint.r = tint.g = tint.b = tint.a = 1.0f;
	// Halves red, green and blue for windows that are not on top, when the player has chosen it.
	// The tint is set as the current colour, which the elements multiply with their own.
	if (!active && !alwaysActive && Game::options.fadeOutInactive)
		tint.r = tint.g = tint.b = 0.5f;
	AD2D_Window::SetColor(tint.r, tint.g, tint.b, tint.a);

	int px = posX;
	int py = posY;
	int W = width;
	int H = height;
	// 0 for a window without a header, so its border begins at the top edge.
	int hdr = (elements & ELEMENT_HEADER) ? hd.c_height : 0;
	AD2D_Viewport vp;

	if (minimized == 0 && (t->elements & ELEMENT_BORDER) && (elements & ELEMENT_BORDER)) {
		vp.Create(px + bd.l_width, py + hdr + bd.t_height, px + W - bd.r_width - 1, py + H - bd.b_height - 1);
		gfx.SetViewport(vp);
		int bgW = bd.bg.GetWidth();
		int bgH = bd.bg.GetHeight();
		// Either tiles the background from the inner corner or stretches a single copy over the
		// inner area.
		if (bd.repeatBG) {
			if (bgW != 0 && bgH != 0)
				for (int x = 0; x < W; x += bgW)
					for (int y = 0; y < H - hdr; y += bgH)
						gfx.PutImage(x, y, bd.bg);
		}
		else if (bgW != 0)
			gfx.PutImage(0.0f, 0.0f, (float)(W - (bd.l_width + bd.r_width) + 1),
				(float)(H - (bd.t_height + hdr + bd.b_height) + 1), bd.bg);

		if (bd.t.GetWidth() != 0) {
			vp.Create(px + bd.tl_width, py + hdr + bd.t_y, px + W - bd.tr_width - 1, py + hdr + bd.t.GetHeight() - 1);
			gfx.SetViewport(vp);
			TileH(gfx, bd.t, W, 0, doPOINT(0, 0));
		}
		if (bd.l.GetWidth() != 0) {
			vp.Create(px + bd.l_x, py + hdr + bd.tl_height, px + bd.l.GetWidth() - 1, py + H - bd.bl_height - 1);
			gfx.SetViewport(vp);
			TileV(gfx, bd.l, H - hdr, 0, doPOINT(0, 0));
		}
		if (bd.r.GetWidth() != 0) {
			vp.Create(px + W - bd.r.GetWidth() + bd.r_x, py + hdr + bd.tr_height, px + W + bd.r_x - 1, py + H - bd.br_height - 1);
			gfx.SetViewport(vp);
			TileV(gfx, bd.r, H - hdr, 0, doPOINT(0, 0));
		}
		if (bd.b.GetWidth() != 0) {
			vp.Create(px + bd.bl_width, py + H - bd.b.GetHeight(), px + W - bd.br_width - 1, py + H - 1);
			gfx.SetViewport(vp);
			TileH(gfx, bd.b, W, 0, doPOINT(0, 0));
		}

		// The corners come last, over the ends of the edges, and are shifted by their own offsets,
		// which may place them partly outside the window.
		vp.Create(px + bd.tl_x, py + hdr + bd.tl_y, px + bd.tl_x + bd.tl.GetWidth() - 1, py + hdr + bd.tl_y + bd.tl.GetHeight() - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, bd.tl);
		vp.Create(px + W - bd.tr.GetWidth() + bd.tr_x, py + hdr + bd.tr_y, px + W + bd.tr_x - 1, py + hdr + bd.tr_y + bd.tr.GetHeight() - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, bd.tr);
		vp.Create(px + bd.bl_x, py + H - bd.bl.GetHeight() + bd.bl_y, px + bd.bl_x + bd.bl.GetWidth() - 1, py + H + bd.bl_y - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, bd.bl);
		vp.Create(px + W - bd.br.GetWidth() + bd.br_x, py + H - bd.br.GetHeight() + bd.br_y, px + W + bd.br_x - 1, py + H + bd.br_y - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, bd.br);
	}

	if ((t->elements & ELEMENT_HEADER) && (elements & ELEMENT_HEADER)) {
		vp.Create(px + hd.l_x, py + hd.l_y, px + hd.l.GetWidth() - 1, py + hd.l.GetHeight() - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, hd.l);
		if (hd.c.GetWidth() != 0) {
			vp.Create(px + hd.l_width, py + hd.c_y, px + W - hd.r_width - 1, py + hd.c_y + hd.c.GetHeight() - 1);
			gfx.SetViewport(vp);
			TileH(gfx, hd.c, W, 0, doPOINT(0, 0));
		}
		vp.Create(px + W - hd.r_width, py + hd.r_y, px + W + hd.r_x - 1, py + hd.r_y + hd.r.GetHeight() - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, hd.r);

		vp.Create(px, py, px + W - 1, py + hd.c_height - 1);
		gfx.SetViewport(vp);
		int tx = hd.t_offsetx;
		int ty = hd.t_offsety;

		// A container window shows the picture of its item in front of the title, using a
		// temporary item made from the container's id.
		ContainerWindow* containerWindow = dynamic_cast<ContainerWindow*>(this);
		Container* container = containerWindow ? containerWindow->GetContainer() : NULL;
		if (container) {
			Item item;
			item.SetID(container->GetID());
			float iw = 20.0f, ih = 20.0f, pw = 20.0f, ph = 20.0f;
			ItemType* type = item();
			if (type) {
				// With d = 2 and a size byte of 64 the factor is 32 * 2 / 64 = 1: the box iw stays
				// 20, each tile is printed 10 wide, and the picture starts 10 pixels further right
				// so that its far edge meets the box.
				int d = std::max(type->m_width, type->m_height);
				// The size byte comes from the data file: without one the picture keeps its box.
				float factor = (d > 1 && type->m_skip != 0) ? 32.0f * d / type->m_skip : 1.0f;
				iw = ih = 20.0f / factor;
				if (d > 0)
					pw = ph = 20.0f / d;
			}
			item.PrintItem(&gfx, Position(0, 0, 0), tx + (iw - pw), ty + (hd.c_height - ih) / 2 + (ih - ph), pw, ph, 0);
			tx += (int)iw + 2;
		}

		if (t->font)
			gfx.Print((float)tx, (float)(ty + (hd.c_height - 14) / 2), 14.0f, *t->font, title.c_str(), false);

		if (t->elements & ELEMENT_WNDICONS) {
			// The strip holds two icons, or three when the container lies inside another one. They
			// are placed from the right: close, minimise, then move up. An ability that is
			// switched off shows its icon at half alpha but keeps the place.
			bool child = container && container->IsChild();
			int s = 2 * ic.w + (child ? ic.w : 0);
			vp.Create(px + W - ic.x - s, py + ic.y, px + W - ic.x - 1, py + ic.y + ic.h - 1);
			gfx.SetViewport(vp);
			AD2D_Window::SetColor(tint.r, tint.g, tint.b, closeAbility ? tint.a : tint.a / 2);
			gfx.PutImage(s - ic.w, 0, ic.close);
			AD2D_Window::SetColor(tint.r, tint.g, tint.b, minimizeAbility ? tint.a : tint.a / 2);
			gfx.PutImage(s - 2 * ic.w, 0, ic.minimize);
			AD2D_Window::SetColor(tint.r, tint.g, tint.b, tint.a);
			if (child)
				gfx.PutImage(s - 3 * ic.w, 0, ic.moveup);
		}
	}

	if (minimized == 0) {
		vp.Create(px, py, px + W - 1, py + H - 1);
		gfx.SetViewport(vp);
		// The window's viewport starts at its true corner, so nothing has been cut yet.
		POINT d = doPOINT(0, 0);
		wndContainer.Print(d, gfx);
	}
}

// ---- Container window ----

ContainerWindow::ContainerWindow(unsigned char type, int x, int y, Container* container, WindowTemplate* wndTemplate) :
	Window(type, x, y, wndTemplate), container(container) { }

// A NULL container means that another window has taken over this one's index and the container is
// gone already.
ContainerWindow::~ContainerWindow() {
	LOCKCLASS lockClass(lockContainerWindow);
	if (!container)
		return;
	// Only the registered window takes its container with it; another one showing
	// the same index must not delete the container of the window that replaced it.
	uint8_t index = container->GetIndex();
	ContainerWindowsMap::iterator it = containers.find(index);
	if (it != containers.end() && it->second == this)
		RemoveContainerWindow(index);
}

Container* ContainerWindow::GetContainer() {
	LOCKCLASS lockClass(lockContainerWindow);
	return container;
}

// Answers 0 together with an error entry when the window no longer has a container.
uint8_t ContainerWindow::GetIndex() {
	LOCKCLASS lockClass(lockContainerWindow);
	if (!container) {
		Logger::AddLog("ContainerWindow::GetIndex()", "Pointer to container is NULL!", LOG_ERROR);
		return 0;
	}
	return container->GetIndex();
}

// Makes the window the one for its container's index and registers the container as well. A window
// already registered there loses its container but stays open, and shows nothing from then on.
void ContainerWindow::AddContainerWindow(ContainerWindow* containerWindow) {
	LOCKCLASS lockClass(lockContainerWindow);
	if (!containerWindow) {
		Logger::AddLog("ContainerWindow::AddContainerWindow()", "Pointer to containerWindow is NULL!", LOG_ERROR);
		return;
	}

	uint8_t index = containerWindow->GetIndex();
	ContainerWindowsMap::iterator it = containers.find(index);
	if (it != containers.end()) {
		// Registering the same window again would delete the container it still shows.
		if (it->second == containerWindow)
			return;
		Logger::AddLog("ContainerWindow::AddContainerWindow()", "ContainerWindow with given index already exist!", LOG_WARNING);
		ContainerWindow* old = it->second;
		RemoveContainerWindow(index);
		// The old window no longer holds a container: the registry deleted it.
		if (old)
			old->container = NULL;
	}

	// Only after the old entry has gone: RemoveContainer works by index and would otherwise take
	// out the container just added.
	Container::AddContainer(containerWindow->GetContainer());
	containers[index] = containerWindow;
}

ContainerWindow* ContainerWindow::GetContainerWindow(unsigned char index) {
	LOCKCLASS lockClass(lockContainerWindow);
	ContainerWindowsMap::iterator it = containers.find(index);
	if (it == containers.end())
		return NULL;
	return it->second;
}

// Erases the map entry and removes the container of that index. The window object is left alone,
// so whoever calls this must see to its container pointer.
void ContainerWindow::RemoveContainerWindow(unsigned char index) {
	LOCKCLASS lockClass(lockContainerWindow);
	ContainerWindowsMap::iterator it = containers.find(index);
	if (it == containers.end()) {
		Logger::AddLog("ContainerWindow::RemoveContainerWindow()", "ContainerWindow with given index not exist!", LOG_ERROR);
		return;
	}
	containers.erase(it);
	Container::RemoveContainer(index);
}


// ---- Window placement ----
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/iniloader.h"
#include "core/logger.h"

// Read and written by LoadGUIWindows and SaveGUIWindows, relative to the working directory.
std::string Windows::layoutFile = "templates/gui.ini";

namespace {

// Edges closer than this pull together while a window or an edge is dragged.
const int SNAP_DISTANCE = 10;
// The game view and the console each keep at least this much of the client height.
const int GAME_VIEW_RESERVE = 100;
// Nothing larger is taken from a layout file: no screen is this big.
const int LAYOUT_MAX_SIZE = 16384;
// More saved windows than this is a broken file, not a layout.
const int LAYOUT_MAX_ENTRIES = 256;

// The edges of a window in client pixels. The right and bottom values are the first pixels
// outside, so two windows that touch have equal edges; the connection tests compare with == for
// that reason.
struct Extent {
	int l, r, t, b;
};

// A folded window counts only with its title bar.
Extent GetExtent(Window* wnd) {
	int h = wnd->minimized ? HeaderHeight(wnd->wndTemplate) : wnd->height;
	Extent e = { wnd->posX, wnd->posX + wnd->width, wnd->posY, wnd->posY + h };
	return e;
}

// True when the rectangles overlap or lie at most SNAP_DISTANCE apart on both axes. Without it an
// edge would snap to a window at the far side of the screen that happens to share a coordinate.
bool WithinReach(const Extent& a, const Extent& o) {
	return !(a.r + SNAP_DISTANCE < o.l || a.l - SNAP_DISTANCE > o.r || a.b + SNAP_DISTANCE < o.t || a.t - SNAP_DISTANCE > o.b);
}

// Strictly closer: a distance of 9 pulls, one of 10 does not.
bool Near(int a, int b) {
	return std::abs(a - b) < SNAP_DISTANCE;
}

bool InList(WindowsList& list, Window* wnd) {
	return std::find(list.begin(), list.end(), wnd) != list.end();
}

// Takes an int because the number comes straight from the layout file and may name no window kind
// at all.
bool IsDockedKind(int kind) {
	switch (kind) {
		case WND_GAME: case WND_CONSOLE: case WND_INVENTORY: case WND_MINIMAP: case WND_STATISTICS:
		case WND_BATTLE: case WND_VIPLIST: case WND_STATUS: case WND_HOTKEYS:
			return true;
		default:
			return false;
	}
}

// The shift of one column panel below the growing or shrinking wnd; a chain of panels
// that a broken layout put on the same place must not shift itself forever.
void ShiftColumn(Windows* wnds, Window* wnd, int offset, std::set<Window*>& path, WindowsList& marked) {
	// path holds the windows of the current chain of calls. A window is taken out again when its
	// call ends, so it can still be reached along another chain.
	if (offset == 0 || path.count(wnd))
		return;
	path.insert(wnd);
	POINT size = wnds->GetWindowSize();
	int bottom = wnd->posY + wnd->height;
	// The list is copied for each level; positions are changed through the pointers while the walk
	// goes on.
	WindowsList list = wnds->GetWindowsList();
	for (WindowsList::iterator it = list.begin(); it != list.end(); it++) {
		Window* o = *it;
		if (!o || o == wnd || path.count(o) || !Windows::IsFixedPosWindow(o->GetWindowType()))
			continue;
		// A column is recognised by equal left edge and equal width.
		if (o->posX != wnd->posX || o->width != wnd->width)
			continue;
		int s = 0;
		// Growing pushes a panel only by what the new area would overlap: with the bottom at 200,
		// an offset of 50 and a panel at 220, it moves 50 + 200 - 220 = 30. Shrinking pulls up
		// only panels that touched the bottom exactly, so gaps stay as they are.
		if (offset > 0 && o->posY >= bottom && o->posY < bottom + offset)
			s = offset + bottom - o->posY;
		else if (offset < 0 && o->posY == bottom)
			s = offset;
		else
			continue;
		// The recursion runs before this panel moves, because it finds the next ones by the
		// panel's old bottom edge.
		ShiftColumn(wnds, o, s, path, marked);
		o->posY += s;
		// Panels pushed beyond the client area are only collected here. The caller closes them
		// after the walk, since closing changes the window list.
		if (o->posY + o->height > size.y && !InList(marked, o))
			marked.push_back(o);
	}
	path.erase(wnd);
}

}

// Gives the position the window would snap to, without moving it. Its edges are compared with
// those of every other window and of the client area. A left edge at 205 near a neighbour's right
// edge at 200 gives x = 200.
POINT Windows::AlignWindowPosition(Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd) {
		Logger::AddLog("Windows::AlignWindowPosition()", "NULL window pointer!", LOG_WARNING);
		return doPOINT(0, 0);
	}
	Extent e = GetExtent(wnd);
	int w = wnd->width;
	POINT result = doPOINT(wnd->posX, wnd->posY);
	// Every judged rectangle replaces what an earlier one set; the client area comes last.
	auto judge = [&](const Extent& o) {
		if (!WithinReach(e, o))
			return;
		// The tests for the right edge follow those for the left and overwrite their result, as
		// the bottom does with the top. For each edge, meeting the neighbour's opposite or equal
		// edge is an alternative, never both.
		if (Near(e.l, o.r)) result.x = o.r;
		else if (Near(e.l, o.l)) result.x = o.l;
		if (Near(e.r, o.r)) result.x = o.r - w;
		else if (Near(e.r, o.l)) result.x = o.l - w;
		if (Near(e.t, o.b)) result.y = o.b;
		else if (Near(e.t, o.t)) result.y = o.t;
		if (Near(e.b, o.b)) result.y = e.t + (o.b - e.b);
		else if (Near(e.b, o.t)) result.y = e.t + (o.t - e.b);
	};
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++)
		if (*it && *it != wnd)
			judge(GetExtent(*it));
	if (gfx) {
		POINT size = GetWindowSize();
		Extent client = { 0, size.x, 0, size.y };
		judge(client);
	}
	return result;
}

// The counterpart for resizing: gives the size that brings a dragged edge onto a nearby one. Only
// edges whose flag is set are judged. For the left and top the opposite edge stays put, so with
// edges at 105 and 300 and a neighbour ending at 100 the width becomes 200.
POINT Windows::AlignWindowSize(Window* wnd, bool left, bool right, bool top, bool bottom, WindowsList& connected) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd) {
		Logger::AddLog("Windows::AlignWindowSize()", "NULL window pointer!", LOG_WARNING);
		return doPOINT(0, 0);
	}
	Extent e = GetExtent(wnd);
	POINT result = doPOINT(wnd->width, wnd->height);
	auto judge = [&](const Extent& o) {
		if (right && Near(e.r, o.r)) result.x = o.r - e.l;
		else if (right && Near(e.r, o.l)) result.x = o.l - e.l;
		else if (left && Near(e.l, o.r)) result.x = e.r - o.r;
		else if (left && Near(e.l, o.l)) result.x = e.r - o.l;
		if (bottom && Near(e.b, o.b)) result.y = o.b - e.t;
		else if (bottom && Near(e.b, o.t)) result.y = o.t - e.t;
		else if (top && Near(e.t, o.b)) result.y = e.b - o.b;
		else if (top && Near(e.t, o.t)) result.y = e.b - o.t;
	};
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* o = *it;
		// Windows that move along with the dragged edge are no target, as the edge would stick to
		// its own neighbour.
		if (!o || o == wnd || InList(connected, o) || wnd->IsConnectedToWindow(o))
			continue;
		Extent oe = GetExtent(o);
		if (WithinReach(e, oe))
			judge(oe);
	}
	if (gfx) {
		POINT size = GetWindowSize();
		Extent client = { 0, size.x, 0, size.y };
		judge(client);
	}
	return result;
}

// Lists the windows that touch this one: an edge must be equal and the ranges on the other axis
// must meet. The result starts with the window itself, or with the contents of currentList, whose
// members are not added a second time.
WindowsList Windows::GetConnectedWindows(Window* wnd, WindowsList* currentList) {
	LOCKCLASS lockClass(lockWindows);
	WindowsList result;
	if (!wnd) {
		Logger::AddLog("Windows::GetConnectedWindows()", "NULL window pointer!", LOG_WARNING);
		return result;
	}
	if (currentList)
		result = *currentList;
	else
		result.push_back(wnd);
	Extent e = GetExtent(wnd);
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* o = *it;
		if (!o || o == wnd || (currentList && InList(*currentList, o)))
			continue;
		Extent oe = GetExtent(o);
		// The comparisons include equality, so windows meeting only at a corner are listed too;
		// MoveConnectedWindows sorts those out again.
		bool vertical = (e.r == oe.l || e.l == oe.r) && e.t <= oe.b && e.b >= oe.t;
		bool horizontal = (e.b == oe.t || e.t == oe.b) && e.l <= oe.r && e.r >= oe.l;
		if (vertical || horizontal)
			result.push_back(o);
	}
	return result;
}

// Called after wnd has changed by dx and dy, it moves the neighbours that touched its former
// edges, and through recursion their neighbours. The four flags tell which sides may pass the
// movement on. connected limits the candidates to a list made before the change; without it every
// window is considered.
void Windows::MoveConnectedWindows(Window* wnd, bool left, bool right, bool top, bool bottom, int dx, int dy, WindowsList* connected) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd) {
		Logger::AddLog("Windows::MoveConnectedWindows()", "NULL window pointer!", LOG_WARNING);
		return;
	}
	if (!left && !right && !top && !bottom)
		return;

	Extent e = GetExtent(wnd);
	// The former edges are rebuilt from the present ones, since wnd already stands at its new
	// place.
	int oL = e.l - dx, oR = e.r - dx, oT = e.t - dy, oB = e.b - dy;

	WindowsList candidates;
	WindowsList remaining;
	if (connected) {
		// A neighbour closed since the list was made is no candidate any more.
		for (WindowsList::iterator it = connected->begin(); it != connected->end(); it++)
			if (InList(wndList, *it))
				candidates.push_back(*it);
		// Holds the listed windows that have not been reached yet. Each is taken out as soon as it
		// is looked at, so the recursion cannot move it again.
		remaining = *connected;
		remaining.remove(wnd);
	}
	else
		candidates = wndList;

	for (WindowsList::iterator it = candidates.begin(); it != candidates.end(); it++) {
		Window* o = *it;
		if (!o || o == wnd || !InList(wndList, o) || o->alwaysActive || wnd->IsConnectedToWindow(o))
			continue;
		remaining.remove(o);
		Extent oe = GetExtent(o);
		// Contact on both axes at once means that the windows only met at a corner, which does not
		// count as docked.
		if ((oR == oe.l || oL == oe.r) && (oB == oe.t || oT == oe.b))
			continue;
		int shiftX = 0, shiftY = 0;
		if ((right && oR == oe.l) || (left && oL == oe.r))
			shiftX = dx;
		if ((bottom && oB == oe.t) || (top && oT == oe.b))
			shiftY = dy;
		if (shiftX == 0 && shiftY == 0)
			continue;
		o->SetPosition(o->posX + shiftX, o->posY + shiftY);
		// The movement goes on only in its own direction: a neighbour pushed to the right passes
		// it on with its right edge, not back with its left.
		MoveConnectedWindows(o, shiftX < 0, shiftX > 0, shiftY < 0, shiftY > 0, shiftX, shiftY, connected ? &remaining : NULL);
	}
}

// The point carries two widths and not a position: x is the room taken by the status window at the
// left, y the room taken by the hot key window at the right. A window that does not exist counts
// 0.
POINT Windows::GetWindowMargin() {
	POINT margin = doPOINT(0, 0);
	if (!game)
		return margin;
	Window* status = game->GetWindowStatus();
	Window* hotkeys = game->GetWindowHotkeys();
	if (status)
		margin.x = status->width;
	if (hotkeys)
		margin.y = hotkeys->width;
	return margin;
}

// Gives the width a window of this kind will have, before it is opened, from the chosen skin
// group's ini file: content plus left and right border. SIZE 160 with borders of 4 gives 168.
// Kinds without such a file, and files that cannot be opened, give 0.
int Windows::GetWindowWidth(WINDOW_TYPE wndType) {
	LOCKCLASS lockClass(lockWindows);
	std::string file;
	switch (wndType) {
		case WND_STATUS: file = "/windows/status.ini"; break;
		case WND_HOTKEYS: file = "/windows/hotkeys.ini"; break;
		case WND_INVENTORY: file = "/windows/inventory.ini"; break;
		case WND_STATISTICS: file = "/windows/statistics.ini"; break;
		case WND_BATTLE: file = "/windows/battle.ini"; break;
		case WND_VIPLIST: file = "/windows/viplist.ini"; break;
		case WND_MINIMAP: file = "/windows/minimap.ini"; break;
		case WND_CONTAINER: file = "/windows/container.ini"; break;
		default: return 0;
	}
	INILoader iniLoader;
	if (!iniLoader.OpenFile("templates/" + Game::options.templatesGroup + file))
		return 0;
	std::string name = iniLoader.GetValue("TEMPLATE", 0);
	int size = atoi(iniLoader.GetValue("SIZE", 0).c_str());
	if (size < 0 || size > LAYOUT_MAX_SIZE) {
		Logger::AddLog("Windows::GetWindowWidth()", "Content width out of range in " + file + "!", LOG_WARNING);
		size = 0;
	}
	// Without its template the frame is unknown; the content alone is the best guess.
	WindowTemplate* wndTemplate = GetWindowTemplate(Game::options.templatesGroup, name);
	if (!wndTemplate)
		return size;
	return size + wndTemplate->tempBorder.l_width + wndTemplate->tempBorder.r_width;
}

// Puts every column panel against the left or right margin, whichever side of the middle it is on.
// In a client of 1000 a panel 200 wide goes left while its posX is below 400. The field is written
// directly, so no linked window is moved.
void Windows::FitFixedWindows() {
	LOCKCLASS lockClass(lockWindows);
	if (!Game::options.fixedPositions)
		return;
	POINT margin = GetWindowMargin();
	POINT size = GetWindowSize();
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* wnd = *it;
		if (!wnd || !IsFixedPosWindow(wnd->GetWindowType()))
			continue;
		if (wnd->posX < (size.x - wnd->width) / 2)
			wnd->posX = margin.x;
		else
			wnd->posX = size.x - margin.y - wnd->width;
	}
}

// Closes or opens the gap below a panel that is about to change its height by offset. wnd must
// still have its old height. Panels that no longer fit are closed afterwards.
void Windows::FitFixedWindows(Window* wnd, int offset) {
	LOCKCLASS lockClass(lockWindows);
	if (!Game::options.fixedPositions || !wnd || offset == 0)
		return;
	std::set<Window*> path;
	WindowsList marked;
	ShiftColumn(this, wnd, offset, path, marked);
	// Closing one panel runs its close functions and shifts the column again, which can close
	// another of the marked ones; hence the check before each.
	for (WindowsList::iterator it = marked.begin(); it != marked.end(); it++)
		if (IsOnList(*it))
			KillWindow(*it);
}

// Makes the game view and the console fill the room between the side columns. In a client 1000
// wide with a left panel at 100 of width 180 and a right one starting at 720, both gl and gr are
// 280 and the view gets 440.
void Windows::FitGameWindow() {
	LOCKCLASS lockClass(lockWindows);
	if (!Game::options.fixedPositions || !game)
		return;
	Window* gameWnd = game->GetWindowGame();
	if (!gameWnd || gameWnd->GetWindowType() != WND_GAME)
		return;
	POINT margin = GetWindowMargin();
	POINT size = GetWindowSize();
	int gl = margin.x;
	int gr = margin.y;
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* wnd = *it;
		if (!wnd || !IsFixedPosWindow(wnd->GetWindowType()))
			continue;
		// Only a panel standing exactly at the left margin counts as left; every other one counts
		// as right. The panels must therefore have been placed in their columns before.
		if (wnd->posX == margin.x)
			gl = std::max(gl, wnd->posX + wnd->width);
		else
			gr = std::max(gr, size.x - wnd->posX);
	}
	// Keeps the view's height unless the console would get less than its reserve. Position and
	// size ignore connections here, because both windows are placed explicitly and must not push
	// each other.
	int height = std::min(gameWnd->height, size.y - GAME_VIEW_RESERVE);
	gameWnd->SetSize(size.x - gl - gr, height, NULL, true);
	gameWnd->SetPosition(gl, 0, NULL, true);
	Window* console = game->GetWindowConsole();
	// Uses the height the view really got after its limits were applied, so the two meet without a
	// gap.
	if (console) {
		console->SetSize(size.x - gl - gr, size.y - gameWnd->height, NULL, true);
		console->SetPosition(gl, gameWnd->height, NULL, true);
	}
}

// Sets the limits of the game view and the console so that neither can squeeze the other below the
// reserve, then places the console under the view. A width limit of 0 leaves the width free.
void Windows::MatchGameWindows() {
	LOCKCLASS lockClass(lockWindows);
	if (!game)
		return;
	Window* gameWnd = game->GetWindowGame();
	Window* console = game->GetWindowConsole();
	if (!gameWnd || !console)
		return;
	POINT size = GetWindowSize();
	gameWnd->SetMinSize(0, GAME_VIEW_RESERVE);
	gameWnd->SetMaxSize(0, size.y - GAME_VIEW_RESERVE);
	console->SetMinSize(0, GAME_VIEW_RESERVE);
	console->SetMaxSize(0, size.y - GAME_VIEW_RESERVE);
	console->posY = gameWnd->height;
	console->SetSize(console->width, size.y - gameWnd->height, NULL, true);
	FitGameWindow();
}

// Gives the column panel that a window placed at this offset would overlap most in height, or
// NULL. With the window at 0 and 200 high, a panel starting at 150 measures 50. Panels that merely
// touch measure 0 and do not collide. Sharing either the left or the right edge counts as the same
// column, as widths may differ.
Window* Windows::GetCollidingWindow(int offsetX, int offsetY, Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd || !IsFixedPosWindow(wnd->GetWindowType()))
		return NULL;
	int best = 0;
	Window* result = NULL;
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* o = *it;
		if (!o || o == wnd || !IsFixedPosWindow(o->GetWindowType()))
			continue;
		if (o->posX != offsetX && offsetX + wnd->width != o->posX + o->width)
			continue;
		int measure = (o->posY > offsetY) ? (offsetY + wnd->height) - o->posY : (o->posY + o->height) - offsetY;
		if (measure > best) {
			best = measure;
			result = o;
		}
	}
	return result;
}

// Searches the column from the top for the first place where the window fits, stepping below each
// panel in the way. Every turn moves down, closes a panel or ends the loop, so it finishes. Panels
// can be closed by this call, and pointers to them are invalid afterwards.
POINT Windows::GetFixedOpenPosition(int offset, Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd || !IsFixedPosWindow(wnd->GetWindowType()))
		return doPOINT(0, 0);
	POINT size = GetWindowSize();
	int y = 0;
	Window* o;
	while ((o = GetCollidingWindow(offset, y, wnd)) != NULL) {
		int before = y;
		y = o->posY + o->height;
		// No room below this panel: it gives its place to the new one.
		if (y + wnd->height > size.y) {
			y = before;
			KillWindow(o);
		}
		else if (y <= before) {
			// A panel of no height cannot move the search on; it is left where it is.
			break;
		}
	}
	return doPOINT(offset, y);
}

// Fits all windows to a client area that has changed from oldWndSize. Each is first brought
// inside, then follows the new right or bottom edge if it reached the old one, and finally its
// neighbours are moved by the same amount. An old size of 0 on either axis gives no edges to
// compare with, so nothing is done.
void Windows::UpdateWindows(POINT oldWndSize) {
	LOCKCLASS lockClass(lockWindows);
	if (oldWndSize.x == 0 || oldWndSize.y == 0)
		return;
	POINT margin = GetWindowMargin();
	POINT size = GetWindowSize();
	int W = size.x;
	int H = size.y;

	// Works on a copy, as resizing a column panel can close others and change the list.
	WindowsList list = wndList;
	for (WindowsList::iterator it = list.begin(); it != list.end(); it++) {
		Window* wnd = *it;
		// An earlier window's resize may have closed a panel of its column.
		if (!wnd || !IsOnList(wnd))
			continue;
		if (wnd->GetWindowType() == WND_STARTUP) {
			// The startup window is simply kept 100 pixels from the left and 100 from the bottom.
			wnd->SetPosition(100, H - wnd->height - 100);
			continue;
		}
		int x0 = wnd->posX, y0 = wnd->posY, w0 = wnd->width, h0 = wnd->height;
		// Has to be taken before anything changes, because neighbours are recognised by edges that
		// touch exactly.
		WindowsList connected = GetConnectedWindows(wnd);
		// These windows may lie outside the client area on purpose: the options panel, for
		// example, waits above the top edge. They are resized but never pulled inside.
		bool keepPosition = wnd->GetHideAbility() || wnd->GetWindowType() == WND_OPTIONS;

		int x = x0, y = y0, w = w0, h = h0;
		// A window that starts beyond the new edge is moved back below, not shrunk to nothing.
		if (x + w > W && x < W) w = W - x;
		if (y + h > H && y < H) h = H - y;
		wnd->SetSize(w, h);
		w = wnd->width; h = wnd->height;
		if (!keepPosition) {
			if (x + w > W) x = W - w;
			if (y + h > H) y = H - h;
			wnd->SetPosition(x, y);
			x = wnd->posX; y = wnd->posY;
		}

		// A window without a default width that reached the old right edge is stretched to the new
		// one: at 600 with width 200, going from 800 to 1000, it becomes 400 wide. Where the size
		// does not follow, the position does, a few lines below.
		if (wnd->defWidth == 0 && x + w >= oldWndSize.x && x + w != W) w = W - x;
		if (wnd->defHeight == 0 && y + h >= oldWndSize.y && y + h != H) h = H - y;
		wnd->SetSize(w, h);
		w = wnd->width; h = wnd->height;
		if (!keepPosition) {
			if (x + w >= oldWndSize.x && x + w != W) x = W - w;
			if (y + h >= oldWndSize.y && y + h != H) y = H - h;
			wnd->SetPosition(x, y);
			x = wnd->posX; y = wnd->posY;
		}

		// Panels of the right column are placed from the right margin, since the steps above
		// measure from the client edge and leave out the hot key window.
		if (Game::options.fixedPositions && IsFixedPosWindow(wnd->GetWindowType()) && x != margin.x) {
			wnd->SetPosition(W - margin.y - wnd->width, y);
			x = wnd->posX; y = wnd->posY;
		}

		// Passes on the sum of movement and growth, using the neighbours found before the change.
		MoveConnectedWindows(wnd, true, true, true, true, (x - x0) + (w - w0), (y - y0) + (h - h0), &connected);
	}

	// The standard fitting of game view and console is done only when this call reports false.
	if (!guiManager.ExecuteOnResizeMainWindow() && game) {
		Window* gameWnd = game->GetWindowGame();
		Window* console = game->GetWindowConsole();
		if (gameWnd && console) {
			// Each window's maximum is what the other one's minimum leaves.
			gameWnd->SetMaxSize(0, H - console->minHeight);
			console->SetMaxSize(0, H - gameWnd->minHeight);
			if (Game::options.fixedPositions)
				FitGameWindow();
		}
	}
}

// Writes the main window's position and size and, while playing, the managed windows as WINDOW_0,
// WINDOW_1 and so on. During a game the file is written from nothing, so entries of closed windows
// vanish.
void Windows::SaveGUIWindows(bool playing) {
	LOCKCLASS lockClass(lockWindows);
	INILoader iniLoader;
	// Outside a game the docked windows of the last session stay in the file.
	if (!playing)
		iniLoader.OpenFile(layoutFile);

	POINT pos = gfx ? gfx->GetWindowPos() : doPOINT(0, 0);
	POINT size = GetWindowSize();
	iniLoader.SetValue("POS_X", std::to_string(pos.x), 0);
	iniLoader.SetValue("POS_Y", std::to_string(pos.y), 0);

	const char* resKeys[2] = { "RES_X", "RES_Y" };
	int res[2] = { size.x, size.y };
	for (int i = 0; i < 2; i++) {
		if (playing) {
			iniLoader.SetValue(resKeys[i], std::to_string(res[i]), 0);
			continue;
		}
		// Value 0 stays the size the saved windows belong to; value 1 the later size.
		std::string old = iniLoader.GetValue(resKeys[i], 0);
		if (old == std::to_string(res[i]))
			iniLoader.SetValue(resKeys[i], old, 0);
		else {
			iniLoader.SetValue(resKeys[i], old, 0);
			iniLoader.SetValue(resKeys[i], std::to_string(res[i]), 1);
		}
	}
	if (gfx && gfx->GetMaximized())
		iniLoader.SetValue("MAXIMIZED", "1", 0);

	if (playing) {
		// The number is raised only for windows that are saved, so the keys have no gaps;
		// LoadGUIWindows stops at the first missing one. The five values are left, top, width,
		// height and kind.
		WindowsSet windows = guiManager.GetWindows();
		int n = 0;
		for (WindowsSet::iterator it = windows.begin(); it != windows.end(); it++) {
			Window* wnd = *it;
			if (!wnd || wnd->GetWindowType() == WND_CUSTOM)
				continue;
			std::string key = "WINDOW_" + std::to_string(n++);
			iniLoader.SetValue(key, std::to_string(wnd->posX), 0);
			iniLoader.SetValue(key, std::to_string(wnd->posY), 1);
			iniLoader.SetValue(key, std::to_string(wnd->width), 2);
			iniLoader.SetValue(key, std::to_string(wnd->height), 3);
			iniLoader.SetValue(key, std::to_string((int)wnd->wndType), 4);
		}
	}
	iniLoader.SaveFile(layoutFile);
}

void Windows::LoadGUIWindows() {
	LoadGUIWindows([this](WINDOW_TYPE kind) { return OpenWindow(kind, game); });
}

// Restores the saved windows in two passes: first all are opened, then all are placed, because
// opening one can shift those already there. They are placed in the coordinates of the saved
// client size, and UpdateWindows finally fits them to the present one. The opening itself is left
// to the given function, which may return NULL.
void Windows::LoadGUIWindows(boost::function<Window*(WINDOW_TYPE)> openWindow) {
	INILoader iniLoader;
	iniLoader.OpenFile(layoutFile);

	POINT size = GetWindowSize();
	POINT old = doPOINT(atoi(iniLoader.GetValue("RES_X", 0).c_str()), atoi(iniLoader.GetValue("RES_Y", 0).c_str()));
	bool hasEntries = iniLoader.GetValue("WINDOW_0", 0) != "";
	// A client size that no screen has would throw the restored windows anywhere.
	if (hasEntries && (old.x <= 0 || old.y <= 0 || old.x > LAYOUT_MAX_SIZE || old.y > LAYOUT_MAX_SIZE)) {
		Logger::AddLog("Windows::LoadGUIWindows()", "Saved client size out of range, the present one is taken.", LOG_WARNING);
		old = size;
	}
	// The saved places belong to the old client size, so they are checked against the larger of
	// both on each axis and not cut to the present one too early.
	POINT area = doPOINT(std::max(old.x, size.x), std::max(old.y, size.y));

	std::vector<Window*> opened;
	for (int n = 0; ; n++) {
		std::string key = "WINDOW_" + std::to_string(n);
		if (iniLoader.GetValue(key, 0) == "")
			break;
		if (n >= LAYOUT_MAX_ENTRIES) {
			Logger::AddLog("Windows::LoadGUIWindows()", "Too many saved windows, the rest is skipped.", LOG_WARNING);
			break;
		}
		int kind = atoi(iniLoader.GetValue(key, 4).c_str());
		Window* wnd = NULL;
		// Only the docked windows are saved; anything else in the file is not reopened.
		if (kind != WND_CUSTOM) {
			if (IsDockedKind(kind))
				wnd = openWindow((WINDOW_TYPE)kind);
			else
				Logger::AddLog("Windows::LoadGUIWindows()", "Unknown window kind in " + key + " skipped.", LOG_WARNING);
		}
		// A window that was not opened is entered as NULL, so that the index in opened keeps
		// matching the number in the key.
		opened.push_back(wnd);
	}

	for (size_t n = 0; n < opened.size(); n++) {
		Window* wnd = opened[n];
		// Opening a later window may have closed this one.
		if (!wnd || !IsOnList(wnd))
			continue;
		std::string key = "WINDOW_" + std::to_string(n);
		int x = atoi(iniLoader.GetValue(key, 0).c_str());
		int y = atoi(iniLoader.GetValue(key, 1).c_str());
		int w = atoi(iniLoader.GetValue(key, 2).c_str());
		int h = atoi(iniLoader.GetValue(key, 3).c_str());
		// The entry is skipped as a whole, so the window keeps the place it was opened at as well
		// as its size.
		if (w <= 0 || h <= 0 || w > area.x || h > area.y) {
			Logger::AddLog("Windows::LoadGUIWindows()", "Bad size in " + key + ", the window keeps its own.", LOG_WARNING);
			continue;
		}
		// The width is known to be at most area.x here, so the upper limit cannot be negative.
		// With an area of 1000 and a width of 300, x = 900 becomes 700 and x = -20 becomes 0.
		int cx = std::max(0, std::min(x, area.x - w));
		int cy = std::max(0, std::min(y, area.y - h));
		if (cx != x || cy != y)
			Logger::AddLog("Windows::LoadGUIWindows()", "Position of " + key + " brought into the client area.", LOG_WARNING);
		// The fields are written directly: SetPosition and SetSize would clamp to the present
		// client size and move linked windows while the layout is only half restored.
		wnd->posX = cx;
		wnd->posY = cy;
		wnd->width = w;
		wnd->height = h;
	}

	guiManager.MakeGUI();
	UpdateWindows(old);
}

// ---- end of window placement ----


// ---- Window list ----

Windows::Windows(HWND hWnd, AD2D_Window* gfx, Game* game) : gfx(gfx), game(game) {
	// Registers this object as the one that windows reach through the static pointer, so only one
	// Windows can be in use at a time.
	wnds = this;
	Windows::hWnd = hWnd;
}

// Deletes all windows without running their close functions. The list is emptied first, so code
// called from a destructor finds no half-deleted windows in it, and wnds is cleared last so that
// such code can still reach the manager.
Windows::~Windows() {
	LOCKCLASS lockClass(lockWindows);
	WindowsList list;
	list.swap(wndList);
	for (WindowsList::iterator it = list.begin(); it != list.end(); it++)
		if (*it)
			delete_debug(*it, M_PLACE);
	wnds = NULL;
}

AD2D_Window* Windows::GetGFX() {
	return gfx;
}

Game* Windows::GetGame() {
	return game;
}

GUIManager* Windows::GetGUIManager() {
	return &guiManager;
}

// Takes ownership and puts the window on top. A container window is registered for its index, and
// with fixed columns the game view makes room for the newcomer.
void Windows::AddWindow(Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd) {
		Logger::AddLog("Windows::AddWindow()", "Trying to add NULL pointer to list!", LOG_WARNING);
		return;
	}
	wndList.push_back(wnd);
	ContainerWindow* containerWindow = dynamic_cast<ContainerWindow*>(wnd);
	if (containerWindow)
		ContainerWindow::AddContainerWindow(containerWindow);
	if (Game::options.fixedPositions)
		FitGameWindow();
}

// Removes and deletes a window at once. The order matters: the game's pointer is cleared, the
// close functions run while the window still exists, its links are removed, the column closes the
// gap, and only then is it erased and deleted. Every pointer to the window is invalid afterwards;
// input code therefore mostly queues ACT_CLOSE instead.
void Windows::KillWindow(Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	WindowsList::iterator it = std::find(wndList.begin(), wndList.end(), wnd);
	if (!wnd || it == wndList.end()) {
		Logger::AddLog("Windows::KillWindow()", "Window not in list!", LOG_WARNING);
		return;
	}

	if (game) {
		// Done before the close functions run, so that they do not find the closing window through
		// the game any more.
		switch (wnd->GetWindowType()) {
			case WND_GAME: game->SetWindowGame(NULL); break;
			case WND_CONSOLE: game->SetWindowConsole(NULL); break;
			case WND_STATUS: game->SetWindowStatus(NULL); break;
			case WND_HOTKEYS: game->SetWindowHotkeys(NULL); break;
			case WND_MINIMAP: game->SetWindowMiniMap(NULL); break;
			case WND_INVENTORY: game->SetWindowInventory(NULL); break;
			case WND_STATISTICS: game->SetWindowStatistics(NULL); break;
			case WND_BATTLE: game->SetWindowBattle(NULL); break;
			case WND_VIPLIST: game->SetWindowVIPList(NULL); break;
			default: break;
		}
	}

	wnd->CloseFunction();
	// A window that the close functions left managed would leave its pointer in the links.
	guiManager.RemoveWindow(wnd);

	// Treated as shrinking to nothing, so that panels standing directly below move up. It needs
	// the window's place and height and so comes before the deletion.
	if (IsFixedPosWindow(wnd->GetWindowType()))
		FitFixedWindows(wnd, -wnd->height);

	// The close functions may have changed the list: look the window up again.
	it = std::find(wndList.begin(), wndList.end(), wnd);
	if (it != wndList.end())
		wndList.erase(it);
	delete_debug(wnd, M_PLACE);

	if (Game::options.fixedPositions)
		FitGameWindow();
}

// Puts the new window at the old one's place in the stacking order and deletes the old one. Unlike
// KillWindow it neither runs the close functions nor clears the game's pointer, so callers have to
// set that themselves.
void Windows::ReplaceWindow(Window* wOld, Window* wNew) {
	LOCKCLASS lockClass(lockWindows);
	if (!wOld || !wNew) {
		Logger::AddLog("Windows::ReplaceWindow()", "Pointer to window is NULL!", LOG_WARNING);
		return;
	}
	WindowsList::iterator it = std::find(wndList.begin(), wndList.end(), wOld);
	if (it == wndList.end()) {
		Logger::AddLog("Windows::ReplaceWindow()", "Window not in list!", LOG_WARNING);
		return;
	}
	*it = wNew;
	guiManager.RemoveWindow(wOld);
	// The old window goes first: its destructor takes its container out of the registry before the
	// new window claims an index, which may be the same one.
	delete_debug(wOld, M_PLACE);
	ContainerWindow* containerWindow = dynamic_cast<ContainerWindow*>(wNew);
	if (containerWindow)
		ContainerWindow::AddContainerWindow(containerWindow);
}

// Closes all windows of a kind, or all of them for WND_ALL. By default each gets a queued
// ACT_CLOSE and lives until the end of the input pass; immediately deletes them during the call.
// The selection is made beforehand because closing changes the list.
void Windows::CloseWindows(WINDOW_TYPE wndType, bool immediately) {
	LOCKCLASS lockClass(lockWindows);
	WindowsList selected;
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++)
		if (*it && (wndType == WND_ALL || (*it)->GetWindowType() == wndType))
			selected.push_back(*it);

	for (WindowsList::iterator it = selected.begin(); it != selected.end(); it++) {
		if (immediately) {
			// A close function may have closed a later window of the selection already.
			if (IsOnList(*it))
				KillWindow(*it);
		}
		else
			(*it)->SetAction(ACT_CLOSE);
	}
}

// The end of the list is drawn last and so lies on top. Windows marked alwaysActive keep their
// place unless force is set.
void Windows::MoveOnTop(Window* wnd, bool force) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd)
		return;
	if (wnd->alwaysActive && !force)
		return;
	WindowsList::iterator it = std::find(wndList.begin(), wndList.end(), wnd);
	if (it == wndList.end()) {
		Logger::AddLog("Windows::MoveOnTop()", "Window not in list!", LOG_WARNING);
		return;
	}
	wndList.erase(it);
	wndList.push_back(wnd);
}

// Moves the window just one place down by swapping it with the one below; at the bottom of the
// list nothing happens.
void Windows::MoveDown(Window* wnd, bool force) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd || (wnd->alwaysActive && !force))
		return;
	WindowsList::iterator it = std::find(wndList.begin(), wndList.end(), wnd);
	if (it == wndList.end() || it == wndList.begin())
		return;
	WindowsList::iterator below = it;
	below--;
	std::iter_swap(it, below);
}

// Compares pointers only and never looks into the window, so it can be asked about one that may
// have been deleted. Code that keeps window pointers across callbacks depends on this.
bool Windows::IsOnList(Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	return std::find(wndList.begin(), wndList.end(), wnd) != wndList.end();
}

// Searches from the top, so among several windows of a kind the uppermost is found.
Window* Windows::FindWindowA(WINDOW_TYPE wndType) {
	LOCKCLASS lockClass(lockWindows);
	for (WindowsList::reverse_iterator it = wndList.rbegin(); it != wndList.rend(); it++)
		if (*it && (*it)->GetWindowType() == wndType)
			return *it;
	return NULL;
}

Window* Windows::GetTopWindow() {
	LOCKCLASS lockClass(lockWindows);
	if (wndList.empty())
		return NULL;
	return wndList.back();
}

// Walks from bottom to top without stopping, so the last hit is the uppermost window.
Window* Windows::GetWindowUnderCursor(Mouse& mouse) {
	LOCKCLASS lockClass(lockWindows);
	Window* result = NULL;
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++)
		if (*it && (*it)->IsUnderCursor(mouse))
			result = *it;
	return result;
}

// Gives a copy, so the caller may walk it while windows open and close. A pointer in it can become
// stale, which IsOnList tells.
WindowsList Windows::GetWindowsList() {
	LOCKCLASS lockClass(lockWindows);
	return wndList;
}

POINT Windows::GetWindowSize() {
	if (!gfx)
		return doPOINT(0, 0);
	return gfx->GetWindowSize();
}

// These kinds stand in the side columns when fixed positions are switched on.
bool Windows::IsFixedPosWindow(WINDOW_TYPE wndType) {
	return wndType == WND_INVENTORY || wndType == WND_CONTAINER || wndType == WND_MINIMAP ||
		wndType == WND_STATISTICS || wndType == WND_BATTLE || wndType == WND_VIPLIST;
}

// Slides the options panel in or out by a step that grows with the elapsed time. Its minimise
// ability serves as the switch: set, the panel moves down until posY is 0; cleared, it moves up
// until it is hidden at -height. CheckOptionsToggle changes that switch.
void Windows::CheckAnimations(Mouse&, Keyboard&, RealTime& realTime) {
	LOCKCLASS lockClass(lockWindows);
	int step = (int)std::ceil(realTime.getPeriod() / 10.0);
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* wnd = *it;
		if (!wnd || wnd->GetWindowType() != WND_OPTIONS)
			continue;
		if (wnd->minimizeAbility && wnd->posY < 0)
			wnd->posY = std::min(0, wnd->posY + step);
		else if (!wnd->minimizeAbility && wnd->posY > -wnd->height)
			wnd->posY = std::max(-wnd->height, wnd->posY - step);
	}
}

// Takes the game's lock before the window lock, the same order as in Check; taking them the other
// way round could leave two threads waiting for each other. Windows are drawn from bottom to top,
// and only the last is drawn as active.
void Windows::Print() {
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockClass(lockWindows);
	if (!gfx)
		return;
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		if (!*it)
			continue;
		WindowsList::iterator next = it;
		next++;
		(*it)->Print(*gfx, next == wndList.end());
	}
}

// This and the next six methods only lock and pass the call to the registry, which takes the same
// lock once more.
void Windows::LoadTemplates(AD2D_Font* font) {
	LOCKCLASS lockClass(lockWindows);
	templates.LoadTemplates(font);
}

void Windows::ReleaseTemplates() {
	LOCKCLASS lockClass(lockWindows);
	templates.ReleaseTemplates();
}

void Windows::AddWindowTemplate(std::string group, WindowTemplate* wndTemplate) {
	LOCKCLASS lockClass(lockWindows);
	templates.AddWindowTemplate(group, wndTemplate);
}

WindowTemplate* Windows::GetWindowTemplate(std::string group, std::string name) {
	LOCKCLASS lockClass(lockWindows);
	return templates.GetWindowTemplate(group, name);
}

void Windows::AddWindowTemplateGroupBackground(std::string group, AD2D_Image* background) {
	LOCKCLASS lockClass(lockWindows);
	templates.AddWindowTemplateGroupBackground(group, background);
}

AD2D_Image* Windows::GetWindowTemplateGroupBackground(std::string group) {
	LOCKCLASS lockClass(lockWindows);
	return templates.GetWindowTemplateGroupBackground(group);
}

std::list<std::string> Windows::GetTemplateGroups() {
	LOCKCLASS lockClass(lockWindows);
	return templates.GetTemplateGroups();
}

// Not built yet.
Window* Windows::OpenWindow(WINDOW_TYPE, Game*) {
	return NULL;
}

// ---- Calls of the game connection (kept together) ----

// Not built yet.
Window* Windows::OpenWindow(WINDOW_TYPE, std::string) {
	return NULL;
}

// Not built yet.
Window* Windows::OpenWindow(WINDOW_TYPE, Game*, std::string, uint8_t) {
	return NULL;
}

// ---- end of the calls of the game connection ----

// ---- Input dispatch ----
#include <cmath>

#include "world/container.h"
#include "world/creature.h"
#include "game/game.h"
#include "media/input.h"
#include "world/item.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"
#include "core/realtime.h"
#include "core/text.h"
#include "world/tile.h"
#include "core/tools.h"

namespace {

// Half-open: the lower bound belongs to the range, the upper one does not.
inline bool InRange(int v, int lo, int hi) {
	return v >= lo && v < hi;
}

// The button transitions of one message; a press or release counts only while the
// other button is up.
inline bool LeftPress(uint16_t b) {
	// The OLD bits hold the state before this message, so a press is a button that is down now and
	// was up before.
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

// Gives the parts the skin offers, 0 without one. What the window actually shows is in its own
// elements field, and several tests need both.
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
	// The corners and the bottom edge reach beyond the window by the skin's offsets, so a point
	// can lie in a zone and still be outside the window's rectangle.
	if (!wnd || !wnd->wndTemplate)
		return 0;
	TEMPLATE_Border& b = wnd->wndTemplate->tempBorder;
	int X = wnd->posX;
	int Y = wnd->posY;
	int W = wnd->width;
	int H = wnd->height;
	int HH = wnd->wndTemplate->tempHeader.c_height;
	// Equal minimum and maximum mean that the size on this axis cannot change, so its edges are no
	// zone. A corner remains one as long as either axis can change.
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

// These kinds offer no resizing by their border, whatever their skin looks like.
bool IsFramelessKind(Window* wnd) {
	WINDOW_TYPE type = wnd->GetWindowType();
	return type == WND_STATUS || type == WND_HOTKEYS || type == WND_CONSOLE;
}

// Tells whether the header carries the third icon, which moves up to the enclosing container.
bool HasChildContainer(Window* wnd) {
	ContainerWindow* cw = dynamic_cast<ContainerWindow*>(wnd);
	return cw && cw->GetContainer() && cw->GetContainer()->IsChild();
}

// The header press test leaves out the icons, so a press on them does not move the window.
bool InIconsBox(Window* wnd, int cx, int cy, int icons) {
	// Covers the given number of icons, counted from the right. With three icons of 12, an offset
	// of 4 and a window ending at 300, the box runs from 260 to 296. The template must exist, so
	// callers ask InHeader first.
	TEMPLATE_WndIcons& ic = wnd->wndTemplate->tempWndIcons;
	int size = icons * ic.w;
	int right = wnd->posX + wnd->width - ic.x;
	return InRange(cx, right - size, right) && InRange(cy, wnd->posY + ic.y, wnd->posY + ic.y + ic.h);
}

bool InHeader(Window* wnd, int cx, int cy) {
	// Also answers for a missing template, which is why it stands first in combined tests.
	if (!wnd->wndTemplate || !(wnd->elements & ELEMENT_HEADER) || !(TemplateElements(wnd) & ELEMENT_HEADER))
		return false;
	int HH = wnd->wndTemplate->tempHeader.c_height;
	return InRange(cx, wnd->posX, wnd->posX + wnd->width) && InRange(cy, wnd->posY, wnd->posY + HH);
}

// The map position by which requests address an item in a container slot; false
// for the trade and local containers, which have none.
bool GetContainerPosition(Container* container, uint16_t slot, Position& pos) {
	// x = 65535 marks a place that is not on the map. The inventory uses y = slot + 1; other
	// containers use y = 64 + index and z = slot, so slot 5 of container 2 becomes (65535, 66, 5).
	// The mask keeps the index below 64.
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

// Releases what a holder of the dispatch's own kinds owns; windows and elements are borrowed.
void ReleaseHolderObjects(const HOLDER& holder) {
	// The holder's type tells what its pointers are, so these cases must match the allocations in
	// CheckLeftPress, CheckDragStart and CheckClickActions. For moving and resizing only the list
	// in variable is owned, while holder names the borrowed window.
	switch (holder.type) {
		case HOLDER_MOVE:
		case HOLDER_RESIZE:
		case HOLDER_RESIZE_LEFT:
		case HOLDER_RESIZE_TOP:
			if (holder.variable)
				delete_debug((WindowsList*)holder.variable, M_PLACE);
			break;
		case HOLDER_MOVE_THING:
		case HOLDER_USE_WITH:
		case HOLDER_TRADE_WITH:
			if (holder.holder)
				delete_debug((Position*)holder.holder, M_PLACE);
			if (holder.variable)
				delete_debug((Thing*)holder.variable, M_PLACE);
			break;
		// Both the position and the carried hot key are copies made when the drag began.
		case HOLDER_HOTKEY:
			if (holder.holder)
				delete_debug((Position*)holder.holder, M_PLACE);
			if (holder.variable)
				delete_debug((HotKey*)holder.variable, M_PLACE);
			break;
		case HOLDER_MARKER:
		case HOLDER_WAYPOINT:
			if (holder.holder)
				delete_debug((Position*)holder.holder, M_PLACE);
			break;
		default:
			break;
	}
}

// Every new holder replaces the old one, and the old one's objects go with it.
void ReplaceHolder(Mouse& mouse, int posX, int posY, uint8_t type, void* window, void* holder, void* variable) {
	// If both pointers are handed over unchanged, the new holder goes on using the objects and
	// they must not be deleted.
	HOLDER old = mouse.GetHolder();
	if (old.holder != holder || old.variable != variable)
		ReleaseHolderObjects(old);
	mouse.SetHolder(posX, posY, type, window, holder, variable);
}

void EndHolder(Mouse& mouse) {
	ReplaceHolder(mouse, 0, 0, HOLDER_NONE, NULL, NULL, NULL);
}

// The window and the element under a point other than the cursor.
Window* WindowUnderPoint(Windows* wnds, Mouse& mouse, int x, int y, WindowElement*& element) {
	// The hit tests read the position from the mouse, so it is changed for the two calls and put
	// back. Nothing in between may rely on the real cursor.
	int cx = mouse.curX;
	int cy = mouse.curY;
	mouse.curX = x;
	mouse.curY = y;
	Window* wnd = wnds->GetWindowUnderCursor(mouse);
	element = wnd ? wnd->GetWindowElementUnderCursor(mouse) : NULL;
	mouse.curX = cx;
	mouse.curY = cy;
	return wnd;
}

// Column, line and pixel of a point in a text area, as a press places the text cursor.
bool TextPointAt(WindowElementTextarea* ta, int cx, int cy, bool checkInside, POINT& pos, float& pix) {
	// Besides answering, it sets the text cursor there and collapses the selection to that spot;
	// CheckHolder sets the selection anew after each call.
	WindowTemplate* t = ta->wndTemplate;
	if (!t || ta->fontSize <= 0)
		return false;
	TEMPLATE_Textarea& p = t->tempTextarea;
	POINT abs = ta->GetAbsolutePosition(true);
	// Only a multi-line area gives up room at its right for the scroll bar, and a press on the bar
	// must not place the cursor.
	int sw = ta->multiline ? t->tempScroll.w : 0;
	if (checkInside && !(InRange(cx, abs.x + p.l_width, abs.x + ta->width - p.r_width - sw) &&
		InRange(cy, abs.y + p.t_height, abs.y + ta->height - p.b_height)))
		return false;
	int sh = (int)ta->scrollH;
	int sv = (int)ta->scrollV;
	// Only a rough column, as if every character were as wide as the font is high. SetCursor goes
	// by the exact pixel passed with it and uses the column only when that pixel is 0.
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

// The vertical bar of a text area, memo or table memo: thumb, up arrow, down arrow.
void PressListBar(Mouse& mouse, Window* wnd, WindowElement* element, int top, int bottom, int right,
	int offset, float scrollV, int thumbW, int upW, int downW, uint8_t thumbKind, uint8_t arrowKind) {
	// Stores what CheckHolder needs to follow the thumb: posX is the cursor less the thumb's
	// offset, posY the scroll range. With a track of 100, a range of 400 and scrollV 200 the thumb
	// is at 50; a press at 300 stores 250, and moving to 310 gives 60 of 100, that is scrollV 240.
	// Arrows store their direction, -1 or 1, in posY. The range must not be 0.
	TEMPLATE_Scroll& s = element->wndTemplate->tempScroll;
	POINT abs = element->GetAbsolutePosition(true);
	int w = element->width;
	int h = element->height;
	int track = h - top - bottom - PicH(s.t) - PicH(s.b) - PicH(s.brv);
	int p = (int)((float)track * scrollV / (float)offset);
	int cx = mouse.curX;
	int cy = mouse.curY;
	int barRight = abs.x + w - right;
	if (InRange(cx, barRight - thumbW, barRight) &&
		InRange(cy, abs.y + top + PicH(s.t) + p, abs.y + top + PicH(s.t) + p + PicH(s.brv)))
		ReplaceHolder(mouse, cy - p, offset, thumbKind, wnd, element, NULL);
	else if (InRange(cx, barRight - upW, barRight) && InRange(cy, abs.y + top, abs.y + top + PicH(s.t)))
		ReplaceHolder(mouse, 0, -1, arrowKind, wnd, element, NULL);
	else if (InRange(cx, barRight - downW, barRight) && InRange(cy, abs.y + h - bottom - PicH(s.b), abs.y + h - bottom))
		ReplaceHolder(mouse, 0, 1, arrowKind, wnd, element, NULL);
}

void RunAction(Signal& signal) {
	if (signal.IsExecutable())
		signal.Execute(false);
}

std::string HotKeyDescription(HotKey* hotkey, const std::string& comment) {
	std::string text;
	uint16_t k = hotkey->keyChar;
	// The two top bits of the key hold Shift and Ctrl, the lower 14 the key itself. Values above
	// 255 are function keys counted from 367, so 0x8000 with 367 reads "SHIFT + F1".
	if (k != 0) {
		if (k & 0x8000)
			text += "SHIFT + ";
		if (k & 0x4000)
			text += "CTRL + ";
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

// The minimap tile under a point; the floor is the map corner's, moved by the
// minimap's level offset when asked.
Position MiniMapTileAt(WindowElementMiniMap* element, Map* map, MiniMap* model, int x, int y, bool withLevel) {
	// One tile covers w * z / 256 pixels, and the middle of the element, shifted by the pan, is
	// the tile 8 right and 6 down from the map corner. In a view 256 wide at zoom 2 a tile takes 2
	// pixels, so a point 10 to the right of the middle is 5 tiles further. Width, height and zoom
	// must not be 0.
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
	// Both corners of the 10 pixel square are turned into tiles and searched from the lower right
	// to the upper left. A marker counts only with a text, and on the same tile it comes before a
	// waypoint.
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

} // namespace

// Handles one input message. Keys go first, then presses, the start and progress of drags,
// releases, double clicks and the wheel, then what a click means in the game, and finally the
// tooltip and the queued window actions. The handlers get a copy of the holder and change the one
// in the mouse, so the copy is read again after CheckHolder.
void Windows::Check(Mouse& mouse, Keyboard& keyboard, RealTime& realTime) {
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockClass(lockWindows);

	Window* wndTop = GetTopWindow();
	Window* wndUnder = GetWindowUnderCursor(mouse);
	bool actioned = false;
	uint16_t buttons = mouse.GetButtons();

	// Keys go to the top window only, wherever the cursor is.
	if (wndTop && keyboard.keyChar != 0)
		CheckKeys(wndTop, keyboard);

	HOLDER holder = mouse.GetHolder();

	// The cursor shape tells which resize a left press here would start.
	mouse.cursor = 0;
	if (holder.type == HOLDER_NONE && wndUnder && (TemplateElements(wndUnder) & ELEMENT_BORDER) &&
		wndUnder->minimized == 0 && !IsFramelessKind(wndUnder)) {
		// Indexed by the zone: the two lower corners have shapes of their own, bottom and top
		// share one, right and left another, and 0 is the normal cursor.
		static const int shapes[7] = {0, 1, 2, 3, 4, 3, 2};
		mouse.cursor = shapes[GetResizeZone(wndUnder, mouse.curX, mouse.curY, true)];
	}

	// Remembered while both buttons are down, so that letting go of them is not taken for two
	// clicks; CheckClickActions ends it once both are up.
	if (holder.type == HOLDER_NONE && (buttons & MOUSE_LEFT) && (buttons & MOUSE_RIGHT))
		ReplaceHolder(mouse, 0, 0, HOLDER_BOTH_BUTTONS, NULL, NULL, NULL);
	if (LeftPress(buttons))
		CheckLeftPress(mouse, holder, wndTop, wndUnder);
	if (RightPress(buttons))
		CheckRightPress(mouse, holder, wndTop, wndUnder);
	// A drag starts after more than 3 pixels from the press point, so a shaky click stays a click.
	// A press point with a 0 in either coordinate counts as none.
	bool dragged = (mouse.lockX != 0 && mouse.lockY != 0) &&
		(std::abs(mouse.curX - mouse.lockX) > 3 || std::abs(mouse.curY - mouse.lockY) > 3);
	if (LeftHeld(buttons) && dragged)
		CheckDragStart(mouse, holder);
	// There is no right-button drag; the press point just goes.
	if (RightHeld(buttons) && dragged)
		mouse.SetLock(0, 0);

	// The true tells that a message is being handled. Held arrows do not scroll then, as their
	// speed would depend on how many messages arrive.
	CheckHolder(mouse, keyboard, realTime, true);
	// The presses above may have started a holder, which the release handlers below must see.
	holder = mouse.GetHolder();

	if (LeftRelease(buttons))
		CheckLeftRelease(mouse, keyboard, holder, wndUnder, actioned);
	// Remembers for which element a menu was opened already, so that CheckClickActions does not
	// open it again for the same release.
	WindowElement* menuElement = NULL;
	if (RightRelease(buttons))
		menuElement = CheckRightRelease(mouse, keyboard, holder, wndUnder);
	if (LeftDoubleRelease(buttons))
		CheckDoubleClick(mouse, holder, wndUnder, true);
	if (RightDoubleRelease(buttons))
		CheckDoubleClick(mouse, holder, wndUnder, false);
	if (mouse.wheel != 0)
		CheckWheel(mouse, holder, wndUnder);

	CheckClickActions(mouse, keyboard, holder, wndUnder, actioned, menuElement);
	CheckTooltip(mouse, holder, wndUnder);
	CheckOptionsToggle(keyboard);
	// Comes last because it deletes closed windows; wndUnder and everything found through it may
	// be gone afterwards.
	ExecuteWindowActions(mouse);
}

// Passes a key to the top window. The window itself looks at Enter (13), Escape (27) and Tab (9)
// first, and only the rest reaches the active element. A keyChar of 0 marks the key as used up.
void Windows::CheckKeys(Window* wnd, Keyboard& keyboard) {
	int key = keyboard.keyChar;
	WINDOW_TYPE type = wnd->GetWindowType();
	// The counter window takes everything itself: Enter accepts, Escape closes, and the rest, such
	// as digits, goes to its slider.
	if (type == WND_COUNTER) {
		if (key == 13) {
			wnd->SetAction(ACT_EXECUTE);
			keyboard.keyChar = 0;
		}
		else if (key == 27) {
			wnd->SetAction(ACT_CLOSE);
			keyboard.keyChar = 0;
		}
		else {
			WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(wnd->activeElement);
			if (slider)
				slider->CheckInput(keyboard);
		}
		return;
	}
	// While a hot key is being chosen, Enter must not trigger the window's action, so it is
	// swallowed. Escape runs the action directly.
	if (type == WND_SETHOTKEY && key == 13) {
		keyboard.keyChar = 0;
		return;
	}
	if (type == WND_SETHOTKEY && key == 27) {
		keyboard.keyChar = 0;
		wnd->ExecuteFunction();
		return;
	}
	if (key == 13 && wnd->func.IsExecutable()) {
		wnd->SetAction(ACT_EXECUTE);
		return;
	}
	// The login and favourite windows do not close on Escape even though they may have a close
	// icon.
	if (key == 27 && wnd->GetCloseAbility() && type != WND_LOGIN && type != WND_ADDFAVORITE) {
		wnd->SetAction(ACT_CLOSE);
		return;
	}
	if (key == 9) {
		wnd->SkipActiveElement();
		return;
	}

	// The element types that take keys are tried in turn; any other active element ignores the
	// key.
	WindowElement* element = wnd->activeElement;
	if (!element)
		return;
	if (WindowElementTextarea* textarea = dynamic_cast<WindowElementTextarea*>(element))
		textarea->CheckInput(keyboard);
	else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element))
		memo->CheckInput(keyboard);
	else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element))
		table->CheckInput(keyboard);
}

// Raises the pressed window, moves the focus, and then works out what was grabbed: header, border
// or element. What was grabbed goes into the mouse's holder and is followed by CheckHolder. wndTop
// is passed by reference so that later steps of the same pass see the new top window.
void Windows::CheckLeftPress(Mouse& mouse, HOLDER& holder, Window*& wndTop, Window* wndUnder) {
	// The window losing its place on top also loses its active element, unless that one is marked
	// alwaysActive.
	if (wndTop != wndUnder) {
		if (wndTop && wndTop->activeElement && !wndTop->activeElement->alwaysActive) {
			wndTop->activeElement->active = false;
			wndTop->activeElement = NULL;
		}
		if (wndUnder)
			MoveOnTop(wndUnder, false);
		wndTop = wndUnder;
	}
	if (wndUnder)
		wndUnder->ActivateFunction();
	// A press anywhere else closes open menus and counters. The close is only queued, so pointers
	// to these windows stay usable for the rest of the pass.
	if (!wndUnder || wndUnder->GetWindowType() != WND_MENU)
		CloseWindows(WND_MENU, false);
	if (!wndUnder || wndUnder->GetWindowType() != WND_COUNTER)
		CloseWindows(WND_COUNTER, false);
	if (holder.type == HOLDER_NONE)
		mouse.SetLock(mouse.curX, mouse.curY);
	if (!wndUnder)
		return;

	int cx = mouse.curX;
	int cy = mouse.curY;
	WindowElement* element = wndUnder->GetWindowElementUnderCursor(mouse);
	// The focus is moved by hand here, without the activate and deactivate callbacks that
	// SetActiveElement would run.
	if (element && (!wndUnder->activeElement || !wndUnder->activeElement->alwaysActive)) {
		if (wndUnder->activeElement)
			wndUnder->activeElement->active = false;
		wndUnder->activeElement = element;
		element->active = true;
	}

	// While something is already held, a press changes stacking and focus but grabs nothing new.
	if (holder.type != HOLDER_NONE || !wndUnder->wndTemplate)
		return;
	WindowTemplate* t = wndUnder->wndTemplate;
	int X = wndUnder->posX;
	int Y = wndUnder->posY;
	int W = wndUnder->width;
	int H = wndUnder->height;

	if (InHeader(wndUnder, cx, cy) && !InIconsBox(wndUnder, cx, cy, HasChildContainer(wndUnder) ? 3 : 2)) {
		// Not built yet here: the docked neighbours; the list holds the window itself.
		WindowsList* connected = new(M_PLACE) WindowsList;
		connected->push_back(wndUnder);
		// The stored offsets are added to the cursor in CheckHolder, so the window keeps its
		// distance to it: a window at 100 grabbed at 130 stores -30, and with the cursor at 150 it
		// goes to 120.
		ReplaceHolder(mouse, X - cx, Y - cy, HOLDER_MOVE, wndUnder, wndUnder, connected);
	}

	if ((t->GetElements() & ELEMENT_BORDER) && !IsFramelessKind(wndUnder)) {
		int zone = GetResizeZone(wndUnder, cx, cy, true);
		int posX = 0, posY = 0;
		uint8_t kind = HOLDER_NONE;
		// Stores per axis the number from which CheckHolder computes the new size, 0 for an axis
		// that stays. At the right edge of a window at 100 and 200 wide, a press at 297 stores 3
		// and the width is cursor - 100 + 3. At the left edge width plus cursor is stored, and the
		// width is that sum less the cursor.
		switch (zone) {
			case 1: kind = HOLDER_RESIZE; posX = X + W - cx; posY = Y + H - cy; break;
			case 2: kind = HOLDER_RESIZE; posX = 0; posY = Y + H - cy; break;
			case 3: kind = HOLDER_RESIZE; posX = X + W - cx; posY = 0; break;
			case 4: kind = HOLDER_RESIZE_LEFT; posX = W + cx; posY = H - cy; break;
			case 5: kind = HOLDER_RESIZE_LEFT; posX = W + cx; posY = 0; break;
			case 6: kind = HOLDER_RESIZE_TOP; posX = 0; posY = H + cy; break;
			default: break;
		}
		if (kind != HOLDER_NONE) {
			WindowsList* connected = new(M_PLACE) WindowsList;
			connected->push_back(wndUnder);
			ReplaceHolder(mouse, posX, posY, kind, wndUnder, wndUnder, connected);
		}
	}

	if (!element)
		return;
	POINT abs = element->GetAbsolutePosition(true);
	int w = element->width;
	int h = element->height;
	TEMPLATE_Scroll& s = t->tempScroll;
	bool scrollSkin = (t->GetElements() & ELEMENT_SCROLL) != 0;

	// From here the type of the element decides. The plain container is asked last, after the
	// special elements.
	if (WindowElementButton* button = dynamic_cast<WindowElementButton*>(element)) {
		if (!button->enabled || !button->visible)
			return;
		switch (button->type) {
			// An ordinary button acts when it is released over itself, so the press is only noted.
			// Switch and tab buttons act at once.
			case BUTTON_NORMAL:
			case BUTTON_TAB_SIDE:
				ReplaceHolder(mouse, 0, 0, HOLDER_BUTTON, wndUnder, button, NULL);
				break;
			case BUTTON_SWITCH:
				button->pressed = !button->pressed;
				RunAction(button->func);
				break;
			case BUTTON_TAB: {
				AD2D_Image& x = t->tempTab.x;
				bool onClose = button->GetCloseIcon() && InRange(cx, abs.x + w - PicW(x), abs.x + w) &&
					InRange(cy, abs.y, abs.y + PicH(x));
				// A press on the cross must not activate the tab that is about to be closed.
				if (!onClose) {
					ReplaceHolder(mouse, 0, 0, HOLDER_TAB, wndUnder, button, NULL);
					RunAction(button->func);
				}
				break;
			}
			default:
				RunAction(button->func);
				break;
		}
	}
	else if (WindowElementTextarea* textarea = dynamic_cast<WindowElementTextarea*>(element)) {
		// The holder keeps column and line of the press as the fixed end of the selection.
		POINT pos;
		float pix = 0;
		if (TextPointAt(textarea, cx, cy, true, pos, pix))
			ReplaceHolder(mouse, pos.x, pos.y, HOLDER_TEXT_SELECT, wndUnder, textarea, NULL);
		// An area with nothing to scroll has no thumb, and a range of 0 would be a divisor in
		// PressListBar.
		int o = textarea->GetScrollOffset();
		if (textarea->multiline && scrollSkin && o != 0) {
			TEMPLATE_Textarea& p = t->tempTextarea;
			PressListBar(mouse, wndUnder, textarea, p.t_height, p.b_height, p.r_width, o, textarea->scrollV,
				PicW(s.t), PicW(s.t), PicW(s.t), HOLDER_TEXTAREA_THUMB, HOLDER_TEXTAREA_ARROW);
		}
	}
	else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element)) {
		TEMPLATE_Memo& p = t->tempMemo;
		if (memo->fontSize > 0 && InRange(cx, abs.x + p.l_width, abs.x + w - p.r_width - s.w) &&
			InRange(cy, abs.y + p.t_height, abs.y + h - p.b_height)) {
			// The row comes from the distance to the top of the content: 20 pixels below it,
			// scrolled by 30 with lines of 14, is 50 / 14 = row 3. SetOption ignores a row past
			// the end.
			int row = (cy + (int)memo->scrollV - (abs.y + p.t_height)) / memo->fontSize;
			memo->SetOption((uint16_t)row, true);
		}
		int o = memo->GetScrollOffset();
		if (scrollSkin && o != 0)
			PressListBar(mouse, wndUnder, memo, p.t_height, p.b_height, p.r_width, o, memo->scrollV,
				PicW(s.brv), PicW(s.t), PicW(s.b), HOLDER_MEMO_THUMB, HOLDER_MEMO_ARROW);
	}
	else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element)) {
		TEMPLATE_Memo& p = t->tempMemo;
		int rowHeight = table->GetRowHeight();
		if (rowHeight > 0 && InRange(cx, abs.x + p.l_width, abs.x + w - p.r_width - s.w) &&
			InRange(cy, abs.y + p.t_height, abs.y + h - p.b_height)) {
			// Row 0 is the header, so the data rows are shifted by one.
			int row = (cy + (int)table->scrollV - (abs.y + p.t_height)) / rowHeight;
			if (row > 0)
				table->SetOption((uint16_t)(row - 1), true);
			// Sorting the server table by a header press waits for the server list's sort.
		}
		int o = table->GetScrollOffset();
		if (scrollSkin && o != 0)
			PressListBar(mouse, wndUnder, table, p.t_height, p.b_height, p.r_width, o, table->scrollV,
				PicW(s.brv), PicW(s.t), PicW(s.b), HOLDER_MEMO_THUMB, HOLDER_MEMO_ARROW);
	}
	else if (WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(element)) {
		TEMPLATE_ScrollBar& p = t->tempScrollBar;
		float minV = slider->GetMinValue();
		float maxV = slider->GetMaxValue();
		// The track is what the two ends and the thumb leave free, as in Print. The holder gets
		// cursor less thumb offset and the track length, from which CheckHolder computes the
		// value.
		int track = w - p.l_width - p.r_width - PicW(p.br);
		int pp = (maxV == minV) ? 0 : (int)((slider->GetValue() - minV) / (maxV - minV) * track);
		bool inY = InRange(cy, abs.y, abs.y + p.height);
		if (inY && InRange(cx, abs.x + pp + p.l_width, abs.x + pp + p.l_width + PicW(p.br)))
			ReplaceHolder(mouse, cx - pp, track, HOLDER_SLIDER_THUMB, wndUnder, slider, NULL);
		else if (inY && slider->GetValuePtr().type == "float") {
			if (InRange(cx, abs.x, abs.x + p.l_width))
				ReplaceHolder(mouse, 0, -1, HOLDER_SLIDER_ARROW, wndUnder, slider, NULL);
			else if (InRange(cx, abs.x + w - p.r_width, abs.x + w))
				ReplaceHolder(mouse, 0, 1, HOLDER_SLIDER_ARROW, wndUnder, slider, NULL);
		}
	}
	else if (WindowElementContainer* container = dynamic_cast<WindowElementContainer*>(element)) {
		if (!container->scroll || !scrollSkin)
			return;
		TEMPLATE_Container& c = t->tempContainer;
		bool framed = container->border != 0;
		int l = framed ? c.l_width : 0;
		int r = framed ? c.r_width : 0;
		int tp = framed ? c.t_height : 0;
		int b = framed ? c.b_height : 0;
		// The range per axis, 0 where everything fits. The thumb holders store cursor less thumb
		// offset and this range; the arrows store a direction for each axis, so both bars can
		// share one arrow kind.
		POINT off = container->GetScrollOffset();
		if (off.x != 0) {
			int track = w - l - r - PicW(s.l) - PicW(s.r) - PicW(s.brh);
			int p = (int)((float)track * container->scrollH / (float)off.x);
			int bottom = abs.y + h - b;
			if (InRange(cx, abs.x + l + PicW(s.l) + p, abs.x + l + PicW(s.l) + p + PicW(s.brh)) &&
				InRange(cy, bottom - PicH(s.brh), bottom))
				ReplaceHolder(mouse, cx - p, off.x, HOLDER_SCROLL_THUMB_H, wndUnder, container, NULL);
			else if (InRange(cx, abs.x + l, abs.x + l + PicW(s.l)) && InRange(cy, bottom - PicH(s.l), bottom))
				ReplaceHolder(mouse, -1, 0, HOLDER_SCROLL_ARROW, wndUnder, container, NULL);
			else if (InRange(cx, abs.x + w - r - PicW(s.r), abs.x + w - r) && InRange(cy, bottom - PicH(s.r), bottom))
				ReplaceHolder(mouse, 1, 0, HOLDER_SCROLL_ARROW, wndUnder, container, NULL);
		}
		if (off.y != 0) {
			// The vertical bar is shortened by the horizontal one when both are shown, as Print
			// draws it.
			int hb = (off.x != 0) ? s.h : 0;
			int track = h - tp - b - PicH(s.t) - PicH(s.b) - PicH(s.brv) - hb;
			int p = (int)((float)track * container->scrollV / (float)off.y);
			int right = abs.x + w - r;
			if (InRange(cx, right - PicW(s.bgv), right) &&
				InRange(cy, abs.y + tp + PicH(s.t) + p, abs.y + tp + PicH(s.t) + p + PicH(s.brv)))
				ReplaceHolder(mouse, cy - p, off.y, HOLDER_SCROLL_THUMB_V, wndUnder, container, NULL);
			else if (InRange(cx, right - PicW(s.t), right) && InRange(cy, abs.y + tp, abs.y + tp + PicH(s.t)))
				ReplaceHolder(mouse, 0, -1, HOLDER_SCROLL_ARROW, wndUnder, container, NULL);
			else if (InRange(cx, right - PicW(s.b), right) &&
				InRange(cy, abs.y + h - b - PicH(s.b) - hb, abs.y + h - b - hb))
				ReplaceHolder(mouse, 0, 1, HOLDER_SCROLL_ARROW, wndUnder, container, NULL);
		}
	}
}

// Raises the window and closes menus as a left press does, but does not touch the active element
// of the pressed window. Only the minimap reacts to being held with this button.
void Windows::CheckRightPress(Mouse& mouse, HOLDER& holder, Window*& wndTop, Window* wndUnder) {
	if (wndTop != wndUnder) {
		if (wndTop && wndTop->activeElement && !wndTop->activeElement->alwaysActive) {
			wndTop->activeElement->active = false;
			wndTop->activeElement = NULL;
		}
		if (wndUnder)
			MoveOnTop(wndUnder, false);
		wndTop = wndUnder;
	}
	if (wndUnder)
		wndUnder->ActivateFunction();
	// A right press closes menus even when made on one.
	CloseWindows(WND_MENU, false);
	if (!wndUnder || wndUnder->GetWindowType() != WND_COUNTER)
		CloseWindows(WND_COUNTER, false);
	if (holder.type != HOLDER_NONE || !wndUnder)
		return;
	mouse.SetLock(mouse.curX, mouse.curY);
	WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(wndUnder->GetWindowElementUnderCursor(mouse));
	if (minimap) {
		float x = 0, y = 0;
		minimap->GetOffsetPos(x, y);
		// Stores cursor less present pan, so that the pan during the drag is again the cursor less
		// this number and the map sticks to the cursor.
		ReplaceHolder(mouse, mouse.curX - (int)x, mouse.curY - (int)y, HOLDER_MINIMAP_PAN, wndUnder, minimap, NULL);
	}
}

// Starts carrying whatever lay under the press point, not under the cursor, which has already
// moved a few pixels.
void Windows::CheckDragStart(Mouse& mouse, HOLDER& holder) {
	WindowElement* element = NULL;
	int lx = mouse.lockX;
	int ly = mouse.lockY;
	WindowUnderPoint(this, mouse, lx, ly, element);
	// A press starts at most one drag, whatever it grabbed.
	mouse.SetLock(0, 0);
	if (holder.type != HOLDER_NONE || !element)
		return;

	if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element)) {
		Container* container = slot->GetContainer();
		Position source;
		if (container && container->GetIndex() != CONTAINER_TRADE) {
			Item* item = container->GetItem(slot->GetSlot());
			if (!item || !GetContainerPosition(container, slot->GetSlot(), source))
				return;
			// The holder gets copies of item and place. The container can change while the drag is
			// running, and ReleaseHolderObjects deletes the copies at its end.
			Item* copy = new(M_PLACE) Item(item);
			ReplaceHolder(mouse, copy->GetID(), 0, HOLDER_MOVE_THING, NULL, new(M_PLACE) Position(source), copy);
		}
		else if (slot->GetHotKey()) {
			// The copy keeps its itemContainer link, through which CheckLeftRelease finds the
			// original hot key again.
			HotKey* copy = new(M_PLACE) HotKey;
			*copy = *slot->GetHotKey();
			ReplaceHolder(mouse, 0, 0, HOLDER_HOTKEY, NULL, new(M_PLACE) Position(65535, 0, 0), copy);
		}
	}
	else if (WindowElementPlayground* view = dynamic_cast<WindowElementPlayground*>(element)) {
		Map* map = game ? game->GetMap() : NULL;
		if (!map)
			return;
		POINT abs = view->GetAbsolutePosition(true);
		// The tile's things are looked at and copied under these locks, map before tile; the
		// copies are used afterwards without them.
		LOCKCLASS lockMap(Map::lockMap);
		LOCKCLASS lockTile(Tile::lockTile);
		POINT tp = view->GetTilePos(lx - abs.x, ly - abs.y);
		Position corner = map->GetCorner();
		// The first visible cell is the tile one step right and down from the map corner, hence
		// the + 1 on both axes. CheckClickActions computes the walking target the same way.
		Position pos(corner.x + tp.x + 1, corner.y + tp.y + 1, corner.z);
		Tile* tile = map->GetTile(pos);
		Thing* thing = tile ? tile->GetMoveableThing() : NULL;
		if (!thing)
			return;
		uint8_t stackPos = tile->GetThingStackPos(thing);
		Thing* copy = NULL;
		uint16_t id = 0;
		// The copy must be of the real type, as it is later deleted and examined through a Thing
		// pointer. Creatures carry 98 where items carry their id.
		if (Item* item = dynamic_cast<Item*>(thing)) {
			copy = new(M_PLACE) Item(item);
			id = item->GetID();
		}
		else if (Creature* creature = dynamic_cast<Creature*>(thing)) {
			copy = new(M_PLACE) Creature(creature);
			id = 98;
		}
		if (copy)
			ReplaceHolder(mouse, id, stackPos, HOLDER_MOVE_THING, NULL, new(M_PLACE) Position(pos), copy);
	}
	else if (WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element)) {
		Map* map = game ? game->GetMap() : NULL;
		MiniMap* model = map ? map->GetMiniMap() : NULL;
		if (!model || minimap->width == 0 || minimap->height == 0)
			return;
		Position q;
		std::pair<uint8_t, std::string> mark;
		int kind = FindMiniMapMark(minimap, map, model, lx, ly, q, mark);
		if (kind != 0)
			ReplaceHolder(mouse, mark.first, 0, kind == 1 ? HOLDER_MARKER : HOLDER_WAYPOINT, NULL, new(M_PLACE) Position(q), NULL);
	}
}

// Lets whatever is held follow the cursor. Thumbs and edges act only when the cursor has moved.
// Arrows act when inMessageLoop is false, scaled by the elapsed time, so their speed does not
// depend on the number of messages. The meaning of the holder's numbers and pointers depends on
// its type and is set in the press handlers.
void Windows::CheckHolder(Mouse& mouse, Keyboard& keyboard, RealTime& realTime, bool inMessageLoop) {
	LOCKCLASS lockClass(lockWindows);
	HOLDER holder = mouse.GetHolder();
	bool moved = mouse.curX != mouse.oldCurX || mouse.curY != mouse.oldCurY;
	bool shift = keyboard.key[16];
	int cx = mouse.curX;
	int cy = mouse.curY;
	float factor = realTime.getFactor();
	Window* wnd = (Window*)holder.window;
	// A window closed since the press leaves nothing to follow.
	if (wnd && !IsOnList(wnd))
		return;

	switch (holder.type) {
		case HOLDER_MOVE: {
			if (!wnd || !moved)
				break;
			// Keeps the window from going beyond the top and left edge; SetPosition sees to the
			// others.
			int nx = std::max(0, cx + holder.posX);
			int ny = std::max(0, cy + holder.posY);
			// The side columns and snapping to neighbours and edges (unless Shift is held)
			// wait for the column fitting and the window alignment.
			(void)shift;
			wnd->SetPosition(nx, ny);
			break;
		}
		case HOLDER_RESIZE:
		case HOLDER_RESIZE_LEFT:
		case HOLDER_RESIZE_TOP: {
			if (!wnd || !moved)
				break;
			int oldX = wnd->posX;
			int oldY = wnd->posY;
			int oldW = wnd->width;
			int oldH = wnd->height;
			int w = oldW;
			int h = oldH;
			// Undoes the sums stored by CheckLeftPress. A stored 0 means that this axis was not
			// grabbed, and its size stays.
			if (holder.type == HOLDER_RESIZE) {
				if (holder.posX != 0)
					w = cx - wnd->posX + holder.posX;
				if (holder.posY != 0)
					h = cy - wnd->posY + holder.posY;
			}
			else if (holder.type == HOLDER_RESIZE_LEFT) {
				if (holder.posX != 0)
					w = holder.posX - cx;
				if (holder.posY != 0)
					h = holder.posY + cy;
			}
			else {
				if (holder.posX != 0)
					w = holder.posX - cx;
				if (holder.posY != 0)
					h = holder.posY - cy;
			}
			WINDOW_TYPE type = wnd->GetWindowType();
			// With fixed columns the width of game view and console follows from the columns, so
			// it cannot be dragged. Their top edge never changes the height.
			if (type == WND_GAME || type == WND_CONSOLE) {
				if (Game::options.fixedPositions)
					w = oldW;
				if (holder.type == HOLDER_RESIZE_TOP)
					h = oldH;
			}
			if (holder.type == HOLDER_RESIZE)
				wnd->SetSize(w, h);
			else {
				// Growing at the left or top edge: size first, then the place the clamped size gives.
				if (holder.type == HOLDER_RESIZE_LEFT) {
					// The negative width marks growth at the left. The size is set first, since
					// limits may change it; then the position keeps the right edge in place: a
					// window at 100 that goes from 200 to 250 ends at 200 - 250 + 100 = 50.
					// Connections are ignored for these two steps.
					wnd->SetSize(-w, h, NULL, true);
					wnd->SetPosition(oldW - wnd->width + oldX, wnd->posY, NULL, true);
				}
				else {
					wnd->SetSize(-w, -h, NULL, true);
					wnd->SetPosition(oldW - wnd->width + oldX, oldH - wnd->height + oldY, NULL, true);
				}
				wnd->SetSize(w, h);
			}
			break;
		}
		case HOLDER_SCROLL_THUMB_H:
		case HOLDER_SCROLL_THUMB_V: {
			WindowElementContainer* container = (WindowElementContainer*)holder.holder;
			if (!container || !moved || !container->wndTemplate)
				break;
			WindowTemplate* t = container->wndTemplate;
			TEMPLATE_Scroll& s = t->tempScroll;
			bool framed = container->border != 0 && (t->GetElements() & ELEMENT_CONTAINER);
			if (holder.type == HOLDER_SCROLL_THUMB_H) {
				int bh = framed ? t->tempContainer.l_width + t->tempContainer.r_width : 0;
				// Must equal the free length used by Print and CheckLeftPress, else the thumb
				// would drift away from the cursor.
				float track = (float)(container->width - bh - PicW(s.l) - PicW(s.r) - PicW(s.brh));
				if (track <= 0)
					break;
				float v = (float)((cx - holder.posX) * holder.posY) / track;
				container->scrollH = std::max(0.0f, std::min((float)holder.posY, v));
			}
			else {
				int bv = framed ? t->tempContainer.t_height + t->tempContainer.b_height : 0;
				POINT off = container->GetScrollOffset();
				// A horizontal bar that is always shown shortens the track even when there is
				// nothing to scroll sideways.
				int hb = (off.x != 0 || container->hAlwaysVisible) ? s.h : 0;
				float track = (float)(container->height - bv - PicH(s.t) - PicH(s.b) - PicH(s.brv) - hb);
				if (track <= 0)
					break;
				float v = (float)((cy - holder.posX) * holder.posY) / track;
				container->scrollV = std::max(0.0f, std::min((float)holder.posY, v));
			}
			break;
		}
		case HOLDER_SCROLL_ARROW: {
			WindowElementContainer* container = (WindowElementContainer*)holder.holder;
			if (!container || inMessageLoop)
				break;
			POINT off = container->GetScrollOffset();
			// Moves by 100 pixels for each unit of the time factor, in the stored direction; the
			// axis with direction 0 stays.
			container->scrollH = std::max(0.0f, std::min((float)off.x, container->scrollH + factor * holder.posX * 100));
			container->scrollV = std::max(0.0f, std::min((float)off.y, container->scrollV + factor * holder.posY * 100));
			break;
		}
		case HOLDER_TEXTAREA_THUMB:
		case HOLDER_MEMO_THUMB: {
			WindowElement* element = (WindowElement*)holder.holder;
			if (!element || !moved || !element->wndTemplate)
				break;
			WindowTemplate* t = element->wndTemplate;
			TEMPLATE_Scroll& s = t->tempScroll;
			// Text areas use their own frame, both kinds of memo share the memo frame.
			int top = holder.type == HOLDER_TEXTAREA_THUMB ? t->tempTextarea.t_height : t->tempMemo.t_height;
			int bottom = holder.type == HOLDER_TEXTAREA_THUMB ? t->tempTextarea.b_height : t->tempMemo.b_height;
			float track = (float)(element->height - top - bottom - PicH(s.t) - PicH(s.b) - PicH(s.brv));
			if (track <= 0)
				break;
			float v = std::max(0.0f, std::min((float)holder.posY, (float)((cy - holder.posX) * holder.posY) / track));
			if (WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element))
				ta->scrollV = v;
			else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element))
				memo->scrollV = v;
			else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element))
				table->scrollV = v;
			break;
		}
		case HOLDER_TEXTAREA_ARROW:
		case HOLDER_MEMO_ARROW: {
			WindowElement* element = (WindowElement*)holder.holder;
			if (!element || inMessageLoop)
				break;
			float step = factor * holder.posY * 100;
			if (WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element))
				ta->scrollV = std::max(0.0f, std::min((float)ta->GetScrollOffset(), ta->scrollV + step));
			else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element))
				memo->scrollV = std::max(0.0f, std::min((float)memo->GetScrollOffset(), memo->scrollV + step));
			else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element))
				table->scrollV = std::max(0.0f, std::min((float)table->GetScrollOffset(), table->scrollV + step));
			break;
		}
		case HOLDER_SLIDER_THUMB: {
			WindowElementScrollBar* slider = (WindowElementScrollBar*)holder.holder;
			// posY is the track length stored at the press; 0 leaves no way to turn pixels into a
			// value.
			if (!slider || !moved || holder.posY == 0)
				break;
			float minV = slider->GetMinValue();
			float maxV = slider->GetMaxValue();
			if (minV == maxV)
				break;
			float before = slider->GetValue();
			float v = minV + (maxV - minV) * (float)(cx - holder.posX) / (float)holder.posY;
			slider->SetValue(std::max(minV, std::min(maxV, v)));
			// The value is read back and compared, so the action runs only if the stored value
			// really changed and not for every pixel of movement.
			if (slider->GetValue() != before)
				RunAction(slider->func);
			break;
		}
		case HOLDER_SLIDER_ARROW: {
			WindowElementScrollBar* slider = (WindowElementScrollBar*)holder.holder;
			if (!slider || inMessageLoop)
				break;
			float minV = slider->GetMinValue();
			float maxV = slider->GetMaxValue();
			if (minV == maxV)
				break;
			float before = slider->GetValue();
			// Holding an arrow goes through half the range per unit of the time factor.
			float v = before + (maxV - minV) * factor * holder.posY / 2;
			slider->SetValue(std::max(minV, std::min(maxV, v)));
			if (slider->GetValue() != before)
				RunAction(slider->func);
			break;
		}
		case HOLDER_TEXT_SELECT: {
			WindowElementTextarea* ta = (WindowElementTextarea*)holder.holder;
			if (!wnd || !ta)
				break;
			POINT p;
			float pix = 0;
			// The anchor is where the button went down. The ends are ordered because the rest of
			// the code takes a selection for empty unless curBegin lies before curEnd.
			POINT a = doPOINT(holder.posX, holder.posY);
			if (!TextPointAt(ta, cx, cy, false, p, pix))
				break;
			if (p < a) {
				ta->curBegin = p;
				ta->curEnd = a;
			}
			else {
				ta->curBegin = a;
				ta->curEnd = p;
			}
			break;
		}
		case HOLDER_BUTTON: {
			WindowElementButton* button = (WindowElementButton*)holder.holder;
			if (!wnd || !button)
				break;
			POINT abs = button->GetAbsolutePosition(true);
			// The button looks pressed only while the cursor is over it, which shows that letting
			// go elsewhere will do nothing.
			button->pressed = InRange(cx, abs.x, abs.x + button->width) && InRange(cy, abs.y, abs.y + button->height);
			break;
		}
		case HOLDER_TAB: {
			WindowElementButton* button = (WindowElementButton*)holder.holder;
			// The button lies in the row container and that lies in the tab control, hence two
			// steps up.
			WindowElementTab* tab = (button && button->parent) ? dynamic_cast<WindowElementTab*>(button->parent->parent) : NULL;
			if (!tab)
				break;
			POINT abs = button->GetAbsolutePosition(true);
			// The cursor must be beyond the button and still moving that way. With the movement
			// test a swap with a wider neighbour does not flip back at the next message.
			if (cx < abs.x && cx < mouse.oldCurX)
				tab->MoveTab(button, -1);
			else if (cx > abs.x + button->width && cx > mouse.oldCurX)
				tab->MoveTab(button, 1);
			break;
		}
		case HOLDER_MINIMAP_PAN: {
			WindowElementMiniMap* minimap = (WindowElementMiniMap*)holder.holder;
			if (wnd && minimap)
				minimap->SetOffsetPos((float)(cx - holder.posX), (float)(cy - holder.posY));
			break;
		}
		default:
			break;
	}
}

// Ends whatever was held, or, if nothing was held, handles the release as a click on the element
// under the cursor. actioned is set when the release was a drop, so that CheckClickActions does
// not also take it for a walk or a use.
void Windows::CheckLeftRelease(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder, bool& actioned) {
	CloseWindows(WND_MENU, false);
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	int cx = mouse.curX;
	int cy = mouse.curY;

	if (holder.type != HOLDER_NONE) {
		// The button's action is copied here and run after the holder has ended. The callback may
		// close the window and delete the button, whose own signal must not be running then.
		Signal action;
		bool runAction = false;
		switch (holder.type) {
			case HOLDER_BUTTON: {
				WindowElementButton* button = (WindowElementButton*)holder.holder;
				if (button && (!holder.window || IsOnList((Window*)holder.window))) {
					// Touched only while its window still exists. A release elsewhere lifts the
					// button without running anything.
					button->pressed = false;
					if (element == button && button->func.IsExecutable()) {
						action.Assign(button->func);
						runAction = true;
					}
				}
				break;
			}
			case HOLDER_MOVE_THING: {
				Position* source = (Position*)holder.holder;
				Item* item = dynamic_cast<Item*>((Thing*)holder.variable);
				if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element)) {
					Container* container = slot->GetContainer();
					HotKey* hotkey = slot->GetHotKey();
					if ((!container || container->GetIndex() == CONTAINER_TRADE) && hotkey && item) {
						// The hot key takes the dropped item; a fresh one drops its key and text.
						if (hotkey->itemID == 0) {
							hotkey->keyChar = 0;
							hotkey->text = "";
							hotkey->mode = 3;
						}
						// The count byte is a fluid kind for fluid types only; for others it would
						// be a number of items and must not be stored as fluid.
						ItemType* type = (*item)();
						hotkey->itemID = item->GetID();
						hotkey->fluid = (type && type->fluid) ? item->GetCount() : 0;
						hotkey->spellID = 0;
						if (hotkey->itemContainer) {
							// The slot gets an item of its own and deletes it when the next one is
							// set.
							Item* shown = new(M_PLACE) Item(item);
							shown->SetCount(hotkey->fluid);
							hotkey->itemContainer->SetItem(shown);
						}
					}
				}
				else if (WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element)) {
					// Dropping an item on an editable text field writes its id there.
					if (ta->enabled && ta->IsEditable() && item)
						ta->SetText(value2str(item->GetID()));
				}
				// Moving the thing to a map or container place waits for the game's move request.
				(void)source;
				actioned = true;
				break;
			}
			case HOLDER_USE_WITH:
			case HOLDER_TRADE_WITH:
				// The use-with and trade requests wait for the game controller.
				actioned = true;
				break;
			case HOLDER_HOTKEY: {
				HotKey* carried = (HotKey*)holder.variable;
				WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element);
				HotKey* target = slot ? slot->GetHotKey() : NULL;
				// The carried hot key is a copy; the one to change is looked up through the slot
				// it came from.
				HotKey* source = (carried && carried->itemContainer) ? carried->itemContainer->GetHotKey() : NULL;
				if (target && source && target != source) {
					// The target is saved before it is overwritten. The first pass copies source
					// into target, the second copies the saved target into source. The links to
					// the slots are not exchanged, so each hot key stays where it is and only the
					// contents change places.
					HotKey saved;
					saved = *target;
					HotKey* changed[2] = {target, source};
					const HotKey* from[2] = {source, &saved};
					for (int i = 0; i < 2; i++) {
						// A hot key not shown in a slot is left alone.
						if (!changed[i]->itemContainer)
							continue;
						WindowElementItemContainer* link = changed[i]->itemContainer;
						changed[i]->keyChar = from[i]->keyChar;
						changed[i]->text = from[i]->text;
						changed[i]->itemID = from[i]->itemID;
						changed[i]->fluid = from[i]->fluid;
						changed[i]->spellID = from[i]->spellID;
						changed[i]->mode = from[i]->mode;
						// The slot's picture is rebuilt from the new contents, or removed when the
						// hot key has no item.
						if (changed[i]->itemID != 0) {
							Item* shown = new(M_PLACE) Item;
							shown->SetID(changed[i]->itemID);
							ItemType* type = (*shown)();
							shown->SetCount((changed[i]->fluid != 0 && type && type->fluid) ? changed[i]->fluid : 0);
							link->SetItem(shown);
						}
						else
							link->SetItem(NULL);
					}
				}
				actioned = true;
				break;
			}
			case HOLDER_MARKER:
			case HOLDER_WAYPOINT: {
				Position* old = (Position*)holder.holder;
				WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element);
				Map* map = game ? game->GetMap() : NULL;
				MiniMap* model = map ? map->GetMiniMap() : NULL;
				if (!old || !minimap || !model || minimap->width == 0 || minimap->height == 0)
					break;
				Position q = MiniMapTileAt(minimap, map, model, cx, cy, true);
				// Dropped on the tile it came from: adding and then removing it there would delete
				// the mark.
				if (q == *old)
					break;
				if (holder.type == HOLDER_MARKER) {
					Marker marker = model->GetMarker(*old);
					model->AddMarker(q, marker);
					model->RemoveMarker(*old);
				}
				else {
					Waypoint waypoint = model->GetWaypoint(*old);
					// The number is read before the old entry goes, so that the waypoint keeps its
					// place in the order.
					uint16_t index = model->GetWaypointNumber(*old);
					model->AddWaypoint(q, waypoint, index);
					model->RemoveWaypoint(*old);
				}
				break;
			}
			case HOLDER_PICK_CONTAINER: {
				Window* asking = (Window*)holder.window;
				WindowElementTextarea* ta = (WindowElementTextarea*)holder.holder;
				// The window that asked for a container may have been closed meanwhile. Released
				// over a container window its text field gets the index, anywhere else it is
				// emptied.
				if (asking && ta && IsOnList(asking)) {
					ContainerWindow* cw = dynamic_cast<ContainerWindow*>(wndUnder);
					ta->SetText(cw ? value2str(cw->GetIndex()) : std::string(""));
				}
				break;
			}
			default:
				break;
		}
		// Before the action runs, so that the callback finds the mouse free and may set a holder
		// of its own.
		EndHolder(mouse);
		if (runAction)
			action.Execute(false);
		return;
	}

	if (element) {
		POINT abs = element->GetAbsolutePosition(true);
		int w = element->width;
		int h = element->height;
		if (WindowElementLink* link = dynamic_cast<WindowElementLink*>(element))
			RunAction(link->func);
		else if (WindowElementSelect* select = dynamic_cast<WindowElementSelect*>(element))
			RunAction(select->func);
		else if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element))
			RunAction(slot->func);
		else if (WindowElementList* list = dynamic_cast<WindowElementList*>(element))
			OpenElementMenu(list, mouse, keyboard);
		else if (WindowElementCheckBox* check = dynamic_cast<WindowElementCheckBox*>(element)) {
			// The state changes before the action runs, so the action reads the new one.
			check->SetState(!check->GetState());
			RunAction(check->func);
		}
		else if (WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(element)) {
			// Sliders that are not bound to a float step by 1 per click on an end piece and stop
			// at their limits.
			if (slider->GetValuePtr().type != "float" && slider->wndTemplate) {
				TEMPLATE_ScrollBar& p = slider->wndTemplate->tempScrollBar;
				bool inY = InRange(cy, abs.y, abs.y + p.height);
				bool changed = false;
				if (inY && InRange(cx, abs.x, abs.x + p.l_width)) {
					slider->SetValue(std::max(slider->GetMinValue(), slider->GetValue() - 1));
					changed = true;
				}
				else if (inY && InRange(cx, abs.x + w - p.r_width, abs.x + w)) {
					slider->SetValue(std::min(slider->GetMaxValue(), slider->GetValue() + 1));
					changed = true;
				}
				if (changed)
					RunAction(slider->func);
			}
		}
		else if (WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element)) {
			// Index 17 is the Ctrl key, 16 is Shift and 18 is Alt, the platform's virtual key
			// codes.
			if (keyboard.key[17])
				OpenElementMenu(minimap, mouse, keyboard);
			else {
				Map* map = game ? game->GetMap() : NULL;
				MiniMap* model = map ? map->GetMiniMap() : NULL;
				Player* player = game ? game->GetPlayer() : NULL;
				// Stopping a walk in progress waits for the game's stop request.
				if (model && player && w > 0 && h > 0)
					player->SetTargetPos(MiniMapTileAt(minimap, map, model, cx, cy, false));
			}
		}
		else if (WindowElementColorMap* colors = dynamic_cast<WindowElementColorMap*>(element)) {
			// The map has 19 columns and 7 rows. A smaller element would have cells of less than a
			// pixel, and a size of 0 would be a divisor. Column 3 in row 2 gives index 19 * 2 + 3
			// = 41.
			if (w >= 19 && h >= 7) {
				int column = (int)((cx - abs.x) / ((float)w / 19));
				int row = (int)((cy - abs.y) / ((float)h / 7));
				colors->SetIndex((unsigned char)(19 * row + column));
				RunAction(colors->func);
			}
		}
	}

	// The window icons, counted from the right; each keeps its place whatever the others show.
	if (wndUnder && wndUnder->wndTemplate && (wndUnder->elements & ELEMENT_HEADER) &&
		(wndUnder->elements & ELEMENT_WNDICONS) && (TemplateElements(wndUnder) & ELEMENT_HEADER)) {
		TEMPLATE_WndIcons& ic = wndUnder->wndTemplate->tempWndIcons;
		int right = wndUnder->posX + wndUnder->width - ic.x;
		if (InRange(cy, wndUnder->posY + ic.y, wndUnder->posY + ic.y + ic.h)) {
			if (InRange(cx, right - ic.w, right)) {
				if (wndUnder->closeAbility)
					wndUnder->SetAction(ACT_CLOSE);
			}
			else if (InRange(cx, right - 2 * ic.w, right - ic.w)) {
				if (wndUnder->minimizeAbility)
					wndUnder->SetAction(ACT_MINIMIZE);
			}
			// The move-up icon of a child container waits for the game's request.
		}
	}
}

void Windows::OpenElementMenu(WindowElement* element, Mouse& mouse, Keyboard& keyboard) {
	MenuList rows;
	element->OpenMenu(mouse, keyboard, rows);
	if (rows.empty())
		return;
	// No menu window can be built yet, so the rows keep and release their data.
	for (MenuList::iterator it = rows.begin(); it != rows.end(); it++)
		it->ReleaseData();
}

// Ends a held pan, or opens the menu of the element under the cursor and returns that element.
// Game view, item slots and battle rows are left to CheckClickActions, because there the control
// scheme decides what a right click does.
WindowElement* Windows::CheckRightRelease(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder) {
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	if (holder.type != HOLDER_NONE) {
		EndHolder(mouse);
		return NULL;
	}
	if (!element || dynamic_cast<WindowElementPlayground*>(element) ||
		dynamic_cast<WindowElementItemContainer*>(element) || dynamic_cast<WindowElementBattle*>(element))
		return NULL;
	OpenElementMenu(element, mouse, keyboard);
	return element;
}

// Reacts to the second release of a double click. What is held from the second press tells where
// it happened: on a header it folds the window, on the lower right corner it fits the window to
// its content, in a text it selects a word.
void Windows::CheckDoubleClick(Mouse& mouse, HOLDER& holder, Window* wndUnder, bool left) {
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	int cx = mouse.curX;
	int cy = mouse.curY;
	if (!left) {
		WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element);
		// A double right click on the minimap puts the view back to the centre.
		if (holder.type == HOLDER_MINIMAP_PAN && minimap)
			minimap->SetOffsetPos(0, 0);
		return;
	}

	Window* wnd = (Window*)holder.window;
	if (holder.type == HOLDER_MOVE && wnd && IsOnList(wnd)) {
		if (InHeader(wnd, cx, cy) && !InIconsBox(wnd, cx, cy, 1))
			wnd->SetAction(ACT_MINIMIZE);
	}
	else if (holder.type == HOLDER_RESIZE && wnd && IsOnList(wnd)) {
		// The resizable test is switched off, so the corner works on windows that cannot be
		// dragged to another size.
		if ((TemplateElements(wnd) & ELEMENT_BORDER) && GetResizeZone(wnd, cx, cy, false) == 1)
			// Moving the windows docked at its right and bottom waits for the window alignment.
			wnd->AdjustSize();
	}
	else if (holder.type == HOLDER_TEXT_SELECT) {
		WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element);
		POINT pos;
		float pix = 0;
		if (ta && TextPointAt(ta, cx, cy, true, pos, pix))
			ta->SelectWordAtCursor(pix);
	}
	else if (holder.type == HOLDER_NONE && element && wndUnder->wndTemplate) {
		POINT abs = element->GetAbsolutePosition(true);
		TEMPLATE_Memo& p = wndUnder->wndTemplate->tempMemo;
		if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element)) {
			if (memo->fontSize <= 0)
				return;
			int row = (cy + (int)memo->scrollV - (abs.y + p.t_height)) / memo->fontSize;
			// The list's own double click action runs if the selected row was hit. Otherwise the
			// window's main action is queued, as Enter would do.
			if (row == memo->GetOption() && memo->dblFunc.IsExecutable())
				memo->dblFunc.Execute(false);
			else if (wndUnder->func.IsExecutable())
				wndUnder->SetAction(ACT_EXECUTE);
		}
		else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element)) {
			int rowHeight = table->GetRowHeight();
			if (rowHeight <= 0)
				return;
			// The header takes the first row, hence the extra rowHeight.
			int row = (cy + (int)table->scrollV - (abs.y + p.t_height) - rowHeight) / rowHeight;
			if (row == table->GetOption() && table->dblFunc.IsExecutable())
				table->dblFunc.Execute(false);
			else if (wndUnder->func.IsExecutable())
				wndUnder->SetAction(ACT_EXECUTE);
		}
		// Opening a private channel with a VIP waits for the game's channel request.
	}
}

// Scrolls what lies under the cursor. An element that does not use the wheel passes it to its
// parent, so a list scrolls while the cursor is over one of its rows. Nothing scrolls during a
// drag.
void Windows::CheckWheel(Mouse& mouse, HOLDER& holder, Window* wndUnder) {
	CloseWindows(WND_MENU, false);
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	bool own = dynamic_cast<WindowElementTextarea*>(element) || dynamic_cast<WindowElementMemo*>(element) ||
		dynamic_cast<WindowElementTableMemo*>(element) || dynamic_cast<WindowElementScrollBar*>(element) ||
		dynamic_cast<WindowElementMiniMap*>(element);
	bool row = dynamic_cast<WindowElementBattle*>(element) || dynamic_cast<WindowElementVIP*>(element);
	if (element && (row || (!own && !dynamic_cast<WindowElementContainer*>(element))))
		element = element->parent;

	// A positive wheel goes up, which means a smaller scroll position; each message moves lists
	// and containers by 20 pixels.
	int dir = mouse.wheel > 0 ? -1 : 1;
	if (holder.type == HOLDER_NONE && element) {
		if (WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element))
			ta->scrollV = std::max(0.0f, std::min((float)ta->GetScrollOffset(), ta->scrollV + dir * 20));
		else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element))
			memo->scrollV = std::max(0.0f, std::min((float)memo->GetScrollOffset(), memo->scrollV + dir * 20));
		else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element))
			table->scrollV = std::max(0.0f, std::min((float)table->GetScrollOffset(), table->scrollV + dir * 20));
		else if (WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(element)) {
			float step = (slider->GetValuePtr().type == "float") ? (slider->GetMaxValue() - slider->GetMinValue()) / 20 : 1;
			// The wheel moves the value only; the slider's action does not run.
			slider->SetValue(slider->GetValue() + (mouse.wheel > 0 ? step : -step));
		}
		else if (WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element)) {
			// The two factors are inverse to each other, so one step in and one step out cancel.
			// The pan is scaled along with the zoom, which keeps the spot in the middle of the
			// view in place. The zoom never goes below 1.
			float f = mouse.wheel > 0 ? 10.0f / 9.0f : 0.9f;
			minimap->SetZoom(std::max(1.0f, minimap->GetZoom() * f));
			float x = 0, y = 0;
			minimap->GetOffsetPos(x, y);
			minimap->SetOffsetPos(x * f, y * f);
		}
		else if (WindowElementContainer* container = dynamic_cast<WindowElementContainer*>(element)) {
			POINT off = container->GetScrollOffset();
			if (off.y != 0)
				container->scrollV = std::max(0.0f, std::min((float)off.y, container->scrollV + dir * 20));
		}
	}
	// Used up, or the next message would scroll again.
	mouse.wheel = 0;
}

// Translates a released button and the modifier keys into intentions. Shift looks in both schemes.
// Ctrl opens the menu in the classic scheme and uses otherwise; Alt uses in the classic scheme and
// attacks otherwise. Without a modifier the left button walks, and the right one uses and attacks
// in the classic scheme or opens the menu.
void Windows::CheckInput(Mouse& mouse, Keyboard& keyboard, InputActions& actions) {
	actions.actWalk = false;
	actions.actLook = false;
	actions.actUse = false;
	actions.actAttack = false;
	actions.actOpenMenu = false;

	uint16_t buttons = mouse.GetButtons();
	bool left = LeftRelease(buttons);
	bool right = RightRelease(buttons);
	if (!left && !right)
		return;

	bool classic = Game::options.classicControls;
	if (keyboard.key[16])
		actions.actLook = true;
	else if (keyboard.key[17]) {
		if (classic)
			actions.actOpenMenu = true;
		else
			actions.actUse = true;
	}
	else if (keyboard.key[18]) {
		if (classic)
			actions.actUse = true;
		else
			actions.actAttack = true;
	}
	else if (left)
		actions.actWalk = true;
	else if (classic) {
		actions.actUse = true;
		actions.actAttack = true;
	}
	else
		actions.actOpenMenu = true;
}

// Carries out what CheckInput found, on the item slot, game view or other element under the
// cursor. It does nothing after a drop or while something is held.
void Windows::CheckClickActions(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder, bool actioned, WindowElement* menuElement) {
	InputActions actions;
	CheckInput(mouse, keyboard, actions);

	uint16_t buttons = mouse.GetButtons();
	if (holder.type == HOLDER_BOTH_BUTTONS && !(buttons & MOUSE_LEFT) && !(buttons & MOUSE_RIGHT)) {
		// In the classic scheme letting go of both buttons looks.
		if (Game::options.classicControls) {
			actions.actWalk = false;
			actions.actOpenMenu = false;
			actions.actLook = true;
		}
		EndHolder(mouse);
	}

	if (actioned || !(actions.actWalk || actions.actLook || actions.actUse || actions.actAttack || actions.actOpenMenu))
		return;
	// Read again, because the release handlers have ended holders that the copy passed in still
	// shows.
	HOLDER current = mouse.GetHolder();
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	if (current.type != HOLDER_NONE || !element)
		return;

	if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element)) {
		Container* container = slot->GetContainer();
		// The trade container's items have no place a request could name, so they count as not
		// placed.
		bool placed = container && container->GetIndex() != CONTAINER_TRADE;
		if (actions.actLook) {
			// The look requests wait for the game controller; the slot's own look action runs.
			RunAction(slot->funcLook);
		}
		else if (actions.actUse) {
			Position pos;
			Item* item = placed ? container->GetItem(slot->GetSlot()) : NULL;
			if (item && GetContainerPosition(container, slot->GetSlot(), pos)) {
				// An item that needs a target starts a hold with copies of item and place, and the
				// next click supplies the target.
				ItemType* type = (*item)();
				if (type && type->useable)
					ReplaceHolder(mouse, item->GetID(), 0, HOLDER_USE_WITH, NULL, new(M_PLACE) Position(pos),
						new(M_PLACE) Item(item));
				// A plain use waits for the game's use request.
			}
			else if (!placed && slot->GetHotKey() && slot->GetHotKey()->itemContainer && game)
				game->ExecuteHotKey(slot->GetSlot());
			// The slot's own callback runs for every use, whatever happened above.
			RunAction(slot->funcUse);
		}
	}
	else if (WindowElementPlayground* view = dynamic_cast<WindowElementPlayground*>(element)) {
		Map* map = game ? game->GetMap() : NULL;
		Player* player = game ? game->GetPlayer() : NULL;
		if (map && player && actions.actWalk) {
			POINT abs = view->GetAbsolutePosition(true);
			POINT tp = view->GetTilePos(mouse.curX - abs.x, mouse.curY - abs.y);
			Position corner = map->GetCorner();
			// Stopping a walk in progress waits for the game's stop request.
			player->SetTargetPos(Position(corner.x + tp.x + 1, corner.y + tp.y + 1, corner.z));
		}
		// Looks, uses and attacks on the map wait for the game's requests.
	}

	// A right release already opened this element's menu in the same message.
	if (actions.actOpenMenu && element != menuElement)
		OpenElementMenu(element, mouse, keyboard);
}

// Sets the text shown beside the cursor and tells the player model which creature is hovered in
// the battle list, so it can be marked. Both are cleared when the cursor leaves all windows.
void Windows::CheckTooltip(Mouse& mouse, HOLDER& holder, Window* wndUnder) {
	if (!wndUnder) {
		mouse.comment = "";
		if (Player::GetSelectID() != 0)
			Player::SetSelectID(0);
		return;
	}

	WindowElement* element = wndUnder->GetWindowElementUnderCursor(mouse);
	uint32_t creatureID = 0;
	// No text while something is held, as it would cover the place aimed at.
	mouse.comment = (element && holder.type == HOLDER_NONE) ? element->GetComment() : std::string("");
	WINDOW_TYPE type = wndUnder->GetWindowType();
	if (type == WND_MINIMAP) {
		WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element);
		Map* map = game ? game->GetMap() : NULL;
		MiniMap* model = map ? map->GetMiniMap() : NULL;
		Position q;
		std::pair<uint8_t, std::string> mark;
		int kind = (minimap && model && minimap->width > 0 && minimap->height > 0) ?
			FindMiniMapMark(minimap, map, model, mouse.curX, mouse.curY, q, mark) : 0;
		if (kind == 1)
			mouse.comment = mark.second;
		else if (kind == 2) {
			// Waypoints are numbered from 0 inside and from 1 for the player: number 4 shows as
			// WP_5, followed by its text in brackets if it has one.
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
				// Added below the spell's own text. Whole seconds only: 2500 left shows as 2s.
				if (!mouse.comment.empty())
					mouse.comment += "\n";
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

// Shift, Ctrl and Alt together open or close the options panel. It reacts only to the message in
// which the three first come together, since holding them would otherwise toggle it again and
// again. It does nothing while the closing dialogue is open.
void Windows::CheckOptionsToggle(Keyboard& keyboard) {
	Window* closeWnd = FindWindowA(WND_CLOSE);
	Window* panel = FindWindowA(WND_OPTIONS);
	bool now = keyboard.key[16] && keyboard.key[17] && keyboard.key[18];
	bool before = keyboard.oldKey[16] && keyboard.oldKey[17] && keyboard.oldKey[18];
	if (closeWnd || !panel || !now || before)
		return;
	// The minimise ability stands for open here; CheckAnimations slides the panel accordingly.
	if (!panel->GetMinimizeAbility()) {
		panel->SetMinimizeAbility(true);
		MoveOnTop(panel, true);
	}
	else {
		panel->SetMinimizeAbility(false);
		MoveDown(panel, true);
		CloseWindows(WND_MENU, false);
	}
}

// Drains the action queues of all windows. Closing is put off until the walk is over, so that
// callbacks and later actions of the same window still find it alive.
void Windows::ExecuteWindowActions(Mouse& mouse) {
	WindowsList toKill;
	// Callbacks may open and close windows: walk a copy and skip what has gone.
	WindowsList walk = wndList;
	for (WindowsList::iterator it = walk.begin(); it != walk.end(); it++) {
		Window* wnd = *it;
		if (!wnd || !IsOnList(wnd))
			continue;
		// Actions that the callbacks queue on this window are carried out in the same pass.
		while (IsOnList(wnd) && !wnd->actions.empty()) {
			uint8_t action = wnd->actions.front();
			wnd->actions.pop_front();
			if (action == ACT_CLOSE) {
				// A window about to close must not stay held, or the holder would keep a pointer
				// to it.
				HOLDER holder = mouse.GetHolder();
				if (holder.window == wnd)
					EndHolder(mouse);
				// Two close requests for one window must lead to a single deletion.
				if (std::find(toKill.begin(), toKill.end(), wnd) == toKill.end())
					toKill.push_back(wnd);
			}
			else if (action == ACT_MINIMIZE) {
				// The field minimized keeps the full height while the window is folded and is 0
				// otherwise. With a height of 200 and a header of 16, folding shifts the column
				// below by -184 and unfolding by 184. The shift comes first, because it goes by
				// the present bottom edge.
				int HH = wnd->wndTemplate ? wnd->wndTemplate->tempHeader.c_height : 0;
				if (Game::options.fixedPositions && IsFixedPosWindow(wnd->GetWindowType()))
					FitFixedWindows(wnd, wnd->minimized != 0 ? wnd->minimized - wnd->height : HH - wnd->height);
				if (wnd->minimized == 0) {
					wnd->minimized = wnd->height;
					wnd->height = HH;
				}
				else {
					wnd->height = wnd->minimized;
					wnd->minimized = 0;
				}
				wnd->MinimizeFunction();
			}
			else if (action == ACT_EXECUTE)
				wnd->ExecuteFunction();
		}
	}

	// A close function may have closed a later window of the list already; KillWindow then finds
	// it missing and only logs a warning.
	for (WindowsList::iterator it = toKill.begin(); it != toKill.end(); it++)
		KillWindow(*it);
}

// ---- end of input dispatch ----

// ---- Buttons, bars, timers, tabs and menus ----
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <thread>

#include <boost/bind/bind.hpp>

#include "game/game.h"
#include "media/input.h"
#include "core/logger.h"
#include "core/realtime.h"
#include "core/text.h"
#include "core/tools.h"

namespace {

// The frame every element draws in: its own clipped viewport inside the kept one,
// with pieces in viewports of their own. The kept viewport and colour come back
// when the frame ends.
class WidgetFrame {
public:
	// The frame keeps a reference, so it must not outlive the drawing call that made it.
	AD2D_Window& gfx;
	// The viewport found on entry, to which the element is clipped and which the destructor
	// restores.
	AD2D_Viewport saved;
	COLOR savedColor;
	// The element's visible part. Pieces are clipped to it.
	AD2D_Viewport own;
	// The element's unclipped top-left corner in window pixels.
	int ox;
	int oy;
	// What clipping cut at the element's left and top.
	POINT diff;

	// d is what clipping already cut from the parent; subtracting it leads from the visible corner
	// back to the true one. The inset moves the origin left and up without changing the size;
	// texts with an outline use it to make room for the outline.
	WidgetFrame(WindowElement* element, POINT& d, AD2D_Window& gfx, int inset = 0) : gfx(gfx) {
		saved = gfx.GetCurrentViewport();
		savedColor = AD2D_Window::GetColor();
		POINT scroll = element->GetParentScrollOffset();
		ox = saved.startX + element->posX - scroll.x - d.x - inset;
		oy = saved.startY + element->posY - scroll.y - d.y - inset;
		own.startX = ox;
		own.startY = oy;
		own.width = element->width;
		own.height = element->height;
		diff = WindowElement::AdjustViewport(saved, own);
		gfx.SetViewport(own);
	}

	// Puts back colour and viewport on every way out, including early returns, so a Print method
	// with a frame needs no clean-up of its own.
	~WidgetFrame() {
		AD2D_Window::SetColor(savedColor.r, savedColor.g, savedColor.b, savedColor.a);
		gfx.SetViewport(saved);
	}

	// Sets the viewport of a piece from inclusive corners in element coordinates;
	// false when nothing of it can be seen.
	bool Piece(int x1, int y1, int x2, int y2, POINT& cut) {
		// cut and the viewport are usable only after a true result. On false the previous viewport
		// is still active and the caller must not draw.
		if (x2 < x1 || y2 < y1)
			return false;
		AD2D_Viewport piece;
		piece.Create(ox + x1, oy + y1, ox + x2, oy + y2);
		cut = WindowElement::AdjustViewport(own, piece);
		if (piece.width <= 0 || piece.height <= 0)
			return false;
		gfx.SetViewport(piece);
		return true;
	}

	// A viewport of its own at the element's corner, w by h, clipped to the kept one.
	bool Fill(int w, int h, POINT& cut) {
		// Unlike Piece it clips to the parent's viewport and not to the element's own, so the
		// piece may be larger than the element. The bars use it to show part of a picture by
		// width.
		if (w <= 0 || h <= 0)
			return false;
		AD2D_Viewport piece;
		piece.startX = ox;
		piece.startY = oy;
		piece.width = w;
		piece.height = h;
		cut = WindowElement::AdjustViewport(saved, piece);
		if (piece.width <= 0 || piece.height <= 0)
			return false;
		gfx.SetViewport(piece);
		return true;
	}

	void Own() {
		gfx.SetViewport(own);
	}
};

COLOR MultiplyColor(const COLOR& a, const COLOR& b) {
	return COLOR(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

void SetWidgetColor(const COLOR& c) {
	AD2D_Window::SetColor(c.r, c.g, c.b, c.a);
}

// A number at the start of a text, as the slider and the bars read their values.
float LeadingNumber(const std::string& text) {
	// Text after the number is ignored and a text without one gives 0, so an unbound value reads
	// as 0.
	return (float)strtod(text.c_str(), NULL);
}

// The nine-piece frame of a framed skin record over a W by H element.
template<class T>
void PrintNinePiece(WidgetFrame& frame, T& rec, int W, int H) {
	// Draws background, edges and then corners, the corners lying on top. Each piece gets its own
	// viewport, and tiles that run over its end are cut there. The last viewport stays set, so
	// callers switch back with Own before they draw content.
	AD2D_Window& gfx = frame.gfx;
	POINT cut;
	int innerW = W - rec.l_width - rec.r_width;
	int innerH = H - rec.t_height - rec.b_height;

	// The size test comes first: a picture without width or height would keep the tiling loops
	// from ever advancing.
	int bw = rec.bg.GetWidth();
	int bh = rec.bg.GetHeight();
	if (bw > 0 && bh > 0 && frame.Piece(rec.l_width, rec.t_height, W - rec.r_width - 1, H - rec.b_height - 1, cut)) {
		for (int x = 0; x < innerW; x += bw) {
			for (int y = 0; y < innerH; y += bh)
				gfx.PutImage(x - cut.x, y - cut.y, rec.bg, 0);
		}
	}

	int tw = rec.t.GetWidth();
	if (tw > 0 && frame.Piece(rec.l_width, 0, W - rec.r_width - 1, rec.t.GetHeight() - 1, cut)) {
		for (int x = 0; x < innerW; x += tw)
			gfx.PutImage(x - cut.x, -cut.y, rec.t, 0);
	}

	int bbw = rec.b.GetWidth();
	if (bbw > 0 && frame.Piece(rec.l_width, H - rec.b.GetHeight(), W - rec.r_width - 1, H - 1, cut)) {
		for (int x = 0; x < innerW; x += bbw)
			gfx.PutImage(x - cut.x, -cut.y, rec.b, 0);
	}

	int lh = rec.l.GetHeight();
	if (rec.l.GetWidth() > 0 && lh > 0 && frame.Piece(0, rec.t_height, rec.l.GetWidth() - 1, H - rec.b_height - 1, cut)) {
		for (int y = 0; y < innerH; y += lh)
			gfx.PutImage(-cut.x, y - cut.y, rec.l, 0);
	}

	int rh = rec.r.GetHeight();
	if (rec.r.GetWidth() > 0 && rh > 0 && frame.Piece(W - rec.r.GetWidth(), rec.t_height, W - 1, H - rec.b_height - 1, cut)) {
		for (int y = 0; y < innerH; y += rh)
			gfx.PutImage(-cut.x, y - cut.y, rec.r, 0);
	}

	if (frame.Piece(0, 0, W - 1, H - 1, cut)) {
		gfx.PutImage(-cut.x, -cut.y, rec.tl, 0);
		gfx.PutImage(W - rec.tr.GetWidth() - cut.x, -cut.y, rec.tr, 0);
		gfx.PutImage(-cut.x, H - rec.bl.GetHeight() - cut.y, rec.bl, 0);
		gfx.PutImage(W - rec.br.GetWidth() - cut.x, H - rec.br.GetHeight() - cut.y, rec.br, 0);
	}
}

std::string OptionsLanguageText(const char* key) {
	return Text::GetText(key, Game::options.language);
}

}


// Button

WindowElementButton::WindowElementButton() :
	type(BUTTON_NORMAL), pressed(false), inverse(false), closeIcon(false), image(NULL),
	color(1.0f, 1.0f, 1.0f, 1.0f) { }

WindowElementButton::~WindowElementButton() { }

// Brings the button to its starting state, including text, picture and pressed state, so
// everything else has to be set afterwards.
void WindowElementButton::Create(unsigned char align, unsigned char type, int x, int y, unsigned short width, unsigned short height, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetSize(width, height);
	SetWindowTemplate(wndTemplate);
	image = NULL;
	text = "";
	pressed = false;
	inverse = false;
	closeIcon = false;
	this->type = type;
	fontSize = 14;
	color = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
}

// Only the pointer is kept; the picture stays with its owner and must outlive the button.
void WindowElementButton::SetImage(AD2D_Image* image) {
	this->image = image;
}

void WindowElementButton::SetText(std::string text) {
	this->text = text;
}

void WindowElementButton::SetColor(float r, float g, float b, float a) {
	color = COLOR(r, g, b, a);
}

// The function is asked at every drawing and its answer replaces the colour. An empty function
// ends that and leaves the last colour in place.
void WindowElementButton::SetColor(ColorFunction function) {
	colorFunc = function;
}

void WindowElementButton::SetPressed(bool state) {
	pressed = state;
}

bool WindowElementButton::GetPressed() {
	return pressed;
}

// The button is drawn dark when pressed differs from inverse. Tabs set inverse, so that the
// active, pressed tab is the bright one.
void WindowElementButton::SetInverse(bool state) {
	inverse = state;
}

bool WindowElementButton::GetInverse() {
	return inverse;
}

void WindowElementButton::SetCloseIcon(bool state) {
	closeIcon = state;
}

bool WindowElementButton::GetCloseIcon() {
	return closeIcon;
}

void WindowElementButton::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>& actionList) {
	// A tab button lies in the row of its tab control.
	WindowElementContainer* owner = parent;
	if (owner && owner->GetParent())
		owner = owner->GetParent();

	// Only a button the tab control knows as a tab gets rows, so the two arrows at the ends, which
	// lie in the same control, get none. The rows borrow the button and do not own it.
	WindowElementTab* tab = dynamic_cast<WindowElementTab*>(owner);
	if (!tab || !tab->GetTab(this).first)
		return;

	actionList.push_back(MenuData(ACTION_CLOSECHANNEL, OptionsLanguageText("ACTION_CLOSECHANNEL"), (void*)this));
	actionList.push_back(MenuData(ACTION_SAVECHANNEL, OptionsLanguageText("ACTION_SAVECHANNEL"), (void*)this));
}

void WindowElementButton::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate)
		return;

	uint32_t parts = wndTemplate->GetElements();
	// The types above BUTTON_CONTINUE are the two tab kinds. A skin without a tab part draws them
	// with the ordinary button frame, and one without either draws nothing.
	bool tabFrame = (type > BUTTON_CONTINUE && (parts & ELEMENT_TAB));
	if (!tabFrame && !(parts & ELEMENT_BUTTON))
		return;

	WidgetFrame frame(this, d, gfx);
	int W = width;
	int H = height;

	// Disabled buttons look the same as pressed ones.
	bool dark = (!enabled || pressed != inverse);
	COLOR current = frame.savedColor;
	COLOR frameColor = current;
	if (dark)
		frameColor = COLOR(current.r * 0.5f, current.g * 0.5f, current.b * 0.5f, current.a);
	SetWidgetColor(frameColor);

	if (tabFrame) {
		TEMPLATE_TabButton& rec = wndTemplate->tempTab;
		PrintNinePiece(frame, rec, W, H);
		POINT cut;
		if (closeIcon && frame.Piece(0, 0, W - 1, H - 1, cut))
			gfx.PutImage(W - rec.x.GetWidth() - cut.x, -cut.y, rec.x, 0);
	}
	else
		PrintNinePiece(frame, wndTemplate->tempButton, W, H);

	// The frame has left the viewport of its last piece behind.
	frame.Own();
	// Asked once per drawing, so a colour that changes over time makes the caption blink.
	if (colorFunc)
		color = colorFunc();
	COLOR caption = MultiplyColor(color, current);
	if (dark)
		caption = COLOR(color.r * 0.5f * current.r, color.g * 0.5f * current.g, color.b * 0.5f * current.b, color.a * current.a);
	SetWidgetColor(caption);

	int dx = frame.diff.x;
	int dy = frame.diff.y;
	if (image) {
		// A picture larger than the button is squeezed into it; a smaller one keeps its size and
		// is centred.
		int iw = std::min((int)image->GetWidth(), W);
		int ih = std::min((int)image->GetHeight(), H);
		int ix = (W - iw) / 2;
		int iy = (H - ih) / 2;
		gfx.PutImage((float)(ix - dx), (float)(iy - dy), (float)(ix + iw - dx), (float)(iy + ih - dy), *image, 0);
	}

	AD2D_Font* font = wndTemplate->GetFont();
	if (!text.empty() && font) {
		int x = (int)(((float)W - font->GetTextWidth(text, (float)fontSize)) / 2.0f);
		int y = (H - fontSize) / 2;
		gfx.Print((float)(x - dx), (float)(y - dy), (float)fontSize, *font, text.c_str(), border != 0);
	}
}


// Check box

WindowElementCheckBox::WindowElementCheckBox() : checked(false), color(1.0f, 1.0f, 1.0f, 1.0f) { }

WindowElementCheckBox::~WindowElementCheckBox() { }

// The element is at least as wide as the box picture, so a width of 0 still leaves a box to click
// on. The template must be known first, as the height comes from it as well.
void WindowElementCheckBox::Create(unsigned char align, int x, int y, unsigned short width, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetWindowTemplate(wndTemplate);
	fontSize = 14;
	int boxWidth = (wndTemplate ? wndTemplate->tempCheckBox.width : 0);
	int boxHeight = (wndTemplate ? wndTemplate->tempCheckBox.height : 0);
	SetSize((unsigned short)std::max((int)width, boxWidth), (unsigned short)boxHeight);
	color = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
	checked = false;
}

void WindowElementCheckBox::SetColor(float r, float g, float b, float a) {
	color = COLOR(r, g, b, a);
}

void WindowElementCheckBox::SetState(bool state) {
	checked = state;
}

bool WindowElementCheckBox::GetState() {
	return checked;
}

void WindowElementCheckBox::SetText(std::string text) {
	this->text = text;
}

std::string WindowElementCheckBox::GetText() {
	return text;
}

void WindowElementCheckBox::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate)
		return;

	WidgetFrame frame(this, d, gfx);
	TEMPLATE_CheckBox& rec = wndTemplate->tempCheckBox;
	COLOR current = frame.savedColor;
	// Text of a disabled box is drawn at half brightness; its alpha does not change.
	float f = (enabled ? 1.0f : 0.5f);

	// A disabled box always shows the unchecked picture.
	AD2D_Image& picture = (enabled && checked ? rec.ch : rec.uch);
	gfx.PutImage(-frame.diff.x, -frame.diff.y, picture, 0);

	AD2D_Font* font = wndTemplate->GetFont();
	if (font) {
		int y = (rec.height - fontSize) / 2;
		SetWidgetColor(COLOR(current.r * color.r * f, current.g * color.g * f, current.b * color.b * f, current.a * color.a));
		gfx.Print((float)(rec.text_offset - frame.diff.x), (float)(y - frame.diff.y), (float)fontSize, *font, text.c_str(), border != 0);
	}
}


// Slider

WindowElementScrollBar::WindowElementScrollBar() : minValue(0.0f), maxValue(1.0f) { }

WindowElementScrollBar::~WindowElementScrollBar() { }

// Sets the range to 0..1 and the height from the skin. The bound value is not touched, so it has
// to be assigned with SetValuePtr before the slider shows or changes anything.
void WindowElementScrollBar::Create(unsigned char align, int x, int y, unsigned short width, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetWindowTemplate(wndTemplate);
	minValue = 0.0f;
	maxValue = 1.0f;
	valueStr = "";
	SetSize(width, (unsigned short)(wndTemplate ? wndTemplate->tempScrollBar.height : 0));
}

// The pointer names a variable that belongs to someone else and must stay valid as long as the
// slider exists.
void WindowElementScrollBar::SetValuePtr(TypePointer value) {
	this->value = value;
}

TypePointer WindowElementScrollBar::GetValuePtr() {
	return value;
}

void WindowElementScrollBar::SetMinValue(float value) {
	minValue = value;
}

void WindowElementScrollBar::SetMaxValue(float value) {
	maxValue = value;
}

float WindowElementScrollBar::GetMinValue() {
	return minValue;
}

float WindowElementScrollBar::GetMaxValue() {
	return maxValue;
}

// Writes a value to the bound variable, held between the limits. Without a bound variable or with
// crossed limits nothing happens. The value travels as text, since the bound variable's type is
// known only to TypePointer.
void WindowElementScrollBar::SetValue(float v) {
	if (value.type.empty() || !value.ptr || minValue > maxValue)
		return;

	if (v < minValue)
		v = minValue;
	else if (v > maxValue)
		v = maxValue;

	value.SetValue(float2str(v, 6));
	// Forgets digits typed so far, so the next digit starts a new number and is not appended to an
	// old one.
	valueStr = "";
}

// The bound variable can change outside the slider and leave the range, so the value is limited
// again when it is read; the thumb then stays on its track.
float WindowElementScrollBar::GetValue() {
	float v = LeadingNumber(value.GetValue(2));
	if (v < minValue)
		v = minValue;
	else if (v > maxValue)
		v = maxValue;
	return v;
}

// Lets the keyboard set the value. Digits collect in valueStr and Backspace (8) takes the last
// away; 293 and 295 jump to the highest and lowest value, 292 and 294 step down and up by 1. Used
// keys are cleared, any other is left for others.
void WindowElementScrollBar::CheckInput(Keyboard& keyboard) {
	int key = keyboard.keyChar;
	if (key == 8) {
		if (!valueStr.empty())
			valueStr.erase(valueStr.length() - 1);
		value.SetValue(valueStr);
		keyboard.keyChar = 0;
	}
	else if (key >= '0' && key <= '9') {
		valueStr.push_back((char)key);
		// With a maximum of 100, typing 1, 5, 0 gives 150, which is replaced by 100. The lower
		// limit is not enforced here, as the number may still be unfinished.
		if (LeadingNumber(valueStr) > maxValue)
			valueStr = float2str(maxValue, 0);
		value.SetValue(valueStr);
		keyboard.keyChar = 0;
	}
	else if (key == 293) {
		SetValue(maxValue);
		keyboard.keyChar = 0;
	}
	else if (key == 295) {
		SetValue(minValue);
		keyboard.keyChar = 0;
	}
	else if (key == 292) {
		SetValue(GetValue() - 1.0f);
		keyboard.keyChar = 0;
	}
	else if (key == 294) {
		SetValue(GetValue() + 1.0f);
		keyboard.keyChar = 0;
	}
}

void WindowElementScrollBar::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate)
		return;

	WidgetFrame frame(this, d, gfx);
	TEMPLATE_ScrollBar& rec = wndTemplate->tempScrollBar;
	int W = width;
	int H = height;
	POINT cut;

	// The ends are drawn at their picture widths and the middle is tiled between them, centred in
	// height.
	if (wndTemplate->GetElements() & ELEMENT_SCROLLBAR) {
		int lw = rec.l.GetWidth();
		int rw = rec.r.GetWidth();
		int mw = rec.m.GetWidth();
		if (frame.Piece(0, 0, lw - 1, H - 1, cut))
			gfx.PutImage(-cut.x, -cut.y, rec.l, 0);
		if (mw > 0 && frame.Piece(lw, 0, W - rw - 1, H - 1, cut)) {
			int y = (rec.height - rec.m.GetHeight()) / 2;
			for (int x = 0; x < W - lw - rw; x += mw)
				gfx.PutImage(x - cut.x, y - cut.y, rec.m, 0);
		}
		if (frame.Piece(W - rw, 0, W - 1, H - 1, cut))
			gfx.PutImage(-cut.x, -cut.y, rec.r, 0);
	}

	frame.Own();
	// Without a bound variable or a range there is no position to show. The formula must stay the
	// same as in CheckLeftPress, or the thumb could not be grabbed where it is seen.
	if (value.ptr && maxValue > minValue) {
		float f = (GetValue() - minValue) / (maxValue - minValue);
		int x = rec.l_width + (int)((float)(W - rec.l_width - rec.r_width - rec.br.GetWidth()) * f);
		int y = (rec.height - rec.br.GetHeight()) / 2;
		gfx.PutImage(x - frame.diff.x, y - frame.diff.y, rec.br, 0);
	}
}


// Health and mana bars

namespace {

// The two bars differ only in their skin record and the tint of their text.
void PrintValueBar(WindowElement* element, POINT& d, AD2D_Window& gfx, TEMPLATE_Bar& rec,
	unsigned short* valuePtr, unsigned short* maxValuePtr, bool health) {
	// Draws the empty picture over the whole element, then the filled picture through a narrower
	// viewport, then the numbers. The filled picture is revealed and not squeezed, so its pattern
	// does not change with the value.
	WidgetFrame frame(element, d, gfx);
	COLOR current = frame.savedColor;
	int W = element->width;
	int H = element->height;

	gfx.PutImage(-frame.diff.x, -frame.diff.y, rec.empty, 0);

	unsigned short value = (valuePtr ? *valuePtr : 0);
	unsigned short maxValue = (maxValuePtr ? *maxValuePtr : 0);
	// For a bar 100 wide, 45 of 90 gives 50 pixels. A maximum of 0, as before the first data
	// arrives, gives an empty bar and no division.
	int fw = (maxValue ? (int)((double)W * value / maxValue) : 0);

	// Fill writes to this even when it fails, which is why the else branch below puts the
	// element's own cut back before the text is placed with it.
	POINT fill = frame.diff;
	if (frame.Fill(fw, H, fill))
		gfx.PutImage(-fill.x, -fill.y, rec.bar, 0);
	else
		fill = frame.diff;

	AD2D_Font* font = element->GetWindowTemplate()->GetFont();
	if (!font)
		return;
	std::string text = value2str(value) + "/" + value2str(maxValue);
	float tw = font->GetTextWidth(text, (float)element->fontSize);
	float tx = (float)(W / 2) - tw / 2.0f;
	// Centred in height from the font size, with whole pixels so that the text stays sharp.
	int ty = H / 2 - element->fontSize / 2;

	frame.Own();
	if (health)
		SetWidgetColor(COLOR(current.r, current.g * 0.7f, current.b * 0.7f, current.a));
	else
		SetWidgetColor(COLOR(current.r * 0.7f, current.g * 0.7f, current.b, current.a));
	gfx.Print(tx - fill.x, (float)(ty - fill.y), (float)element->fontSize, *font, text.c_str(), element->border != 0);
}

}

WindowElementHealthBar::WindowElementHealthBar() : value(NULL), maxValue(NULL) { }

WindowElementHealthBar::~WindowElementHealthBar() { }

// The two pointers are read at every drawing and must stay valid as long as the bar exists; NULL
// shows as 0. The size comes from the skin, so without a template the bar keeps the size it had.
void WindowElementHealthBar::Create(unsigned char align, int x, int y, int fSize, unsigned short* valuePtr, unsigned short* maxValuePtr, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetWindowTemplate(wndTemplate);
	fontSize = fSize;
	value = valuePtr;
	maxValue = maxValuePtr;
	if (wndTemplate)
		SetSize((unsigned short)wndTemplate->tempHealthBar.width, (unsigned short)wndTemplate->tempHealthBar.height);
}

void WindowElementHealthBar::Print(POINT& d, AD2D_Window& gfx) {
	if (wndTemplate)
		PrintValueBar(this, d, gfx, wndTemplate->tempHealthBar, value, maxValue, true);
}

WindowElementManaBar::WindowElementManaBar() : value(NULL), maxValue(NULL) { }

WindowElementManaBar::~WindowElementManaBar() { }

// The same as for the health bar, taking its size from the mana part of the skin.
void WindowElementManaBar::Create(unsigned char align, int x, int y, int fSize, unsigned short* valuePtr, unsigned short* maxValuePtr, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetWindowTemplate(wndTemplate);
	fontSize = fSize;
	value = valuePtr;
	maxValue = maxValuePtr;
	if (wndTemplate)
		SetSize((unsigned short)wndTemplate->tempManaBar.width, (unsigned short)wndTemplate->tempManaBar.height);
}

void WindowElementManaBar::Print(POINT& d, AD2D_Window& gfx) {
	if (wndTemplate)
		PrintValueBar(this, d, gfx, wndTemplate->tempManaBar, value, maxValue, false);
}


// Skill bar

WindowElementSkillBar::WindowElementSkillBar() : minValue(0.0f), maxValue(100.0f), color(1.0f, 1.0f, 1.0f, 1.0f) { }

WindowElementSkillBar::~WindowElementSkillBar() { }

// The range is reset to 0..100, so other limits have to be set after this call. Unlike the health
// bar it has a size of its own, to which its pictures are stretched.
void WindowElementSkillBar::Create(unsigned char align, int x, int y, int width, int height, TypePointer valuePtr, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetWindowTemplate(wndTemplate);
	value = valuePtr;
	SetSize((unsigned short)width, (unsigned short)height);
	minValue = 0.0f;
	maxValue = 100.0f;
	color = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
}

void WindowElementSkillBar::SetColor(float r, float g, float b, float a) {
	color = COLOR(r, g, b, a);
}

void WindowElementSkillBar::SetColor(ColorFunction function) {
	colorFunc = function;
}

void WindowElementSkillBar::SetValuePtr(TypePointer value) {
	this->value = value;
}

TypePointer WindowElementSkillBar::GetValuePtr() {
	return value;
}

void WindowElementSkillBar::SetMinValue(float value) {
	minValue = value;
}

void WindowElementSkillBar::SetMaxValue(float value) {
	maxValue = value;
}

// Adds to the comment how many percent are missing to the maximum: 37 in a range of 0..100 gives
// 63. Without a usable range 100 is shown.
std::string WindowElementSkillBar::GetComment() {
	float v = LeadingNumber(value.GetValue(2));
	float span = maxValue - minValue;
	int missing = 100;
	if (span > 0.0f)
		missing = (int)(100.0f - (v - minValue) / span * 100.0f);

	std::string result = comment;
	if (!result.empty())
		result += "\n";
	return result + value2str(missing) + "% " + OptionsLanguageText("COMMENT_9");
}

void WindowElementSkillBar::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate)
		return;

	WidgetFrame frame(this, d, gfx);
	TEMPLATE_Bar& rec = wndTemplate->tempSkillBar;
	COLOR current = frame.savedColor;
	int W = width;
	int H = height;

	gfx.PutImage((float)-frame.diff.x, (float)-frame.diff.y, (float)(W - frame.diff.x), (float)(H - frame.diff.y), rec.empty, 0);

	// A range without extent shows a full bar; with a range but no bound variable the bar is
	// empty. A value of 37 in 0..100 on a bar 200 wide gives 74 pixels.
	int fw = W;
	if (minValue < maxValue) {
		fw = 0;
		if (value.ptr) {
			float v = LeadingNumber(value.GetValue(2));
			fw = (int)((v - minValue) * (float)W / (maxValue - minValue));
		}
	}

	POINT fill;
	// Nothing is filled for a width of 0 or less, and the empty picture drawn before remains.
	if (!frame.Fill(fw, H, fill))
		return;
	if (colorFunc)
		color = colorFunc();
	SetWidgetColor(MultiplyColor(color, current));
	// Stretched over the full size and cut by the viewport at the filled width, so the picture
	// does not shift as the value grows.
	gfx.PutImage((float)-fill.x, (float)-fill.y, (float)(W - fill.x), (float)(H - fill.y), rec.bar, 0);
}


// Timer

MUTEX WindowElementTimer::lockLoop;

// Everything a worker thread reads lives in this shared state and not in the element, so a worker
// can outlast the element.
WindowElementTimer::WindowElementTimer() : state(std::make_shared<TimerState>()) { }

WindowElementTimer::~WindowElementTimer() {
	// No lock here: a firing worker holds lockLoop while its action may wait for a
	// lock that the destroying thread holds. The flags alone stop every worker.
	state->released = true;
	// A start time of 0 ends the polling loop of every worker, whatever its stop time.
	state->startTime = 0;

	// Every worker leaves at its next poll; one that is firing is not waited for.
	// The workers read only the shared state, which they keep alive.
	while (state->workers > 0 && !state->firing)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	if (loopThread.joinable())
		loopThread.detach();
}

void WindowElementTimer::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetSize(width, height);
	SetWindowTemplate(wndTemplate);
	state->startTime = 0;
	state->stopTime = 0;
}

// An absolute time on the RealTime clock. SetTimeInterval gives the same from now on; neither
// starts the countdown.
void WindowElementTimer::SetStopTime(time_lt time) {
	state->stopTime = time;
}

void WindowElementTimer::SetTimeInterval(time_lt interval) {
	state->stopTime = RealTime::getTime() + interval;
}

time_lt WindowElementTimer::GetStartTime() {
	return state->startTime;
}

time_lt WindowElementTimer::GetStopTime() {
	return state->stopTime;
}

// Starts a countdown to the stop time set before. A worker of an earlier run is let go and not
// stopped; it notices the changed times and leaves or waits by itself. lockLoop keeps this apart
// from a worker that is just about to fire.
void WindowElementTimer::Run() {
	LOCKCLASS lockClass(lockLoop);
	state->startTime = RealTime::getTime();
	state->loopFunc.Clear();
	// The worker runs this copy, as it must not touch the element, which may be gone by then.
	state->loopFunc.Assign(func);

	if (loopThread.joinable())
		loopThread.detach();
	// Counted before the thread starts: the destructor waits for this number and would otherwise
	// miss a worker that is only just starting. The catch branch takes it back when no thread came
	// into being.
	state->workers++;
	try {
		loopThread = boost::thread(&WindowElementTimer::Loop, state);
	}
	catch (boost::thread_resource_error&) {
		state->workers--;
		state->startTime = 0;
		Logger::AddLog("WindowElementTimer::Run()", "Cannot start the timer's thread", LOG_WARNING);
	}
}

// Cancels the countdown. The worker leaves at its next poll and finds no function to run.
void WindowElementTimer::Stop() {
	LOCKCLASS lockClass(lockLoop);
	state->loopFunc.Clear();
	state->startTime = 0;
}

void WindowElementTimer::Loop(std::shared_ptr<TimerState> state) {
	// Runs on the worker thread. It sleeps until the time is up or the countdown is cancelled,
	// takes lockLoop, checks again and fires once. The state is held by value, so it lives until
	// this function returns.
	while (true) {
		// Polls every 50 ms, so the action can come about that much late, and a changed stop time
		// takes effect without waking the thread.
		while (RealTime::getTime() < state->stopTime && state->startTime != 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(50));

		// A timer may be destroyed by a thread that holds lockLoop itself (inside
		// another timer's action): a released timer's worker then leaves unlocked.
		LOCKCLASS lockClass(lockLoop, boost::defer_lock);
		while (!lockClass.try_lock()) {
			if (state->released) {
				state->workers--;
				return;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}

		// A Run between the poll and the lock started a new countdown: a worker of the
		// earlier run must not fire it before its time.
		if (state->startTime != 0 && RealTime::getTime() < state->stopTime && !state->released)
			continue;

		// Marks the timer as stopped before the action runs, so an action that starts the timer
		// again is not overwritten afterwards.
		state->startTime = 0;
		if (!state->released && state->loopFunc.IsExecutable()) {
			// Tells the destructor not to wait: the action itself may be what destroys the timer,
			// and waiting for it would never end.
			state->firing = true;
			state->loopFunc.Execute(false);
			// Wakes the main loop, so that what the action queued is handled without waiting for
			// the next input.
			PostMessageA(Windows::hWnd, WM_CHAR, 0, 0);
			state->firing = false;
		}
		state->loopFunc.Clear();
		// Taken down last; once the count is 0 the destructor goes on.
		state->workers--;
		return;
	}
}

void WindowElementTimer::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate)
		return;

	WidgetFrame frame(this, d, gfx);
	TEMPLATE_Timer& rec = wndTemplate->tempTimer;
	COLOR current = frame.savedColor;
	int W = width;
	int H = height;

	if (wndTemplate->GetElements() & ELEMENT_TIMER)
		PrintNinePiece(frame, rec, W, H);
	frame.Own();

	// Read once into locals, because another thread may change them while the bar is being
	// computed.
	time_lt startTime = state->startTime;
	time_lt stopTime = state->stopTime;
	int32_t remaining = 0;
	if (startTime != 0)
		remaining = (int32_t)(stopTime - RealTime::getTime());
	if (remaining < 0)
		remaining = 0;

	float f = 1.0f;
	// The share of time that has passed: with 10000 in all and 2500 left it is 0.75. A stopped
	// timer has nothing remaining and shows a full bar. Equal times would make the divisor 0 and
	// also show it full.
	if (stopTime != startTime)
		f = 1.0f - (float)remaining / (float)(int64_t)(stopTime - startTime);

	SetWidgetColor(COLOR(0.0f, current.g, 0.0f, current.a * 0.3f));
	float x1 = (float)(rec.l_width - frame.diff.x);
	float y1 = (float)(rec.t_height - frame.diff.y);
	gfx.PutRect(x1, y1, x1 + (float)(int)((float)(W - rec.l_width - rec.r_width) * f), y1 + (float)(H - rec.t_height - rec.b_height));
}


// Tab control

WindowElementTab::WindowElementTab() :
	tabsHeight(16), buttonsContainer(NULL), mainContainer(NULL), buttonLeft(NULL), buttonRight(NULL),
	activeTab(NULL, NULL), color(1.0f, 1.0f, 1.0f, 1.0f) { }

WindowElementTab::~WindowElementTab() {
	LOCKCLASS lockClass(lockTab);
	// The tabs' buttons and containers are deleted here; the row and the content
	// area only list them.
	if (buttonsContainer)
		buttonsContainer->RemoveAllElements();
	if (mainContainer)
		mainContainer->RemoveAllElements();
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		delete_debug(it->first, M_PLACE);
		delete_debug(it->second, M_PLACE);
	}
	tabList.clear();
	activeTab = TabElement(NULL, NULL);
	DeleteAllElements();
}

// Builds the tab row, the content area and the two arrow buttons. The arrows take 16 pixels at
// each side, so the row is 32 narrower than the control. The row follows the width only, the
// content area both directions. All four become children and are deleted with them.
void WindowElementTab::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height, bool bg, bool br, WindowTemplate* wndTemplate) {
	WindowElementContainer::Create(align, x, y, width, height, false, false, wndTemplate);
	tabsHeight = 16;
	color = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
	SetScrollAlwaysVisible(false, false);

	buttonsContainer = new(M_PLACE) WindowElementContainer;
	buttonsContainer->Create(align, 16, 0, (unsigned short)(width - 32), tabsHeight, false, false, wndTemplate);
	buttonsContainer->SetScroll(false);
	buttonsContainer->SetLocks(true, false);

	mainContainer = new(M_PLACE) WindowElementContainer;
	mainContainer->Create(align, 0, 16, width, (unsigned short)(height - tabsHeight), bg, br, wndTemplate);
	mainContainer->SetLocks(true, true);

	buttonLeft = new(M_PLACE) WindowElementButton;
	buttonLeft->Create(ALIGN_H_LEFT, BUTTON_TAB_SIDE, 0, 0, 16, tabsHeight, wndTemplate);
	buttonLeft->SetText("<");
	buttonLeft->SetBorder(border);
	buttonLeft->SetFontSize(fontSize);
	buttonLeft->SetColor(color.r, color.g, color.b, color.a);
	// Each click scrolls the row by 50 pixels. The step travels as a signed char, so it must lie
	// between -128 and 127.
	buttonLeft->SetAction(boost::bind(&WindowElementTab::ScrollTab, this, (signed char)-50));

	buttonRight = new(M_PLACE) WindowElementButton;
	buttonRight->Create(ALIGN_H_RIGHT, BUTTON_TAB_SIDE, width - 16, 0, 16, tabsHeight, wndTemplate);
	buttonRight->SetText(">");
	buttonRight->SetBorder(border);
	buttonRight->SetFontSize(fontSize);
	buttonRight->SetColor(color.r, color.g, color.b, color.a);
	buttonRight->SetAction(boost::bind(&WindowElementTab::ScrollTab, this, (signed char)50));

	AddElement(buttonsContainer);
	AddElement(mainContainer);
	AddElement(buttonLeft);
	AddElement(buttonRight);
}

std::string WindowElementTab::TabCaption(std::string name) {
	AD2D_Font* font = (wndTemplate ? wndTemplate->GetFont() : NULL);
	// Tab buttons are 100 wide: a name that needs more than that with a margin of 20 is cut to
	// what fits into 80 pixels and gets three dots.
	if (font && font->GetTextWidth(name, 14.0f) + 20.0f > 100.0f) {
		int count = font->GetTextWidthCharNumber(name, 14.0f, 80.0f);
		if (count < 0)
			count = 0;
		name = name.substr(0, std::min((size_t)count, name.length())) + "...";
	}
	return name;
}

// Adds a tab at the end and makes it the active one. Button and container belong to the tab list,
// though they are also listed in the row and the content area. Before Create it gives a pair of
// NULLs.
TabElement WindowElementTab::AddTab(std::string name, bool closeable) {
	LOCKCLASS lockClass(lockTab);
	if (!mainContainer)
		return TabElement(NULL, NULL);

	WindowElementButton* button = new(M_PLACE) WindowElementButton;
	button->Create(0, BUTTON_TAB, 0, 0, 100, tabsHeight, wndTemplate);
	button->SetText(TabCaption(name));
	button->SetInverse(true);
	button->SetCloseIcon(closeable);
	button->SetBorder(border);
	button->SetFontSize(fontSize);
	button->SetColor(color.r, color.g, color.b, color.a);

	// The new container gets the room inside the content area's frame, so that it fits from the
	// start; later changes reach it through the locks or ResizeHiddenTabs.
	int w = mainContainer->width;
	int h = mainContainer->height;
	if (mainContainer->border != 0 && wndTemplate) {
		TEMPLATE_Container& rec = wndTemplate->tempContainer;
		w -= rec.l_width + rec.r_width;
		h -= rec.t_height + rec.b_height;
	}
	WindowElementContainer* container = new(M_PLACE) WindowElementContainer;
	container->Create(0, 0, 0, (unsigned short)w, (unsigned short)h, false, false, wndTemplate);
	container->SetLocks(true, true);

	button->SetAction(boost::bind(&WindowElementTab::SetActiveTab, this, button));

	TabElement tab(button, container);
	tabList.push_back(tab);
	buttonsContainer->AddElement(button);
	mainContainer->AddElement(container);
	// Adding put the new container beside the old one in the content area; this call leaves only
	// the new one there.
	SetActiveTab(button);
	UpdateButtonsPosition();
	return tab;
}

// Removes a tab and deletes its button and container. If it is the active tab a neighbour is
// activated first, and the last remaining tab is kept because there is none. An unknown button
// changes nothing.
void WindowElementTab::RemoveTab(WindowElementButton* button) {
	LOCKCLASS lockClass(lockTab);
	TabList::iterator it = tabList.begin();
	while (it != tabList.end() && it->first != button)
		++it;

	if (it != tabList.end()) {
		bool removable = true;
		if (it->first == activeTab.first)
			removable = MoveActiveTab(button);

		if (removable) {
			WindowElementContainer* container = it->second;
			buttonsContainer->RemoveElement(button);
			// A hidden tab's container has no parent and is not listed in the content area.
			if (container->GetParent())
				mainContainer->RemoveElement(container);
			delete_debug(button, M_PLACE);
			delete_debug(container, M_PLACE);
			tabList.erase(it);
		}
	}
	UpdateButtonsPosition();
}

// Deletes all tabs, including the last one that RemoveTab would keep. The content area is emptied
// first so that it never lists a deleted container.
void WindowElementTab::ClearTabs() {
	LOCKCLASS lockClass(lockTab);
	if (mainContainer)
		mainContainer->RemoveAllElements();
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		buttonsContainer->RemoveElement(it->first);
		delete_debug(it->first, M_PLACE);
		delete_debug(it->second, M_PLACE);
	}
	tabList.clear();
	activeTab = TabElement(NULL, NULL);
}

// Shows one tab's container and lifts all other buttons. Hidden containers are taken out of the
// content area and have no parent, which is how other methods recognise them. For an unknown or
// NULL button it gives false; no button is pressed then, while activeTab and the shown content
// stay.
bool WindowElementTab::SetActiveTab(WindowElementButton* button) {
	LOCKCLASS lockClass(lockTab);
	bool found = false;
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		if (button && it->first == button) {
			activeTab = *it;
			// Activating the tab ends the flashing of an unread channel.
			button->SetColor(ColorFunction());
			button->SetColor(color.r, color.g, color.b, color.a);
			button->SetPressed(true);
			mainContainer->RemoveAllElements();
			mainContainer->AddElement(it->second);
			found = true;
		}
		else
			it->first->SetPressed(false);
	}
	return found;
}

bool WindowElementTab::SetActiveTabByNumber(int number) {
	LOCKCLASS lockClass(lockTab);
	// A negative number walks as far as a number past the end: to the last tab.
	unsigned int steps = (unsigned int)number;
	// Tabs are counted from 1 here: one step picks the first. 0 leaves the button NULL, and
	// SetActiveTab gives false.
	WindowElementButton* button = NULL;
	TabList::iterator it = tabList.begin();
	for (unsigned int i = 0; i < steps && it != tabList.end(); i++, ++it)
		button = it->first;
	return SetActiveTab(button);
}

// Activates a neighbour of the given tab, the left one if there is one, else the right. True means
// that the tab may now be removed, which includes a tab that is not in the list; false means that
// it is the only one.
bool WindowElementTab::MoveActiveTab(WindowElementButton* button) {
	LOCKCLASS lockClass(lockTab);
	TabList::iterator it = tabList.begin();
	while (it != tabList.end() && it->first != button)
		++it;
	if (it == tabList.end())
		return true;

	TabList::iterator next;
	if (it != tabList.begin())
		next = std::prev(it);
	else if (std::next(it) != tabList.end())
		next = std::next(it);
	else
		return false;

	activeTab = *next;
	SetActiveTab(next->first);
	return true;
}

TabElement WindowElementTab::GetActiveTab() {
	LOCKCLASS lockClass(lockTab);
	return activeTab;
}

// Gives the address of the member itself, taken without the lock, so what it points to changes
// with every switch of tabs.
TabElement* WindowElementTab::GetActiveTabPtr() {
	return &activeTab;
}

// Counts from 1, as SetActiveTabByNumber expects; 0 means that no tab is active.
int WindowElementTab::GetActiveTabNumber() {
	LOCKCLASS lockClass(lockTab);
	int number = 1;
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it, number++) {
		if (it->first == activeTab.first)
			return number;
	}
	return 0;
}

int WindowElementTab::GetTabsSize() {
	LOCKCLASS lockClass(lockTab);
	return (int)tabList.size();
}

TabElement WindowElementTab::GetTab(WindowElementButton* button) {
	LOCKCLASS lockClass(lockTab);
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		if (button && it->first == button)
			return *it;
	}
	return TabElement(NULL, NULL);
}

// Counts from 0, unlike the two methods above that use tab numbers. Negative numbers give the
// first tab, numbers past the end a pair of NULLs.
TabElement WindowElementTab::GetTab(int number) {
	LOCKCLASS lockClass(lockTab);
	if (number < 0)
		number = 0;
	TabList::iterator it = tabList.begin();
	for (int i = 0; i < number && it != tabList.end(); i++)
		++it;
	if (it == tabList.end())
		return TabElement(NULL, NULL);
	return *it;
}

// Swaps the tab with its left or right neighbour, depending on the sign of dir; at either end
// nothing is swapped.
void WindowElementTab::MoveTab(WindowElementButton* button, signed char dir) {
	LOCKCLASS lockClass(lockTab);
	TabList::iterator it = tabList.begin();
	while (it != tabList.end() && it->first != button)
		++it;

	if (it != tabList.end()) {
		if (dir < 0 && it != tabList.begin())
			std::iter_swap(it, std::prev(it));
		else if (dir > 0 && std::next(it) != tabList.end())
			std::iter_swap(it, std::next(it));
	}
	UpdateButtonsPosition();
}

// The text is changed only if the button belongs to this control, so a stale pointer to a removed
// tab is not followed.
void WindowElementTab::RenameTab(WindowElementButton* button, std::string name) {
	LOCKCLASS lockClass(lockTab);
	if (GetTab(button).first)
		button->SetText(TabCaption(name));
}

// Shifts the tab row and keeps it between its start and the point where the last tab ends at the
// right edge: tabs of 500 in a row of 300 can scroll up to 200. A row that is not filled always
// stands at 0.
void WindowElementTab::ScrollTab(signed char dir) {
	LOCKCLASS lockClass(lockTab);
	if (!buttonsContainer)
		return;

	int total = 0;
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it)
		total += it->first->width;

	int rowWidth = buttonsContainer->width;
	buttonsContainer->scrollH += (float)dir;
	if (buttonsContainer->scrollH < 0.0f || total < rowWidth)
		buttonsContainer->scrollH = 0.0f;
	else if (total > rowWidth && buttonsContainer->scrollH > (float)(total - rowWidth))
		buttonsContainer->scrollH = (float)(total - rowWidth);
}

// Lays the buttons side by side in list order. It has to follow every change of the order or
// number of tabs; the sum of widths becomes the row's content size.
void WindowElementTab::UpdateButtonsPosition() {
	LOCKCLASS lockClass(lockTab);
	if (!buttonsContainer)
		return;

	int x = 0;
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		it->first->SetPosition(x, 0);
		x += it->first->width;
	}
	buttonsContainer->SetIntSize((unsigned short)x, tabsHeight);
}

void WindowElementTab::SetColor(float r, float g, float b, float a) {
	LOCKCLASS lockClass(lockTab);
	color = COLOR(r, g, b, a);
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it)
		it->first->SetColor(r, g, b, a);
	if (buttonLeft)
		buttonLeft->SetColor(r, g, b, a);
	if (buttonRight)
		buttonRight->SetColor(r, g, b, a);
}

void WindowElementTab::SetBorder(int border) {
	LOCKCLASS lockClass(lockTab);
	WindowElement::SetBorder(border);
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it)
		it->first->SetBorder(border);
	if (buttonLeft)
		buttonLeft->SetBorder(border);
	if (buttonRight)
		buttonRight->SetBorder(border);
}

// Gives the row, the tab buttons and the arrows a new height and lets the content area take the
// rest. The hidden containers are adjusted by the same change as the content area.
void WindowElementTab::SetTabsHeight(unsigned short h) {
	LOCKCLASS lockClass(lockTab);
	if (!buttonsContainer)
		return;

	tabsHeight = h;
	buttonsContainer->SetSize((unsigned short)(width - 32), h);
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it)
		it->first->SetSize(it->first->width, h);
	int oldW = mainContainer->width;
	int oldH = mainContainer->height;
	mainContainer->SetSize(width, (unsigned short)(height - h));
	mainContainer->SetPosition(0, h);
	// The change is measured on the content area itself, after its own limits have been applied.
	ResizeHiddenTabs((int)mainContainer->width - oldW, (int)mainContainer->height - oldH);
	buttonLeft->SetSize(16, h);
	buttonRight->SetSize(16, h);
}

// The content area is resized through its locks by the base class, and the difference seen there
// is then applied to the hidden containers. Before Create there are no parts yet, and only the
// control's own size changes.
void WindowElementTab::SetSize(unsigned short width, unsigned short height) {
	LOCKCLASS lockClass(lockTab);
	if (!mainContainer) {
		WindowElementContainer::SetSize(width, height);
		return;
	}

	int oldW = mainContainer->width;
	int oldH = mainContainer->height;
	WindowElementContainer::SetSize(width, height);
	ResizeHiddenTabs((int)mainContainer->width - oldW, (int)mainContainer->height - oldH);
}

void WindowElementTab::ResizeHiddenTabs(int dw, int dh) {
	// A hidden tab's container is nobody's child: it follows the content area here,
	// so that it fits when it is shown.
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		WindowElementContainer* container = it->second;
		if (container->GetParent())
			continue;
		int w = container->width + (container->lockWidth ? dw : 0);
		int h = container->height + (container->lockHeight ? dh : 0);
		container->SetSize((unsigned short)w, (unsigned short)h);
		if (container->align & ALIGN_H_RIGHT)
			container->posX += dw;
		if (container->align & ALIGN_V_BOTTOM)
			container->posY += dh;
	}
}

void WindowElementTab::SetWindow(Window* wnd) {
	WindowElementContainer::SetWindow(wnd);
}


// Text

WindowElementText::WindowElementText() : precision(2), txtAlign(0), color(1.0f, 1.0f, 1.0f, 1.0f) { }

WindowElementText::~WindowElementText() { }

// Starts with the height of the font. The setters for text, font size and border compute it anew,
// so the height given by SetSize lasts only until one of them is called.
void WindowElementText::Create(unsigned char align, int x, int y, int width, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	this->width = (unsigned short)width;
	this->height = 14;
	SetWindowTemplate(wndTemplate);
	fontSize = 14;
	border = 0;
	txtAlign = 0;
	precision = 2;
	color = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
}

void WindowElementText::SetText(TextString text) {
	this->text = text;
	// Room for the outline is needed above and below the letters, hence twice the border.
	height = (unsigned short)(fontSize + 2 * border);
}

void WindowElementText::SetText(std::string text) {
	SetText(TextString(text, (unsigned char)215));
}

TextString WindowElementText::GetText() {
	return text;
}

void WindowElementText::SetAlign(int align) {
	txtAlign = align;
}

void WindowElementText::SetPrecision(int precision) {
	this->precision = precision;
}

void WindowElementText::SetColor(float r, float g, float b, float a) {
	color = COLOR(r, g, b, a);
}

void WindowElementText::SetColor(ColorFunction function) {
	colorFunc = function;
}

// A bound value is read at every drawing and shown at the right edge, with the text as its label
// at the left.
void WindowElementText::SetValuePtr(TypePointer value) {
	this->value = value;
}

TypePointer WindowElementText::GetValuePtr() {
	return value;
}

void WindowElementText::SetBorder(int border) {
	this->border = border;
	height = (unsigned short)(fontSize + 2 * border);
}

void WindowElementText::SetFontSize(int fontSize) {
	this->fontSize = fontSize;
	height = (unsigned short)(fontSize + 2 * border);
}

// Gives the bound value as text, or an empty string without one. In the time form the value is
// taken as minutes: 125 becomes 02:05.
std::string WindowElementText::GetValueText() {
	if (!value.ptr)
		return "";
	if (!CheckFlags(FLAG_TEXTTIME))
		return value.GetValue(precision);

	uint32_t minutes = (uint32_t)strtol(value.GetValue(0).c_str(), NULL, 10);
	uint32_t h = minutes / 60;
	uint32_t m = minutes % 60;
	return (h <= 9 ? "0" : "") + value2str(h) + ":" + (m <= 9 ? "0" : "") + value2str(m);
}

void WindowElementText::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate || !wndTemplate->GetFont())
		return;

	AD2D_Font& font = *wndTemplate->GetFont();
	WidgetFrame frame(this, d, gfx, border);
	std::string valueText = GetValueText();
	bool bound = (value.ptr != NULL);

	// The width is needed only for text that is not left-aligned. The outline and one spare pixel
	// are added so that the last letter is not cut.
	int w = 0;
	if (bound)
		w = (int)(font.GetTextWidth(valueText, (float)fontSize) + (float)border + 1.0f);
	else if (txtAlign != 0)
		w = (int)(font.GetTextWidth(text.text, (float)fontSize) + (float)border + 1.0f);

	// 1 centres and 2 aligns to the right. With a bound value the label always starts at the left,
	// since the right side belongs to the value.
	int x0 = 0;
	if (!bound && txtAlign == 1)
		x0 = ((int)width - w) / 2;
	else if (!bound && txtAlign == 2)
		x0 = (int)width - w;

	if (colorFunc)
		color = colorFunc();
	SetWidgetColor(MultiplyColor(color, frame.savedColor));

	int dx = frame.diff.x;
	int dy = frame.diff.y;
	gfx.CPrint((float)(x0 - dx), (float)-dy, (float)fontSize, font, text.text.c_str(), text.color, border != 0);
	if (bound)
		gfx.Print((float)((int)width - dx - w), (float)-dy, (float)fontSize, font, valueText.c_str(), border != 0);
}


// Link

WindowElementLink::WindowElementLink() :
	colorOut(1.0f, 1.0f, 1.0f, 1.0f), colorIn(0.6f, 0.6f, 0.6f, 1.0f), mouse(NULL), txtAlign(0) { }

// The link owns the data of its menu row and releases it here. The row passed to Create must not
// be released by the caller as well.
WindowElementLink::~WindowElementLink() {
	mdata.ReleaseData();
}

void WindowElementLink::Create(unsigned char align, int x, int y, int width, Mouse* mouse, MenuData* md, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	this->width = (unsigned short)width;
	this->height = 0;
	this->mouse = mouse;
	SetWindowTemplate(wndTemplate);
	if (md)
		mdata = *md;
	border = 0;
	txtAlign = 0;
	fontSize = 14;
	colorOut = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
	colorIn = COLOR(0.6f, 0.6f, 0.6f, 1.0f);
}

void WindowElementLink::SetText(TextString text) {
	this->text = text;
	height = (unsigned short)(fontSize + 2 * border);
}

void WindowElementLink::SetText(std::string text) {
	SetText(TextString(text, (unsigned char)215));
}

TextString WindowElementLink::GetText() {
	return text;
}

void WindowElementLink::SetAlign(int align) {
	txtAlign = align;
}

void WindowElementLink::SetColorOut(float r, float g, float b, float a) {
	colorOut = COLOR(r, g, b, a);
}

void WindowElementLink::SetColorIn(float r, float g, float b, float a) {
	colorIn = COLOR(r, g, b, a);
}

void WindowElementLink::SetBorder(int border) {
	this->border = border;
	height = (unsigned short)(fontSize + 2 * border);
}

void WindowElementLink::SetFontSize(int fontSize) {
	this->fontSize = fontSize;
	height = (unsigned short)(fontSize + 2 * border);
}

namespace {

bool CursorInside(int x, int y, int left, int top, int w, int h) {
	return (x >= left && x < left + w && y >= top && y < top + h);
}

}

bool WindowElementLink::IsUnderCursor() {
	if (!window || !mouse)
		return false;

	// The window's rectangle is tested too: a link scrolled beyond the edge still has a position,
	// but must not light up when the cursor is there.
	POINT wpos = window->GetPosition();
	POINT wsize = window->GetSize(false);
	if (!CursorInside(mouse->curX, mouse->curY, wpos.x, wpos.y, wsize.x, wsize.y))
		return false;

	POINT pos = GetAbsolutePosition(true);
	return CursorInside(mouse->curX, mouse->curY, pos.x, pos.y, width, height);
}

void WindowElementLink::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate || !wndTemplate->GetFont())
		return;

	AD2D_Font& font = *wndTemplate->GetFont();
	WidgetFrame frame(this, d, gfx, border);

	int w = 0;
	if (txtAlign != 0)
		w = (int)(font.GetTextWidth(text.text, (float)fontSize) + (float)border + 1.0f);
	int x0 = 0;
	if (txtAlign == 1)
		x0 = ((int)width - w) / 2;
	else if (txtAlign == 2)
		x0 = (int)width - w;

	// The colour is chosen at every drawing from the cursor position, so no event is needed when
	// the cursor comes or goes.
	SetWidgetColor(MultiplyColor(IsUnderCursor() ? colorIn : colorOut, frame.savedColor));
	gfx.CPrint((float)(x0 - frame.diff.x), (float)-frame.diff.y, (float)fontSize, font, text.text.c_str(), text.color, border != 0);
}


// Image

WindowElementImage::WindowElementImage() : image(NULL) { }

WindowElementImage::~WindowElementImage() { }

// Without a picture the element stays as it was. A width or height of 0 makes it take the size of
// the picture on both axes.
void WindowElementImage::Create(unsigned char align, int x, int y, int width, int height, AD2D_Image* image, WindowTemplate* wndTemplate) {
	if (!image)
		return;

	this->align = align;
	SetPosition(x, y);
	this->width = (unsigned short)width;
	this->height = (unsigned short)height;
	if (this->width == 0 || this->height == 0) {
		this->width = image->GetWidth();
		this->height = image->GetHeight();
	}
	SetWindowTemplate(wndTemplate);
	this->image = image;
}

void WindowElementImage::Create(unsigned char align, int x, int y, AD2D_Image* image, WindowTemplate* wndTemplate) {
	if (image)
		Create(align, x, y, image->GetWidth(), image->GetHeight(), image, wndTemplate);
}

// Exchanges the picture but keeps the element's size, to which the new one is stretched. The
// picture is not owned.
void WindowElementImage::SetImage(AD2D_Image* image) {
	this->image = image;
}

void WindowElementImage::Print(POINT& d, AD2D_Window& gfx) {
	WidgetFrame frame(this, d, gfx);
	if (image)
		gfx.PutImage((float)-frame.diff.x, (float)-frame.diff.y, (float)(width - frame.diff.x), (float)(height - frame.diff.y), *image, 0);
}


// Select

WindowElementSelect::WindowElementSelect() :
	colorOut(1.0f, 1.0f, 1.0f, 0.0f), colorIn(1.0f, 1.0f, 1.0f, 0.4f), mouse(NULL) { }

// As with the link, the data of the row handed to Create is released here and nowhere else.
WindowElementSelect::~WindowElementSelect() {
	mdata.ReleaseData();
}

void WindowElementSelect::Create(unsigned char align, int x, int y, int width, int height, Mouse* mouse, MenuData* md, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	this->width = (unsigned short)width;
	this->height = (unsigned short)height;
	this->mouse = mouse;
	if (md)
		mdata = *md;
	SetWindowTemplate(wndTemplate);
	// Fully transparent while the cursor is elsewhere, so the area shows only as a light veil when
	// hovered.
	colorOut = COLOR(1.0f, 1.0f, 1.0f, 0.0f);
	colorIn = COLOR(1.0f, 1.0f, 1.0f, 0.4f);
}

void WindowElementSelect::SetColorOut(float r, float g, float b, float a) {
	colorOut = COLOR(r, g, b, a);
}

void WindowElementSelect::SetColorIn(float r, float g, float b, float a) {
	colorIn = COLOR(r, g, b, a);
}

bool WindowElementSelect::IsUnderCursor() {
	if (!window || !mouse)
		return false;
	POINT pos = GetAbsolutePosition(true);
	return CursorInside(mouse->curX, mouse->curY, pos.x, pos.y, width, height);
}

void WindowElementSelect::Print(POINT& d, AD2D_Window& gfx) {
	WidgetFrame frame(this, d, gfx);
	SetWidgetColor(MultiplyColor(IsUnderCursor() ? colorIn : colorOut, frame.savedColor));
	gfx.PutRect((float)-frame.diff.x, (float)-frame.diff.y, (float)(width - frame.diff.x), (float)(height - frame.diff.y));
}

// ---- end of buttons, bars, timers, tabs and menus ----

// ---- Text areas and lists ----
#include <algorithm>
#include <iterator>

#include "core/allocator.h"
#include "game/game.h"
#include "media/input.h"
#include "core/realtime.h"
#include "core/text.h"
#include "core/tools.h"

namespace {

// A real line end of the text itself; it exists in both the text and its wrapped copy.
const unsigned char TEXT_LINEFEED = 10;
// Stands in the wrapped copy where a character of the text was replaced by a line break. It counts
// as one character when the cursor position is computed.
const unsigned char TEXT_SOFTBREAK = 12;
// Stands in the wrapped copy where a break was inserted within a word. The text has no character
// for it, so it counts as none.
const unsigned char TEXT_HARDWRAP = 13;
const unsigned char TEXT_WHITE = 215;

bool IsTextBreak(unsigned char ch) {
	return ch == TEXT_LINEFEED || ch == TEXT_SOFTBREAK || ch == TEXT_HARDWRAP;
}

bool HasTemplatePart(WindowTemplate* wndTemplate, uint32_t part) {
	return wndTemplate && (wndTemplate->GetElements() & part);
}

// Sets the viewport of one part of a frame clipped to the element's viewport and
// gives what was cut at its left and top; false when nothing of it is visible.
bool SetPartViewport(WindowElement* element, AD2D_Window& gfx, AD2D_Viewport& elementVP,
	int x1, int y1, int x2, int y2, POINT& cut)
{
	// On false the viewport is unchanged and the caller skips the piece. Corners are inclusive, so
	// an end before the start means a piece without extent.
	if (x2 < x1 || y2 < y1)
		return false;

	AD2D_Viewport vp;
	vp.Create(x1, y1, x2, y2);
	cut = element->AdjustViewport(elementVP, vp);
	if (vp.width <= 0 || vp.height <= 0)
		return false;

	gfx.SetViewport(vp);
	return true;
}

// The box dressed with the nine pictures of a skin record. It leaves the inner
// viewport set and gives its clip offset, which the content drawing subtracts.
template<class Record>
POINT PrintFramedBox(WindowElement* element, AD2D_Window& gfx, AD2D_Viewport& elementVP,
	int X0, int Y0, int W, int H, Record& rec)
{
	// Background and edges are tiled over the inner size; the corners follow last and cover the
	// ends of the edges.
	int IW = W - rec.l_width - rec.r_width;
	int IH = H - rec.t_height - rec.b_height;
	POINT c = doPOINT(0, 0);

	if (SetPartViewport(element, gfx, elementVP, X0 + rec.l_width, Y0 + rec.t_height, X0 + W - rec.r_width - 1, Y0 + H - rec.b_height - 1, c)) {
		int bw = rec.bg.GetWidth();
		int bh = rec.bg.GetHeight();
		if (bw > 0 && bh > 0) {
			for (int x = 0; x < IW; x += bw)
				for (int y = 0; y < IH; y += bh)
					gfx.PutImage(x - c.x, y - c.y, rec.bg);
		}
	}

	if (SetPartViewport(element, gfx, elementVP, X0 + rec.l_width, Y0, X0 + W - rec.r_width - 1, Y0 + rec.t.GetHeight() - 1, c)) {
		int tw = rec.t.GetWidth();
		if (tw > 0)
			for (int x = 0; x < IW; x += tw)
				gfx.PutImage(x - c.x, -c.y, rec.t);
	}

	if (SetPartViewport(element, gfx, elementVP, X0, Y0 + rec.t_height, X0 + rec.l.GetWidth() - 1, Y0 + H - rec.b_height - 1, c)) {
		int lh = rec.l.GetHeight();
		if (rec.l.GetWidth() > 0 && lh > 0)
			for (int y = 0; y < IH; y += lh)
				gfx.PutImage(-c.x, y - c.y, rec.l);
	}

	if (SetPartViewport(element, gfx, elementVP, X0 + W - rec.r.GetWidth(), Y0 + rec.t_height, X0 + W - 1, Y0 + H - rec.b_height - 1, c)) {
		int rh = rec.r.GetHeight();
		if (rec.r.GetWidth() > 0 && rh > 0)
			for (int y = 0; y < IH; y += rh)
				gfx.PutImage(-c.x, y - c.y, rec.r);
	}

	if (SetPartViewport(element, gfx, elementVP, X0 + rec.l_width, Y0 + H - rec.b.GetHeight(), X0 + W - rec.r_width - 1, Y0 + H - 1, c)) {
		int bw = rec.b.GetWidth();
		if (bw > 0)
			for (int x = 0; x < IW; x += bw)
				gfx.PutImage(x - c.x, -c.y, rec.b);
	}

	if (SetPartViewport(element, gfx, elementVP, X0, Y0, X0 + W - 1, Y0 + H - 1, c)) {
		gfx.PutImage(-c.x, -c.y, rec.tl);
		gfx.PutImage(W - rec.tr.GetWidth() - c.x, -c.y, rec.tr);
		gfx.PutImage(-c.x, H - rec.bl.GetHeight() - c.y, rec.bl);
		gfx.PutImage(W - rec.br.GetWidth() - c.x, H - rec.br.GetHeight() - c.y, rec.br);
	}

	// The content is drawn from the inner corner. What clipping cut from the inner area differs
	// from what it cut from the whole box, which is why it is computed separately and returned.
	AD2D_Viewport inner;
	inner.startX = X0 + rec.l_width;
	inner.startY = Y0 + rec.t_height;
	inner.width = (IW > 0 ? IW : 0);
	inner.height = (IH > 0 ? IH : 0);
	POINT in = element->AdjustViewport(elementVP, inner);
	gfx.SetViewport(inner);
	return in;
}

// The vertical scroll bar inside the right edge of a framed box; range and
// position are in pixels. The caller sets its own viewport afterwards.
template<class Record>
void PrintVerticalScroll(WindowElement* element, AD2D_Window& gfx, AD2D_Viewport& elementVP,
	int X0, int Y0, int W, int H, Record& rec, TEMPLATE_Scroll& scroll, float range, float value)
{
	POINT c = doPOINT(0, 0);
	if (!SetPartViewport(element, gfx, elementVP, X0 + W - rec.r_width - scroll.w, Y0 + rec.t_height,
		X0 + W - rec.r_width - 1, Y0 + H - rec.b_height - 1, c))
		return;

	// The bar runs over the inner height, with the arrows at its ends.
	int IH = H - rec.t_height - rec.b_height;
	int th = scroll.bgv.GetHeight();
	if (th > 0)
		for (int y = 0; y < IH; y += th)
			gfx.PutImage(-c.x, y - c.y, scroll.bgv);

	gfx.PutImage(-c.x, -c.y, scroll.t);
	gfx.PutImage(-c.x, IH - scroll.b.GetHeight() - c.y, scroll.b);

	// No thumb when there is nothing to scroll, and no division by 0. The track computed here must
	// match the one in PressListBar and CheckHolder.
	if (range != 0.0f) {
		int track = IH - scroll.t.GetHeight() - scroll.b.GetHeight() - scroll.brv.GetHeight();
		int pos = scroll.t.GetHeight() + (int)((float)track * value / range);
		gfx.PutImage(-c.x, pos - c.y, scroll.brv);
	}
}

// The element's own viewport as the drawing frame places it, clipped to the
// current one; gives the frame origin and what clipping cut at its left and top.
POINT SetElementViewport(WindowElement* element, AD2D_Window& gfx, POINT& d, AD2D_Viewport& currentVP,
	AD2D_Viewport& elementVP, int& X0, int& Y0)
{
	// The same arithmetic as in BeginPrint, but it also gives the unclipped corner, from which the
	// frame pieces are placed.
	POINT s = element->GetParentScrollOffset();
	POINT pos = element->GetPosition();
	POINT size = element->GetSize();
	X0 = currentVP.startX + pos.x - s.x - d.x;
	Y0 = currentVP.startY + pos.y - s.y - d.y;
	elementVP.startX = X0;
	elementVP.startY = Y0;
	elementVP.width = size.x;
	elementVP.height = size.y;
	POINT diff = element->AdjustViewport(currentVP, elementVP);
	gfx.SetViewport(elementVP);
	return diff;
}

void SetColorTimes(const COLOR& c, float rgb, float alpha) {
	AD2D_Window::SetColor(c.r * rgb, c.g * rgb, c.b * rgb, c.a * alpha);
}

void RestoreColor(const COLOR& c) {
	AD2D_Window::SetColor(c.r, c.g, c.b, c.a);
}

// Entries and cells may come from scripts and servers; every character keeps one colour.
TextString FitTextColors(TextString ts) {
	// Missing colours are filled with the default one and surplus ones are cut off, so that
	// drawing can take one colour per character.
	if (ts.color.length() != ts.text.length())
		ts.color.resize(ts.text.length(), (char)TEXT_WHITE);
	return ts;
}

}

// Text area

WindowElementTextarea::WindowElementTextarea() :
	textListIt(0), maxLength(0), cur(0), curBegin(doPOINT(0, 0)), curEnd(doPOINT(0, 0)),
	scrollH(0.0f), scrollV(0.0f), hidden(false), editable(false), multiline(false),
	color(TEXT_WHITE), offset(0)
{
	// There is at least one line at any time, so drawing and counting need no special case for an
	// empty text.
	lines.push_back(std::make_pair((uint32_t)0, TextString()));
}

WindowElementTextarea::~WindowElementTextarea() { }

// Resets text position, selection, scrolling, colour and history index. The text itself is kept
// and wrapped anew for the new width.
void WindowElementTextarea::Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height,
	bool editable, bool multiline, WindowTemplate* wndTemplate)
{
	this->align = align;
	this->posX = posX;
	this->posY = posY;
	this->width = width;
	this->height = height;
	this->wndTemplate = wndTemplate;
	this->editable = editable;
	this->multiline = multiline;

	maxLength = 0;
	textListIt = 0;
	cur = 0;
	curBegin = curEnd = doPOINT(0, 0);
	scrollH = scrollV = 0.0f;
	offset = 0;
	fontSize = 14;
	border = 0;
	color = TEXT_WHITE;
	hidden = false;

	UpdateText();
}

AD2D_Font* WindowElementTextarea::GetFont() {
	return (wndTemplate ? wndTemplate->GetFont() : NULL);
}

// A hidden text measures every character as a star, since that is what is drawn; cursor and
// selection would otherwise not match the picture.
float WindowElementTextarea::GetGlyphWidth(unsigned char ch) {
	AD2D_Font* font = GetFont();
	if (!font)
		return 0.0f;
	return font->GetCharWidthA(hidden ? (unsigned char)'*' : ch, (float)fontSize);
}

// The width in which text is wrapped: inside the frame and, for several lines, beside the scroll
// bar, whether or not the bar has anything to scroll.
int WindowElementTextarea::GetAvailableWidth() {
	if (!wndTemplate)
		return width;
	int avail = (int)width - wndTemplate->tempTextarea.l_width - wndTemplate->tempTextarea.r_width;
	if (multiline)
		avail -= wndTemplate->tempScroll.w;
	return avail;
}

// Keeps one colour per character. GetTextPtr lets others change the text without its colours, so
// this runs before every wrap and insertion.
void WindowElementTextarea::FitColors(TextString& ts) {
	if (ts.color.length() != ts.text.length())
		ts.color.resize(ts.text.length(), (char)color);
}

void WindowElementTextarea::SetIntSize(uint16_t wdh, uint16_t hgt) {
	int l = 0, r = 0, t = 0, b = 0;
	if (wndTemplate) {
		l = wndTemplate->tempTextarea.l_width;
		r = wndTemplate->tempTextarea.r_width;
		t = wndTemplate->tempTextarea.t_height;
		b = wndTemplate->tempTextarea.b_height;
	}
	SetSize((unsigned short)(wdh + l + r), (unsigned short)(hgt + t + b));
}

// Another width wraps the text differently and changes the scroll range. An area that was scrolled
// to its end stays there, so a log keeps showing its newest line.
void WindowElementTextarea::SetSize(unsigned short wdh, unsigned short hgt) {
	bool atBottom = (scrollV == (float)GetScrollOffset());
	WindowElement::SetSize(wdh, hgt);
	UpdateText();
	int scroll = GetScrollOffset();
	if (scrollV > (float)scroll || atBottom)
		scrollV = (float)scroll;
}

void WindowElementTextarea::SetFontSize(int size) {
	WindowElement::SetFontSize(size);
	UpdateText();
	int scroll = GetScrollOffset();
	if (scrollV > (float)scroll)
		scrollV = (float)scroll;
	if (scrollV < 0.0f)
		scrollV = 0.0f;
}

void WindowElementTextarea::SetOffset(int32_t pixels) {
	offset = pixels;
}

void WindowElementTextarea::SetMaxLength(uint32_t length) {
	maxLength = length;
}

void WindowElementTextarea::SetHidden(bool state) {
	hidden = state;
}

void WindowElementTextarea::SetColor(uint8_t index) {
	color = index;
}

void WindowElementTextarea::SetActive(bool state) {
	active = state;
}

// Replaces the text in the current colour and puts the cursor at its end. The length limit applies
// to typing only and is not checked here.
void WindowElementTextarea::SetText(std::string txt) {
	text = TextString(txt, color);
	cur = (uint32_t)text.text.length();
	UpdateText();
	int scroll = GetScrollOffset();
	if (scrollV > (float)scroll)
		scrollV = (float)scroll;
}

std::string WindowElementTextarea::GetText() {
	return text.text;
}

// Gives the text itself. After a change through it the wrapped copy and the lines are out of date
// until UpdateText runs.
std::string* WindowElementTextarea::GetTextPtr() {
	return &text.text;
}

// Appends one line without wrapping the whole text again, which keeps a long log cheap. Text,
// wrapped copy and line list are extended in step, and the result has to equal what UpdateText
// would produce.
void WindowElementTextarea::AddTextLine(TextString line) {
	FitColors(line);
	int old = GetScrollOffset();

	if (!text.text.empty()) {
		text.text.push_back((char)TEXT_LINEFEED);
		text.color.push_back((char)0);
	}
	text.text += line.text;
	text.color += line.color;

	// Only the new line is wrapped; the earlier ones keep their breaks, as the width has not
	// changed.
	TextString wrapped = ScrollText(line, GetFont(), (uint16_t)fontSize, GetAvailableWidth(), offset);
	DividedText pieces = DivideText(wrapped);

	if (!_text.text.empty()) {
		_text.text.push_back((char)TEXT_LINEFEED);
		_text.color.push_back((char)0);
	}
	else
		lines.clear();

	_text.text += wrapped.text;
	_text.color += wrapped.color;

	// Pieces of one source line share a number. The new ones go on after the last number in use,
	// which lets Print recognise continuation lines and indent them.
	uint32_t base = (lines.empty() ? 0 : lines.back().first + 1);
	for (DividedText::iterator it = pieces.begin(); it != pieces.end(); ++it)
		lines.push_back(std::make_pair(it->first + base, it->second));

	// Follows the new line only if the area was at its end before, so someone reading further up
	// is not moved.
	if (scrollV == (float)old)
		scrollV = (float)GetScrollOffset();
}

uint32_t WindowElementTextarea::GetAllLinesNumber() {
	return (uint32_t)lines.size();
}

// Counts the lines of the text itself, not the wrapped ones; a hidden text always counts as one.
uint32_t WindowElementTextarea::GetLinesNumber() {
	if (hidden)
		return 1;
	uint32_t n = 1;
	for (size_t i = 0; i < text.text.length(); i++)
		if ((unsigned char)text.text[i] == TEXT_LINEFEED)
			n++;
	return n;
}

// Gives the cursor's line, counted from 1, again in lines of the text and not in wrapped ones.
uint32_t WindowElementTextarea::GetLineNumber() {
	if (hidden)
		return 1;
	uint32_t n = 1;
	for (size_t i = 0; i < text.text.length() && i < cur; i++)
		if ((unsigned char)text.text[i] == TEXT_LINEFEED)
			n++;
	return n;
}

bool WindowElementTextarea::IsEditable() {
	return editable;
}

bool WindowElementTextarea::IsSelection() {
	return curBegin < curEnd;
}

// Turns the character index cur into line, column and pixels. It walks the wrapped copy and counts
// only what also exists in the text: an inserted break starts a new line without counting.
// Continuation lines begin at the indent, so their pixels start with offset.
void WindowElementTextarea::GetCursor(POINT& pos, float& pix, std::string* txt) {
	const std::string& str = (txt ? *txt : _text.text);
	pos = doPOINT(0, 0);
	pix = 0.0f;

	uint32_t count = 0;
	for (size_t i = 0; i < str.length() && count < cur; i++) {
		unsigned char ch = (hidden ? (unsigned char)'*' : (unsigned char)str[i]);
		if (ch == TEXT_LINEFEED) {
			pos.y++;
			pos.x = 0;
			pix = 0.0f;
			count++;
		}
		else if (ch == TEXT_SOFTBREAK || ch == TEXT_HARDWRAP) {
			pos.y++;
			pos.x = 0;
			pix = (float)offset;
			if (ch == TEXT_SOFTBREAK)
				count++;
		}
		else {
			pos.x++;
			pix += GetGlyphWidth(ch);
			count++;
		}
	}
}

// The reverse of GetCursor: finds the character at a line and place and stores its index in cur.
// With toPix of 0 the column decides, otherwise the pixel. A place behind the end of a line gives
// the end of that line, and one below the last line gives the end of the text.
void WindowElementTextarea::SetCursor(POINT pos, float toPix, std::string* txt) {
	const std::string& str = (txt ? *txt : _text.text);
	uint32_t length = (uint32_t)text.text.length();

	int32_t column = 0;
	int32_t line = 0;
	float pixel = 0.0f;
	uint32_t count = 0;
	float blank = GetGlyphWidth(' ');

	for (size_t i = 0; i < str.length(); i++) {
		unsigned char ch = (hidden ? (unsigned char)'*' : (unsigned char)str[i]);
		if (IsTextBreak(ch)) {
			// The wanted line ends here and no character matched, so the cursor goes to its end.
			if (pos.y == line) {
				cur = std::min(count, length);
				return;
			}
			line++;
			column = 0;
			pixel = (ch == TEXT_LINEFEED ? 0.0f : (float)offset);
			if (ch != TEXT_HARDWRAP)
				count++;
			// The place lies before or within the first blank's width of the new line, so the
			// cursor goes to its start.
			if (pos.y == line && ((toPix == 0.0f && pos.x < 0) || (toPix != 0.0f && toPix <= pixel + blank))) {
				cur = std::min(count, length);
				return;
			}
		}
		else {
			float w = GetGlyphWidth(ch);
			if (pos.y == line) {
				if (toPix == 0.0f) {
					if (column == pos.x) {
						cur = std::min(count, length);
						return;
					}
				}
				else if (pixel < toPix && toPix <= pixel + w) {
					cur = std::min(count, length);
					return;
				}
			}
			column++;
			pixel += w;
			count++;
		}
	}

	cur = length;
}

// Gives how many pixels the wrapped lines exceed the area: 20 lines of 14 with a frame of 8 in a
// height of 200 can scroll by 88. A text that fits gives 0.
int WindowElementTextarea::GetScrollOffset() {
	int n = 1;
	if (!hidden)
		for (size_t i = 0; i < _text.text.length(); i++)
			if (IsTextBreak((unsigned char)_text.text[i]))
				n++;

	int t = 0, b = 0;
	if (wndTemplate) {
		t = wndTemplate->tempTextarea.t_height;
		b = wndTemplate->tempTextarea.b_height;
	}
	int result = t + b + n * fontSize - (int)height;
	return (result > 0 ? result : 0);
}

// Widens from the cursor in both directions up to the next special character, marks that range as
// selection and gives its text. On a blank nothing is selected. The cursor ends behind the word,
// and pix is only scratch space.
std::string WindowElementTextarea::SelectWordAtCursor(float pix) {
	const std::string& str = text.text;
	if (cur < str.length() && str[cur] == ' ')
		return std::string();

	uint32_t begin = std::min(cur, (uint32_t)str.length());
	while (begin > 0 && !IsSpecialChar((unsigned char)str[begin - 1]))
		begin--;

	uint32_t end = std::min(cur, (uint32_t)str.length());
	while (end < str.length() && !IsSpecialChar((unsigned char)str[end]))
		end++;

	cur = begin;
	GetCursor(curBegin, pix);
	cur = end;
	GetCursor(curEnd, pix);

	return str.substr(begin, end - begin);
}

// Rebuilds the wrapped copy and the line list from the text. It must run after every change of
// text, width, font size or indent, since drawing and all cursor arithmetic use the copy.
void WindowElementTextarea::UpdateText() {
	FitColors(text);
	if (multiline)
		_text = ScrollText(text, GetFont(), (uint16_t)fontSize, GetAvailableWidth(), offset);
	else
		_text = text;

	DividedText divided = DivideText(_text);
	lines.assign(divided.begin(), divided.end());
}

// Turns the selection's screen positions into indexes of the text. It uses SetCursor for that and
// so moves the cursor; callers that want to keep it must save it.
void WindowElementTextarea::GetSelection(uint32_t& begin, uint32_t& end) {
	SetCursor(curBegin, 0.0f);
	begin = cur;
	SetCursor(curEnd, 0.0f);
	end = cur;
	if (end < begin)
		std::swap(begin, end);
}

std::string WindowElementTextarea::GetSelectionText() {
	uint32_t b, e;
	GetSelection(b, e);
	return text.text.substr(b, e - b);
}

// Removes the selected characters with their colours and puts the cursor where they were. The
// wrapped copy is not rebuilt here, which CheckInput does at its end.
void WindowElementTextarea::DeleteSelection() {
	uint32_t b, e;
	GetSelection(b, e);
	text.text.erase(b, e - b);
	if (b < text.color.length())
		text.color.erase(b, e - b);
	cur = b;
}

// Inserts at the cursor in the current colour and moves the cursor behind the new characters. The
// colours are fitted first, because inserting at cur needs them to be as long as the text.
void WindowElementTextarea::InsertText(const std::string& txt) {
	FitColors(text);
	if (cur > text.text.length())
		cur = (uint32_t)text.text.length();
	text.text.insert(cur, txt);
	text.color.insert(cur, txt.length(), (char)color);
	cur += (uint32_t)txt.length();
}

// Handles one key. Editing keys change the text, then the wrapped copy is rebuilt, the selection
// adjusted and the cursor scrolled into view. The codes 1, 3, 22 and 24 are the control characters
// of Ctrl with A, C, V and X.
void WindowElementTextarea::CheckInput(Keyboard& keyboard) {
	int code = keyboard.keyChar;
	bool shift = keyboard.key[16];

	// A text that cannot be edited still lets the reader select everything and copy.
	if (!editable || !enabled) {
		if (code == 1) {
			curBegin = doPOINT(0, 0);
			cur = (uint32_t)text.text.length();
			float pix;
			GetCursor(curEnd, pix);
			keyboard.keyChar = 0;
		}
		else if (code == 3) {
			// A password is never handed to the clipboard.
			if (IsSelection() && !hidden)
				Game::SetClipboard(GetSelectionText());
			keyboard.keyChar = 0;
		}
		return;
	}

	// The text may have been shortened from outside since the last key.
	if (cur > text.text.length())
		cur = (uint32_t)text.text.length();

	// Set by select all and by copying. The selection must survive these, though without Shift it
	// would be collapsed below.
	bool clipboard = false;
	uint32_t length = (uint32_t)text.text.length();

	if (code == 8) {
		if (IsSelection())
			DeleteSelection();
		else if (cur > 0) {
			text.text.erase(cur - 1, 1);
			if (cur - 1 < text.color.length())
				text.color.erase(cur - 1, 1);
			cur--;
		}
	}
	else if (code == 13 && !multiline) {
		// Enter in a single line stores the text in the history, newest first and at most 50
		// entries, and runs the action. An index of 0 stands for a fresh line, n for the nth
		// newest.
		textList.insert(textList.begin(), text.text);
		if (textList.size() > 50)
			textList.pop_back();
		textListIt = 0;
		if (func.IsExecutable())
			func.Execute(false);
		keyboard.keyChar = 0;
	}
	else if (code == 27) {
		text.text.clear();
		text.color.clear();
		cur = 0;
	}
	else if (code == 301) {
		if (IsSelection())
			DeleteSelection();
		else if (cur < length) {
			text.text.erase(cur, 1);
			if (cur < text.color.length())
				text.color.erase(cur, 1);
		}
	}
	else if (code == 293 && shift) {
		// With several lines the cursor goes one line up at the same pixel. A single line fetches
		// the next older entry from the history instead.
		if (multiline) {
			POINT pos;
			float pix;
			GetCursor(pos, pix);
			if (pos.y > 0)
				pos.y--;
			else
				pos.x = 0;
			SetCursor(pos, pix);
		}
		else {
			if (textListIt < textList.size())
				textListIt++;
			std::string line = (textListIt == 0 ? std::string() : textList[textListIt - 1]);
			text = TextString(line, TEXT_WHITE);
			cur = (uint32_t)line.length();
		}
	}
	else if (code == 295 && shift) {
		if (multiline) {
			POINT pos;
			float pix;
			GetCursor(pos, pix);
			pos.y++;
			SetCursor(pos, pix);
		}
		else {
			// The way back to newer entries; below the newest one the line becomes empty.
			if (textListIt > 0)
				textListIt--;
			std::string line = (textListIt == 0 ? std::string() : textList[textListIt - 1]);
			text = TextString(line, TEXT_WHITE);
			cur = (uint32_t)line.length();
		}
	}
	else if (code == 292) {
		if (cur > 0)
			cur--;
	}
	else if (code == 294) {
		if (cur < length)
			cur++;
	}
	else if (code == 291)
		cur = 0;
	else if (code == 290)
		cur = length;
	else if (code == 1) {
		curBegin = doPOINT(0, 0);
		cur = length;
		float pix;
		GetCursor(curEnd, pix);
		clipboard = true;
	}
	else if (code == 24) {
		// Cutting from a password field would hand it to the clipboard: it does nothing.
		if (IsSelection() && !hidden) {
			Game::SetClipboard(GetSelectionText());
			DeleteSelection();
		}
	}
	else if (code == 3) {
		if (IsSelection() && !hidden) {
			// Reading the selection moves the cursor, so it is saved and put back.
			uint32_t oldCur = cur;
			Game::SetClipboard(GetSelectionText());
			cur = oldCur;
		}
		clipboard = true;
	}
	else if (code == 22) {
		if (IsSelection())
			DeleteSelection();
		std::string paste = Game::GetClipboard();
		// A carriage return would stand for a wrap of the display copy and put the
		// cursor out of step with the text: line ends are kept as line feeds only.
		std::string clean;
		clean.reserve(paste.length());
		for (size_t i = 0; i < paste.length(); i++) {
			if (paste[i] == '\r') {
				if (i + 1 < paste.length() && paste[i + 1] == '\n')
					continue;
				clean.push_back('\n');
			}
			else
				clean.push_back(paste[i]);
		}
		InsertText(clean);
	}
	else if (code > 0 && code <= 255) {
		// A maximum length of 0 means no limit. The check uses the length before this key, so at
		// the limit a selection cannot be overwritten by typing either.
		if (maxLength == 0 || length < maxLength) {
			if (IsSelection()) {
				DeleteSelection();
				curEnd = curBegin;
			}
			// In a multi-line text Enter arrives as 13, which would mean an inserted break in the
			// wrapped copy; it is stored as a line feed.
			char ch = (char)(code == 13 ? TEXT_LINEFEED : code);
			InsertText(std::string(1, ch));
		}
	}

	UpdateText();

	POINT pos;
	float pix;
	GetCursor(pos, pix);
	// An ordinary key ends the selection. With Shift held, or after select all and copy, it stays.
	if (!shift && !clipboard)
		curBegin = curEnd = pos;

	if (multiline) {
		int t = 0, b = 0;
		if (wndTemplate) {
			t = wndTemplate->tempTextarea.t_height;
			b = wndTemplate->tempTextarea.b_height;
		}
		int h = (int)height - t - b;
		// Scrolls just far enough that the cursor's line is fully visible, at the bottom or at the
		// top.
		if ((pos.y + 1) * fontSize - (int)scrollV > h)
			scrollV = (float)((pos.y + 1) * fontSize - h);
		else if (pos.y * fontSize - (int)scrollV < 0)
			scrollV = (float)(pos.y * fontSize);
	}
	else {
		int l = 0, r = 0;
		if (wndTemplate) {
			l = wndTemplate->tempTextarea.l_width;
			r = wndTemplate->tempTextarea.r_width;
		}
		int w = (int)width - l - r;
		// Leaves 4 pixels at the right for the cursor itself, which is drawn behind the last
		// letter.
		if (pix + 4.0f - (float)(int)scrollH > (float)w)
			scrollH = pix + 4.0f - (float)w;
		else if (pix - (float)(int)scrollH < 0.0f)
			scrollH = pix;
	}
}

void WindowElementTextarea::OpenMenu(Mouse& mouse, Keyboard&, std::list<MenuData>& actionList) {
	POINT abs = GetAbsolutePosition(true);

	std::string selection;
	{
		// The selected text is fetched before the click moves the cursor below. SetCursor serves
		// to turn the two ends into indexes.
		uint32_t b, e;
		SetCursor(curBegin, 0.0f);
		b = cur;
		SetCursor(curEnd, 0.0f);
		e = cur;
		if (b < e)
			selection = text.text.substr(b, e - b);
	}

	int l = 0, t = 0;
	if (wndTemplate) {
		l = wndTemplate->tempTextarea.l_width;
		t = wndTemplate->tempTextarea.t_height;
	}
	if (fontSize > 0) {
		int pixel = mouse.curX + (int)scrollH - abs.x - l;
		int column = pixel / fontSize;
		int line = (mouse.curY + (int)scrollV - abs.y - t) / fontSize;
		if (column >= 0 && line >= 0) {
			// The cursor goes to the clicked place. A click outside the selection drops it, and
			// then no copy or cut is offered; a click inside keeps it.
			SetCursor(doPOINT(column, line), (float)pixel);
			POINT pos;
			float pix;
			GetCursor(pos, pix);
			if (pos < curBegin || pos > curEnd)
				curBegin = curEnd = pos;
		}
	}

	unsigned char language = Game::options.language;
	if (editable)
		actionList.push_back(MenuData(ACTION_PASTE, Text::GetText("ACTION_PASTE", language), (void*)this));
	// A password field offers no copy or cut: its text never reaches the clipboard.
	if (IsSelection() && !hidden) {
		// The row owns its copy of the text, so the text may change while the menu is open. The
		// paste and cut rows borrow the text area instead.
		actionList.push_back(MenuData(ACTION_COPY, Text::GetText("ACTION_COPY", language), (void*)new(M_PLACE) std::string(selection)));
		if (editable)
			actionList.push_back(MenuData(ACTION_CUT, Text::GetText("ACTION_CUT", language), (void*)this));
	}

	// Not built yet.
	// The rows of a chat channel's pane (copy message, speaker rows, clear channel)
	// follow here once the channel model offers Channel::GetChannel.
}

// Draws frame, selection, visible lines, cursor and scroll bar. Without a font nothing is drawn,
// but the caller's viewport is restored all the same.
void WindowElementTextarea::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport currentVP = gfx.GetCurrentViewport();
	AD2D_Viewport elementVP;
	int X0, Y0;
	POINT diff = SetElementViewport(this, gfx, d, currentVP, elementVP, X0, Y0);

	COLOR currentColor = AD2D_Window::GetColor();
	AD2D_Font* font = GetFont();
	if (!wndTemplate || !font || fontSize <= 0) {
		gfx.SetViewport(currentVP);
		return;
	}

	int ix, iy;
	TEMPLATE_Textarea& rec = wndTemplate->tempTextarea;
	if (HasTemplatePart(wndTemplate, ELEMENT_TEXTAREA)) {
		if (!enabled)
			SetColorTimes(currentColor, 0.6f, 1.0f);
		POINT in = PrintFramedBox(this, gfx, elementVP, X0, Y0, width, height, rec);
		ix = in.x;
		iy = in.y;
		RestoreColor(currentColor);
	}
	else {
		gfx.SetViewport(elementVP);
		ix = diff.x;
		iy = diff.y;
	}

	std::string copy = _text.text;
	// Draws one rectangle behind each selected character. The position is counted exactly as in
	// GetCursor, so that marking and cursor agree.
	if (curBegin < curEnd) {
		POINT pos = doPOINT(0, 0);
		float pix = 0.0f;
		for (size_t i = 0; i < copy.length(); i++) {
			unsigned char ch = (hidden ? (unsigned char)'*' : (unsigned char)copy[i]);
			float w = GetGlyphWidth(ch);
			if (!(pos < curBegin) && pos < curEnd) {
				SetColorTimes(currentColor, 0.5f, 1.0f);
				float x = pix - (float)ix - scrollH;
				float y = (float)(pos.y * fontSize - iy) - scrollV;
				gfx.PutRect(x, y, x + w, y + (float)fontSize);
				RestoreColor(currentColor);
			}

			if (ch == TEXT_LINEFEED) {
				pos.y++;
				pos.x = 0;
				pix = 0.0f;
			}
			else if (ch == TEXT_SOFTBREAK || ch == TEXT_HARDWRAP) {
				pos.y++;
				pos.x = 0;
				pix = (float)offset;
			}
			else {
				pos.x++;
				pix += w;
			}
		}
	}

	// Only lines that can be seen are drawn; one more is added at the end for a line that is
	// partly visible.
	int first = (int)scrollV / fontSize;
	int last = ((int)scrollV + (int)height - rec.t_height - rec.b_height) / fontSize + 1;
	for (int i = (first > 0 ? first : 0); i < last && i < (int)lines.size(); i++) {
		// A line with the same number as the one before continues it and is indented.
		int indent = ((i > 0 && lines[i - 1].first == lines[i].first) ? offset : 0);
		std::string chars = lines[i].second.text;
		if (hidden)
			chars.assign(chars.length(), '*');

		if (enabled)
			RestoreColor(currentColor);
		else
			SetColorTimes(currentColor, 0.6f, 1.0f);
		gfx.CPrint((float)(indent - ix - (int)scrollH), (float)(i * fontSize - iy - (int)scrollV), (float)fontSize,
			*font, chars.c_str(), lines[i].second.color, border != 0);
		RestoreColor(currentColor);
	}

	if (active && editable && enabled) {
		POINT pos;
		float pix;
		GetCursor(pos, pix, &copy);
		// The cursor is a bar that is shown for 200 ms and hidden for 200 ms.
		if ((RealTime::getTime() / 200) % 2 == 0)
			gfx.Print((float)((int)pix - ix - (int)scrollH), (float)(pos.y * fontSize - iy - (int)scrollV), (float)fontSize,
				*font, "|", border != 0);
	}

	gfx.SetViewport(elementVP);
	if (multiline && HasTemplatePart(wndTemplate, ELEMENT_SCROLL))
		PrintVerticalScroll(this, gfx, elementVP, X0, Y0, width, height, rec, wndTemplate->tempScroll,
			(float)GetScrollOffset(), scrollV);

	gfx.SetViewport(currentVP);
}

// Memo

WindowElementMemo::WindowElementMemo() : option(0), scrollV(0.0f) {
	color.r = color.g = color.b = color.a = 1.0f;
}

WindowElementMemo::~WindowElementMemo() { }

void WindowElementMemo::Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate) {
	this->align = align;
	this->posX = posX;
	this->posY = posY;
	this->width = width;
	this->height = height;
	this->wndTemplate = wndTemplate;
	scrollV = 0.0f;
	option = 0;
	fontSize = 14;
	color.r = color.g = color.b = color.a = 1.0f;
	dblFunc.Clear();
}

void WindowElementMemo::SetColor(float red, float green, float blue, float alpha) {
	color.r = red;
	color.g = green;
	color.b = blue;
	color.a = alpha;
}

// Scrolls as little as needed to show the selected line. For option 20 with lines of 14, a frame
// of 8 and a height of 200, the scroll position must be at least 21 * 14 + 8 - 200 = 102 and at
// most 280.
void WindowElementMemo::ScrollToOption() {
	int t = 0, b = 0;
	if (wndTemplate) {
		t = wndTemplate->tempMemo.t_height;
		b = wndTemplate->tempMemo.b_height;
	}
	float top = (float)((int)option * fontSize);
	float bottom = (float)(((int)option + 1) * fontSize + t + b - (int)height);
	if (scrollV > top)
		scrollV = top;
	else if (bottom > scrollV)
		scrollV = bottom;
}

// An index past the end is ignored as a whole: neither the selection nor the action happens.
// CheckListKeys relies on that at the end of the list.
void WindowElementMemo::SetOption(uint16_t index, bool execute) {
	if (index >= elements.size())
		return;

	option = index;
	ScrollToOption();
	if (execute && func.IsExecutable())
		func.Execute(false);
}

// Selects the first entry with this text. If there is none the old selection stays, yet the action
// still runs when asked for.
void WindowElementMemo::SetOption(std::string txt, bool execute) {
	uint16_t n = 0;
	for (std::list<std::pair<TextString, bool> >::iterator it = elements.begin(); it != elements.end(); ++it, n++) {
		if (it->first.text == txt) {
			option = n;
			break;
		}
	}

	ScrollToOption();
	if (execute && func.IsExecutable())
		func.Execute(false);
}

uint16_t WindowElementMemo::GetOption() {
	return option;
}

uint16_t WindowElementMemo::GetOptionsSize() {
	return (uint16_t)elements.size();
}

void WindowElementMemo::AddElement(TextString txt, bool active, bool notNull) {
	if (notNull && txt.text.empty())
		return;
	// The selection is a 16-bit index: a longer list could not be addressed.
	if (elements.size() >= 0xFFFF)
		return;
	elements.push_back(std::make_pair(FitTextColors(txt), active));
}

// The strings are copied into the entry; the pointers are not kept. Without text the entry is
// empty, which notNull then refuses.
void WindowElementMemo::AddElementPtr(std::string* txt, std::string* colors, bool active, bool notNull) {
	TextString entry;
	if (txt && colors)
		entry = TextString(*txt, *colors);
	else if (txt)
		entry = TextString(*txt, TEXT_WHITE);
	AddElement(entry, active, notNull);
}

// Gives an empty text if the selection names no entry, as in an empty list or after the last entry
// was removed.
TextString WindowElementMemo::GetElement() {
	if (option >= elements.size())
		return TextString("", TEXT_WHITE);

	std::list<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	return it->first;
}

// Only entries marked as active are given, so the result can be shorter than the list and its
// positions need not match.
std::list<TextString> WindowElementMemo::GetElements() {
	std::list<TextString> result;
	for (std::list<std::pair<TextString, bool> >::iterator it = elements.begin(); it != elements.end(); ++it)
		if (it->second)
			result.push_back(it->first);
	return result;
}

// The selection keeps its number and so names the entry that followed. After removing the last one
// it names none until it is set again.
void WindowElementMemo::RemoveElement() {
	if (option >= elements.size())
		return;

	std::list<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	elements.erase(it);
}

void WindowElementMemo::MoveUpElement() {
	if (option < 1 || option >= elements.size())
		return;

	std::list<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	std::list<std::pair<TextString, bool> >::iterator prev = it;
	--prev;
	std::swap(*it, *prev);
	// The selection moves with the entry, without running the action.
	SetOption((uint16_t)(option - 1), false);
}

void WindowElementMemo::MoveDownElement() {
	if ((size_t)option + 1 >= elements.size())
		return;

	std::list<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	std::list<std::pair<TextString, bool> >::iterator next = it;
	++next;
	std::swap(*it, *next);
	SetOption((uint16_t)(option + 1), false);
}

// The selection goes back to 0, which names no entry until the first is added; the scroll position
// is not touched.
void WindowElementMemo::Clear() {
	option = 0;
	elements.clear();
}

void WindowElementMemo::SetDblAction(Callback function) {
	if (function.empty())
		dblFunc.Clear();
	else
		dblFunc.PushFunction(function);
}

Signal* WindowElementMemo::GetDblAction() {
	return &dblFunc;
}

float WindowElementMemo::GetScrollV() {
	return scrollV;
}

void WindowElementMemo::SetScrollV(float scroll) {
	scrollV = scroll;
}

void WindowElementMemo::SetSize(unsigned short wdh, unsigned short hgt) {
	WindowElement::SetSize(wdh, hgt);
	int scroll = GetScrollOffset();
	if (scrollV > (float)scroll)
		scrollV = (float)scroll;
}

// Gives how far the lines exceed the inside of the frame, or 0 when all fit.
int WindowElementMemo::GetScrollOffset() {
	int t = 0, b = 0;
	if (wndTemplate) {
		t = wndTemplate->tempMemo.t_height;
		b = wndTemplate->tempMemo.b_height;
	}
	int result = t + b + (int)elements.size() * fontSize - (int)height;
	return (result > 0 ? result : 0);
}

// Up and Down move the selection of a line list, Enter runs its action.
template <class ListElement>
static void CheckListKeys(ListElement& list, Keyboard& keyboard) {
	// At the top, Up selects the first entry again and so still runs its action. At the end, Down
	// asks for an index that SetOption refuses. The keys are used up in either case.
	int code = keyboard.keyChar;
	if (code == 293) {
		list.SetOption((uint16_t)(list.option == 0 ? 0 : list.option - 1), true);
		keyboard.keyChar = 0;
	}
	else if (code == 295) {
		list.SetOption((uint16_t)(list.option + 1), true);
		keyboard.keyChar = 0;
	}
	else if (code == 13) {
		if (list.func.IsExecutable())
			list.func.Execute(false);
		keyboard.keyChar = 0;
	}
}

void WindowElementMemo::CheckInput(Keyboard& keyboard) {
	CheckListKeys(*this, keyboard);
}

// Draws the frame, then every entry with its stripes, then the scroll bar. Entries outside the
// visible part are cut by the inner viewport.
void WindowElementMemo::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport currentVP = gfx.GetCurrentViewport();
	AD2D_Viewport elementVP;
	int X0, Y0;
	POINT diff = SetElementViewport(this, gfx, d, currentVP, elementVP, X0, Y0);

	COLOR currentColor = AD2D_Window::GetColor();
	AD2D_Font* font = (wndTemplate ? wndTemplate->GetFont() : NULL);
	if (!font) {
		gfx.SetViewport(currentVP);
		return;
	}

	int ix, iy;
	if (HasTemplatePart(wndTemplate, ELEMENT_MEMO)) {
		POINT in = PrintFramedBox(this, gfx, elementVP, X0, Y0, width, height, wndTemplate->tempMemo);
		ix = in.x;
		iy = in.y;
	}
	else {
		gfx.SetViewport(elementVP);
		ix = diff.x;
		iy = diff.y;
	}

	int k = 0;
	for (std::list<std::pair<TextString, bool> >::iterator it = elements.begin(); it != elements.end(); ++it, k++) {
		float y = (float)(k * fontSize - iy - (int)scrollV);
		// Every second line gets a faint stripe and the selected one a stronger veil; on a
		// selected odd line both lie on top of each other.
		if (k % 2 == 1) {
			SetColorTimes(currentColor, 1.0f, 0.1f);
			gfx.PutRect((float)-ix, y, (float)((int)width - ix), y + (float)fontSize);
		}
		if (k == option) {
			SetColorTimes(currentColor, 1.0f, 0.3f);
			gfx.PutRect((float)-ix, y, (float)((int)width - ix), y + (float)fontSize);
		}

		// Entries not marked as active are drawn at 70 percent in colour and alpha.
		float factor = (it->second ? 1.0f : 0.7f);
		AD2D_Window::SetColor(currentColor.r * color.r * factor, currentColor.g * color.g * factor,
			currentColor.b * color.b * factor, currentColor.a * color.a * factor);
		gfx.CPrint((float)-ix, y, (float)fontSize, *font, it->first.text.c_str(), it->first.color, border != 0);
	}

	RestoreColor(currentColor);
	gfx.SetViewport(elementVP);

	if (HasTemplatePart(wndTemplate, ELEMENT_SCROLL))
		PrintVerticalScroll(this, gfx, elementVP, X0, Y0, width, height, wndTemplate->tempMemo, wndTemplate->tempScroll,
			(float)GetScrollOffset(), scrollV);

	gfx.SetViewport(currentVP);
}

// Table memo

WindowElementTableMemo::WindowElementTableMemo() : option(0), scrollV(0.0f), rowHeight(14) { }

// The table owns its cells and deletes them here.
WindowElementTableMemo::~WindowElementTableMemo() {
	Clear();
}

void WindowElementTableMemo::Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate) {
	this->align = align;
	this->posX = posX;
	this->posY = posY;
	this->width = width;
	this->height = height;
	this->wndTemplate = wndTemplate;
	scrollV = 0.0f;
	option = 0;
	rowHeight = 14;
	dblFunc.Clear();
}

// Selects a row and scrolls it into view. The lower limit counts two rows more than the index: one
// for the row itself and one for the header, which takes up the first row.
void WindowElementTableMemo::SetOption(uint16_t index, bool execute) {
	if (index >= rows.size())
		return;

	option = index;

	int t = 0, b = 0;
	if (wndTemplate) {
		t = wndTemplate->tempMemo.t_height;
		b = wndTemplate->tempMemo.b_height;
	}
	float top = (float)((int)index * rowHeight);
	float bottom = (float)(((int)index + 2) * rowHeight + t + b - (int)height);
	if (scrollV > top)
		scrollV = top;
	else if (bottom > scrollV)
		scrollV = bottom;

	if (execute && func.IsExecutable())
		func.Execute(false);
}

uint16_t WindowElementTableMemo::GetOption() {
	return option;
}

uint16_t WindowElementTableMemo::GetOptionsSize() {
	return (uint16_t)rows.size();
}

void WindowElementTableMemo::AddRow() {
	// The selection is a 16-bit index: a longer table could not be addressed.
	if (rows.size() >= 0xFFFF)
		return;
	rows.push_back(std::vector<WindowElement*>());
	// The new row becomes the selected one, because AddColumn fills the selected row.
	option = (uint16_t)(rows.size() - 1);
}

// Appends a cell to the selected row and takes ownership of it; without a selected row the cell
// stays with the caller. A row longer than any before adds a column with automatic width and an
// empty name.
void WindowElementTableMemo::AddColumn(WindowElement* cell) {
	if (option >= rows.size())
		return;

	std::vector<WindowElement*>& row = rows[option];
	row.push_back(cell);
	if (row.size() > cols.size()) {
		cols.push_back(0);
		colsNames.push_back(std::string());
	}
}

void WindowElementTableMemo::SetRowHeight(int32_t pixels) {
	rowHeight = pixels;
}

int32_t WindowElementTableMemo::GetRowHeight() {
	return rowHeight;
}

// A positive number means pixels, a negative one percent and 0 an equal share. Both setters write
// to the same entry, so the later call wins, and columns must exist before they can be given a
// width.
void WindowElementTableMemo::SetColumnWidthPX(int n, int pixels) {
	if (n >= 0 && n < (int)cols.size())
		cols[n] = pixels;
}

void WindowElementTableMemo::SetColumnWidthPercent(int n, int percent) {
	if (n >= 0 && n < (int)cols.size())
		cols[n] = -percent;
}

void WindowElementTableMemo::SetColumnName(int n, std::string name) {
	if (n >= 0 && n < (int)colsNames.size())
		colsNames[n] = name;
}

// Deletes the cells with the row. The selection keeps its number and then names the row that
// followed.
void WindowElementTableMemo::RemoveRow() {
	if (option >= rows.size())
		return;

	std::vector<WindowElement*>& row = rows[option];
	for (size_t i = 0; i < row.size(); i++)
		if (row[i])
			delete_debug(row[i], M_PLACE);
	rows.erase(rows.begin() + option);
}

// Swaps the contents of two rows and lets the selection follow. Neither scrolling nor the action
// is triggered.
void WindowElementTableMemo::MoveUpRow() {
	if (option < 1 || option >= rows.size())
		return;
	std::swap(rows[option], rows[option - 1]);
	option--;
}

void WindowElementTableMemo::MoveDownRow() {
	if ((size_t)option + 1 >= rows.size())
		return;
	std::swap(rows[option], rows[option + 1]);
	option++;
}

// Deletes all rows and their cells but keeps the columns with widths and names, so the table can
// be filled again.
void WindowElementTableMemo::Clear() {
	for (size_t r = 0; r < rows.size(); r++)
		for (size_t i = 0; i < rows[r].size(); i++)
			if (rows[r][i])
				delete_debug(rows[r][i], M_PLACE);
	rows.clear();
	option = 0;
}

void WindowElementTableMemo::SetDblAction(Callback function) {
	if (function.empty())
		dblFunc.Clear();
	else
		dblFunc.PushFunction(function);
}

Signal* WindowElementTableMemo::GetDblAction() {
	return &dblFunc;
}

float WindowElementTableMemo::GetScrollV() {
	return scrollV;
}

void WindowElementTableMemo::SetScrollV(float scroll) {
	scrollV = scroll;
}

void WindowElementTableMemo::SetSize(unsigned short wdh, unsigned short hgt) {
	WindowElement::SetSize(wdh, hgt);
	int scroll = GetScrollOffset();
	if (scrollV > (float)scroll)
		scrollV = (float)scroll;
}

// The header counts as one more row.
int WindowElementTableMemo::GetScrollOffset() {
	int t = 0, b = 0;
	if (wndTemplate) {
		t = wndTemplate->tempMemo.t_height;
		b = wndTemplate->tempMemo.b_height;
	}
	int result = t + b + ((int)rows.size() + 1) * rowHeight - (int)height;
	return (result > 0 ? result : 0);
}

// Gives start and width of each column in pixels, measured from inside the frame. With an inner
// width of 200 and the entries 50, -25 and 0 the widths are 50, 50 and 66.7. Automatic columns get
// an equal share of the whole, not of what is left.
std::vector<std::pair<float, float> > WindowElementTableMemo::GetColumns() {
	int l = 0, r = 0;
	if (wndTemplate) {
		l = wndTemplate->tempMemo.l_width;
		r = wndTemplate->tempMemo.r_width;
	}
	float IW = (float)((int)width - l - r);

	std::vector<std::pair<float, float> > columns;
	float start = 0.0f;
	for (size_t j = 0; j < cols.size(); j++) {
		float w;
		if (cols[j] > 0)
			w = (float)cols[j];
		else if (cols[j] < 0)
			w = -(float)cols[j] * IW / 100.0f;
		else
			w = IW / (float)cols.size();
		columns.push_back(std::make_pair(start, w));
		start += w;
	}
	return columns;
}

// Gives the column under a distance from the inner left edge, or -1 beside all of them. The left
// border belongs to a column, the right one to the next.
int WindowElementTableMemo::GetColumnAt(float x) {
	std::vector<std::pair<float, float> > columns = GetColumns();
	for (size_t j = 0; j < columns.size(); j++)
		if (columns[j].first <= x && x < columns[j].first + columns[j].second)
			return (int)j;
	return -1;
}

void WindowElementTableMemo::CheckInput(Keyboard& keyboard) {
	CheckListKeys(*this, keyboard);
}

void WindowElementTableMemo::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport currentVP = gfx.GetCurrentViewport();
	AD2D_Viewport elementVP;
	int X0, Y0;
	POINT diff = SetElementViewport(this, gfx, d, currentVP, elementVP, X0, Y0);

	COLOR currentColor = AD2D_Window::GetColor();
	AD2D_Font* font = (wndTemplate ? wndTemplate->GetFont() : NULL);
	if (!font) {
		gfx.SetViewport(currentVP);
		return;
	}

	int ix, iy;
	if (HasTemplatePart(wndTemplate, ELEMENT_MEMO)) {
		POINT in = PrintFramedBox(this, gfx, elementVP, X0, Y0, width, height, wndTemplate->tempMemo);
		ix = in.x;
		iy = in.y;
	}
	else {
		gfx.SetViewport(elementVP);
		ix = diff.x;
		iy = diff.y;
	}
	// Remembered so that it can be set again after each cell.
	AD2D_Viewport innerVP = gfx.GetCurrentViewport();

	std::vector<std::pair<float, float> > columns = GetColumns();
	// Row 0 is the header, the data rows follow from 1. The header is placed with the same formula
	// and so scrolls away with them.
	for (size_t i = 0; i <= rows.size(); i++) {
		float y = (float)((int)i * rowHeight - iy - (int)scrollV);
		float x1 = (float)-ix;
		float x2 = (float)((int)width - ix);

		if (i == 0) {
			AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, currentColor.a * 0.3f);
			gfx.PutRect(x1, y, x2, y + (float)rowHeight);
			RestoreColor(currentColor);
			for (size_t j = 0; j < columns.size(); j++) {
				std::string name = (j < colsNames.size() ? colsNames[j] : std::string());
				// The name is centred in its column; whole pixels are used so that the letters
				// stay sharp.
				float x = columns[j].first + (float)(int)((columns[j].second - font->GetTextWidth(name, (float)rowHeight)) / 2.0f) - (float)ix;
				gfx.Print(x, y, (float)rowHeight, *font, name.c_str(), border != 0);
			}
			continue;
		}

		size_t r = i - 1;
		if (i % 2 == 0) {
			SetColorTimes(currentColor, 1.0f, 0.05f);
			gfx.PutRect(x1, y, x2, y + (float)rowHeight);
		}
		if (r == option) {
			SetColorTimes(currentColor, 1.0f, 0.3f);
			gfx.PutRect(x1, y, x2, y + (float)rowHeight);
		}
		RestoreColor(currentColor);

		std::vector<WindowElement*>& row = rows[r];
		for (size_t j = 0; j < row.size() && j < columns.size(); j++) {
			if (!row[j])
				continue;
			// A cell subtracts this offset from the viewport's corner, so the signs are reversed:
			// a column starting at 80 gives -80 and puts the cell 80 pixels to the right. What
			// clipping cut is included.
			POINT cellOffset = doPOINT(ix - (int)columns[j].first, iy + (int)scrollV - (int)i * rowHeight);
			row[j]->Print(cellOffset, gfx);
			// A cell keeps the viewport it found, but a misbehaving one must not move the rows after it.
			gfx.SetViewport(innerVP);
		}
	}

	AD2D_Image& m = wndTemplate->tempMemo.m;
	if (m.GetHeight() > 0) {
		RestoreColor(currentColor);
		// Draws a line centred on the right border of every column, tiled from the scrolled top of
		// the table downwards.
		for (size_t j = 0; j < columns.size(); j++) {
			float x = columns[j].first + columns[j].second;
			int px = (int)(x - (float)ix - (float)(m.GetWidth() / 2));
			for (int y = -iy - (int)scrollV; y < (int)height; y += m.GetHeight())
				gfx.PutImage(px, y, m);
		}
	}

	gfx.SetViewport(elementVP);
	if (HasTemplatePart(wndTemplate, ELEMENT_SCROLL))
		PrintVerticalScroll(this, gfx, elementVP, X0, Y0, width, height, wndTemplate->tempMemo, wndTemplate->tempScroll,
			(float)GetScrollOffset(), scrollV);

	gfx.SetViewport(currentVP);
}

// Drop-down list

WindowElementList::WindowElementList() : option(0) {
	color.r = color.g = color.b = color.a = 1.0f;
}

WindowElementList::~WindowElementList() { }

void WindowElementList::Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate) {
	this->align = align;
	this->posX = posX;
	this->posY = posY;
	this->width = width;
	this->height = height;
	this->wndTemplate = wndTemplate;
	option = 0;
	fontSize = 14;
	color.r = color.g = color.b = color.a = 1.0f;
}

void WindowElementList::SetColor(float red, float green, float blue, float alpha) {
	color.r = red;
	color.g = green;
	color.b = blue;
	color.a = alpha;
}

// An index past the end selects the last entry, other than in the memo, where it is ignored. In an
// empty list the subtraction wraps to 65535, which names no entry. The action runs in every case.
void WindowElementList::SetOption(uint16_t index) {
	if (index >= elements.size())
		index = (uint16_t)(elements.size() - 1);
	option = index;
	if (func.IsExecutable())
		func.Execute(false);
}

// Selects the first entry with this text; without a match the selection stays. The action runs
// either way.
void WindowElementList::SetOption(std::string txt) {
	uint16_t n = 0;
	for (std::list<std::pair<TextString, bool> >::iterator it = elements.begin(); it != elements.end(); ++it, n++) {
		if (it->first.text == txt) {
			option = n;
			break;
		}
	}
	if (func.IsExecutable())
		func.Execute(false);
}

uint16_t WindowElementList::GetOption() {
	return option;
}

uint16_t WindowElementList::GetOptionsSize() {
	return (uint16_t)elements.size();
}

void WindowElementList::AddElement(TextString txt, bool active) {
	// The selection is a 16-bit index and 65535 names no entry.
	if (elements.size() >= 0xFFFF)
		return;
	elements.push_back(std::make_pair(FitTextColors(txt), active));
}

TextString WindowElementList::GetElement() {
	if (option >= elements.size())
		return TextString("", TEXT_WHITE);

	std::list<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	return it->first;
}

void WindowElementList::RemoveElement() {
	if (option >= elements.size())
		return;

	std::list<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	elements.erase(it);
}

// Empties the list and sets the selection to 0, without running the action.
void WindowElementList::Clear() {
	option = 0;
	elements.clear();
}

void WindowElementList::CheckInput(Keyboard& keyboard) {
	int code = keyboard.keyChar;
	if (code == 293) {
		// At the top the first entry is selected again, and its action runs once more.
		SetOption((uint16_t)(option == 0 ? 0 : option - 1));
		keyboard.keyChar = 0;
	}
	else if (code == 295) {
		// Held at the last entry: 65535 + 1 must not wrap round to the first.
		uint16_t next = (option >= 0xFFFE ? option : (uint16_t)(option + 1));
		SetOption(next);
		keyboard.keyChar = 0;
	}
	else if (code == 13) {
		if (func.IsExecutable())
			func.Execute(false);
		keyboard.keyChar = 0;
	}
}

// Offers one row for every entry marked as active. Each row owns a Signal, which ReleaseData
// deletes.
void WindowElementList::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>& actionList) {
	for (std::list<std::pair<TextString, bool> >::iterator it = elements.begin(); it != elements.end(); ++it) {
		if (!it->second)
			continue;

		Signal* signal = new(M_PLACE) Signal;
		std::string entry = it->first.text;
		// The entry is captured by its text and not by its index, so the row still finds it if the
		// list has changed by then. The element itself is captured by pointer and must outlive the
		// menu.
		signal->PushFunction([this, entry]() { SetOption(entry); });
		actionList.push_back(MenuData(ACTION_EXECUTE, it->first, (void*)signal));
	}
}

void WindowElementList::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport currentVP = gfx.GetCurrentViewport();
	AD2D_Viewport elementVP;
	int X0, Y0;
	SetElementViewport(this, gfx, d, currentVP, elementVP, X0, Y0);

	COLOR currentColor = AD2D_Window::GetColor();
	AD2D_Font* font = (wndTemplate ? wndTemplate->GetFont() : NULL);
	if (!font) {
		gfx.SetViewport(currentVP);
		return;
	}

	// With a frame the inner viewport stays set for the text and the selector below; without one
	// the element's own viewport is used.
	bool framed = HasTemplatePart(wndTemplate, ELEMENT_LIST);
	if (framed)
		PrintFramedBox(this, gfx, elementVP, X0, Y0, width, height, wndTemplate->tempList);
	else
		gfx.SetViewport(elementVP);

	TextString shown = GetElement();
	AD2D_Window::SetColor(currentColor.r * color.r, currentColor.g * color.g,
		currentColor.b * color.b, currentColor.a * color.a);
	gfx.CPrint(0.0f, 0.0f, (float)fontSize, *font, shown.text.c_str(), shown.color, border != 0);
	RestoreColor(currentColor);

	if (framed) {
		TEMPLATE_List& rec = wndTemplate->tempList;
		int IW = (int)width - rec.l_width - rec.r_width;
		int IH = (int)height - rec.t_height - rec.b_height;
		// The selector picture stands at the right end, centred in height, and is drawn over a
		// long text.
		gfx.PutImage(IW - rec.se.GetWidth(), (IH - rec.se.GetHeight()) / 2, rec.se);
	}

	gfx.SetViewport(currentVP);
}
// ---- end of text areas and lists ----


// ---- World elements ----
#include <cstdint>

#include "world/creature.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/outfit.h"
#include "world/player.h"
#include "core/text.h"
#include "world/tile.h"
#include "core/tools.h"
#include "game/viplist.h"

namespace {

// Rows made here follow the ownership rules of ReleaseData: what is passed as data must fit the
// action.
void WorldRow(std::list<MenuData>& rows, uint8_t action, const char* key, void* data) {
	rows.push_back(MenuData(action, Text::GetText(key, Game::options.language), data));
}

void WorldSeparator(std::list<MenuData>& rows) {
	// ACTION_NONE with a single dash stands for a dividing line between groups of rows.
	rows.push_back(MenuData(ACTION_NONE, std::string("-"), NULL));
}

// Every row owns its record, so each one gets a copy of its own.
void* WorldThing(const ThingData& record) {
	return new(M_PLACE) ThingData(record);
}

void* WorldName(const std::string& name) {
	return new(M_PLACE) std::string(name);
}

void* WorldNumber(uintptr_t value) {
	// Carries a number in the pointer field. This is allowed only with actions that ReleaseData
	// leaves alone, since the number is no address.
	return (void*)value;
}

// The index a newly opened container would take: the lowest one no open container uses.
uint8_t WorldFreeContainerIndex() {
	// The containers' own lock is taken here. The game view calls this before it takes the map's
	// locks, to keep one order.
	LOCKCLASS lockClass(Container::lockContainer);
	for (int i = 0; i < 256; i++) {
		if (Container::containers.find((uint8_t)i) == Container::containers.end())
			return (uint8_t)i;
	}
	// All 256 indexes are in use, so the first container gives way.
	return 0;
}

bool WorldIsLeaderShield(uint8_t shield) {
	return shield == SHIELD_YELLOW || shield == SHIELD_YELLOW_SHAREDEXP ||
		shield == SHIELD_YELLOW_NOSHAREDEXP_BLINK || shield == SHIELD_YELLOW_NOSHAREDEXP;
}

bool WorldIsMemberShield(uint8_t shield) {
	return shield == SHIELD_BLUE || shield == SHIELD_BLUE_SHAREDEXP ||
		shield == SHIELD_BLUE_NOSHAREDEXP_BLINK || shield == SHIELD_BLUE_NOSHAREDEXP;
}

// The one party row offered on another player, from the two shields. An own
// creature not yet known counts as being in no party.
void WorldPartyRow(std::list<MenuData>& rows, Creature* own, Creature* target) {
	// The cases exclude each other, so at most one row is added. A leader, or someone in no party,
	// can invite a player without a shield; the other rows depend on an invitation or membership
	// that the target's shield shows.
	uint8_t ownShield = own ? own->GetShield() : (uint8_t)SHIELD_NONE;
	uint8_t targetShield = target->GetShield();
	bool leader = WorldIsLeaderShield(ownShield);
	if ((leader || ownShield == SHIELD_NONE) && targetShield == SHIELD_NONE)
		WorldRow(rows, ACTION_PARTYINVITE, "ACTION_PARTYINVITE", target);
	else if (ownShield == SHIELD_NONE && targetShield == SHIELD_WHITEYELLOW)
		WorldRow(rows, ACTION_PARTYJOIN, "ACTION_PARTYJOIN", target);
	else if (leader && targetShield == SHIELD_WHITEBLUE)
		WorldRow(rows, ACTION_PARTYREVOKE, "ACTION_PARTYREVOKE", target);
	else if (leader && WorldIsMemberShield(targetShield))
		WorldRow(rows, ACTION_PARTYPASSLEADER, "ACTION_PARTYPASSLEADER", target);
}

// The rows every other player offers: message, ignore, VIP and party.
void WorldPlayerRows(std::list<MenuData>& rows, Creature* own, Creature* target) {
	// Fetched once, but every row gets a copy of its own, since each releases its data separately.
	std::string name = target->GetName();
	WorldSeparator(rows);
	WorldRow(rows, ACTION_SENDMESSAGE, "ACTION_SENDMESSAGE", WorldName(name));
	if (!Creature::IsIgnored(name))
		WorldRow(rows, ACTION_IGNORE, "ACTION_IGNORE", WorldName(name));
	else
		WorldRow(rows, ACTION_UNIGNORE, "ACTION_UNIGNORE", WorldName(name));
	WorldRow(rows, ACTION_ADDTOVIP, "ACTION_ADDTOVIP", WorldName(name));
	WorldPartyRow(rows, own, target);
}

// The unclipped top-left corner of an element's viewport, as its drawing frame places it.
POINT WorldOrigin(WindowElement* element, POINT& d, AD2D_Viewport& saved) {
	// Subtracting d leads from the clipped corner of the parent back to its true one, as in
	// BeginPrint. Frame pieces are placed from this point and then clipped.
	POINT scroll = element->GetParentScrollOffset();
	return doPOINT(saved.startX + element->posX - scroll.x - d.x, saved.startY + element->posY - scroll.y - d.y);
}

}


// Item slot

WindowElementItemContainer::WindowElementItemContainer() :
	image(NULL), item(NULL), creature(NULL), hotkey(NULL), container(NULL), slot(0) { }

// The slot owns its item and its creature. A hot key is deleted only if no slot is linked to it
// and the game does not own it.
WindowElementItemContainer::~WindowElementItemContainer() {
	if (item)
		delete_debug(item, M_PLACE);
	if (creature)
		delete_debug(creature, M_PLACE);
	if (hotkey) {
		// A link to another slot is that slot's to clear; the controller's own hot
		// keys live in its array and are never freed here, whatever a script did
		// to their links.
		if (hotkey->itemContainer) {
			if (hotkey->itemContainer == this)
				hotkey->itemContainer = NULL;
		}
		else {
			bool controllers = false;
			// Without a game there is no array to compare with, and the loop does not run.
			for (int i = 0; Game::game && i < HOTKEYS_NUMBER; i++) {
				if (Game::game->GetHotKey(i) == hotkey)
					controllers = true;
			}
			if (!controllers)
				delete_debug(hotkey, M_PLACE);
		}
	}
}

// The container is borrowed; it may be NULL for slots that show an item, creature or hot key of
// their own. The border is set to 1, so numbers on the slot are drawn with an outline.
void WindowElementItemContainer::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	Container* container, WindowTemplate* wndTemplate)
{
	this->align = align;
	this->posX = x;
	this->posY = y;
	this->width = width;
	this->height = height;
	this->container = container;
	this->wndTemplate = wndTemplate;
	this->border = 1;
}

void WindowElementItemContainer::SetImage(AD2D_Image* image) {
	this->image = image;
}

// Takes ownership of the new item and deletes the old one. Passing the item already shown changes
// nothing; NULL empties the slot.
void WindowElementItemContainer::SetItem(Item* item) {
	if (this->item && this->item != item)
		delete_debug(this->item, M_PLACE);
	this->item = item;
}

// Works like SetItem: the slot owns the creature, so a copy has to be passed and not one from the
// list of known creatures.
void WindowElementItemContainer::SetCreature(Creature* creature) {
	if (this->creature && this->creature != creature)
		delete_debug(this->creature, M_PLACE);
	this->creature = creature;
}

// Links hot key and slot in both directions; other code finds the slot again through
// itemContainer. If the hot key has an item, a new one is made for display. The count is the fluid
// kind for fluid types and 0 otherwise.
void WindowElementItemContainer::SetHotKey(HotKey* hotkey) {
	this->hotkey = hotkey;
	if (!hotkey)
		return;

	hotkey->itemContainer = this;
	if (hotkey->itemID != 0) {
		Item* newItem = new(M_PLACE) Item();
		newItem->SetID(hotkey->itemID);
		ItemType* type = (*newItem)();
		if (hotkey->fluid != 0 && type && type->fluid)
			newItem->SetCount(hotkey->fluid);
		else
			newItem->SetCount(0);
		SetItem(newItem);
	}
}

void WindowElementItemContainer::SetSlot(unsigned short slot) {
	this->slot = slot;
}

Item* WindowElementItemContainer::GetItem() {
	return item;
}

Creature* WindowElementItemContainer::GetCreature() {
	return creature;
}

HotKey* WindowElementItemContainer::GetHotKey() {
	return hotkey;
}

uint16_t WindowElementItemContainer::GetSlot() {
	return slot;
}

Container* WindowElementItemContainer::GetContainer() {
	return container;
}

// Look and use have signals of their own beside the general action of the element;
// CheckClickActions runs them.
void WindowElementItemContainer::SetLookAction(ElementCallback function) {
	if (function.empty())
		funcLook.Clear();
	else
		funcLook.PushFunction(function);
}

void WindowElementItemContainer::SetUseAction(ElementCallback function) {
	if (function.empty())
		funcUse.Clear();
	else
		funcUse.PushFunction(function);
}

// An item set on the slot itself hides the container's item. The result is borrowed in both cases.
Item* WindowElementItemContainer::GetShownItem() {
	if (item)
		return item;
	if (container)
		return container->GetItem(slot);
	return NULL;
}

// Builds the rows for what the slot shows, depending on the kind of window it lies in. Hot key
// slots offer settings, shop and bot slots a single row, and other slots the requests for an item
// in a container.
void WindowElementItemContainer::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>& actionList) {
	Item* shown = GetShownItem();
	ItemType* type = (shown ? (*shown)() : NULL);
	// An item whose type is unknown is treated like no item.
	bool counts = (type != NULL);
	int wndType = (window ? (int)window->GetWindowType() : -1);

	if (wndType == WND_HOTKEYS) {
		// The number goes in the pointer itself, so these rows have nothing to release.
		void* number = WorldNumber((uint8_t)slot);
		bool hasText = (hotkey && !hotkey->text.empty());
		if (hasText || image || counts)
			WorldRow(actionList, ACTION_SETHOTKEY, "ACTION_SETHOTKEY", number);
		if (!actionList.empty())
			WorldSeparator(actionList);
		WorldRow(actionList, ACTION_SETHOTKEYTEXT, "ACTION_SETHOTKEYTEXT", number);
		// The first three modes belong to items, the other two to texts. An item takes precedence
		// when the hot key has both.
		if (counts) {
			WorldSeparator(actionList);
			WorldRow(actionList, ACTION_SETHOTKEYMODE1, "ACTION_SETHOTKEYMODE1", number);
			WorldRow(actionList, ACTION_SETHOTKEYMODE2, "ACTION_SETHOTKEYMODE2", number);
			WorldRow(actionList, ACTION_SETHOTKEYMODE3, "ACTION_SETHOTKEYMODE3", number);
		}
		else if (hasText) {
			WorldSeparator(actionList);
			WorldRow(actionList, ACTION_SETHOTKEYMODE4, "ACTION_SETHOTKEYMODE4", number);
			WorldRow(actionList, ACTION_SETHOTKEYMODE5, "ACTION_SETHOTKEYMODE5", number);
		}
		if (hasText || counts) {
			WorldSeparator(actionList);
			WorldRow(actionList, ACTION_CLEARHOTKEY, "ACTION_CLEARHOTKEY", number);
		}
		return;
	}

	if (!counts)
		return;

	ThingData record;
	record.fromStackPos = 0;
	record.itemId = shown->GetID();
	record.count = shown->GetCount();

	if (wndType == WND_SHOP) {
		WorldRow(actionList, ACTION_LOOK, "ACTION_LOOK", WorldThing(record));
		return;
	}
	if (wndType == WND_BOT) {
		ThingData clear;
		// The pointer field of the record carries the slot itself, so that the action knows which
		// one to empty.
		clear.scroll = (uint8_t*)this;
		WorldRow(actionList, ACTION_CLEARFREE, "ACTION_CLEARFREE", WorldThing(clear));
		return;
	}

	// An item of the slot's own without a container has no place the server
	// knows of, so there is nothing to look at or use.
	if (!container)
		return;

	uint8_t index = container->GetIndex();
	// Items outside the map are addressed with x = 0xFFFF. The inventory uses y = slot + 1; an
	// open container uses y = 0x40 + index and z = slot, so slot 4 of container 3 is (0xFFFF,
	// 0x43, 4). The scroll field carries the container index in which an opened container shall
	// appear.
	if (index == CONTAINER_INVENTORY) {
		record.fromPos = Position(0xFFFF, slot + 1, 0);
		record.scroll = (uint8_t*)WorldNumber(WorldFreeContainerIndex());
	}
	else if (index == CONTAINER_TRADE) {
		record.toPos = Position(0xFFFF, container->GetID(), (uint8_t)slot);
		record.scroll = NULL;
	}
	else {
		record.fromPos = Position(0xFFFF, 0x40 + index, (uint8_t)slot);
		record.scroll = (uint8_t*)WorldNumber(index);
	}

	WorldRow(actionList, ACTION_LOOK, "ACTION_LOOK", WorldThing(record));
	// Items offered in a trade can only be looked at.
	if (index == CONTAINER_TRADE)
		return;

	// A container can be opened in place or in a window of its own. Any other item is either used
	// alone or with a target, never both.
	if (type->container) {
		WorldRow(actionList, ACTION_OPEN, "ACTION_OPEN", WorldThing(record));
		WorldRow(actionList, ACTION_OPENNEW, "ACTION_OPENNEW", WorldThing(record));
	}
	else if (type->useable)
		WorldRow(actionList, ACTION_USEWITH, "ACTION_USEWITH", WorldThing(record));
	else
		WorldRow(actionList, ACTION_USE, "ACTION_USE", WorldThing(record));
	if (type->rotateable)
		WorldRow(actionList, ACTION_ROTATE, "ACTION_ROTATE", WorldThing(record));
	if (type->pickupable)
		WorldRow(actionList, ACTION_TRADEWITH, "ACTION_TRADEWITH", WorldThing(record));
}

// Draws the frame, the background picture, the item with its count, the creature and the marks of
// a hot key, one over the other. Only the parts that are present appear. Colour and viewport are
// restored at the end.
void WindowElementItemContainer::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	POINT diff = BeginPrint(d, gfx, saved);
	AD2D_Viewport ev = gfx.GetCurrentViewport();
	COLOR kept = AD2D_Window::GetColor();
	int dx = diff.x;
	int dy = diff.y;

	if (HasPart(wndTemplate, ELEMENT_ITEMCONTAINER)) {
		TEMPLATE_Item& ti = wndTemplate->tempItem;
		POINT o = WorldOrigin(this, d, saved);
		int X = o.x;
		int Y = o.y;
		int innerW = width - ti.l_width - ti.r_width;
		int innerH = height - ti.t_height - ti.b_height;
		POINT cut;

		int bgW = ti.bg.GetWidth();
		int bgH = ti.bg.GetHeight();
		if (bgW != 0 && bgH != 0) {
			cut = SetClipped(gfx, ev, X + ti.l_width, Y + ti.t_height, X + width - ti.r_width - 1, Y + height - ti.b_height - 1);
			for (int x = 0; x < innerW; x += bgW)
				for (int y = 0; y < innerH; y += bgH)
					gfx.PutImage(x - cut.x, y - cut.y, ti.bg);
		}
		if (ti.t.GetWidth() != 0) {
			cut = SetClipped(gfx, ev, X + ti.l_width, Y, X + width - ti.r_width - 1, Y + ti.t.GetHeight() - 1);
			TileH(gfx, ti.t, innerW, 0, cut);
		}
		if (ti.l.GetWidth() != 0) {
			cut = SetClipped(gfx, ev, X, Y + ti.t_height, X + ti.l.GetWidth() - 1, Y + height - ti.b_height - 1);
			TileV(gfx, ti.l, innerH, 0, cut);
		}
		if (ti.r.GetWidth() != 0) {
			cut = SetClipped(gfx, ev, X + width - ti.r.GetWidth(), Y + ti.t_height, X + width - 1, Y + height - ti.b_height - 1);
			TileV(gfx, ti.r, innerH, 0, cut);
		}
		if (ti.b.GetWidth() != 0) {
			cut = SetClipped(gfx, ev, X + ti.l_width, Y + height - ti.b.GetHeight(), X + width - ti.r_width - 1, Y + height - 1);
			TileH(gfx, ti.b, innerW, 0, cut);
		}
		gfx.SetViewport(ev);
		gfx.PutImage(0 - dx, 0 - dy, ti.tl);
		gfx.PutImage(width - ti.tr.GetWidth() - dx, 0 - dy, ti.tr);
		gfx.PutImage(0 - dx, height - ti.bl.GetHeight() - dy, ti.bl);
		gfx.PutImage(width - ti.br.GetWidth() - dx, height - ti.br.GetHeight() - dy, ti.br);
	}

	// The frame is drawn with whatever colour the container has set; this makes sure that the
	// contents start from the same one.
	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);

	if (image)
		gfx.PutImage((width - image->GetWidth()) / 2 - dx, (height - image->GetHeight()) / 2 - dy, *image);

	AD2D_Font* font = (wndTemplate ? wndTemplate->font : NULL);
	Position none(0, 0, 0);

	Item* shown = GetShownItem();
	if (shown) {
		uint32_t glow = shown->GetShine();
		// The glow comes first, so that the item lies over it.
		if (glow != 0)
			shown->PrintItemShine(&gfx, none, (float)-dx, (float)-dy, width, height, 0, glow);
		shown->PrintItem(&gfx, none, (float)-dx, (float)-dy, width, height, 0);
		ItemType* type = (*shown)();
		if (type && type->stackable && shown->GetCount() != 0 && font) {
			std::string count = value2str(shown->GetCount());
			// The count stands in the lower right corner, so its width is subtracted from the
			// right edge.
			float x = (float)width - font->GetTextWidth(count, 12.0f) - (float)dx;
			gfx.Print(x, (float)(height - 12 - dy), 12.0f, *font, count.c_str(), border != 0);
		}
	}

	if (creature) {
		// An id of 0 means no target; without the first test a creature with id 0 would count as
		// attacked.
		uint32_t id = creature->GetID();
		bool attacked = (Player::GetAttackID() != 0 && Player::GetAttackID() == id);
		bool followed = (Player::GetFollowID() != 0 && Player::GetFollowID() == id);
		bool selected = (Player::GetSelectID() != 0 && Player::GetSelectID() == id);
		ItemType* look = (*creature)();
		if (look) {
			// Scales a picture to the slot so that 32 units fill it; a size byte of 64 halves the
			// drawing. The result is placed against the lower right corner, and the type's offset
			// is scaled along with it.
			float factor = (look->m_skip != 0 ? 32.0f / (float)look->m_skip : 1.0f);
			float w = (float)width * factor;
			float h = (float)height * factor;
			float ox = 0.0f;
			float oy = 0.0f;
			if (look->hasOffset) {
				ox = (float)look->xOffset * w / 32.0f;
				oy = (float)look->yOffset * h / 32.0f;
			}
			creature->PrintCreature(&gfx, none, (float)width - w + ox - dx, (float)height - h + oy - dy, w, h, false);
		}
		creature->PrintDetails(&gfx, font, none, 0, 0, width, height, -1, -1, -1, attacked, followed, selected);
	}

	if (hotkey) {
		if (hotkey->itemID != 0 && font) {
			// The letter shows how the item is used: on oneself, on the target or with the
			// crosshair, for the modes 1, 2 and 3.
			const char* mode = (hotkey->mode == 1 ? "Y" : hotkey->mode == 2 ? "T" : hotkey->mode == 3 ? "C" : "");
			gfx.Print((float)-dx, (float)(height - 12 - dy), 12.0f, *font, mode, border != 0);
		}
		// A spell's picture fills the slot and lies over anything drawn before.
		if (hotkey->spellID != 0) {
			AD2D_Image* icon = Icons::GetSpellIcon(hotkey->spellID);
			if (icon)
				gfx.PutImage((float)-dx, (float)-dy, (float)(width - dx), (float)(height - dy), *icon);
			std::string text = "ID: " + value2str(hotkey->spellID);
			if (font)
				gfx.Print((float)-dx, (float)-dy, 12.0f, *font, text.c_str());
		}
		if (hotkey->itemID == 0 && !hotkey->text.empty() && font) {
			const char* mode = (hotkey->mode == 0 ? "abc" : hotkey->mode == 1 ? "C abc" : hotkey->mode == 2 ? "I abc" : "");
			gfx.Print((float)-dx, (float)(height - 12 - dy), 12.0f, *font, mode);
		}
	}

	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);
	gfx.SetViewport(saved);
}


// Game view

WindowElementPlayground::WindowElementPlayground() : game(NULL) { }

WindowElementPlayground::~WindowElementPlayground() { }

// The given place and size are only provisional: SetSize at the end fits the view to the window,
// if the element already belongs to one.
void WindowElementPlayground::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	Game* game, WindowTemplate* wndTemplate)
{
	this->align = align;
	this->posX = x;
	this->posY = y;
	this->width = width;
	this->height = height;
	this->game = game;
	this->wndTemplate = wndTemplate;
	SetSize(width, height);
}

// The arguments are ignored. The view takes the largest area with the ratio 15 to 11 that fits
// into the window, and centres itself: in 800 by 440 it becomes 600 by 440 and starts at x = 100.
// Without a window there is nothing to fit to.
void WindowElementPlayground::SetSize(unsigned short, unsigned short) {
	if (!window)
		return;

	POINT inner = window->GetSize(true);
	int W = inner.x;
	int H = inner.y;
	int w = W;
	int h = H;
	// 15 by 11 tiles of 32 pixels, the size at which pictures are not scaled.
	if (Game::options.dontStrech) {
		w = 480;
		h = 352;
	}
	else {
		// A height of 0 counts as infinitely wide, which leads to a width of 0 below and not to a
		// division by 0.
		long double ratio = (H != 0 ? (long double)W / (long double)H : (long double)HUGE_VAL);
		long double aspect = (long double)(15.0f / 11.0f);
		if (ratio < aspect)
			h = (int)((double)W / 15.0 * 11.0);
		else if (ratio > aspect)
			w = (int)((double)H / 11.0 * 15.0);
	}
	this->width = (uint16_t)w;
	this->height = (uint16_t)h;
	SetPosition((W - w) / 2, (H - h) / 2);
}

// Turns a point of the view into a cell, counted from 0 at the upper left. The tile size from the
// width serves both axes, since the view keeps its ratio. During a step the map is drawn shifted,
// and the step offset makes up for that.
POINT WindowElementPlayground::GetTilePos(int curX, int curY) {
	float tile = (float)width / 15.0f;
	// A view of no width has no cells; the division would give nothing usable.
	if (tile <= 0.0f)
		return doPOINT(0, 0);

	float sx = 0.0f;
	float sy = 0.0f;
	Player* player = (game ? game->GetPlayer() : NULL);
	if (player)
		player->GetStepOffset(sx, sy);
	return doPOINT((int)((float)curX / tile + sx), (int)((float)curY / tile + sy));
}

// Builds the rows for the tile under the cursor: first the top item, then a different item that
// can be used, then the creature. All of them are read while map and tile are locked.
void WindowElementPlayground::OpenMenu(Mouse& mouse, Keyboard&, std::list<MenuData>& actionList) {
	Map* map = (game ? game->GetMap() : NULL);
	if (!map || width == 0 || height == 0)
		return;

	POINT abs = GetAbsolutePosition(true);
	int x = (int)((double)(mouse.curX - abs.x) / ((double)width / 15.0));
	int y = (int)((double)(mouse.curY - abs.y) / ((double)height / 11.0));

	// Taken before the map's locks: the containers' lock comes first.
	uint8_t freeIndex = WorldFreeContainerIndex();

	// The tile and the things it lists stay put while the rows are made.
	LOCKCLASS lockMap(Map::lockMap);
	LOCKCLASS lockTile(Tile::lockTile);

	// Gives the range of floors to search, so that the tile that is seen is found and not one
	// hidden below a roof.
	POINT z = map->GetZ();
	Tile* tile = map->GetTopTile(x + 1, y + 1, z.x, z.y);
	if (!tile)
		return;

	// The casts give NULL for things of another kind, so each part below has to test its own item
	// or creature.
	Item* useItem = dynamic_cast<Item*>(tile->GetUseableThing(false));
	Item* topItem = dynamic_cast<Item*>(tile->GetTopDownThing());
	Creature* creature = dynamic_cast<Creature*>(tile->GetTopCreatureThing(true));
	ItemType* useType = (useItem ? (*useItem)() : NULL);
	ItemType* topType = (topItem ? (*topItem)() : NULL);

	ThingData record;
	record.fromPos = tile->pos;
	record.scroll = (uint8_t*)WorldNumber(freeIndex);

	if (topType) {
		// Place, id and count together identify the item for the server. The record is filled for
		// the top item and reused with new values for the other one; the rows hold copies.
		record.fromStackPos = tile->GetThingStackPos(topItem);
		record.itemId = topItem->GetID();
		record.count = topItem->GetCount();
		WorldRow(actionList, ACTION_LOOK, "ACTION_LOOK", WorldThing(record));
		if (topType->container) {
			WorldRow(actionList, ACTION_OPEN, "ACTION_OPEN", WorldThing(record));
			WorldRow(actionList, ACTION_OPENNEW, "ACTION_OPENNEW", WorldThing(record));
		}
		else if (topType->useable)
			WorldRow(actionList, ACTION_USEWITH, "ACTION_USEWITH", WorldThing(record));
		else
			WorldRow(actionList, ACTION_USE, "ACTION_USE", WorldThing(record));
		if (topType->rotateable)
			WorldRow(actionList, ACTION_ROTATE, "ACTION_ROTATE", WorldThing(record));
		if (topType->pickupable)
			WorldRow(actionList, ACTION_TRADEWITH, "ACTION_TRADEWITH", WorldThing(record));
	}

	// Only if it is not the top item again, which has had its rows. A look row is added only when
	// there is none yet.
	if (useType && useItem != topItem) {
		record.fromStackPos = tile->GetThingStackPos(useItem);
		record.itemId = useItem->GetID();
		record.count = useItem->GetCount();
		if (actionList.empty())
			WorldRow(actionList, ACTION_LOOK, "ACTION_LOOK", WorldThing(record));
		if (!useType->container) {
			if (useType->useable)
				WorldRow(actionList, ACTION_USEWITH, "ACTION_USEWITH", WorldThing(record));
			else
				WorldRow(actionList, ACTION_USE, "ACTION_USE", WorldThing(record));
		}
	}

	if (!creature)
		return;

	uint32_t ownID = Player::GetCreatureID();
	Creature* own = Creature::GetFromKnown(ownID);
	// The id must be known: before login it is 0 and matches nothing.
	bool isOwn = (ownID != 0 && creature->GetID() == ownID);
	if (!isOwn) {
		WorldSeparator(actionList);
		// The creature is borrowed from the list of known creatures; these actions release
		// nothing.
		WorldRow(actionList, ACTION_ATTACK, "ACTION_ATTACK", creature);
		WorldRow(actionList, ACTION_FOLLOW, "ACTION_FOLLOW", creature);
		if (creature->IsPlayer())
			WorldPlayerRows(actionList, own, creature);
	}
	else {
		WorldSeparator(actionList);
		WorldRow(actionList, ACTION_SETOUTFIT, "ACTION_SETOUTFIT", NULL);
		if (creature->GetOutfit().lookMount == 0)
			WorldRow(actionList, ACTION_MOUNT, "ACTION_MOUNT", NULL);
		else
			WorldRow(actionList, ACTION_DISMOUNT, "ACTION_DISMOUNT", NULL);
		// A leader can switch shared experience, and the plain yellow shield means that it is off.
		// Anyone with a shield is offered to leave.
		uint8_t shield = creature->GetShield();
		if (WorldIsLeaderShield(shield)) {
			if (shield == SHIELD_YELLOW)
				WorldRow(actionList, ACTION_PARTYENABLESHARED, "ACTION_PARTYENABLESHARED", NULL);
			else
				WorldRow(actionList, ACTION_PARTYDISABLESHARED, "ACTION_PARTYDISABLESHARED", NULL);
		}
		if (shield != SHIELD_NONE)
			WorldRow(actionList, ACTION_PARTYLEAVE, "ACTION_PARTYLEAVE", NULL);
	}
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_COPYNAME, "ACTION_COPYNAME", WorldName(creature->GetName()));
}

void WindowElementPlayground::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	POINT diff = BeginPrint(d, gfx, saved);
	COLOR kept = AD2D_Window::GetColor();

	// A dark veil fills the view first, so that places without map stay dim and do not show the
	// window's background.
	AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, 0.6f);
	gfx.PutRect((float)-diff.x, (float)-diff.y, (float)(width - diff.x), (float)(height - diff.y));
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);

	Map* map = (game ? game->GetMap() : NULL);
	if (map) {
		AD2D_Font* font = (wndTemplate ? wndTemplate->font : NULL);
		// The map is drawn at the unclipped position, so the part outside the viewport is cut and
		// the rest keeps its scale.
		map->PrintMap(&gfx, font, game->GetPlayer(), -diff.x, -diff.y, width, height);
	}

	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);
	gfx.SetViewport(saved);
}


// Battle and VIP rows

WindowElementBattle::WindowElementBattle() : creatureID(0) { }

WindowElementBattle::~WindowElementBattle() { }

void WindowElementBattle::SetCreatureID(unsigned int id) {
	creatureID = id;
}

uint32_t WindowElementBattle::GetCreatureID() {
	return creatureID;
}

// The row keeps only the creature's id and looks it up each time. If the creature is no longer
// known there are no rows. The look record needs the position alone.
void WindowElementBattle::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>& actionList) {
	Creature* creature = Creature::GetFromKnown(creatureID);
	if (!creature)
		return;
	Creature* own = Creature::GetFromKnown(Player::GetCreatureID());

	ThingData record;
	record.fromPos = creature->pos;
	WorldRow(actionList, ACTION_LOOK, "ACTION_LOOK", WorldThing(record));
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_ATTACK, "ACTION_ATTACK", creature);
	WorldRow(actionList, ACTION_FOLLOW, "ACTION_FOLLOW", creature);
	if (creature->IsPlayer())
		WorldPlayerRows(actionList, own, creature);
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_COPYNAME, "ACTION_COPYNAME", WorldName(creature->GetName()));
}

void WindowElementBattle::Print(POINT&, AD2D_Window&) { }

WindowElementVIP::WindowElementVIP() : viplist(NULL), creatureID(0) { }

WindowElementVIP::~WindowElementVIP() { }

void WindowElementVIP::SetVIPList(VIPList* viplist) {
	this->viplist = viplist;
}

VIPList* WindowElementVIP::GetVIPList() {
	return viplist;
}

void WindowElementVIP::SetCreatureID(unsigned int id) {
	creatureID = id;
}

uint32_t WindowElementVIP::GetCreatureID() {
	return creatureID;
}

void WindowElementVIP::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>& actionList) {
	// The marker name makes the controller ask for the name to add.
	WorldRow(actionList, ACTION_ADDTOVIP, "ACTION_ADDTOVIP", WorldName("!@#$%"));
	if (creatureID == 0)
		return;

	// The VIP list keeps no names yet, so the name stays empty until it does.
	std::string name;
	WorldRow(actionList, ACTION_REMOVEFROMVIP, "ACTION_REMOVEFROMVIP", WorldNumber(creatureID));
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_SENDMESSAGE, "ACTION_SENDMESSAGE", WorldName(name));
}

void WindowElementVIP::Print(POINT&, AD2D_Window&) { }


// Minimap view and colour map

WindowElementMiniMap::WindowElementMiniMap() : minimap(NULL) { }

WindowElementMiniMap::~WindowElementMiniMap() { }

// Only the pointer to the minimap is stored. Zoom and pan live in that object, so several views of
// it would share them.
void WindowElementMiniMap::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	MiniMap* minimap, WindowTemplate* wndTemplate)
{
	this->align = align;
	this->posX = x;
	this->posY = y;
	this->width = width;
	this->height = height;
	this->minimap = minimap;
	this->wndTemplate = wndTemplate;
}

void WindowElementMiniMap::SetZoom(float zoom) {
	if (minimap)
		minimap->SetZoom(zoom);
}

// 0 means that there is no minimap, so callers must not divide by it unchecked.
float WindowElementMiniMap::GetZoom() {
	if (!minimap)
		return 0.0f;
	return minimap->GetZoom();
}

void WindowElementMiniMap::SetOffsetPos(float x, float y) {
	if (minimap)
		minimap->SetOffsetPos(x, y);
}

// Both values are set to 0 first, so the caller gets a defined result without a minimap too.
void WindowElementMiniMap::GetOffsetPos(float& x, float& y) {
	x = 0.0f;
	y = 0.0f;
	if (minimap)
		minimap->GetOffsetPos(x, y);
}

// Offers rows for the marker and the waypoint near the cursor, or rows to add them, plus those for
// the whole list. Within 5 pixels around the cursor an existing mark counts as hit.
void WindowElementMiniMap::OpenMenu(Mouse& mouse, Keyboard&, std::list<MenuData>& actionList) {
	if (!minimap)
		return;

	float zoom = minimap->GetZoom();
	float sx = (float)width * zoom / 256.0f;
	float sy = (float)height * zoom / 256.0f;
	// Without a tile size no spot can be named.
	if (!(sx > 0.0f) || !(sy > 0.0f))
		return;

	POINT abs = GetAbsolutePosition(true);
	float cx, cy;
	minimap->GetOffsetPos(cx, cy);
	int w2 = width / 2;
	int h2 = height / 2;
	// The same formula as in MiniMapTileAt: distance from the panned middle divided by the size of
	// a tile, rounded up. The two must stay equal, or menu and tooltip would name different tiles.
	auto column = [&](int x) { return (int)std::ceil(((float)(x - abs.x - w2) - cx) / sx); };
	auto row = [&](int y) { return (int)std::ceil(((float)(y - abs.y - h2) - cy) / sy); };
	int xs = column(mouse.curX - 5), ys = row(mouse.curY - 5);
	int xm = column(mouse.curX), ym = row(mouse.curY);
	int xk = column(mouse.curX + 5), yk = row(mouse.curY + 5);

	Position corner(0, 0, 0);
	Map* map = (Game::game ? Game::game->GetMap() : NULL);
	if (map)
		corner = map->GetCorner();
	// The shown floor is the map's floor moved by the level chosen in the minimap.
	int level = minimap->GetOffsetLevel();
	uint8_t z = (uint8_t)((corner.z + level) & 0xFF);
	auto position = [&](int x, int y) { return Position(corner.x + x + 8, corner.y + y + 6, z); };

	Position markerPos = position(xm, ym);
	Position waypointPos = markerPos;
	// Kept apart from the places found, because a new mark goes exactly under the cursor and not
	// to a neighbour.
	Position cursorPos = markerPos;
	Marker marker(0, "");
	Waypoint waypoint(0, "");
	for (int y = yk; y >= ys; y--) {
		for (int x = xk; x >= xs; x--) {
			Position pos = position(x, y);
			Marker found = minimap->GetMarker(pos);
			if (found.first != 0) {
				marker = found;
				markerPos = pos;
				break;
			}
			Waypoint point = minimap->GetWaypoint(pos);
			if (point.first != 0) {
				waypoint = point;
				waypointPos = pos;
			}
		}
	}

	if (marker.first != 0) {
		// Every row owns a position of its own, which ReleaseData deletes.
		WorldRow(actionList, ACTION_EDITMARKER, "ACTION_EDITMARKER", new(M_PLACE) Position(markerPos));
		WorldRow(actionList, ACTION_REMOVEMARKER, "ACTION_REMOVEMARKER", new(M_PLACE) Position(markerPos));
	}
	else
		WorldRow(actionList, ACTION_ADDMARKER, "ACTION_ADDMARKER", new(M_PLACE) Position(cursorPos));
	WorldSeparator(actionList);
	if (waypoint.first != 0) {
		WorldRow(actionList, ACTION_EDITWAYPOINT, "ACTION_EDITWAYPOINT", new(M_PLACE) Position(waypointPos));
		WorldRow(actionList, ACTION_REMOVEWAYPOINT, "ACTION_REMOVEWAYPOINT", new(M_PLACE) Position(waypointPos));
	}
	else
		WorldRow(actionList, ACTION_ADDWAYPOINT, "ACTION_ADDWAYPOINT", new(M_PLACE) Position(cursorPos));
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_CLEARWAYPOINTS, "ACTION_CLEARWAYPOINTS", NULL);
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_SAVEWAYPOINTS, "ACTION_SAVEWAYPOINTS", NULL);
	WorldRow(actionList, ACTION_LOADWAYPOINTS, "ACTION_LOADWAYPOINTS", NULL);
}

void WindowElementMiniMap::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	POINT diff = BeginPrint(d, gfx, saved);
	COLOR kept = AD2D_Window::GetColor();
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);

	if (minimap) {
		minimap->PrintMiniMap(&gfx, width, height);
		float cx, cy;
		minimap->GetOffsetPos(cx, cy);
		// Marks the middle of the map with a white dot in a black ring. It moves with the pan, so
		// it stays on the same spot of the map.
		float x = (float)(width / 2) + cx - (float)diff.x;
		float y = (float)(height / 2) + cy - (float)diff.y;
		AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, kept.a);
		gfx.PutPoint(x, y, 5.0f);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, kept.a);
		gfx.PutPoint(x, y, 3.0f);
	}

	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);
	gfx.SetViewport(saved);
}

WindowElementColorMap::WindowElementColorMap() : index(0) { }

WindowElementColorMap::~WindowElementColorMap() { }

// Places the colour field and selects the first colour.
void WindowElementColorMap::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	WindowTemplate* wndTemplate)
{
	this->align = align;
	this->posX = x;
	this->posY = y;
	this->width = width;
	this->height = height;
	this->wndTemplate = wndTemplate;
	this->index = 0;
}

void WindowElementColorMap::SetIndex(unsigned char index) {
	this->index = index;
}

uint8_t WindowElementColorMap::GetIndex() {
	return index;
}

// Draws 19 columns by 7 rows, 133 colours in all, and a cross over the selected one. The order
// must match the index that CheckLeftRelease computes from a click.
void WindowElementColorMap::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	POINT diff = BeginPrint(d, gfx, saved);
	COLOR kept = AD2D_Window::GetColor();
	float cw = (float)width / 19.0f;
	float ch = (float)height / 7.0f;
	float dx = (float)diff.x;
	float dy = (float)diff.y;

	for (int i = 0; i < 133; i++) {
		int c = i % 19;
		int r = i / 19;
		Outfit::SetTemplateColor(kept, i);
		gfx.PutRect(cw * c - dx, ch * r - dy, cw * c + cw - dx, ch * r + ch - dy);
	}

	// The cross goes through the renderer's lines, so both interfaces show it.
	float x = cw * (index % 19) - dx;
	// Column and row come from the index by remainder and division: 41 lies in column 3 of row 2.
	float y = ch * (index / 19) - dy;
	// The cross is drawn twice, white and then black 2 pixels further left, so it can be seen on
	// light and dark colours alike.
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	gfx.PutLine(x + 1, y, x + 1 + cw, y + ch, 2.0f);
	gfx.PutLine(x + 1, y + ch, x + 1 + cw, y, 2.0f);
	AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, 1.0f);
	gfx.PutLine(x - 1, y, x - 1 + cw, y + ch, 2.0f);
	gfx.PutLine(x - 1, y + ch, x - 1 + cw, y, 2.0f);

	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);
	gfx.SetViewport(saved);
}


// Cooldown element

WindowElementCooldown::WindowElementCooldown() :
	icon(NULL), background(NULL), groupID(0), spellID(0), castTime(0), period(0) { }

WindowElementCooldown::~WindowElementCooldown() { }

void WindowElementCooldown::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	WindowTemplate* wndTemplate)
{
	this->align = align;
	this->posX = x;
	this->posY = y;
	this->width = width;
	this->height = height;
	this->wndTemplate = wndTemplate;
}

void WindowElementCooldown::SetIcon(AD2D_Image* icon) {
	this->icon = icon;
}

void WindowElementCooldown::SetBackground(AD2D_Image* background) {
	this->background = background;
}

// An element shows either a group or a single spell, so setting one clears the other.
void WindowElementCooldown::SetGroupID(unsigned char id) {
	groupID = id;
	spellID = 0;
}

void WindowElementCooldown::SetSpellID(unsigned char id) {
	spellID = id;
	groupID = 0;
}

// Stores the start and length of the cooldown in milliseconds. Nothing runs in the background:
// remaining time and picture are computed from the clock whenever they are needed.
void WindowElementCooldown::SetCast(time_lt castTime, unsigned int period) {
	this->castTime = castTime;
	this->period = period;
}

// Gives the time left, 0 once it is over or when none was set. The comparison comes before the
// subtraction so that the result never goes below 0.
uint32_t WindowElementCooldown::GetTimeRemain() {
	time_lt end = castTime + period;
	time_lt now = RealTime::getTime();
	if (end > now)
		return (uint32_t)(end - now);
	return 0;
}

// Draws the dimmed picture and over it, while the cooldown runs, a bright strip at the bottom
// whose height is the share of time left. The strip sinks until only the dimmed picture remains.
void WindowElementCooldown::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	POINT diff = BeginPrint(d, gfx, saved);
	AD2D_Viewport ev = gfx.GetCurrentViewport();
	COLOR kept = AD2D_Window::GetColor();
	float dx = (float)diff.x;
	float dy = (float)diff.y;

	// Without a background picture the icon serves as one, at half brightness so that the bright
	// part stands out.
	if (!background)
		AD2D_Window::SetColor(kept.r * 0.5f, kept.g * 0.5f, kept.b * 0.5f, kept.a);
	AD2D_Image* base = (background ? background : icon);
	if (base)
		gfx.PutImage(-dx, -dy, (float)width - dx, (float)height - dy, *base);
	else
		gfx.PutRect(-dx, -dy, (float)width - dx, (float)height - dy);

	time_lt end = castTime + period;
	time_lt now = RealTime::getTime();
	if (period != 0 && end > now) {
		double ratio = (double)(end - now) / (double)period;
		if (ratio > 1.0)
			ratio = 1.0;
		if (ratio < 0.0)
			ratio = 0.0;
		// With a height of 40 and 500 of 2000 ms left the ratio is 0.25: the strip starts at 30
		// and is 10 high.
		int top = (int)std::ceil((double)height * (1.0 - ratio));
		int bright = (int)std::floor((double)height * ratio);
		if (bright > 0) {
			POINT o = WorldOrigin(this, d, saved);
			// The icon is drawn through a viewport covering only the strip and shifted up by its
			// start, so its lower part lies exactly over the dimmed one.
			POINT cut = SetClipped(gfx, ev, o.x, o.y + top, o.x + width - 1, o.y + top + bright - 1);
			float ex = (float)cut.x;
			float ey = (float)cut.y;
			AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
			if (icon)
				gfx.PutImage(-ex, -ey - top, (float)width - ex, (float)height - top - ey, *icon);
			else
				gfx.PutRect(-ex, -ey - top, (float)width - ex, (float)height - top - ey);
		}
	}

	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);
	gfx.SetViewport(saved);
}
// ---- end of world elements ----
