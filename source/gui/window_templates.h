#ifndef __WINDOW_TEMPLATES_H_
#define __WINDOW_TEMPLATES_H_

// The skins: one template per look, and the registry of templates and group backgrounds.
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "media/ad2d.h"

// One bit per skin part; a window's own part set uses the same bits.
enum WINDOW_ELEMENTS {
	ELEMENT_HEADER = 1,
	ELEMENT_WNDICONS = 2,
	ELEMENT_BORDER = 4,
	ELEMENT_CONTAINER = 8,
	ELEMENT_SCROLL = 16,
	ELEMENT_BUTTON = 32,
	ELEMENT_TAB = 64,
	ELEMENT_TEXTAREA = 128,
	ELEMENT_MEMO = 256,
	ELEMENT_LIST = 512,
	ELEMENT_TIMER = 1024,
	ELEMENT_ITEMCONTAINER = 2048,
	ELEMENT_CHECKBOX = 4096,
	ELEMENT_SCROLLBAR = 8192,
	ELEMENT_HEALTHBAR = 16384,
	ELEMENT_MANABAR = 32768,
	ELEMENT_SKILLBAR = 65536,
};

// The part records hold their pictures by value, so they are never copied: a copy
// would release the same textures twice.
class TEMPLATE_Record {
public:
	TEMPLATE_Record() { }
	TEMPLATE_Record(const TEMPLATE_Record&) = delete;
	TEMPLATE_Record& operator=(const TEMPLATE_Record&) = delete;
};

// Window title bar. Offsets from the right edge are added to it (negative inward).
class TEMPLATE_Header : public TEMPLATE_Record {
public:
	AD2D_Image l;
	AD2D_Image c;
	AD2D_Image r;
	int32_t l_x = 0;
	int32_t l_y = 0;
	int32_t l_width = 0;
	int32_t c_y = 0;
	int32_t c_height = 0;
	int32_t r_x = 0;
	int32_t r_y = 0;
	int32_t r_width = 0;
	int32_t t_offsetx = 0;
	int32_t t_offsety = 0;
};

// Close, minimise and move-up icons, laid out from the right.
class TEMPLATE_WndIcons : public TEMPLATE_Record {
public:
	AD2D_Image close;
	AD2D_Image minimize;
	AD2D_Image moveup;
	int32_t x = 0;
	int32_t y = 0;
	int32_t w = 0;
	int32_t h = 0;
};

// Window frame and window background.
class TEMPLATE_Border : public TEMPLATE_Record {
public:
	AD2D_Image t;
	AD2D_Image b;
	AD2D_Image l;
	AD2D_Image r;
	AD2D_Image tl;
	AD2D_Image tr;
	AD2D_Image bl;
	AD2D_Image br;
	AD2D_Image bg;
	bool repeatBG = false;
	int32_t t_y = 0;
	int32_t t_height = 0;
	int32_t b_y = 0;
	int32_t b_height = 0;
	int32_t l_x = 0;
	int32_t l_width = 0;
	int32_t r_x = 0;
	int32_t r_width = 0;
	int32_t tl_x = 0;
	int32_t tl_y = 0;
	int32_t tl_width = 0;
	int32_t tl_height = 0;
	int32_t tr_x = 0;
	int32_t tr_y = 0;
	int32_t tr_width = 0;
	int32_t tr_height = 0;
	int32_t bl_x = 0;
	int32_t bl_y = 0;
	int32_t bl_width = 0;
	int32_t bl_height = 0;
	int32_t br_x = 0;
	int32_t br_y = 0;
	int32_t br_width = 0;
	int32_t br_height = 0;
};

// Frame and background of element containers.
class TEMPLATE_Container : public TEMPLATE_Record {
public:
	AD2D_Image bg;
	AD2D_Image t;
	AD2D_Image b;
	AD2D_Image l;
	AD2D_Image r;
	AD2D_Image tl;
	AD2D_Image tr;
	AD2D_Image bl;
	AD2D_Image br;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

// Scroll bars of containers, text areas and memos.
class TEMPLATE_Scroll : public TEMPLATE_Record {
public:
	AD2D_Image t;
	AD2D_Image b;
	AD2D_Image l;
	AD2D_Image r;
	AD2D_Image bgv;
	AD2D_Image bgh;
	AD2D_Image brv;
	AD2D_Image brh;
	int32_t w = 0;
	int32_t h = 0;
};

// The corners, edges and background of a nine-piece frame, in loading order.
class TEMPLATE_Frame : public TEMPLATE_Record {
public:
	AD2D_Image tl;
	AD2D_Image tr;
	AD2D_Image bl;
	AD2D_Image br;
	AD2D_Image t;
	AD2D_Image b;
	AD2D_Image l;
	AD2D_Image r;
};

class TEMPLATE_Button : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_TabButton : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	AD2D_Image x;	// the close cross of a tab that can be closed
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_Textarea : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_Memo : public TEMPLATE_Frame {
public:
	AD2D_Image m;	// the column separator of a table memo
	AD2D_Image bg;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_List : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	AD2D_Image se;	// the drop-down arrow
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_Timer : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_Item : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_CheckBox : public TEMPLATE_Record {
public:
	AD2D_Image uch;
	AD2D_Image ch;
	int32_t text_offset = 0;
	int32_t width = 0;
	int32_t height = 0;
};

// The slider element.
class TEMPLATE_ScrollBar : public TEMPLATE_Record {
public:
	AD2D_Image l;
	AD2D_Image r;
	AD2D_Image m;
	AD2D_Image br;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t height = 0;
};

// Health, mana and skill bars.
class TEMPLATE_Bar : public TEMPLATE_Record {
public:
	AD2D_Image empty;
	AD2D_Image bar;
	int32_t width = 0;
	int32_t height = 0;
};

// One complete look of the GUI. Windows and elements hold plain pointers to it and
// read the records directly; it is only read once registered.
class WindowTemplate {
public:
	std::string templateName;
	uint32_t elements;

	TEMPLATE_Header tempHeader;
	TEMPLATE_Border tempBorder;
	TEMPLATE_WndIcons tempWndIcons;
	TEMPLATE_Container tempContainer;
	TEMPLATE_Scroll tempScroll;
	TEMPLATE_Button tempButton;
	TEMPLATE_TabButton tempTab;
	TEMPLATE_Textarea tempTextarea;
	TEMPLATE_Memo tempMemo;
	TEMPLATE_List tempList;
	TEMPLATE_Timer tempTimer;
	TEMPLATE_Item tempItem;
	TEMPLATE_CheckBox tempCheckBox;
	TEMPLATE_ScrollBar tempScrollBar;
	TEMPLATE_Bar tempHealthBar;
	TEMPLATE_Bar tempManaBar;
	TEMPLATE_Bar tempSkillBar;

	// The font the template draws with: its own, or the default font shared by every
	// template that loaded none.
	AD2D_Font* font;
	// The font read from the template's folder, released with the template (and so
	// with the registry that owns the template).
	AD2D_Font* ownFont;

public:
	WindowTemplate();
	~WindowTemplate();

	WindowTemplate(const WindowTemplate&) = delete;
	WindowTemplate& operator=(const WindowTemplate&) = delete;

	// Fills a new template from the folder path + "/" + name; the name stays empty
	// when the folder has no readable "template.ini".
	void LoadTemplate(std::string path, std::string name);

	void SetFont(AD2D_Font* font);
	AD2D_Font* GetFont();
	uint32_t GetElements();
};

// Template name -> template, and group name -> its templates; ordered by name bytes.
typedef std::map<std::string, WindowTemplate*> TemplateMap;
typedef std::map<std::string, TemplateMap> TemplateGroups;
typedef std::map<std::string, AD2D_Image*> TemplateBackgrounds;

// The skin templates and group backgrounds the window manager owns. Every operation
// takes Windows::lockWindows, so the Windows members may simply forward to it.
class TemplateRegistry {
public:
	TemplateGroups templatesMap;
	TemplateBackgrounds templateBackgrounds;

public:
	TemplateRegistry();
	// Releases nothing: the templates' textures must go while the renderer lives,
	// which is what ReleaseTemplates at shutdown is for.
	~TemplateRegistry();

	TemplateRegistry(const TemplateRegistry&) = delete;
	TemplateRegistry& operator=(const TemplateRegistry&) = delete;

	// Loads every group under "templates"; font goes to templates without their own.
	void LoadTemplates(AD2D_Font* font);
	void ReleaseTemplates();

	void AddWindowTemplate(std::string group, WindowTemplate* wndTemplate);
	WindowTemplate* GetWindowTemplate(std::string group, std::string name);
	void AddWindowTemplateGroupBackground(std::string group, AD2D_Image* background);
	AD2D_Image* GetWindowTemplateGroupBackground(std::string group);
	// The groups with at least one template, in name order.
	std::list<std::string> GetTemplateGroups();
};

#endif
