// The Lua functions that create elements, put them into containers and take them out,
// destroy them, fill memos, lists and tables, and run timers.
//
// Scripts move and destroy only elements that scripts made: the program's own elements
// are referred to from elsewhere (the controller, the channels, a tab control's parts)
// and go only with their window.

#include "core/allocator.h"
#include "game/game.h"
#include "gui/window.h"
#include "gui/window_lua.h"
#include "media/icons.h"
#include "media/input.h"
#include "world/container.h"
#include "world/minimap.h"

using namespace guilua;

namespace {

bool IsScriptElement(WindowElement* element) {
	return element && LuaScript::IsOwnedHandle(element, ELEMENT_KIND);
}

WindowTemplate* TemplateArg(lua_State* L, int index) {
	return (WindowTemplate*)Handle(L, index, TEMPLATE_KIND);
}

// ---- Kinds of createWindowElement ----

// The arguments after the kind name are counted from the end: argument i of the
// kind (1 = align) stands at base + i.
typedef WindowElement* (*ElementMaker)(lua_State* L, int base);

struct ElementKind {
	const char* name;
	int arguments;
	ElementMaker make;
};

template<class T>
T* NewElement() {
	return new(M_PLACE) T;
}

// The kinds whose arguments are align, x, y, width 16, height 16 and the template.
template<class T>
WindowElement* MakeBox(lua_State* L, int b) {
	T* element = NewElement<T>();
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), U16(L, b + 4), U16(L, b + 5), TemplateArg(L, b + 6));
	return element;
}

// Containers and tab controls: the box with background and border flags.
template<class T>
WindowElement* MakeFramedBox(lua_State* L, int b) {
	T* element = NewElement<T>();
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), U16(L, b + 4), U16(L, b + 5),
		Flag(L, b + 6), Flag(L, b + 7), TemplateArg(L, b + 8));
	return element;
}

WindowElement* MakeText(lua_State* L, int b) {
	WindowElementText* element = NewElement<WindowElementText>();
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), Pixels(L, b + 4), TemplateArg(L, b + 5));
	return element;
}

WindowElement* MakeLink(lua_State* L, int b) {
	WindowElementLink* element = NewElement<WindowElementLink>();
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), Pixels(L, b + 4),
		(Mouse*)Handle(L, b + 5, Mouse::luaKind), NULL, TemplateArg(L, b + 6));
	return element;
}

WindowElement* MakeImage(lua_State* L, int b) {
	WindowElementImage* element = NewElement<WindowElementImage>();
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), Pixels(L, b + 4), Pixels(L, b + 5),
		(AD2D_Image*)Handle(L, b + 6, Icons::luaImageKind), TemplateArg(L, b + 7));
	return element;
}

WindowElement* MakeButton(lua_State* L, int b) {
	WindowElementButton* element = NewElement<WindowElementButton>();
	element->Create(U8(L, b + 1), U8(L, b + 2), Pixels(L, b + 3), Pixels(L, b + 4), U16(L, b + 5), U16(L, b + 6), TemplateArg(L, b + 7));
	return element;
}

WindowElement* MakeTextarea(lua_State* L, int b) {
	WindowElementTextarea* element = NewElement<WindowElementTextarea>();
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), U16(L, b + 4), U16(L, b + 5),
		Flag(L, b + 6), Flag(L, b + 7), TemplateArg(L, b + 8));
	return element;
}

WindowElement* MakeItemContainer(lua_State* L, int b) {
	WindowElementItemContainer* element = NewElement<WindowElementItemContainer>();
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), U16(L, b + 4), U16(L, b + 5),
		(Container*)Handle(L, b + 6, Container::luaKind), TemplateArg(L, b + 7));
	return element;
}

// Check boxes and scroll bars: align, x, y, width 16 and the template.
template<class T>
WindowElement* MakeLine(lua_State* L, int b) {
	T* element = NewElement<T>();
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), U16(L, b + 4), TemplateArg(L, b + 5));
	return element;
}

WindowElement* MakeSkillBar(lua_State* L, int b) {
	WindowElementSkillBar* element = NewElement<WindowElementSkillBar>();
	// The bar reads its cell at every frame: only a cell the program handed out, which
	// lives as long as its owner, never one the script may delete.
	TypePointer value = LuaScript::ReadHandedPointer(L, (b + 6) - (ArgCount(L) + 1));
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), Pixels(L, b + 4), Pixels(L, b + 5),
		value.ptr ? value : TypePointer(), TemplateArg(L, b + 7));
	return element;
}

WindowElement* MakeSelect(lua_State* L, int b) {
	WindowElementSelect* element = NewElement<WindowElementSelect>();
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), Pixels(L, b + 4), Pixels(L, b + 5),
		(Mouse*)Handle(L, b + 6, Mouse::luaKind), NULL, TemplateArg(L, b + 7));
	return element;
}

WindowElement* MakePlayground(lua_State* L, int b) {
	WindowElementPlayground* element = NewElement<WindowElementPlayground>();
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), U16(L, b + 4), U16(L, b + 5), Game::game, TemplateArg(L, b + 6));
	return element;
}

WindowElement* MakeMiniMap(lua_State* L, int b) {
	WindowElementMiniMap* element = NewElement<WindowElementMiniMap>();
	element->Create(U8(L, b + 1), Pixels(L, b + 2), Pixels(L, b + 3), U16(L, b + 4), U16(L, b + 5),
		(MiniMap*)Handle(L, b + 6, MiniMap::luaKind), TemplateArg(L, b + 7));
	return element;
}

const ElementKind ELEMENT_KINDS[] = {
	{ "container", 8, MakeFramedBox<WindowElementContainer> },
	{ "text", 5, MakeText },
	{ "link", 6, MakeLink },
	{ "image", 7, MakeImage },
	{ "button", 7, MakeButton },
	{ "textarea", 8, MakeTextarea },
	{ "memo", 6, MakeBox<WindowElementMemo> },
	{ "tablememo", 6, MakeBox<WindowElementTableMemo> },
	{ "list", 6, MakeBox<WindowElementList> },
	{ "timer", 6, MakeBox<WindowElementTimer> },
	{ "tab", 8, MakeFramedBox<WindowElementTab> },
	{ "itemcontainer", 7, MakeItemContainer },
	{ "checkbox", 5, MakeLine<WindowElementCheckBox> },
	{ "scrollbar", 5, MakeLine<WindowElementScrollBar> },
	{ "skillbar", 7, MakeSkillBar },
	{ "colormap", 6, MakeBox<WindowElementColorMap> },
	{ "cooldown", 6, MakeBox<WindowElementCooldown> },
	{ "select", 7, MakeSelect },
	{ "playground", 6, MakePlayground },
	{ "minimap", 7, MakeMiniMap },
};

// ---- Taking elements out ----

void TakeOut(WindowElement* element) {
	// A window whose focus lies inside the element loses it: the element is leaving.
	Window::DropFocusWithin(element);
	if (element->parent)
		element->parent->RemoveElement(element);
}

// A press or drag that named the element ends with it.
void DeleteElement(WindowElement* element) {
	delete_debug(element, M_PLACE);
	if (Windows::wnds)
		Windows::wnds->DropDeadHolder();
}

// The element leaves the scripts' reach at once. Inside a script action it may be what
// the action runs for, so it is destroyed on the main thread after the dispatch's pass.
void Destroy(WindowElement* element) {
	LuaScript::UnregisterHandle(element, ELEMENT_KIND);
	Game* game = Game::game;
	if (InScriptAction() && game) {
		game->AddTask([element] {
			LOCKCLASS lockClass(Windows::lockWindows);
			DeleteElement(element);
		});
	}
	else
		DeleteElement(element);
}

}

int Windows::LuaCreateWindowElement(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	std::string kind = (IsStringArg(L, 1) ? Text(L, 1) : std::string());
	WindowElement* element = NULL;
	for (size_t i = 0; i < sizeof(ELEMENT_KINDS) / sizeof(ELEMENT_KINDS[0]); i++) {
		if (kind == ELEMENT_KINDS[i].name) {
			element = ELEMENT_KINDS[i].make(L, n - ELEMENT_KINDS[i].arguments);
			break;
		}
	}
	// Made for the script: it may add, take out and destroy it.
	lua_pushnumber(L, element ? LuaScript::RegisterHandle(element, ELEMENT_KIND, true) : 0.0);
	return 1;
}

int Windows::LuaGetWindowElement(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	int number = (n >= 2 ? Int(L, n) : 0);
	WindowElementContainer* container = GetElementOf<WindowElementContainer>(L, n >= 2 ? n - 1 : n);
	if (!container) {
		lua_pushnil(L);
		return 1;
	}
	PushElement(L, container->ElementAt(number));
	return 1;
}

int Windows::LuaAddWindowElement(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	WindowElementContainer* container = GetElementOf<WindowElementContainer>(L, n - 1);
	WindowElement* element = GetElement(L, n);
	if (!container || !IsScriptElement(element) || element->parent)
		return 0;
	// A container put inside itself would be drawn and destroyed without end.
	for (WindowElement* e = container; e; e = e->parent)
		if (e == element)
			return 0;
	container->AddElement(element);
	return 0;
}

int Windows::LuaRemoveWindowElement(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	WindowElementContainer* container = GetElementOf<WindowElementContainer>(L, n - 1);
	WindowElement* element = GetElement(L, n);
	if (!container || !IsScriptElement(element) || element->parent != container)
		return 0;
	TakeOut(element);
	return 0;
}

int Windows::LuaDeleteWindowElement(lua_State* L) {
	GUILock lock(L);
	WindowElement* element = GetElement(L, ArgCount(L));
	if (!IsScriptElement(element))
		return 0;
	// A container never keeps an element that is gone.
	TakeOut(element);
	Destroy(element);
	return 0;
}

int Windows::LuaClearWindowElements(lua_State* L) {
	GUILock lock(L);
	WindowElementContainer* container = GetElementOf<WindowElementContainer>(L, ArgCount(L));
	if (!container)
		return 0;
	std::list<WindowElement*> children = container->elements;
	for (std::list<WindowElement*>::iterator it = children.begin(); it != children.end(); it++) {
		if (!IsScriptElement(*it))
			continue;
		TakeOut(*it);
		Destroy(*it);
	}
	return 0;
}

int Windows::LuaAddMemoElement(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	bool optional = (n >= 3);
	int last = (optional ? n - 1 : n);
	WindowElementMemo* memo = GetElementOf<WindowElementMemo>(L, last - 1);
	if (memo)
		memo->AddElement(TextString(Text(L, last), 215), optional ? Flag(L, n) : true, false);
	return 0;
}

int Windows::LuaAddListElement(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	bool optional = (n >= 3);
	int last = (optional ? n - 1 : n);
	WindowElementList* list = GetElementOf<WindowElementList>(L, last - 1);
	if (list)
		list->AddElement(TextString(Text(L, last), 215), optional ? Flag(L, n) : true);
	return 0;
}

int Windows::LuaAddTableMemoRow(lua_State* L) {
	GUILock lock(L);
	WindowElementTableMemo* table = GetElementOf<WindowElementTableMemo>(L, ArgCount(L));
	if (table)
		table->AddRow();
	return 0;
}

int Windows::LuaAddTableMemoColumn(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	WindowElementTableMemo* table = GetElementOf<WindowElementTableMemo>(L, n - 1);
	if (!table || table->GetOption() >= table->rows.size())
		return 0;
	if (Number(L, n) == 0.0) {
		table->AddColumn(NULL);
		return 0;
	}
	// A cell belongs to the table from now on and has no container to tell so: its
	// handle is spent, so that no script adds it elsewhere or destroys it.
	WindowElement* cell = GetElement(L, n);
	if (!IsScriptElement(cell) || cell->parent)
		return 0;
	for (WindowElement* e = table; e; e = e->parent)
		if (e == cell)
			return 0;
	LuaScript::UnregisterHandle(cell, ELEMENT_KIND);
	table->AddColumn(cell);
	return 0;
}

int Windows::LuaTimerRun(lua_State* L) {
	GUILock lock(L);
	WindowElementTimer* timer = GetElementOf<WindowElementTimer>(L, ArgCount(L));
	if (timer)
		timer->Run();
	return 0;
}

int Windows::LuaTimerStop(lua_State* L) {
	GUILock lock(L);
	WindowElementTimer* timer = GetElementOf<WindowElementTimer>(L, ArgCount(L));
	if (timer)
		timer->Stop();
	return 0;
}
