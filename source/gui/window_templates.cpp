/*
 * Loads the GUI skins from the "templates" folder and keeps them by group and name until they are
 * released. LoadTemplates gathers group names, then the template names of each group, and
 * LoadTemplate fills one WindowTemplate per name, part by part. A part counts as present once its
 * key in "template.ini" names an accepted folder: its bit goes into elements, while missing
 * pictures stay empty and missing metrics stay 0. The registry owns what is added to it and guards
 * its maps with Windows::lockWindows. Loading needs FileManager::fileManager to be set beforehand.
 */
#include "gui/window_templates.h"

#include <climits>
#include <cstdlib>
#include <set>

#include <dirent.h>

#include "core/allocator.h"
#include "core/luascript.h"
#include "core/filemanager.h"
#include "core/iniloader.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/tools.h"
#include "gui/windows_list.h"

namespace {

// Decodes a picture of the skin into image; a missing or broken file leaves it empty.
void LoadSkinImage(AD2D_Image& image, const std::string& path) {
	FileManager* files = FileManager::fileManager;
	if (!files)
		return;
	// The size comes with the buffer, so a file that changes meanwhile cannot
	// make the decoder read past it.
	int32_t size = 0;
	// The buffer is handed on to CreatePNG_ and not freed here, the same way LoadTemplate treats
	// its font data.
	unsigned char* data = files->GetFileData(path, &size);
	if (data)
		image.CreatePNG_(data, (unsigned int)size);
}

// A metric as atoi reads it (digits after blanks and a sign, 0 without any), but
// a value out of range is clamped rather than left undefined.
int32_t ReadMetric(INILoader& ini, const std::string& key, int32_t index = 0) {
	// For example "12px" gives 12, an empty value gives 0 and "99999999999" gives 2147483647. The
	// limits passed in are those of int32_t, so the cast cannot change the number.
	return (int32_t)ReadNumber(ini.GetValue(key, index), INT32_MIN, INT32_MAX).value;
}


// The part folder named by the key of "template.ini"; empty when the part is absent.
std::string PartFolder(INILoader& ini, const std::string& key, const std::string& folder) {
	// With folder "templates/a/b" and the value "button" the result is "templates/a/b/button".
	// Callers treat an empty result as "part absent", so a refused folder is logged and then
	// skipped just like a missing key.
	std::string part = ini.GetValue(key, 0);
	if (part.empty())
		return "";
	// The name comes from a skin's own file and is pasted into a path, so it is checked before any
	// picture is opened through it.
	if (!Paths::IsRelative(part)) {
		Logger::AddLog("WindowTemplate::LoadTemplate()", "Part folder \"" + part + "\" of \"" + folder + "\" leaves the template folder", LOG_WARNING);
		return "";
	}
	return folder + "/" + part;
}

// Works by member names, not by base class: TEMPLATE_Container does not derive from TEMPLATE_Frame
// but declares the same eight pictures, so it fits too. Renaming one of these members in a record
// breaks the build here.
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

template<class T>
void LoadFrameMetrics(T& record, const std::string& part) {
	// Without a "position.ini" the metrics keep the 0 they were initialised with, and the part is
	// still marked as present by the caller.
	INILoader position;
	if (!position.OpenFile(part + "/position.ini"))
		return;
	record.l_width = ReadMetric(position, "LEFT_WIDTH");
	record.r_width = ReadMetric(position, "RIGHT_WIDTH");
	record.t_height = ReadMetric(position, "TOP_HEIGHT");
	record.b_height = ReadMetric(position, "BOTTOM_HEIGHT");
}

// A framed element's record: the pictures of its frame, its background and the
// frame's metrics.
template<class T>
void LoadFramedRecord(T& record, const std::string& part) {
	LoadFramePictures(record, part);
	LoadSkinImage(record.bg, part + "/background.png");
	LoadFrameMetrics(record, part);
}

// The bar's size is not read from an ini file but taken from the "empty" picture, which therefore
// has to be loaded before the two size lines.
void LoadBar(TEMPLATE_Bar& record, const std::string& part) {
	LoadSkinImage(record.empty, part + "/empty.png");
	LoadSkinImage(record.bar, part + "/bar.png");
	record.width = record.empty.GetWidth();
	record.height = record.empty.GetHeight();
}

}

// Both font pointers start as NULL; LoadTemplates relies on that to tell a template without its
// own font from one that loaded it.
WindowTemplate::WindowTemplate() : elements(0), font(NULL), ownFont(NULL) { }

WindowTemplate::~WindowTemplate() {
	// The handle is withdrawn from the Lua side first, while the object is still whole, so that
	// scripts do not keep a handle to a template being destroyed.
	LuaScript::UnregisterHandle(this);
	font = NULL;
	// Releases the font this template loaded and leaves font alone, since that pointer may be the
	// default font shared with other templates.
	if (ownFont)
		delete_debug(ownFont, M_PLACE);
}

// Every return before the end leaves templateName empty and elements at 0, because the name is set
// in the last step and the bits are set after the font.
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
	// A font needs both its picture and its width map. With just one of them no own font is made,
	// and LoadTemplates then supplies the default.
	if (pngData && datData) {
		// Drops the pointer before its target is deleted, so font never refers to a released
		// object. A font given through SetFont differs from ownFont and is not released here.
		if (font == ownFont)
			font = NULL;
		if (ownFont)
			delete_debug(ownFont, M_PLACE);
		ownFont = new(M_PLACE) AD2D_Font;
		font = ownFont;
		// The picture first: the width map takes its cell size from the picture.
		font->CreatePNG_(pngData, (unsigned int)pngSize);
		font->ReadWidthMap_(datData, (unsigned int)datSize);
	}
	else {
		// At least one file was not read; the one that was is not passed to a font, so it is freed
		// here. delete[] on NULL does nothing, so neither pointer needs a test.
		delete[] pngData;
		delete[] datData;
	}

	std::string part;

	// The same pattern repeats for each part: part is assigned inside the condition, an empty
	// folder skips the block, and the bit is set at the end whether or not the pictures or
	// "position.ini" were found. Code that tests a bit therefore learns that the skin declares the
	// part, not that its pictures exist.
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
			// TEXT_OFFSET holds two values under one key: index 0 is the x offset and index 1 the
			// y offset, so the values 5 and 3 give t_offsetx 5 and t_offsety 3.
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

	// The border does not go through LoadFramedRecord, because it has a position and size for each
	// edge and corner where the framed elements have four thicknesses.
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
		// The initial false of repeatBG survives only when the file cannot be opened; an opened
		// file with any BACKGROUND other than "match" turns it to true.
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
		LoadFramedRecord(tempContainer, part);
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
		// The bar thickness comes from the pictures: w is the width of the vertical background and
		// h the height of the horizontal one. Both lines must stay below the loading of bgv and
		// bgh.
		rec.w = rec.bgv.GetWidth();
		rec.h = rec.bgh.GetHeight();
		elements |= ELEMENT_SCROLL;
	}

	if (!(part = PartFolder(ini, "ELEMENT_BUTTON", folder)).empty()) {
		LoadFramedRecord(tempButton, part);
		elements |= ELEMENT_BUTTON;
	}

	if (!(part = PartFolder(ini, "ELEMENT_TAB", folder)).empty()) {
		LoadFramedRecord(tempTab, part);
		// The cross is loaded on its own because LoadFramedRecord handles just the pictures the
		// framed records have in common; the memo's separator and the list's selector below are
		// added the same way.
		LoadSkinImage(tempTab.x, part + "/cross.png");
		elements |= ELEMENT_TAB;
	}

	if (!(part = PartFolder(ini, "ELEMENT_TEXTAREA", folder)).empty()) {
		LoadFramedRecord(tempTextarea, part);
		elements |= ELEMENT_TEXTAREA;
	}

	if (!(part = PartFolder(ini, "ELEMENT_MEMO", folder)).empty()) {
		LoadFramedRecord(tempMemo, part);
		LoadSkinImage(tempMemo.m, part + "/middle.png");
		elements |= ELEMENT_MEMO;
	}

	if (!(part = PartFolder(ini, "ELEMENT_LIST", folder)).empty()) {
		LoadFramedRecord(tempList, part);
		LoadSkinImage(tempList.se, part + "/selector.png");
		elements |= ELEMENT_LIST;
	}

	if (!(part = PartFolder(ini, "ELEMENT_TIMER", folder)).empty()) {
		LoadFramedRecord(tempTimer, part);
		elements |= ELEMENT_TIMER;
	}

	if (!(part = PartFolder(ini, "ELEMENT_ITEMCONTAINER", folder)).empty()) {
		LoadFramedRecord(tempItem, part);
		elements |= ELEMENT_ITEMCONTAINER;
	}

	if (!(part = PartFolder(ini, "ELEMENT_CHECKBOX", folder)).empty()) {
		TEMPLATE_CheckBox& rec = tempCheckBox;
		LoadSkinImage(rec.uch, part + "/unchecked.png");
		LoadSkinImage(rec.ch, part + "/checked.png");
		// The box takes its size from the unchecked picture alone; the size of the checked one is
		// not looked at.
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
		// Health, mana and skill bars share one record type and one loader, and differ in their
		// folder and bit.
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

	// Set last as the sign of a completed load. AddWindowTemplate uses this name as the map key,
	// so it has to be in place before the template is registered.
	templateName = name;
}

// Ownership does not move with the pointer: the destructor releases ownFont and never a font set
// here, so the caller's font must outlive the template's use of it.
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

TemplateRegistry::~TemplateRegistry() { }

namespace {

// Values 0, 1, 2, ... of the key up to the first empty one.
void ReadNameList(INILoader& ini, const std::string& key, std::set<std::string>& names) {
	// The values "a", "b", "", "c" yield a and b, as the first gap ends the list. The names go
	// into a set, so duplicates merge and the order in the file is lost.
	for (int32_t index = 0; index < INT32_MAX; index++) {
		std::string value = ini.GetValue(key, index);
		if (value.empty())
			break;
		names.insert(value);
	}
}

bool IsDirectory(const std::string& path) {
	// Being able to open it is the test, so a folder that cannot be opened counts as no folder.
	// The handle is closed at once to avoid leaking one per entry scanned.
	DIR* dir = opendir(path.c_str());
	if (!dir)
		return false;
	closedir(dir);
	return true;
}

}

void TemplateRegistry::LoadTemplates(AD2D_Font* font) {
	// Held for the whole load, while AddWindowTemplate and AddWindowTemplateGroupBackground take
	// the same lock again from inside it. The lock must therefore stay one that its holder can
	// take repeatedly.
	LOCKCLASS lockClass(Windows::lockWindows);

	if (!FileManager::fileManager)
		return;

	std::set<std::string> groups;
	// The scan skips plain files and the name "windows". If "templates" cannot be listed, loading
	// ends before "templates.ini" is even read.
	bool listed = ForEachEntry("templates", [&groups](const std::string& name, unsigned char) {
		if (name != "windows" && IsDirectory("templates/" + name))
			groups.insert(name);
	});
	if (!listed)
		return;

	// Names from the file join the scanned ones in the same set, so a group found both ways is
	// loaded once. A listed name is not tested for being a folder.
	INILoader groupList;
	if (groupList.OpenFile("templates/templates.ini"))
		ReadNameList(groupList, "TEMPLATES", groups);

	for (std::set<std::string>::iterator group = groups.begin(); group != groups.end(); ++group) {
		if (!Paths::IsRelative(*group)) {
			// The log gives the name of the Windows member, not of this class, as the other
			// messages of the registry do.
			Logger::AddLog("Windows::LoadTemplates()", "Template group \"" + *group + "\" leaves the folder \"templates\"", LOG_WARNING);
			continue;
		}
		std::string path = "templates/" + *group;

		// Templates are not found by scanning the group folder: a template that "subtemplates.ini"
		// does not list is not loaded.
		std::set<std::string> names;
		INILoader subtemplates;
		if (subtemplates.OpenFile(path + "/subtemplates.ini"))
			ReadNameList(subtemplates, "SUBTEMPLATES", names);

		for (std::set<std::string>::iterator name = names.begin(); name != names.end(); ++name) {
			if (!Paths::IsRelative(*name)) {
				Logger::AddLog("Windows::LoadTemplates()", "Template \"" + *name + "\" leaves the group folder \"" + path + "\"", LOG_WARNING);
				continue;
			}
			WindowTemplate* wndTemplate = new(M_PLACE) WindowTemplate;
			wndTemplate->LoadTemplate(path, *name);
			// Must follow LoadTemplate, which sets a font when the folder has one; the default
			// fills the gap and stays shared.
			if (!wndTemplate->GetFont())
				wndTemplate->SetFont(font);
			AddWindowTemplate(*group, wndTemplate);
		}

		// The background is registered even if its picture is missing, so a later lookup for a
		// loaded group gives an empty image and not NULL.
		AD2D_Image* background = new(M_PLACE) AD2D_Image;
		LoadSkinImage(*background, path + "/background.png");
		AddWindowTemplateGroupBackground(*group, background);
	}
}

// Clearing the maps after the deletes makes a second call harmless and allows a new LoadTemplates.
// Template and background pointers obtained earlier are dangling afterwards, so their users have
// to be gone or reset first.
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

void TemplateRegistry::AddWindowTemplate(std::string group, WindowTemplate* wndTemplate) {
	LOCKCLASS lockClass(Windows::lockWindows);

	// Tested before templatesMap[group] is touched, since that access would create an empty group
	// for a template that is not added.
	if (!wndTemplate) {
		Logger::AddLog("Windows::AddWindowTemplate()", "Trying to add NULL pointer to map!", LOG_WARNING);
		return;
	}

	// A template filed under names already taken replaces the one there, which is
	// released: nothing else would ever reach it again.
	TemplateMap& templates = templatesMap[group];
	TemplateMap::iterator it = templates.find(wndTemplate->templateName);
	// Adding the same object again must not delete it, hence the comparison of pointers. The key
	// is the name at this moment: changing templateName later does not refile the template.
	if (it != templates.end() && it->second != wndTemplate)
		delete_debug(it->second, M_PLACE);
	templates[wndTemplate->templateName] = wndTemplate;
}

WindowTemplate* TemplateRegistry::GetWindowTemplate(std::string group, std::string name) {
	LOCKCLASS lockClass(Windows::lockWindows);

	// Uses find and not the index operator, which would insert an empty group for each unknown
	// name asked for.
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
	// The registry keeps ownership, and the lock ends with this call: the pointer stays good until
	// the template is replaced or released.
	return tit->second;
}

void TemplateRegistry::AddWindowTemplateGroupBackground(std::string group, AD2D_Image* background) {
	LOCKCLASS lockClass(Windows::lockWindows);

	// The replaced picture is released for the same reason as a replaced template.
	TemplateBackgrounds::iterator it = templateBackgrounds.find(group);
	// As with templates, setting the picture that is already there must not delete it.
	if (it != templateBackgrounds.end() && it->second != background && it->second)
		delete_debug(it->second, M_PLACE);
	templateBackgrounds[group] = background;
}

AD2D_Image* TemplateRegistry::GetWindowTemplateGroupBackground(std::string group) {
	LOCKCLASS lockClass(Windows::lockWindows);

	TemplateBackgrounds::iterator it = templateBackgrounds.find(group);
	if (it == templateBackgrounds.end()) {
		Logger::AddLog("Windows::GetWindowTemplateGroupBackground()", "TemplateBackground not found!", LOG_WARNING);
		return NULL;
	}
	return it->second;
}

std::list<std::string> TemplateRegistry::GetTemplateGroups() {
	LOCKCLASS lockClass(Windows::lockWindows);

	std::list<std::string> groups;
	// A group without templates may exist in the map and is left out. The result is a separate
	// list, so the caller can walk it without holding the lock.
	for (TemplateGroups::iterator it = templatesMap.begin(); it != templatesMap.end(); ++it)
		if (!it->second.empty())
			groups.push_back(it->first);
	return groups;
}
