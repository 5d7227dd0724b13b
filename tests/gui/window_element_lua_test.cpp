// The Lua functions that create elements, move them between containers, destroy
// them, fill memos, lists and tables, and run timers.

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "core/realtime.h"
#include "support/gui_lua.h"
#include "world/container.h"
#include "world/item.h"

namespace {

// Each test starts with the same Lua globals: tpl, a registered window w, and root, the window's
// own container. The tests run script text through Do, which yields an empty string when no error
// occurred, and then look at the result from two sides: as C++ objects through ElementOf and
// WindowOf, and as Lua values printed by Eval. Because a refused call raises no error here, an
// empty result from Do proves little by itself, and the checks after it carry the test.
class ElementLuaTest : public GUILuaTest {
protected:
	void SetUp() override {
		GUILuaTest::SetUp();
		// A fatal failure here keeps the test body from running, so the tests can rely on w, root
		// and tpl being set.
		ASSERT_EQ(Do("tpl = getWindowTemplate('default')\n"
			"w = createWindow(0, 0, tpl)\n"
			"addWindow(w)\n"
			"root = getWindowParam(w, 'container')"), "");
	}

	// The address is that of a member of the window, so it is usable only while w exists. A test
	// that kills w must not use it afterwards.
	WindowElementContainer* Root() {
		return &WindowOf("w")->wndContainer;
	}
};

// One row of the creation table. The call text is only the argument list; the loop wraps it in
// createWindowElement(...).
struct KindCase {
	const char* call;
	// A reference, since type_info cannot be copied. The objects typeid yields live until the
	// program ends, so nothing dangles.
	const std::type_info& kind;
};

}

// Runs every row of the table through create, inspect and delete, then looks closer at argument
// order, kind names, width wrapping and a missing template.
TEST_F(ElementLuaTest, CreatesEveryKindWithItsArguments) {
	const KindCase cases[] = {
		{ "'container', 0, 10, 10, 80, 20, 1, 1, tpl", typeid(WindowElementContainer) },
		{ "'text', 0, 10, 10, 80, tpl", typeid(WindowElementText) },
		{ "'link', 0, 10, 10, 80, 0, tpl", typeid(WindowElementLink) },
		{ "'image', 0, 10, 10, 80, 20, getLogoIcon(), tpl", typeid(WindowElementImage) },
		{ "'button', 0, BUTTON_NORMAL, 10, 10, 80, 20, tpl", typeid(WindowElementButton) },
		{ "'textarea', 0, 10, 10, 80, 20, 1, 0, tpl", typeid(WindowElementTextarea) },
		{ "'memo', 0, 10, 10, 80, 20, tpl", typeid(WindowElementMemo) },
		{ "'tablememo', 0, 10, 10, 80, 20, tpl", typeid(WindowElementTableMemo) },
		{ "'list', 0, 10, 10, 80, 20, tpl", typeid(WindowElementList) },
		{ "'timer', 0, 10, 10, 80, 20, tpl", typeid(WindowElementTimer) },
		{ "'tab', 0, 10, 10, 80, 20, 1, 1, tpl", typeid(WindowElementTab) },
		{ "'itemcontainer', 0, 10, 10, 80, 20, 0, tpl", typeid(WindowElementItemContainer) },
		{ "'checkbox', 0, 10, 10, 80, tpl", typeid(WindowElementCheckBox) },
		{ "'scrollbar', 0, 10, 10, 80, tpl", typeid(WindowElementScrollBar) },
		{ "'skillbar', 0, 10, 10, 80, 20, {type = '', ptr = 0}, tpl", typeid(WindowElementSkillBar) },
		{ "'colormap', 0, 10, 10, 80, 20, tpl", typeid(WindowElementColorMap) },
		{ "'cooldown', 0, 10, 10, 80, 20, tpl", typeid(WindowElementCooldown) },
		{ "'select', 0, 10, 10, 80, 20, 0, tpl", typeid(WindowElementSelect) },
		{ "'playground', 0, 10, 10, 80, 20, tpl", typeid(WindowElementPlayground) },
		{ "'minimap', 0, 10, 10, 80, 20, 0, tpl", typeid(WindowElementMiniMap) },
	};
	for (const KindCase& c : cases) {
		SCOPED_TRACE(c.call);
		ASSERT_EQ(Do(std::string("e = createWindowElement(") + c.call + ")"), "");
		WindowElement* element = ElementOf("e");
		// Must stop the test here: typeid on a dereferenced null pointer throws.
		ASSERT_NE(element, nullptr);
		// Compares the dynamic type exactly, so an element of a class derived from the expected
		// one would fail, which a dynamic_cast would let through.
		EXPECT_EQ(typeid(*element), c.kind);
		EXPECT_EQ(element->GetWindowTemplate(), tpl);
		// Creation attaches the element to nothing. Until a script adds it somewhere, the script
		// has to delete it itself, as the next step does.
		EXPECT_EQ(element->GetParent(), nullptr);
		ASSERT_EQ(Do("deleteWindowElement(e)"), "");
		// The Lua variable e still holds its old value, but that value no longer resolves to an
		// element.
		EXPECT_EQ(ElementOf("e"), nullptr);
	}

	WindowElementButton* button = dynamic_cast<WindowElementButton*>(ElementOf("createWindowElement('button', 0, BUTTON_NORMAL, 10, 10, 80, 20, tpl)"));
	ASSERT_NE(button, nullptr);
	EXPECT_EQ(button->type, BUTTON_NORMAL);
	EXPECT_EQ(button->GetPosition(), doPOINT(10, 10));
	EXPECT_EQ(button->GetSize(), doPOINT(80, 20));
	// Kind names are exact; sizes of 16 bits are taken modulo 65536.
	EXPECT_EQ(Eval("createWindowElement('Button', 0, BUTTON_NORMAL, 10, 10, 80, 20, tpl)"), "0");
	// 70000 - 65536 = 4464: the width wraps and is neither clamped nor refused.
	EXPECT_EQ(ElementOf("createWindowElement('memo', 0, 5, 5, 70000, 100, tpl)")->width, 4464);
	// A template of 0 still creates the element, with a null template.
	EXPECT_EQ(ElementOf("createWindowElement('text', 0, 5, 5, 100, 0)")->GetWindowTemplate(), nullptr);
}

TEST_F(ElementLuaTest, SkillBarsAndTextsBindOnlyCellsTheProgramHandedOut) {
	uint32_t value = 7;
	// Pushing the pointer from C++ is what makes this a cell handed out by the program, in
	// contrast to own below, which the script allocates with new.
	LuaScript::PushPointer(L, TypePointer("uint32", &value));
	lua_setglobal(L, "cell");
	ASSERT_EQ(Do("bar = createWindowElement('skillbar', 0, 0, 0, 100, 10, cell, tpl)\n"
		"own = new('uint32')\n"
		"other = createWindowElement('skillbar', 0, 0, 0, 100, 10, own, tpl)"), "");
	WindowElementSkillBar* bar = dynamic_cast<WindowElementSkillBar*>(ElementOf("bar"));
	ASSERT_NE(bar, nullptr);
	EXPECT_EQ(bar->GetValuePtr().ptr, &value);
	EXPECT_EQ(bar->GetValuePtr().type, "uint32");
	// A cell the script made may be deleted under the bar: it is not bound.
	EXPECT_EQ(dynamic_cast<WindowElementSkillBar*>(ElementOf("other"))->GetValuePtr().ptr, nullptr);
	EXPECT_EQ(Eval("getWindowElementParam(bar, 'valueptr').ptr == cell.ptr"), "true");

	ASSERT_EQ(Do("t = createWindowElement('text', 0, 0, 0, 100, tpl)\n"
		"setWindowElementParam(t, 'valueptr', own)"), "");
	// The refused bind raises no error and leaves the text unbound, with a null pointer and an
	// empty type.
	EXPECT_EQ(Eval("getWindowElementParam(t, 'valueptr')"), "{ptr=0,type=}");
	ASSERT_EQ(Do("setWindowElementParam(t, 'valueptr', cell)"), "");
	EXPECT_EQ(dynamic_cast<WindowElementText*>(ElementOf("t"))->GetValuePtr().ptr, &value);
	// own can go first because neither other nor t was ever bound to it. The two elements bound to
	// value are deleted while that local variable is still in scope.
	ASSERT_EQ(Do("delete(own); deleteWindowElement(bar); deleteWindowElement(other); deleteWindowElement(t)"), "");
}

// A cell handed out for a field of an object (an item's count, a shop's amount) dies when the
// object's block is let go, whoever lets it go: read, written or bound after that, it names nothing.
TEST_F(ElementLuaTest, ACellDiesWithTheObjectItLiesIn) {
	// The lambdas capture item and amount by reference, so free releases what make allocated. Each
	// make also leaves the pushed pointer on top of the Lua stack, where the loop's lua_setglobal
	// takes it.
	struct Case { const char* name; std::function<void()> make; std::function<void()> free; } cases[2];
	Item* item = nullptr;
	uint32_t* amount = nullptr;
	// Here the cell is a field within a larger block, so its validity has to follow from the block
	// that contains it. The second case covers a cell that is a whole block by itself.
	cases[0] = { "an item's count", [&]() {
		item = new(M_PLACE) Item();
		item->SetCount(5);
		LuaScript::PushPointer(L, TypePointer("uint8", &item->count));
	}, [&]() { delete_debug(item, M_PLACE); } };
	cases[1] = { "a value of its own", [&]() {
		amount = new(M_PLACE) uint32_t(5);
		LuaScript::PushPointer(L, TypePointer("uint32", amount));
	}, [&]() { delete_debug(amount, M_PLACE); } };
	for (Case& c : cases) {
		SCOPED_TRACE(c.name);
		c.make();
		lua_setglobal(L, "vp");
		EXPECT_EQ(Eval("getDynamic(vp)"), "5");
		c.free();
		// Writing through the dead cell must neither raise an error nor touch the released memory.
		// The read that follows gives an empty string, not 5 or 200.
		ASSERT_EQ(Do("setDynamic(vp, '200')"), "");
		EXPECT_EQ(Eval("getDynamic(vp)"), "");
		ASSERT_EQ(Do("t = createWindowElement('text', 0, 0, 0, 100, tpl)\n"
			"setWindowElementParam(t, 'valueptr', vp)"), "");
		EXPECT_EQ(dynamic_cast<WindowElementText*>(ElementOf("t"))->GetValuePtr().ptr, nullptr);
		ASSERT_EQ(Do("deleteWindowElement(t)"), "");
	}

	// Bound by a script while the object lived, a text and a bar read nothing once it went.
	item = new(M_PLACE) Item();
	// The order is reversed from the loop above: the binding is made while the item lives, and
	// only then is the item released.
	item->SetCount(9);
	LuaScript::PushPointer(L, TypePointer("uint8", &item->count));
	lua_setglobal(L, "vp");
	ASSERT_EQ(Do("t = createWindowElement('text', 0, 0, 0, 100, tpl); setWindowElementParam(t, 'valueptr', vp)\n"
		"bar = createWindowElement('skillbar', 0, 0, 0, 100, 10, vp, tpl)"), "");
	// These are copies taken before the item is released. They still turn empty afterwards, so
	// whether the cell lives is decided at each read or write, not when the pointer is bound or
	// copied.
	TypePointer text = dynamic_cast<WindowElementText*>(ElementOf("t"))->GetValuePtr();
	TypePointer bar = dynamic_cast<WindowElementSkillBar*>(ElementOf("bar"))->GetValuePtr();
	EXPECT_EQ(text.GetValue(), "9");
	EXPECT_EQ(bar.GetValue(), "9");
	delete_debug(item, M_PLACE);
	EXPECT_EQ(text.GetValue(), "");
	bar.SetValue("200");
	EXPECT_EQ(bar.GetValue(), "");
	ASSERT_EQ(Do("deleteWindowElement(t); deleteWindowElement(bar)"), "");
}

TEST_F(ElementLuaTest, GetWindowElementWalksTheChildren) {
	ASSERT_EQ(Do("c = createWindowElement('container', 0, 0, 0, 100, 100, 0, 0, tpl)\n"
		"a = createWindowElement('text', 0, 0, 0, 10, tpl)\n"
		"b = createWindowElement('text', 0, 0, 0, 10, tpl)\n"
		"d = createWindowElement('text', 0, 0, 0, 10, tpl)\n"
		"addWindowElement(c, a); addWindowElement(c, b); addWindowElement(c, d)"), "");
	// The index counts from 0 and defaults to 0. One past the end gives the last child: with three
	// children, 7 gives d, the same as 2.
	EXPECT_EQ(Eval("{getWindowElement(c) == a, getWindowElement(c, 1) == b, getWindowElement(c, 2) == d, getWindowElement(c, 7) == d}"),
		"{1=true,2=true,3=true,4=true}");
	// A container with nothing to return, for a negative index or no children, gives 0. An
	// argument that is not a container gives nil instead.
	EXPECT_EQ(Eval("getWindowElement(c, -1)"), "0");
	EXPECT_EQ(Eval("getWindowElement(createWindowElement('container', 0, 0, 0, 1, 1, 0, 0, tpl))"), "0");
	EXPECT_EQ(Eval("getWindowElement(0)"), "nil");
	EXPECT_EQ(Eval("getWindowElement(a)"), "nil");

	// A tab control is a container.
	ASSERT_EQ(Do("tab = createWindowElement('tab', 0, 0, 0, 100, 100, 0, 0, tpl)\n"
		"x = createWindowElement('text', 0, 0, 0, 10, tpl)\n"
		"addWindowElement(tab, x)"), "");
	WindowElementTab* tab = dynamic_cast<WindowElementTab*>(ElementOf("tab"));
	ASSERT_NE(tab, nullptr);
	// The tab's built-in children come before whatever the script adds, so index 0 is the button
	// row, and 9, being past the end, falls back to x.
	EXPECT_EQ(ElementOf("getWindowElement(tab)"), tab->buttonsContainer);
	EXPECT_EQ(ElementOf("getWindowElement(tab, 9)"), ElementOf("x"));
	EXPECT_EQ(ElementOf("x")->GetParent(), tab);
}

TEST_F(ElementLuaTest, AddRemoveDeleteAndClear) {
	ASSERT_EQ(Do("c = createWindowElement('container', 0, 0, 0, 100, 100, 0, 0, tpl)\n"
		"e = createWindowElement('button', 0, 1, 0, 0, 10, 10, tpl)\n"
		"addWindowElement(root, c)\n"
		"addWindowElement(c, e)"), "");
	WindowElementContainer* c = dynamic_cast<WindowElementContainer*>(ElementOf("c"));
	WindowElement* e = ElementOf("e");
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->GetParent(), Root());
	EXPECT_EQ(e->GetParent(), c);
	EXPECT_EQ(e->GetWindow(), WindowOf("w"));

	// An element with a parent is not added again, nor taken out of a container it is not in.
	ASSERT_EQ(Do("addWindowElement(root, e); removeWindowElement(root, e); addWindowElement(e, c)"), "");
	// All three calls were ignored without an error: e already had a parent, e was not a direct
	// child of root, and e, a button, cannot hold children.
	EXPECT_EQ(e->GetParent(), c);
	EXPECT_EQ(c->GetParent(), Root());
	// A container never goes inside itself.
	ASSERT_EQ(Do("removeWindowElement(root, c); inner = createWindowElement('container', 0, 0, 0, 10, 10, 0, 0, tpl)\n"
		"addWindowElement(c, inner); addWindowElement(inner, c); addWindowElement(c, c)"), "");
	// c was taken out of root first, so its refusal by inner cannot be put down to c already
	// having a parent. It is refused because inner lies within c.
	EXPECT_EQ(c->GetParent(), nullptr);
	EXPECT_EQ(ElementOf("inner")->GetParent(), c);

	ASSERT_EQ(Do("removeWindowElement(c, e)"), "");
	EXPECT_EQ(e->GetParent(), nullptr);
	// The one child left is inner.
	EXPECT_EQ(c->GetElementsSize(), 1);

	// Deleting an element still in its container takes it out first, and its window's focus with it.
	ASSERT_EQ(Do("addWindowElement(root, c); addWindowElement(c, e)"), "");
	EXPECT_EQ(e->GetWindow(), WindowOf("w"));
	// Focus is set directly on the window, so the delete has a reference it must clear; otherwise
	// activeElement would point at a destroyed button.
	WindowOf("w")->activeElement = e;
	ASSERT_EQ(Do("deleteWindowElement(e)"), "");
	EXPECT_EQ(ElementOf("e"), nullptr);
	EXPECT_EQ(c->GetElementsSize(), 1);
	EXPECT_EQ(WindowOf("w")->activeElement, nullptr);

	// The focus in a page of a tab set that is not shown goes too: the page is nobody's
	// child, so the way up from the focus does not reach what leaves.
	for (const char* call : { "removeWindowElement(root, t)", "deleteWindowElement(t)" }) {
		// Both ways of leaving the window are tried, since removing keeps the tab alive while
		// deleting destroys it, and the focus must be dropped in either case.
		SCOPED_TRACE(call);
		ASSERT_EQ(Do("t = createWindowElement('tab', 0, 0, 0, 80, 60, 0, 0, tpl); addWindowElement(root, t)"), "");
		WindowElementTab* tab = dynamic_cast<WindowElementTab*>(ElementOf("t"));
		ASSERT_NE(tab, nullptr);
		// AddTab returns a pair whose second part is the page's container. This page is the one
		// not shown once the second tab exists.
		WindowElementContainer* hidden = tab->AddTab("a", false).second;
		tab->AddTab("b", false);
		WindowElementButton* inside = new(M_PLACE) WindowElementButton;
		inside->Create(0, BUTTON_NORMAL, 0, 0, 20, 10, tab->wndTemplate);
		hidden->AddElement(inside);
		WindowOf("w")->activeElement = inside;
		ASSERT_EQ(Do(call), "");
		EXPECT_EQ(WindowOf("w")->activeElement, nullptr);
		// After the remove case this destroys the detached tab. After the delete case t is already
		// gone, and deleting it again must be harmless.
		ASSERT_EQ(Do("deleteWindowElement(t)"), "");
	}

	ASSERT_EQ(Do("clearWindowElements(c)"), "");
	// Clearing destroys the children, unlike removeWindowElement, which only detaches them. That
	// is why inner stops resolving below while c itself remains.
	EXPECT_EQ(c->GetElementsSize(), 0);
	EXPECT_EQ(ElementOf("inner"), nullptr);
	// Destroying the window destroys what it holds.
	ASSERT_EQ(Do("killWindow(w)"), "");
	EXPECT_EQ(ElementOf("c"), nullptr);
	EXPECT_EQ(ElementOf("root"), nullptr);
}

TEST_F(ElementLuaTest, TheProgramsOwnElementsAreNeverMovedOrDestroyed) {
	ASSERT_EQ(Do("tab = createWindowElement('tab', 0, 0, 0, 100, 100, 0, 0, tpl); addWindowElement(root, tab)"), "");
	WindowElementTab* tab = dynamic_cast<WindowElementTab*>(ElementOf("tab"));
	tab->AddTab("one", false);
	WindowElementContainer* page = tab->GetTab(0).second;
	ASSERT_NE(page, nullptr);
	// Index 1 of the tab is its main container, and the first child of that is the page. The calls
	// that follow try to remove, delete, clear or re-parent parts the program owns, and each must
	// be ignored without an error.
	ASSERT_EQ(Do("main = getWindowElement(tab, 1); page = getWindowElement(main)\n"
		"removeWindowElement(tab, main); deleteWindowElement(main); clearWindowElements(main); clearWindowElements(tab)\n"
		"deleteWindowElement(page); deleteWindowElement(root); addWindowElement(tab, root)"), "");
	EXPECT_EQ(ElementOf("main"), tab->mainContainer);
	EXPECT_EQ(ElementOf("page"), page);
	EXPECT_EQ(page->GetParent(), tab->mainContainer);
	// The four children are the tab's own, so clearing the tab left them in place and root was not
	// added as a fifth.
	EXPECT_EQ(tab->GetElementsSize(), 4);
	EXPECT_EQ(Root()->GetParent(), nullptr);

	// A page of a tab takes the script's elements.
	ASSERT_EQ(Do("t = createWindowElement('text', 0, 0, 0, 10, tpl); addWindowElement(page, t)"), "");
	// The protection covers the page itself, not its contents: a script may still add elements to
	// it.
	EXPECT_EQ(ElementOf("t")->GetParent(), page);
}

TEST_F(ElementLuaTest, MemoListAndTableRows) {
	// The optional last argument sets the row's flag: left out it is true, 0 makes it false. An
	// empty text still makes a row.
	ASSERT_EQ(Do("m = createWindowElement('memo', 0, 0, 0, 100, 100, tpl)\n"
		"addMemoElement(m, 'first')\n"
		"addMemoElement(m, '', 0)\n"
		"l = createWindowElement('list', 0, 0, 0, 100, 20, tpl)\n"
		"addListElement(l, 'one'); addListElement(l, 'two', 0)"), "");
	WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(ElementOf("m"));
	ASSERT_EQ(memo->elements.size(), 2u);
	EXPECT_EQ(memo->elements.front().first.text, "first");
	// With no colour given, the row gets five bytes of value 215. The cast is needed because 215
	// does not fit a signed char.
	EXPECT_EQ(memo->elements.front().first.color, std::string(5, (char)215));
	EXPECT_TRUE(memo->elements.front().second);
	EXPECT_EQ(memo->elements.back().first.text, "");
	EXPECT_FALSE(memo->elements.back().second);
	WindowElementList* list = dynamic_cast<WindowElementList*>(ElementOf("l"));
	ASSERT_EQ(list->elements.size(), 2u);
	EXPECT_TRUE(list->elements.front().second);
	EXPECT_FALSE(list->elements.back().second);
	// Each function takes only its own kind.
	ASSERT_EQ(Do("addMemoElement(l, 'x'); addListElement(m, 'x'); addTableMemoRow(m)"), "");
	// The calls on the wrong kind raised no error and added no row.
	EXPECT_EQ(memo->elements.size(), 2u);
	EXPECT_EQ(list->elements.size(), 2u);

	// Columns go into the row added last, so both cells land in rows[1]. Passing 0 adds an empty
	// cell, stored as a null pointer.
	ASSERT_EQ(Do("tm = createWindowElement('tablememo', 0, 0, 0, 100, 100, tpl)\n"
		"addTableMemoRow(tm); addTableMemoRow(tm)\n"
		"a = createWindowElement('text', 0, 0, 0, 10, tpl)\n"
		"addTableMemoColumn(tm, a)\n"
		"addTableMemoColumn(tm, 0)"), "");
	WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(ElementOf("tm"));
	ASSERT_EQ(table->rows.size(), 2u);
	EXPECT_EQ(table->GetOption(), 1);
	ASSERT_EQ(table->rows[1].size(), 2u);
	EXPECT_NE(table->rows[1][0], nullptr);
	EXPECT_EQ(table->rows[1][1], nullptr);
	// The table owns its cells: the handle is spent, so the cell can be neither added elsewhere nor destroyed.
	EXPECT_EQ(ElementOf("a"), nullptr);
	ASSERT_EQ(Do("addWindowElement(root, a); deleteWindowElement(a); addTableMemoColumn(tm, a)"), "");
	// A spent handle is not treated like 0: the last call adds no empty cell, so the row keeps its
	// two.
	EXPECT_EQ(table->rows[1].size(), 2u);
	ASSERT_EQ(Do("deleteWindowElement(m); deleteWindowElement(l); deleteWindowElement(tm)"), "");
}

TEST_F(ElementLuaTest, TimersRunTheirActionAndStop) {
	// The action appends its first argument to the global, so the value is "x" after exactly one
	// run and would be "xx" after two.
	Write("scripts/timer.lua", "function fired(t) setGlobal('@fired', getGlobal('@fired') .. t[1]) end\n");
	ASSERT_EQ(Do(Prefixed("t = createWindowElement('timer', 0, 0, 0, 100, 10, tpl)\n"
		"addWindowElement(root, t)\n"
		"setWindowElementParam(t, 'action', 'timer', 'fired', 'x', 0, 0)\n"
		"setWindowElementParam(t, 'timeinterval', 20)\n"
		"timerRun(t)")), "");
	// The frame clock moves only when someone measures a frame.
	RealTime clock;
	// The clock is measured inside the polled condition, because without that the timer would
	// never see its 20 pass.
	EXPECT_TRUE(WaitFor([&] { clock.Calculate(); return Global("fired") == "x"; }));

	// The long interval keeps the timer from coming due between the run and the stop. Running or
	// stopping a button must simply do nothing.
	ASSERT_EQ(Do("setWindowElementParam(t, 'timeinterval', 100000); timerRun(t); timerStop(t)\n"
		"b = createWindowElement('button', 0, 1, 0, 0, 10, 10, tpl); timerStop(b); timerRun(b)"), "");
	WindowElementTimer* timer = dynamic_cast<WindowElementTimer*>(ElementOf("t"));
	// A stopped timer has a start time of 0 and no executable loop function left, so nothing
	// remains to fire later.
	EXPECT_EQ(timer->GetStartTime(), 0u);
	EXPECT_FALSE(timer->state->loopFunc.IsExecutable());
	ASSERT_EQ(Do("deleteWindowElement(b)"), "");
}

TEST_F(ElementLuaTest, ASlotOfTheScriptLetsGoOfAGameContainerThatCloses) {
	// The id 5 is what getContainer(5) in the script and Container::GetContainer(5) below look the
	// bag up by.
	Container* bag = new(M_PLACE) Container(5, 1988, "bag", 8, false);
	ContainerWindow* bagWindow = new(M_PLACE) ContainerWindow(WND_CONTAINER, 0, 0, bag, tpl);
	wnds->AddWindow(bagWindow);
	ASSERT_EQ(Do("bag = getContainer(5)\n"
		"shown = createWindowElement('itemcontainer', 0, 0, 0, 32, 32, bag, tpl); addWindowElement(root, shown)\n"
		"loose = createWindowElement('itemcontainer', 0, 0, 0, 32, 32, bag, tpl)"), "");
	// The two slots differ in one way: shown hangs in w, loose has no parent. Letting go of the
	// bag therefore cannot depend on walking the open windows.
	auto* shown = dynamic_cast<WindowElementItemContainer*>(ElementOf("shown"));
	auto* loose = dynamic_cast<WindowElementItemContainer*>(ElementOf("loose"));
	ASSERT_NE(shown, nullptr);
	EXPECT_EQ(shown->GetContainer(), bag);

	// The server closes the bag: its window goes and takes the bag with it.
	wnds->KillWindow(bagWindow);
	// The bag is destroyed along with its window, so from here on neither bag nor bagWindow may be
	// dereferenced; only the lookup by id is asked.
	EXPECT_EQ(Container::GetContainer(5), nullptr);
	EXPECT_EQ(shown->GetContainer(), nullptr);
	EXPECT_EQ(shown->GetShownItem(), nullptr);
	// Also a slot in no window yet, which the script may still add and show.
	EXPECT_EQ(loose->GetContainer(), nullptr);
	EXPECT_EQ(Eval("getWindowElementParam(shown, 'container')"), "0");
	// loose has no parent that would destroy it, so it is deleted by hand.
	ASSERT_EQ(Do("deleteWindowElement(loose)"), "");
}

// A script may fill a container with tens of thousands of children and walk them
// by number, as it would a list: each step is a step, not a walk from the start.
TEST_F(ElementLuaTest, ALargeContainerIsWalkedAndEmptiedByNumberInEitherOrder) {
	// made counts from 1 and the children from 0, so child i is made[i + 1].
	ASSERT_EQ(Do("c = createWindowElement('container', 0, 0, 0, 100, 100, 0, 0, tpl)\n"
		"made = {}\n"
		"for i = 1, 20000 do made[i] = createWindowElement('text', 0, 0, 0, 10, tpl); addWindowElement(c, made[i]) end"), "");
	// Mismatches are counted inside one Lua call in both directions. Restarting from the first
	// child each time would cost about 200 million steps per pass for 20000 children.
	EXPECT_EQ(Eval("(function() local wrong = 0\n"
		"for i = 0, 19999 do if getWindowElement(c, i) ~= made[i + 1] then wrong = wrong + 1 end end\n"
		"for i = 19999, 0, -1 do if getWindowElement(c, i) ~= made[i + 1] then wrong = wrong + 1 end end\n"
		"return wrong end)()"), "0");
	// Every other child from the back, then the rest from the front.
	EXPECT_EQ(Eval("(function() local wrong = 0\n"
		"for i = 19999, 0, -2 do local e = getWindowElement(c, i)\n"
		"  if e ~= made[i + 1] then wrong = wrong + 1 end; removeWindowElement(c, e) end\n"
		"for i = 1, 20000, 2 do local e = getWindowElement(c, 0)\n"
		"  if e ~= made[i] then wrong = wrong + 1 end; removeWindowElement(c, e) end\n"
		"return wrong end)()"), "0");
	// The backward pass removed children 19999, 19997 and so on down to 1, which are the even
	// entries of made; removing from the back leaves the lower numbers unshifted. The odd entries
	// then came off the front, always at index 0, leaving nothing.
	EXPECT_EQ(Eval("getWindowElement(c)"), "0");
	// Removal only detached the elements, so each handle is still live and has to be deleted
	// separately from the container.
	ASSERT_EQ(Do("for i = 1, 20000 do deleteWindowElement(made[i]) end; deleteWindowElement(c)"), "");
}
