// setWindowElementParam and getWindowElementParam: one table of parameters per element
// kind. A name is looked up in the table of every element first, then in the tables
// of the kinds the element is, in the order below; the first row found handles it.

#include <algorithm>
#include <vector>

#include "game/game.h"
#include "gui/window.h"
#include "gui/window_lua.h"
#include "media/icons.h"
#include "world/container.h"

using namespace guilua;

namespace {

// The values follow the element and the name and are counted from the end: n is the
// argument count, so the last value stands at n.
typedef void (*ElementSetter)(lua_State* L, WindowElement* element, int n);
// Pushes exactly one value; abs asks for the position on the screen.
typedef void (*ElementGetter)(lua_State* L, WindowElement* element, bool abs);

// One settable name and the function behind it. Names are compared whole and with case, so "Pos"
// would not find "pos". The pointer is kept without a copy, which suits the string literals used
// in the tables.
struct ParamSetter {
	const char* name;
	ElementSetter set;
};

// The getter's counterpart. The caller tells Lua that one result is on the stack whenever it has
// run a getter, so a row that pushed nothing or two values would hand the script the wrong thing.
struct ParamGetter {
	const char* name;
	ElementGetter get;
};

// One element kind: the test that says whether an element belongs to it, and the rows that may be
// used once the test has passed. The rows cast without checking, so they must name the class that
// the test names, or a base of it.
struct KindParams {
	bool (*is)(WindowElement* element);
	std::vector<ParamSetter> setters;
	std::vector<ParamGetter> getters;
};

// True for T and for classes derived from it, so one element can pass the test of several tables.
// A null pointer gives false.
template<class T>
bool Is(WindowElement* element) {
	return dynamic_cast<T*>(element) != NULL;
}

// The test of the table that serves every element. Its rows may use only what WindowElement itself
// offers, or must find out the class on their own, as the "valueptr" getter does.
bool IsAny(WindowElement*) {
	return true;
}

// A static_cast checks nothing at run time. It holds here because both lookups call the table's
// test on the element before they run one of its rows; calling a row by any other path needs the
// same test first.
template<class T>
T* As(WindowElement* element) {
	return static_cast<T*>(element);
}

// ---- Values ----

// red, green, blue and an alpha that is 1 unless a fourth value is given.
COLOR ColorArgs(lua_State* L, int n) {
	// Element and name take places 1 and 2. With 1, 0, 0 after them n is 5, so red, green and blue
	// stand at 3, 4 and 5 and alpha becomes 1. With 1, 0, 0, 0.5 n is 6, red is still at 3 and
	// alpha is read at 6.
	if (n >= 6)
		return COLOR((float)Number(L, n - 3), (float)Number(L, n - 2), (float)Number(L, n - 1), (float)Number(L, n));
	return COLOR((float)Number(L, n - 2), (float)Number(L, n - 1), (float)Number(L, n), 1.0f);
}

// 0 takes the thing away; a number that names nothing alive of the kind changes nothing.
template<class T>
bool OptionalHandle(lua_State* L, int index, const char* kind, T*& value) {
	// The result says whether the caller should act, not whether there is an object: 0 gives true
	// with NULL, a live handle gives true with its pointer, a dead or foreign one gives false. The
	// value is written on each path, so callers may pass an uninitialised pointer.
	if (Number(L, index) == 0.0) {
		value = NULL;
		return true;
	}
	// The cast trusts the kind string. Kind and T have to be chosen together, as
	// Icons::luaImageKind is with AD2D_Image, or the pointer would be used as the wrong class.
	value = (T*)Handle(L, index, kind);
	return value != NULL;
}

template<class T>
void SetValuePtr(lua_State* L, WindowElement* element, int n) {
	// The element reads its cell as long as it lives: only a cell the program handed out.
	TypePointer value = LuaScript::ReadHandedPointer(L, -1);
	(void)n;
	// A pointer that was not accepted leaves the element bound to the cell it had. It follows that
	// a script cannot unbind a cell by passing an empty one.
	if (value.ptr)
		As<T>(element)->SetValuePtr(value);
}

template<class T>
void SetMinValue(lua_State* L, WindowElement* element, int n) {
	// Lua's number is narrowed to float here, so large whole numbers lose their last digits:
	// 16777217 arrives as 16777216. SetMaxValue has the same limit.
	As<T>(element)->SetMinValue((float)Number(L, n));
}

template<class T>
void SetMaxValue(lua_State* L, WindowElement* element, int n) {
	As<T>(element)->SetMaxValue((float)Number(L, n));
}

template<class T>
void SetColorRGBA(lua_State* L, WindowElement* element, int n) {
	// The colour setters share ColorArgs, so the optional alpha works alike for "color", "colorin"
	// and "colorout". A kind whose colour is not made of components, such as the text area, needs
	// a row of its own.
	COLOR c = ColorArgs(L, n);
	As<T>(element)->SetColor(c.r, c.g, c.b, c.a);
}

template<class T>
void SetColorIn(lua_State* L, WindowElement* element, int n) {
	COLOR c = ColorArgs(L, n);
	As<T>(element)->SetColorIn(c.r, c.g, c.b, c.a);
}

template<class T>
void SetColorOut(lua_State* L, WindowElement* element, int n) {
	COLOR c = ColorArgs(L, n);
	As<T>(element)->SetColorOut(c.r, c.g, c.b, c.a);
}

template<class T>
void SetTextParam(lua_State* L, WindowElement* element, int n) {
	As<T>(element)->SetText(Text(L, n));
}

template<class T>
void SetTextAlign(lua_State* L, WindowElement* element, int n) {
	As<T>(element)->SetAlign(Int(L, n));
}

template<class T>
void SetDblAction(lua_State* L, WindowElement* element, int) {
	// The action is read from place 3 onwards, counted from the front and not from the end as
	// other values are; that is why n is unused. If no action can be read, the element keeps the
	// one it had.
	ScriptCallback action;
	if (ReadScriptAction(L, 3, action))
		As<T>(element)->SetDblAction(action);
}

template<class T>
void SetImage(lua_State* L, WindowElement* element, int n) {
	// Passing 0 removes the image by setting NULL, while a handle that is no longer alive leaves
	// the present image in place. The two cases must stay apart, or a stale handle would blank the
	// element.
	AD2D_Image* image;
	if (OptionalHandle(L, n, Icons::luaImageKind, image))
		As<T>(element)->SetImage(image);
}

template<class T>
void PushText(lua_State* L, WindowElement* element, bool) {
	// The text is held in a local so that pointer and length come from the same string. Lua copies
	// the bytes by length, so a zero byte inside does not cut the text short and the local may go
	// afterwards.
	std::string text = As<T>(element)->GetText();
	lua_pushlstring(L, text.data(), text.size());
}

template<class T>
void PushColoredText(lua_State* L, WindowElement* element, bool) {
	// For kinds whose GetText gives a TextString. Only its characters reach the script; whatever
	// else the TextString holds is dropped, so reading a text and setting it again does not carry
	// that over.
	TextString text = As<T>(element)->GetText();
	lua_pushlstring(L, text.text.data(), text.text.size());
}

template<class T>
void PushOption(lua_State* L, WindowElement* element, bool) {
	lua_pushnumber(L, As<T>(element)->GetOption());
}

template<class T>
void PushOptionsSize(lua_State* L, WindowElement* element, bool) {
	lua_pushnumber(L, As<T>(element)->GetOptionsSize());
}

template<class T>
void PushSelectedText(lua_State* L, WindowElement* element, bool) {
	TextString text = As<T>(element)->GetElement();
	lua_pushlstring(L, text.text.data(), text.text.size());
}

template<class T>
void PushScrollOffset(lua_State* L, WindowElement* element, bool) {
	lua_pushnumber(L, As<T>(element)->GetScrollOffset());
}

// ---- The tables ----

const std::vector<KindParams>& ParamTables() {
	// Built at the first call and kept for the rest of the run, so later lookups only read it. The
	// lambdas become plain function pointers, which works only while they capture nothing: what a
	// row needs must come through its arguments. Where an element passes several tests, the
	// earlier table wins, so moving a table can change which row handles a shared name such as
	// "text" or "color".
	static const std::vector<KindParams> tables = {
		// Every element.
		{ IsAny, {
			{ "position", [](lua_State* L, WindowElement* e, int n) { e->SetPosition(Pixels(L, n - 1), Pixels(L, n)); } },
			{ "pos", [](lua_State* L, WindowElement* e, int n) { e->SetPosition(Pixels(L, n - 1), Pixels(L, n)); } },
			{ "size", [](lua_State* L, WindowElement* e, int n) { e->SetSize(U16(L, n - 1), U16(L, n)); } },
			{ "locks", [](lua_State* L, WindowElement* e, int n) { e->SetLocks(Flag(L, n - 1), Flag(L, n)); } },
			{ "enabled", [](lua_State* L, WindowElement* e, int n) { e->SetEnabled(Flag(L, n)); } },
			{ "shine", [](lua_State* L, WindowElement* e, int n) { e->SetShine(U32(L, n)); } },
			{ "comment", [](lua_State* L, WindowElement* e, int n) { e->SetComment(Text(L, n)); } },
			{ "action", [](lua_State* L, WindowElement* e, int) {
				// As with the other actions, the reading starts at place 3, and a failed reading
				// leaves the earlier action in force.
				ScriptCallback action;
				if (ReadScriptAction(L, 3, action))
					e->SetAction(action);
			} },
			{ "border", [](lua_State* L, WindowElement* e, int n) { e->SetBorder(Pixels(L, n)); } },
			{ "fontsize", [](lua_State* L, WindowElement* e, int n) { e->SetFontSize(LineHeight(L, n)); } },
			{ "template", [](lua_State* L, WindowElement* e, int n) {
				// With 0 the element is given a NULL template; with a dead handle the call is
				// dropped and the template stays.
				WindowTemplate* wndTemplate;
				if (OptionalHandle(L, n, TEMPLATE_KIND, wndTemplate))
					e->SetWindowTemplate(wndTemplate);
			} },
		}, {
			{ "position", [](lua_State* L, WindowElement* e, bool abs) {
				// Without "abs" the script gets the element's stored posX and posY. "pos" is a
				// second name for the same value with its own copy of this code, so a change here
				// has to be made there too, and likewise in the two setters.
				POINT pos = (abs ? e->GetAbsolutePosition(true) : doPOINT(e->posX, e->posY));
				PushXY(L, pos.x, pos.y);
			} },
			{ "pos", [](lua_State* L, WindowElement* e, bool abs) {
				POINT pos = (abs ? e->GetAbsolutePosition(true) : doPOINT(e->posX, e->posY));
				PushXY(L, pos.x, pos.y);
			} },
			{ "size", [](lua_State* L, WindowElement* e, bool) { PushXY(L, e->width, e->height); } },
			{ "shine", [](lua_State* L, WindowElement* e, bool) { lua_pushnumber(L, e->GetShine()); } },
			{ "comment", [](lua_State* L, WindowElement* e, bool) { lua_pushlstring(L, e->comment.data(), e->comment.size()); } },
			{ "template", [](lua_State* L, WindowElement* e, bool) {
				// An element without a template gives 0, which the "template" setter takes as
				// "none". A script can therefore pass what it read from one element straight to
				// another. Unlike a newly created element, the template is not registered as made
				// by the script.
				lua_pushnumber(L, e->wndTemplate ? LuaScript::RegisterHandle(e->wndTemplate, TEMPLATE_KIND) : 0.0);
			} },
			// Texts and bars give their cell, every other element the empty one.
			{ "valueptr", [](lua_State* L, WindowElement* e, bool) {
				// This row stands in the table of every element, so the class has to be found
				// here. Setting "valueptr" is different: those rows stand in the tables of the
				// kinds that have a cell, and for other elements the call does nothing.
				WindowElementText* text = dynamic_cast<WindowElementText*>(e);
				WindowElementScrollBar* scrollBar = dynamic_cast<WindowElementScrollBar*>(e);
				WindowElementSkillBar* skillBar = dynamic_cast<WindowElementSkillBar*>(e);
				LuaScript::PushPointer(L, text ? text->GetValuePtr() : scrollBar ? scrollBar->GetValuePtr() :
					skillBar ? skillBar->GetValuePtr() : TypePointer());
			} },
		} },
		{ Is<WindowElementContainer>, {
			{ "intsize", [](lua_State* L, WindowElement* e, int n) {
				// The flag is optional, so the size is found relative to it. For 300, 200 n is 4
				// and the size stands at 3 and 4. For 300, 200 and a flag n is 5, last becomes 4,
				// and the size is read from the same two places.
				bool optional = (n >= 5);
				int last = (optional ? n - 1 : n);
				WindowElementContainer* c = As<WindowElementContainer>(e);
				// The inner size is set first, so that AdjustSize, when asked for, already works
				// with the new one.
				c->SetIntSize(U16(L, last - 1), U16(L, last));
				if (optional && Flag(L, n))
					c->AdjustSize();
			} },
			{ "background", [](lua_State* L, WindowElement* e, int n) { As<WindowElementContainer>(e)->SetContainerBackground(Flag(L, n)); } },
			{ "scroll", [](lua_State* L, WindowElement* e, int n) { As<WindowElementContainer>(e)->SetScroll(Flag(L, n)); } },
			{ "scrollalwaysvisible", [](lua_State* L, WindowElement* e, int n) {
				As<WindowElementContainer>(e)->SetScrollAlwaysVisible(Flag(L, n - 1), Flag(L, n));
			} },
		}, {
			{ "intsize", [](lua_State* L, WindowElement* e, bool) {
				POINT size = As<WindowElementContainer>(e)->GetIntSize();
				PushXY(L, size.x, size.y);
			} },
			{ "scrolloffset", [](lua_State* L, WindowElement* e, bool) {
				POINT offset = As<WindowElementContainer>(e)->GetScrollOffset();
				PushXY(L, offset.x, offset.y);
			} },
		} },
		{ Is<WindowElementText>, {
			{ "textalign", SetTextAlign<WindowElementText> },
			{ "text", SetTextParam<WindowElementText> },
			{ "color", SetColorRGBA<WindowElementText> },
			// Each frame formats the bound number with this many decimals, reserved on the stack:
			// past what a double has to show they would only overflow it.
			{ "precision", [](lua_State* L, WindowElement* e, int n) { As<WindowElementText>(e)->SetPrecision(std::min(Int(L, n), 64)); } },
			{ "valueptr", SetValuePtr<WindowElementText> },
		}, {
			{ "text", PushColoredText<WindowElementText> },
		} },
		{ Is<WindowElementLink>, {
			{ "textalign", SetTextAlign<WindowElementLink> },
			{ "text", SetTextParam<WindowElementLink> },
			{ "colorin", SetColorIn<WindowElementLink> },
			{ "colorout", SetColorOut<WindowElementLink> },
		}, {
			{ "text", PushColoredText<WindowElementLink> },
		} },
		{ Is<WindowElementImage>, {
			{ "image", SetImage<WindowElementImage> },
		}, { } },
		{ Is<WindowElementButton>, {
			{ "text", SetTextParam<WindowElementButton> },
			{ "color", SetColorRGBA<WindowElementButton> },
			{ "image", SetImage<WindowElementButton> },
			{ "pressed", [](lua_State* L, WindowElement* e, int n) { As<WindowElementButton>(e)->SetPressed(Flag(L, n)); } },
			{ "inverse", [](lua_State* L, WindowElement* e, int n) { As<WindowElementButton>(e)->SetInverse(Flag(L, n)); } },
		}, {
			{ "pressed", [](lua_State* L, WindowElement* e, bool) { lua_pushnumber(L, As<WindowElementButton>(e)->GetPressed() ? 1 : 0); } },
			{ "inverse", [](lua_State* L, WindowElement* e, bool) { lua_pushnumber(L, As<WindowElementButton>(e)->GetInverse() ? 1 : 0); } },
		} },
		{ Is<WindowElementTextarea>, {
			{ "text", SetTextParam<WindowElementTextarea> },
			// A text area's colour is one index of the palette: the last value.
			{ "color", [](lua_State* L, WindowElement* e, int n) { As<WindowElementTextarea>(e)->SetColor(U8(L, n)); } },
			{ "offset", [](lua_State* L, WindowElement* e, int n) { As<WindowElementTextarea>(e)->SetOffset(Pixels(L, n)); } },
			{ "maxlength", [](lua_State* L, WindowElement* e, int n) { As<WindowElementTextarea>(e)->SetMaxLength(U32(L, n)); } },
			{ "hidden", [](lua_State* L, WindowElement* e, int n) { As<WindowElementTextarea>(e)->SetHidden(Flag(L, n)); } },
			{ "active", [](lua_State* L, WindowElement* e, int n) { As<WindowElementTextarea>(e)->SetActive(Flag(L, n)); } },
		}, {
			{ "scrolloffset", PushScrollOffset<WindowElementTextarea> },
			{ "text", PushText<WindowElementTextarea> },
		} },
		{ Is<WindowElementMemo>, {
			{ "actiondbl", SetDblAction<WindowElementMemo> },
			{ "color", SetColorRGBA<WindowElementMemo> },
			// The Lua type decides: a string selects by text, even one made of digits.
			{ "option", [](lua_State* L, WindowElement* e, int n) {
				// Two values follow the name: the choice at n - 1 and a flag at n. The test must
				// look at the type itself; lua_isstring would not do, since it also accepts
				// numbers, and row 3 would then be searched for as the text "3".
				WindowElementMemo* memo = As<WindowElementMemo>(e);
				if (IsStringArg(L, n - 1))
					memo->SetOption(Text(L, n - 1), Flag(L, n));
				else
					memo->SetOption(U16(L, n - 1), Flag(L, n));
			} },
		}, {
			{ "scrolloffset", PushScrollOffset<WindowElementMemo> },
			{ "option", PushOption<WindowElementMemo> },
			{ "optionssize", PushOptionsSize<WindowElementMemo> },
			{ "element", PushSelectedText<WindowElementMemo> },
		} },
		{ Is<WindowElementTableMemo>, {
			{ "actiondbl", SetDblAction<WindowElementTableMemo> },
			{ "option", [](lua_State* L, WindowElement* e, int n) { As<WindowElementTableMemo>(e)->SetOption(U16(L, n - 1), Flag(L, n)); } },
			{ "rowheight", [](lua_State* L, WindowElement* e, int n) { As<WindowElementTableMemo>(e)->SetRowHeight(LineHeight(L, n)); } },
			{ "columnwidth", [](lua_State* L, WindowElement* e, int n) {
				// The table keeps a share as a negative width: a width in pixels below 0
				// would turn into a share, and a share is at most the whole.
				WindowElementTableMemo* table = As<WindowElementTableMemo>(e);
				// Column and width stand at 3 and 4 whether or not the flag follows at 5. With the
				// flag set, 150 is cut to 100 and -20 raised to 0. With the flag missing or false
				// the width is in pixels: 150 stays 150 and -20 becomes 0.
				bool optional = (n >= 5);
				int last = (optional ? n - 1 : n);
				if (optional && Flag(L, n))
					table->SetColumnWidthPercent(Int(L, last - 1), std::max(0, std::min(100, Pixels(L, last))));
				else
					table->SetColumnWidthPX(Int(L, last - 1), std::max(0, Pixels(L, last)));
			} },
			{ "columnname", [](lua_State* L, WindowElement* e, int n) { As<WindowElementTableMemo>(e)->SetColumnName(Int(L, n - 1), Text(L, n)); } },
		}, {
			{ "option", PushOption<WindowElementTableMemo> },
			{ "optionssize", PushOptionsSize<WindowElementTableMemo> },
		} },
		{ Is<WindowElementList>, {
			{ "color", SetColorRGBA<WindowElementList> },
			{ "option", [](lua_State* L, WindowElement* e, int n) {
				// Only one value follows the name here, so the choice is at n; the memo's row of
				// the same name has a flag behind it and reads the choice one place earlier.
				WindowElementList* list = As<WindowElementList>(e);
				if (IsStringArg(L, n))
					list->SetOption(Text(L, n));
				else
					list->SetOption(U16(L, n));
			} },
		}, {
			{ "option", PushOption<WindowElementList> },
			{ "optionssize", PushOptionsSize<WindowElementList> },
			{ "element", PushSelectedText<WindowElementList> },
		} },
		{ Is<WindowElementCheckBox>, {
			{ "text", SetTextParam<WindowElementCheckBox> },
			{ "state", [](lua_State* L, WindowElement* e, int n) { As<WindowElementCheckBox>(e)->SetState(Flag(L, n)); } },
		}, {
			{ "text", PushText<WindowElementCheckBox> },
			{ "state", [](lua_State* L, WindowElement* e, bool) { lua_pushnumber(L, As<WindowElementCheckBox>(e)->GetState() ? 1 : 0); } },
		} },
		{ Is<WindowElementItemContainer>, {
			{ "actionlook", [](lua_State* L, WindowElement* e, int) {
				// Look and use actions are kept apart from the general "action", which the table
				// of every element handles. Each is replaced only when a new one could be read.
				ScriptCallback action;
				if (ReadScriptAction(L, 3, action))
					As<WindowElementItemContainer>(e)->SetLookAction(action);
			} },
			{ "actionuse", [](lua_State* L, WindowElement* e, int) {
				ScriptCallback action;
				if (ReadScriptAction(L, 3, action))
					As<WindowElementItemContainer>(e)->SetUseAction(action);
			} },
			{ "image", SetImage<WindowElementItemContainer> },
			{ "hotkey", [](lua_State* L, WindowElement* e, int n) {
				// Giving 0 detaches the hotkey, while a handle that names no live hotkey leaves
				// the slot's present one.
				HotKey* hotkey;
				if (OptionalHandle(L, n, HOTKEY_KIND, hotkey))
					As<WindowElementItemContainer>(e)->SetHotKey(hotkey);
			} },
			{ "slot", [](lua_State* L, WindowElement* e, int n) { As<WindowElementItemContainer>(e)->SetSlot(U16(L, n)); } },
		}, {
			{ "slot", [](lua_State* L, WindowElement* e, bool) { lua_pushnumber(L, As<WindowElementItemContainer>(e)->GetSlot()); } },
			{ "container", [](lua_State* L, WindowElement* e, bool) {
				// An item container with nothing bound gives 0 rather than nil, so the script
				// still receives a number. A bound one is registered under the kind that
				// "itemcontainer" expects at creation, so the handle can be used to make another
				// element for it.
				Container* container = As<WindowElementItemContainer>(e)->GetContainer();
				lua_pushnumber(L, container ? LuaScript::RegisterHandle(container, Container::luaKind) : 0.0);
			} },
		} },
		{ Is<WindowElementTimer>, {
			{ "timestop", [](lua_State* L, WindowElement* e, int n) { As<WindowElementTimer>(e)->SetStopTime((time_lt)U64(L, n)); } },
			{ "timeinterval", [](lua_State* L, WindowElement* e, int n) { As<WindowElementTimer>(e)->SetTimeInterval((time_lt)U64(L, n)); } },
		}, { } },
		{ Is<WindowElementTab>, {
			{ "color", SetColorRGBA<WindowElementTab> },
			{ "tabsheight", [](lua_State* L, WindowElement* e, int n) { As<WindowElementTab>(e)->SetTabsHeight((unsigned short)LineHeight(L, n)); } },
		}, {
			{ "tabssize", [](lua_State* L, WindowElement* e, bool) { lua_pushnumber(L, As<WindowElementTab>(e)->GetTabsSize()); } },
			{ "activetab", [](lua_State* L, WindowElement* e, bool) { lua_pushnumber(L, As<WindowElementTab>(e)->GetActiveTabNumber()); } },
		} },
		{ Is<WindowElementSkillBar>, {
			{ "color", SetColorRGBA<WindowElementSkillBar> },
			{ "valueptr", SetValuePtr<WindowElementSkillBar> },
			{ "minvalue", SetMinValue<WindowElementSkillBar> },
			{ "maxvalue", SetMaxValue<WindowElementSkillBar> },
		}, { } },
		{ Is<WindowElementScrollBar>, {
			{ "valueptr", SetValuePtr<WindowElementScrollBar> },
			{ "minvalue", SetMinValue<WindowElementScrollBar> },
			{ "maxvalue", SetMaxValue<WindowElementScrollBar> },
		}, { } },
		{ Is<WindowElementSelect>, {
			{ "colorin", SetColorIn<WindowElementSelect> },
			{ "colorout", SetColorOut<WindowElementSelect> },
		}, { } },
		{ Is<WindowElementCooldown>, {
			{ "background", [](lua_State* L, WindowElement* e, int n) {
				// The same name means something else for a container, where it is a flag. Here it
				// is an image handle, and 0 removes the background. The element's class alone
				// decides which reading applies.
				AD2D_Image* image;
				if (OptionalHandle(L, n, Icons::luaImageKind, image))
					As<WindowElementCooldown>(e)->SetBackground(image);
			} },
			{ "image", [](lua_State* L, WindowElement* e, int n) {
				AD2D_Image* image;
				if (OptionalHandle(L, n, Icons::luaImageKind, image))
					As<WindowElementCooldown>(e)->SetIcon(image);
			} },
			{ "spellid", [](lua_State* L, WindowElement* e, int n) { As<WindowElementCooldown>(e)->SetSpellID(U8(L, n)); } },
			{ "groupid", [](lua_State* L, WindowElement* e, int n) { As<WindowElementCooldown>(e)->SetGroupID(U8(L, n)); } },
			{ "cast", [](lua_State* L, WindowElement* e, int n) {
				// The 64-bit time stands first and the 32-bit value last; swapping them in a
				// script would cut the time to 32 bits.
				As<WindowElementCooldown>(e)->SetCast((time_lt)U64(L, n - 1), U32(L, n));
			} },
		}, {
			{ "period", [](lua_State* L, WindowElement* e, bool) { lua_pushnumber(L, As<WindowElementCooldown>(e)->GetTimeRemain()); } },
		} },
	};
	return tables;
}

}

int Windows::LuaSetWindowElementParam(lua_State* L) {
	// The lock is taken before the handle is turned into a pointer and is held until the function
	// returns, so the element is looked up and changed under one lock.
	GUILock lock(L);
	int n = ArgCount(L);
	WindowElement* element = GetElement(L, 1);
	if (!element || !IsStringArg(L, 2))
		return 0;
	std::string param = Text(L, 2);
	const std::vector<KindParams>& tables = ParamTables();
	// The kind is tested before the names, so a row never runs on an element of another class. A
	// matching kind without the name does not end the search, since a later table may have it. If
	// none does, the call ends silently.
	for (size_t t = 0; t < tables.size(); t++) {
		if (!tables[t].is(element))
			continue;
		for (size_t i = 0; i < tables[t].setters.size(); i++) {
			if (param == tables[t].setters[i].name) {
				tables[t].setters[i].set(L, element, n);
				return 0;
			}
		}
	}
	return 0;
}

int Windows::LuaGetWindowElementParam(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	// A third argument moves the name one place from the end. With two arguments last is 2 and the
	// element is at 1; with three, last is again 2 and the extra word is at 3. An extra word other
	// than "abs" is accepted and has no effect.
	bool extra = (n >= 3);
	int last = (extra ? n - 1 : n);
	WindowElement* element = GetElement(L, last - 1);
	if (!element || last < 2 || !IsStringArg(L, last)) {
		lua_pushnil(L);
		return 1;
	}
	std::string param = Text(L, last);
	bool abs = (extra && Text(L, n) == "abs");

	const std::vector<KindParams>& tables = ParamTables();
	bool known = false;
	// Names are compared before kinds here, the reverse of the setter, because the search must
	// also notice a name that belongs only to other kinds. Asking a text for "tabssize" sets
	// known, fails the kind test and goes on to the end.
	for (size_t t = 0; t < tables.size(); t++) {
		const KindParams& kind = tables[t];
		for (size_t i = 0; i < kind.getters.size(); i++) {
			if (param != kind.getters[i].name)
				continue;
			known = true;
			if (kind.is(element)) {
				kind.getters[i].get(L, element, abs);
				return 1;
			}
		}
	}
	// A name that some kind has gives nothing for the others; an unknown name gives nil.
	if (known)
		return 0;
	// In a plain assignment both endings give the script nil. They differ where results are
	// counted: as the last argument of another call, a known name adds no argument, while an
	// unknown one adds a nil.
	lua_pushnil(L);
	return 1;
}
