// What every GUI function of the scripts shares: handles that are checked before any
// memory is touched, calls of any shape that never bring the client down, the locks
// that keep scripts on other threads from changing a window while it is drawn, and
// script actions that outlive their script safely.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/realtime.h"
#include "media/input.h"
#include "support/gl_window.h"
#include "support/gui_lua.h"
#include "support/mouse_messages.h"
#include "support/selfrun.h"

namespace {

const char* const GUI_FUNCTIONS[] = {
	"getWindowTemplate", "getWindowTemplateFont", "createWindow", "findWindow", "openWindow", "getWindowByTitle",
	"addWindow", "killWindow", "closeWindow", "moveWindowOnTop", "isWindowOnList", "setWindowParam", "getWindowParam",
	"createWindowElement", "getWindowElement", "addWindowElement", "removeWindowElement", "deleteWindowElement",
	"clearWindowElements", "setWindowElementParam", "getWindowElementParam", "addMemoElement", "addTableMemoRow",
	"addTableMemoColumn", "addListElement", "timerRun", "timerStop", "getGUIManager",
	"GUIAddWindow", "GUIRemoveWindow", "GUIGetWindows", "GUIClearWindows", "GUIContainWindow", "GUIAddConnection",
	"GUIRemoveConnection", "GUIRemoveConnections", "GUIGetConnections", "GUIAddActionOnResizeMainWindow",
	"GUIAddActionOnSetPosition", "GUIAddActionOnSetSize", "GUIConnGetFirstWindow", "GUIConnGetSecondWindow",
	"GUIConnGetOtherWindow", "GUIConnContainWindow", "GUIConnSetAction",
};

class GUIHandlesTest : public GUILuaTest {
protected:
	void SetUp() override {
		GUILuaTest::SetUp();
		// Live objects of every kind, and handles that name nothing alive.
		ASSERT_EQ(Do("tpl = getWindowTemplate('default')\n"
			"w = createWindow(10, 10, tpl); addWindow(w)\n"
			"w2 = createWindow(10, 10, tpl); addWindow(w2)\n"
			"root = getWindowParam(w, 'container')\n"
			"button = createWindowElement('button', 0, 1, 0, 0, 10, 10, tpl); addWindowElement(root, button)\n"
			"m = getGUIManager()\n"
			"GUIAddWindow(m, w); GUIAddWindow(m, w2)\n"
			"link = GUIAddConnection(m, w, w2)\n"
			"deadWindow = createWindow(0, 0, tpl); addWindow(deadWindow); killWindow(deadWindow)\n"
			"deadElement = createWindowElement('memo', 0, 0, 0, 10, 10, tpl); deleteWindowElement(deadElement)\n"
			"deadLink = GUIAddConnection(m, w, deadWindow)"), "");
	}
};

}

TEST_F(GUIHandlesTest, ForgedStaleAndWrongKindHandlesAreRefusedInEveryFunction) {
	ASSERT_NE(Number("deadWindow"), 0);
	ASSERT_EQ(WindowOf("deadWindow"), nullptr);
	ASSERT_EQ(ElementOf("deadElement"), nullptr);

	// Every function with every bad value in every position of calls of up to seven
	// arguments. Live objects of the other kinds are among the values, so some calls do
	// change things (a window may be killed on the way); none raises an error or touches
	// memory that is gone, which the sanitizers watch.
	const char* bad[] = { "deadWindow", "deadElement", "deadLink", "123456789", "-1", "0.5", "1e300", "0/0",
		"'x'", "{}", "nil", "true", "print", "tpl", "m", "link", "w", "root", "button" };
	for (const char* name : GUI_FUNCTIONS) {
		for (const char* value : bad) {
			std::string args;
			for (int count = 0; count <= 7; count++) {
				std::string call = std::string("pcall(") + name + (args.empty() ? "" : ", " + args) + ")";
				ASSERT_EQ(Eval(call), "true") << call;
				args += (args.empty() ? "" : ", ") + std::string(value);
			}
		}
	}
}

TEST_F(GUIHandlesTest, StaleHandlesGiveTheNoneResults) {
	EXPECT_EQ(Eval("{getWindowParam(deadWindow, 'title'), getWindowElementParam(deadElement, 'size'), getWindowElement(deadElement)}"), "{}");
	EXPECT_EQ(Eval("{isWindowOnList(deadWindow), GUIContainWindow(m, deadWindow), GUIConnGetFirstWindow(deadLink), deadLink}"),
		"{1=0,2=0,3=0,4=0}");
	// A window handle is not an element handle, nor the other way round.
	EXPECT_EQ(Eval("{getWindowParam(root, 'title'), getWindowElementParam(w, 'size'), getWindowElement(w), GUIConnGetFirstWindow(m)}"),
		"{4=0}");
	EXPECT_EQ(Eval("{getWindowElement(button), getWindowParam(w, 1), createWindow(0, 0, root)}"), "{}");
	// The numbers of the objects that went are not given out again.
	EXPECT_NE(Number("createWindow(0, 0, tpl)"), Number("deadWindow"));
}

TEST_F(GUIHandlesTest, DestroyingFromInsideItsOwnActionWaitsForTheDispatch) {
	Write("scripts/self.lua",
		"function close(t) killWindow(getWindowByTitle('Self')); setGlobal('@self', 'closed') end\n"
		"function drop(t) local w = getWindowByTitle('Self'); local root = getWindowParam(w, 'container')\n"
		"  deleteWindowElement(getWindowElement(root)); setGlobal('@self', 'dropped') end\n");
	ASSERT_EQ(Do("setWindowParam(w, 'title', 'Self')\n"
		"setWindowElementParam(button, 'action', 'self', 'drop', 0, 0)\n"
		"setWindowParam(w, 'executeaction', 'self', 'close', 0, 0)"), "");
	Window* wnd = WindowOf("w");
	WindowElementButton* button = dynamic_cast<WindowElementButton*>(ElementOf("button"));

	// The button's own action deletes it: it leaves the window now and goes with the next tasks.
	button->func.Execute(false);
	EXPECT_EQ(Global("self"), "dropped");
	EXPECT_EQ(wnd->wndContainer.GetElementsSize(), 0);
	EXPECT_EQ(ElementOf("button"), nullptr);
	game->ExecuteTasks();

	// The window's own action closes it through the queue.
	wnd->ExecuteFunction();
	EXPECT_EQ(Global("self"), "closed");
	EXPECT_TRUE(wnds->IsOnList(wnd));
	EXPECT_EQ(wnd->actions.size(), 1u);
}

TEST_F(GUIHandlesTest, AnActionOfAScriptThatWentRunsNothing) {
	Write("scripts/gone.lua",
		"function main(t) setWindowParam(getWindowByTitle('Gone'), 'executeaction', 'gone', 'ran', 0, 1); return 1 end\n"
		"function ran(t) setGlobal('@gone', getGlobal('@gone') .. 'x') end\n");
	ASSERT_EQ(Do("setWindowParam(w, 'title', 'Gone')"), "");
	LuaScript* script = new(M_PLACE) LuaScript;
	ASSERT_TRUE(script->OpenScript("./scripts/gone.lua"));
	ASSERT_TRUE(script->Execute("main", LuaArgs(), false));
	WindowOf("w")->ExecuteFunction();
	EXPECT_EQ(Global("gone"), "x");
	delete_debug(script, M_PLACE);
	WindowOf("w")->ExecuteFunction();
	EXPECT_EQ(Global("gone"), "x");
}

TEST_F(GUIHandlesTest, AScriptThreadAndTheMainThreadRunTheSameScriptWithoutDeadlock) {
	// The script loops on GUI calls on its own thread; the main thread, holding the GUI
	// locks as the dispatch does, runs an action of that same script meanwhile.
	Write("scripts/busy.lua",
		"function main(t)\n"
		"  local w = getWindowByTitle('Busy')\n"
		"  setWindowParam(w, 'executeaction', 'busy', 'clicked', 0, 1)\n"
		"  setGlobal('@ready', '1')\n"
		"  while getGlobal('@clicks') ~= '3' do\n"
		"    setWindowParam(w, 'title', 'Busy')\n"
		"    getWindowParam(w, 'size')\n"
		"  end\n"
		"  setGlobal('@done', '1')\n"
		"end\n"
		"function clicked(t) clicks = (clicks or 0) + 1; setGlobal('@clicks', tostring(clicks)) end\n");
	ASSERT_EQ(Do("setWindowParam(w, 'title', 'Busy')"), "");
	LuaScript* script = new(M_PLACE) LuaScript;
	ASSERT_TRUE(script->OpenScript("./scripts/busy.lua"));
	ASSERT_TRUE(script->Execute("main", LuaArgs(), true));
	ASSERT_TRUE(WaitFor([&] { return Global("ready") == "1"; }));

	Window* wnd = WindowOf("w");
	for (int i = 0; i < 3; i++) {
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockWindows(Windows::lockWindows);
		wnd->ExecuteFunction();
	}
	EXPECT_TRUE(WaitFor([&] { return Global("done") == "1"; }));
	EXPECT_TRUE(WaitFor([&] { return !script->IsExecuting(); }));
	delete_debug(script, M_PLACE);
}

TEST_F(GUIHandlesTest, AScriptThreadRunsATimerWhoseActionRunsInTheSameScript) {
	// The timer fires on its own thread holding the GUI locks, as a button's action runs,
	// and runs a function of the script, which meanwhile arms the timer again from its own thread. Every
	// other turn the script sleeps (giving up its lock) so that a new worker has time to
	// start: on a machine with many cores a script that never waits re-arms the timer
	// before its worker runs, for many thousands of turns.
	Write("scripts/tick.lua",
		"function main(t)\n"
		"  local w = getWindowByTitle('Timers')\n"
		"  timer = createWindowElement('timer', 0, 0, 0, 10, 10, getWindowTemplate('default'))\n"
		"  addWindowElement(getWindowParam(w, 'container'), timer)\n"
		"  setWindowElementParam(timer, 'action', 'tick', 'fired', 0, 1)\n"
		"  count = 0\n"
		"  local n = 0\n"
		"  while count < 5 and n < 200000 do\n"
		"    setWindowElementParam(timer, 'timeinterval', 0)\n"
		"    timerRun(timer)\n"
		"    getWindowParam(w, 'size')\n"
		"    if n % 2 == 1 then sleep(1) end\n"
		"    n = n + 1\n"
		"  end\n"
		"  setGlobal('@count', tostring(count))\n"
		"end\n"
		"function fired(t) count = count + 1; setWindowParam(getWindowByTitle('Timers'), 'title', 'Timers') end\n");
	ASSERT_EQ(Do("setWindowParam(w, 'title', 'Timers')"), "");
	LuaScript* script = new(M_PLACE) LuaScript;
	ASSERT_TRUE(script->OpenScript("./scripts/tick.lua"));
	ASSERT_TRUE(script->Execute("main", LuaArgs(), true));
	EXPECT_TRUE(WaitFor([&] { return Global("count") != ""; }));
	// The script gives its lock up in its calls too: the timer armed in one turn may fire
	// after the loop's test and before the next turn's run, which fires once more.
	int count = atoi(Global("count").c_str());
	EXPECT_GE(count, 5);
	EXPECT_LE(count, 6);
	EXPECT_TRUE(WaitFor([&] { return !script->IsExecuting(); }));
	delete_debug(script, M_PLACE);
}

namespace {

const char* const TIMER_CHILD = "VELMORA_TIMER_CANCEL_CHILD";

class TimerCancelChild : public GUIHandlesTest { };

}

// A countdown window with a Cancel button, pressed just as the timer is due: the button's
// action runs under the controller's and the window list's locks, as the dispatch runs it,
// and stops the timer. The worker that is due waits for those locks and then finds its
// action stopped; the stop waits for nothing the worker holds. A hang ends the process.
TEST_F(TimerCancelChild, TheCancelButtonStopsATimerThatIsDue) {
	if (!getenv(TIMER_CHILD))
		GTEST_SKIP() << "runs in a child process only";
	Write("scripts/countdown.lua",
		"function main(t)\n"
		"  local w = getWindowByTitle('Countdown')\n"
		"  local tpl = getWindowTemplate('default')\n"
		"  timer = createWindowElement('timer', 0, 0, 0, 100, 10, tpl)\n"
		"  addWindowElement(getWindowParam(w, 'container'), timer)\n"
		"  setWindowElementParam(timer, 'action', 'countdown', 'due', 0, 1)\n"
		"  setWindowElementParam(timer, 'timeinterval', 1000)\n"
		"  timerRun(timer)\n"
		"  cancel = createWindowElement('button', 0, 1, 0, 20, 60, 20, tpl)\n"
		"  addWindowElement(getWindowParam(w, 'container'), cancel)\n"
		"  setWindowElementParam(cancel, 'action', 'countdown', 'cancelled', 0, 1)\n"
		"  setGlobal('@cancel', cancel)\n"
		"  return 1\n"
		"end\n"
		"function due(t) setGlobal('@due', '1'); setWindowParam(getWindowByTitle('Countdown'), 'title', 'Countdown') end\n"
		"function cancelled(t) timerStop(timer); setGlobal('@cancelled', '1') end\n");
	RealTime clock;
	clock.Calculate(1000000, 1000000);
	ASSERT_EQ(Do("setWindowParam(w, 'title', 'Countdown')"), "");
	LuaScript* script = new(M_PLACE) LuaScript;
	ASSERT_TRUE(script->OpenScript("./scripts/countdown.lua"));
	ASSERT_TRUE(script->Execute("main", LuaArgs(), false));
	WindowElement* cancel = (WindowElement*)LuaScript::GetHandle(atof(Global("cancel").c_str()), "WindowElement");
	ASSERT_NE(cancel, nullptr);
	WindowElementTimer* timer = nullptr;
	for (WindowElement* element : WindowOf("w")->wndContainer.elements)
		if (!timer)
			timer = dynamic_cast<WindowElementTimer*>(element);
	ASSERT_NE(timer, nullptr);
	std::shared_ptr<TimerState> state = timer->state;

	std::atomic<bool> pressed(false);
	std::thread press([&]() {
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockWindows(Windows::lockWindows);
		clock.Calculate(1002000, 1002000);
		// Time for a worker that fires without these locks to have begun its action.
		for (int i = 0; i < 50 && Global("due").empty(); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		cancel->func.Execute(false);
		pressed = true;
	});
	for (int i = 0; i < 500 && !pressed; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	if (!pressed) {
		fprintf(stderr, "The Cancel button and the timer wait for each other\n");
		fflush(stderr);
		_exit(3);
	}
	press.join();
	EXPECT_TRUE(WaitFor([&] { return state->workers == 0; }));
	EXPECT_EQ(Global("cancelled"), "1");
	EXPECT_EQ(Global("due"), "");
	EXPECT_EQ(timer->GetStartTime(), 0u);
	delete_debug(script, M_PLACE);
}

TEST(TimerCancel, TheCancelButtonAndADueTimerDoNotWaitForEachOther) {
	ChildRun run = RunTestInChild("TimerCancelChild.*", { std::string(TIMER_CHILD) + "=1" }, 60);
	EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
	EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
	EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

namespace {

// The same with a renderer that really draws (the software one, which any thread may use).
class GUIThreadsTest : public RendererTest, public GUILua {
protected:
	void SetUp() override {
		RendererTest::SetUp();
		SetUpGUI(renderer);
	}
	void TearDown() override {
		TearDownGUI();
		RendererTest::TearDown();
	}

	// The window skin with a frame, a header and scroll bars, so that presses reach them.
	void SkinWithScrollBars() {
		tpl->elements = ELEMENT_HEADER | ELEMENT_BORDER | ELEMENT_CONTAINER | ELEMENT_SCROLL | ELEMENT_WNDICONS;
		tpl->tempHeader.c_height = 20;
		tpl->tempScroll.w = 12;
		tpl->tempScroll.h = 12;
		tpl->tempScrollBar.height = 12;
	}
};

}

TEST_P(GUIThreadsTest, AScriptThreadChangesWindowsWhileTheMainThreadDraws) {
	Write("scripts/changer.lua",
		"function main(t)\n"
		"  local tpl = getWindowTemplate('default')\n"
		"  local w = createWindow(10, 10, tpl)\n"
		"  addWindow(w)\n"
		"  setGlobal('@window', tostring(w))\n"
		"  local root = getWindowParam(w, 'container')\n"
		"  for i = 1, 300 do\n"
		"    setWindowParam(w, 'size', 100 + i % 50, 100)\n"
		"    setWindowParam(w, 'title', 'Step ' .. i)\n"
		"    local e = createWindowElement('text', 0, i % 20, i % 30, 50, tpl)\n"
		"    setWindowElementParam(e, 'text', 'x' .. i)\n"
		"    addWindowElement(root, e)\n"
		"    if i % 3 == 0 then clearWindowElements(root) end\n"
		"    if i % 50 == 0 then local o = createWindow(0, 0, tpl); addWindow(o); killWindow(o) end\n"
		"  end\n"
		"  setGlobal('@done', '1')\n"
		"end\n");
	LuaScript* script = new(M_PLACE) LuaScript;
	ASSERT_TRUE(script->OpenScript("./scripts/changer.lua"));
	ASSERT_TRUE(script->Execute("main", LuaArgs(), true));

	int frames = 0;
	while (Global("done") != "1" && frames < 100000) {
		wnds->Print();
		frames++;
	}
	EXPECT_EQ(Global("done"), "1");
	EXPECT_TRUE(WaitFor([&] { return !script->IsExecuting(); }));
	delete_debug(script, M_PLACE);
	EXPECT_GT(frames, 0);
	Window* wnd = (Window*)LuaScript::GetHandle(atof(Global("window").c_str()), "Window");
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Step 300");
	EXPECT_EQ(wnd->wndContainer.GetElementsSize(), 0);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, GUIThreadsTest, ::testing::Values(API_DIRECT3D), RendererTestName);

namespace {

// A skinned window w with one element of every kind (elems), each with the given
// template, in a grid; the memo, list, table and text area filled past their height.
std::string EveryKind(const std::string& elementTemplate) {
	return "tpl = getWindowTemplate('default')\n"
		"w = createWindow(0, 0, tpl); setWindowParam(w, 'size', 420, 360); addWindow(w)\n"
		"root = getWindowParam(w, 'container')\n"
		"local kinds = {\n"
		"  {'container', 0, 'X', 'Y', 60, 60, 1, 1}, {'text', 0, 'X', 'Y', 60}, {'link', 0, 'X', 'Y', 60, 0},\n"
		"  {'image', 0, 'X', 'Y', 60, 60, 0}, {'button', 0, BUTTON_NORMAL, 'X', 'Y', 60, 60},\n"
		"  {'button', 0, BUTTON_TAB, 'X', 'Y', 60, 60}, {'textarea', 0, 'X', 'Y', 60, 60, 1, 1},\n"
		"  {'memo', 0, 'X', 'Y', 60, 60}, {'tablememo', 0, 'X', 'Y', 60, 60}, {'list', 0, 'X', 'Y', 60, 60},\n"
		"  {'timer', 0, 'X', 'Y', 60, 60}, {'tab', 0, 'X', 'Y', 60, 60, 1, 1}, {'itemcontainer', 0, 'X', 'Y', 60, 60, 0},\n"
		"  {'checkbox', 0, 'X', 'Y', 60}, {'scrollbar', 0, 'X', 'Y', 60}, {'skillbar', 0, 'X', 'Y', 60, 60, {type = '', ptr = 0}},\n"
		"  {'colormap', 0, 'X', 'Y', 60, 60}, {'cooldown', 0, 'X', 'Y', 60, 60}, {'select', 0, 'X', 'Y', 60, 60, 0},\n"
		"  {'playground', 0, 'X', 'Y', 60, 60}, {'minimap', 0, 'X', 'Y', 60, 60, 0},\n"
		"}\n"
		"elems = {}\n"
		"for i, args in ipairs(kinds) do\n"
		"  local call = {}\n"
		"  for j, v in ipairs(args) do\n"
		"    if v == 'X' then v = ((i - 1) % 6) * 65 elseif v == 'Y' then v = math.floor((i - 1) / 6) * 65 end\n"
		"    call[j] = v\n"
		"  end\n"
		"  call[#args + 1] = " + elementTemplate + "\n"
		"  local e = createWindowElement((table.unpack or unpack)(call))\n"
		"  assert(e ~= 0, args[1])\n"
		"  addWindowElement(root, e)\n"
		"  elems[i] = e\n"
		"  if args[1] == 'memo' then for k = 1, 40 do addMemoElement(e, 'line ' .. k) end end\n"
		"  if args[1] == 'list' then for k = 1, 5 do addListElement(e, 'entry ' .. k) end end\n"
		"  if args[1] == 'tablememo' then for k = 1, 40 do addTableMemoRow(e); addTableMemoColumn(e, 0) end end\n"
		"  if args[1] == 'textarea' then setWindowElementParam(e, 'text', string.rep('word ', 200)) end\n"
		"  if args[1] == 'tab' then addWindowElement(e, createWindowElement('text', 0, 0, 0, 10, 0)) end\n"
		"end\n";
}

// Presses, double clicks, right clicks and wheel turns over the window, with a frame drawn between rows.
struct UserHands {
	Windows* wnds;
	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;

	explicit UserHands(Windows* wnds) : wnds(wnds) { wnds->SetMouse(&mouse); }
	~UserHands() { wnds->SetMouse(NULL); }

	void Send(int x, int y, uint16_t buttons, int wheel) {
		mouse.wheel = wheel;
		SendMouse(wnds, mouse, keyboard, realTime, x, y, buttons);
		mouse.wheel = 0;
	}

	void PressEverywhere(uint16_t press, int step) {
		for (int y = 22; y < 300; y += step) {
			for (int x = 2; x < 400; x += step) {
				Send(x, y, press, 0);
				Send(x + 3, y + 3, press, 0);
				Send(x + 3, y + 3, 0, 1);
			}
			wnds->Print();
		}
		mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
	}
};

}

// A script may give its elements no skin (template 0): the window around them still has
// one, with scroll bars, and the drawing and the dispatch meet them with the user's presses.
TEST_P(GUIThreadsTest, ElementsWithoutASkinAreDrawnAndPressedSafely) {
	SkinWithScrollBars();
	ASSERT_EQ(Do(EveryKind("0")), "");

	UserHands hands(wnds);
	const uint16_t presses[] = { MOUSE_LEFT, MOUSE_LEFT_DBL, MOUSE_RIGHT };
	for (uint16_t press : presses) {
		hands.PressEverywhere(press, 7);
		game->ExecuteTasks();
	}
	// Typing, and Tab through every element that takes the focus.
	for (int round = 0; round < 40; round++) {
		for (int key : { (int)'a', 8, 13, 9 }) {
			hands.keyboard.keyChar = key;
			hands.Send(hands.mouse.curX, hands.mouse.curY, 0, 0);
		}
		wnds->Print();
	}
	EXPECT_TRUE(wnds->IsOnList(WindowOf("w")));
}

// Numbers far outside a screen are kept to what one could show, so that no sum of
// places and sizes overflows when the elements are drawn and pressed.
TEST_P(GUIThreadsTest, ExtremeNumbersKeepTheGeometryInRange) {
	SkinWithScrollBars();
	ASSERT_EQ(Do(EveryKind("tpl")), "");
	ASSERT_EQ(Do("text, tm = elems[2], elems[9]\n"
		"setWindowElementParam(text, 'position', -2^31, 1e12)\n"
		"setWindowElementParam(text, 'fontsize', 1e9)\n"
		"setWindowElementParam(tm, 'rowheight', -5)\n"
		"setWindowElementParam(tm, 'columnwidth', 0, -40)\n"
		"setWindowParam(w, 'position', 1e9, -1e9, 1)\n"
		"setWindowParam(w, 'maxsize', 2^31, 2^31)"), "");
	WindowElement* text = ElementOf("text");
	EXPECT_EQ(text->GetPosition(), doPOINT(-65535, 65535));
	EXPECT_EQ(text->fontSize, 4096);
	WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(ElementOf("tm"));
	EXPECT_EQ(table->GetRowHeight(), 0);
	// A width below 0 in pixels is none, not a share; a share is at most the whole.
	EXPECT_EQ(table->cols[0], 0);
	ASSERT_EQ(Do("setWindowElementParam(tm, 'columnwidth', 0, 500, 1)"), "");
	EXPECT_EQ(table->cols[0], -100);
	EXPECT_EQ(WindowOf("w")->maxWidth, 65535);

	// Every name with such numbers, on every kind, then drawn and pressed.
	const char* names[] = { "position", "size", "border", "fontsize", "intsize", "offset", "rowheight", "columnwidth",
		"tabsheight", "precision", "maxlength", "shine", "slot", "option", "textalign", "timestop", "cast", "minvalue", "maxvalue" };
	const char* forms[] = { "-2^31, -2^31, -2^31", "1e12, 1e12, 1e12", "0, 2^31 - 1, 1", "0, -2^31" };
	UserHands hands(wnds);
	for (const char* form : forms) {
		std::string code = "for _, p in ipairs({'position', 'size', 'intsize', 'minsize', 'maxsize'}) do setWindowParam(w, p, " +
			std::string(form) + ") end\n";
		for (const char* name : names)
			code += std::string("for _, e in ipairs(elems) do setWindowElementParam(e, '") + name + "', " + form + ") end\n";
		ASSERT_EQ(Do(code), "") << form;
		hands.PressEverywhere(MOUSE_LEFT, 29);
		// And once more with the window back in sight.
		ASSERT_EQ(Do("setWindowParam(w, 'minsize', 0, 0); setWindowParam(w, 'maxsize', 0, 0)\n"
			"setWindowParam(w, 'position', 0, 0); setWindowParam(w, 'size', 420, 360)"), "");
		hands.PressEverywhere(MOUSE_LEFT, 29);
	}
	game->ExecuteTasks();
	EXPECT_TRUE(wnds->IsOnList(WindowOf("w")));
}
