/*
 * Runs a Win32-style window and message interface on top of SDL2. PeekMessageA pumps SDL's events
 * through ConvertEvent, which turns them into queued messages; the caller then translates them and
 * dispatches them to the procedure stored for the window. Posted messages wait in a list of their
 * own under a lock, and a marker event in SDL's queue brings each into the main queue in its turn.
 * The class map, window map, main queue and mouse state have no lock, so they belong to the one
 * thread that pumps.
 */
#include "platform/window.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <string>

#include <SDL2/SDL.h>

#include "core/const.h"
#include "core/logger.h"
#include "platform/codepage.h"
#include "platform/keys.h"

namespace {

struct WindowClass {
	std::string name;
	UINT style;
	WNDPROC proc;
};

// Holds its own copy of the class's procedure, so a window goes on working after its class is
// unregistered. A minimum of 0 means no limit on that side.
struct WindowData {
	WNDPROC proc;
	bool doubleClicks;
	int minWidth;
	int minHeight;
	bool maximized;
	bool minimized;
	bool destroying;
};

// A message waiting on the main thread; input messages feed the key state when taken.
struct QueuedMessage {
	MSG msg;
	bool input;
};

// A message posted by any thread. Its marker event in SDL's queue says when it
// comes, so posted messages and SDL's events keep one order.
struct PostedMessage {
	MSG msg;
	uint32_t sequence;
	// True when SDL took the marker event. Unmarked messages are picked up at the start of the
	// next Pump instead.
	bool marked;
};

std::map<std::string, WindowClass> classes;
std::map<HWND, WindowData> windows;
std::deque<QueuedMessage> queue;

// Guards posted and nextSequence.
MUTEX lockPosted;
std::deque<PostedMessage> posted;
uint32_t nextSequence = 0;
// Stays 0 until EnsureVideo registers an event type; until then posts go unmarked.
std::atomic<uint32_t> postEventType(0);

// Buttons held, as the mouse messages report them.
WPARAM mouseButtons = 0;
// The last pointer position in client coordinates. Wheel messages take their place from it, and
// Queue builds each message's point from it.
int lastMouseX = 0;
int lastMouseY = 0;

HWND FirstWindow() {
	return windows.empty() ? NULL : windows.begin()->first;
}

// An event without a window id goes to the first window. An id of a window that is gone, or that
// this layer did not make, gives null, and the converters drop the event.
HWND WindowOfEvent(uint32_t windowID) {
	SDL_Window* window = windowID ? SDL_GetWindowFromID(windowID) : NULL;
	if (window && windows.count(window))
		return window;
	return windowID ? NULL : FirstWindow();
}

// The pointer survives the adding of other windows, as map nodes do not move, but not the window's
// own destruction: look it up again after running a procedure.
WindowData* FindWindow(HWND hWnd) {
	std::map<HWND, WindowData>::iterator it = windows.find(hWnd);
	return it == windows.end() ? NULL : &it->second;
}

// Stamps the message with the pointer's place on the screen: client position (10, 20) in a window
// at (100, 50) gives (110, 70). Converters that carry a new position must store it in lastMouseX
// and lastMouseY before calling this.
void Queue(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, uint32_t time, bool input) {
	QueuedMessage q;
	q.msg.hwnd = hWnd;
	q.msg.message = message;
	q.msg.wParam = wParam;
	q.msg.lParam = lParam;
	q.msg.time = time;
	q.msg.pt.x = lastMouseX;
	q.msg.pt.y = lastMouseY;
	if (hWnd) {
		int x = 0, y = 0;
		SDL_GetWindowPosition(hWnd, &x, &y);
		q.msg.pt.x += x;
		q.msg.pt.y += y;
	}
	q.input = input;
	queue.push_back(q);
}

WPARAM MouseKeyFlags() {
	WPARAM flags = mouseButtons;
	SDL_Keymod mod = SDL_GetModState();
	if (mod & KMOD_SHIFT)
		flags |= MK_SHIFT;
	if (mod & KMOD_CTRL)
		flags |= MK_CONTROL;
	return flags;
}

// Runs before each window is made. After the first success the hints are set again but the
// subsystem is not started again; after a failure started stays false and the next call tries
// anew.
bool EnsureVideo() {
	// The crash handler and the default termination own the signals.
	if (!SDL_WasInit(SDL_INIT_VIDEO))
		SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
	// Closing the window is the program's decision (WM_CLOSE), not SDL's.
	SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
	// The click that activates the window is a click as well.
	SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
	// By default SDL asks X11 window managers to turn compositing off for its windows; this stops
	// that.
	SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
	// Someone else may have started the video already; the layer holds its own start of it.
	static bool started = false;
	if (!started && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
		Logger::AddLog("CreateWindowExA()", std::string("No video: ") + SDL_GetError(), LOG_WARNING);
		return false;
	}
	started = true;
	if (postEventType.load() == 0) {
		uint32_t type = SDL_RegisterEvents(1);
		// SDL gives all ones when it has no event numbers left. The type then stays 0 and posted
		// messages still arrive, unmarked.
		if (type != (uint32_t)-1)
			postEventType.store(type);
	}
	return true;
}

void ConvertKey(const SDL_KeyboardEvent& e) {
	HWND hWnd = WindowOfEvent(e.windowID);
	if (!hWnd)
		return;
	PLATFORM_KEY key = PlatformTranslateKey(e.keysym.scancode, e.keysym.sym, e.keysym.mod);
	if (key.vk == 0)
		return;

	bool down = (e.state == SDL_PRESSED);
	bool alt = (e.keysym.mod & KMOD_ALT) != 0;
	bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
	// Keys pressed with Alt, the Alt key itself and F10 are system keys; Ctrl with Alt is not.
	bool system = !ctrl && (alt || key.vk == VK_MENU || key.vk == VK_F10);
	UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
	// F10 alone is a system key, yet the Alt argument is false because Alt is not held. The next
	// argument is true for a key-up, as the key was down before it, and for a key-down only when
	// it repeats.
	LPARAM lParam = PlatformMakeKeyLParam(key, system && alt, down ? e.repeat != 0 : true, !down);
	Queue(hWnd, message, key.vk, lParam, e.timestamp, true);
}

void ConvertText(const SDL_TextInputEvent& e) {
	HWND hWnd = WindowOfEvent(e.windowID);
	if (!hWnd)
		return;
	// With Ctrl held (and no Alt, which would make it the right Alt key) keys type
	// nothing but the control characters the translation gives.
	SDL_Keymod mod = SDL_GetModState();
	if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT))
		return;

	std::string text = UTF8ToCP1252(e.text);
	// The code page has one byte per character, so each byte becomes one WM_CHAR, with 1 as its
	// repeat count.
	for (size_t i = 0; i < text.size(); i++) {
		unsigned char ch = (unsigned char)text[i];
		// Control characters are made by TranslateMessage from the key-down; letting them through
		// here could type them twice.
		if (ch < 32 || ch == 127)
			continue;
		Queue(hWnd, WM_CHAR, ch, 1, e.timestamp, true);
	}
}

void ConvertMouseButton(const SDL_MouseButtonEvent& e) {
	HWND hWnd = WindowOfEvent(e.windowID);
	// Touches that SDL also reports as a mouse are left out, here as for motion and the wheel.
	if (!hWnd || e.which == SDL_TOUCH_MOUSEID)
		return;
	WindowData* data = FindWindow(hWnd);

	UINT down, up, dbl;
	WPARAM flag;
	if (e.button == SDL_BUTTON_LEFT) { down = WM_LBUTTONDOWN; up = WM_LBUTTONUP; dbl = WM_LBUTTONDBLCLK; flag = MK_LBUTTON; }
	else if (e.button == SDL_BUTTON_RIGHT) { down = WM_RBUTTONDOWN; up = WM_RBUTTONUP; dbl = WM_RBUTTONDBLCLK; flag = MK_RBUTTON; }
	else if (e.button == SDL_BUTTON_MIDDLE) { down = WM_MBUTTONDOWN; up = WM_MBUTTONUP; dbl = WM_MBUTTONDBLCLK; flag = MK_MBUTTON; }
	else
		return;

	lastMouseX = e.x;
	lastMouseY = e.y;
	UINT message;
	// Four quick presses have clicks 1, 2, 3, 4 and give down, double, down, double. The
	// double-click message takes the place of the button-down, so the procedure gets no separate
	// down for that press.
	if (e.state == SDL_PRESSED) {
		// Changed before MouseKeyFlags reads it below: a press reports its own button as held, a
		// release does not.
		mouseButtons |= flag;
		// Every second press of a run of quick clicks is a double click, when the class asks for them.
		message = (data && data->doubleClicks && e.clicks >= 2 && e.clicks % 2 == 0) ? dbl : down;
	}
	else {
		mouseButtons &= ~flag;
		message = up;
	}
	Queue(hWnd, message, MouseKeyFlags(), MAKELPARAM(e.x, e.y), e.timestamp, true);
}

void ConvertWheel(const SDL_MouseWheelEvent& e) {
	HWND hWnd = WindowOfEvent(e.windowID);
	if (!hWnd || e.which == SDL_TOUCH_MOUSEID)
		return;
	// SDL reports flipped scrolling with the opposite sign, which is turned back here. A purely
	// horizontal scroll has y = 0 and gives no message.
	int steps = (e.direction == SDL_MOUSEWHEEL_FLIPPED) ? -e.y : e.y;
	if (steps == 0)
		return;
	// The delta must fit a signed 16-bit word: 300 steps would be 36000, which without the limit
	// would wrap to a negative number and scroll the other way.
	int delta = std::max(-32768, std::min(32767, steps * WHEEL_DELTA));
	// One notch down is -120, stored as 0xFF88 in the high word; GET_WHEEL_DELTA_WPARAM reads -120
	// back. The cast through WORD keeps the sign from spreading beyond those 16 bits.
	WPARAM wParam = (WPARAM)(((uint32_t)(WORD)(short)delta << 16) | (uint32_t)MouseKeyFlags());
	// The wheel's position is in screen coordinates.
	int x = 0, y = 0;
	SDL_GetWindowPosition(hWnd, &x, &y);
	Queue(hWnd, WM_MOUSEWHEEL, wParam, MAKELPARAM(x + lastMouseX, y + lastMouseY), e.timestamp, true);
}

void ConvertWindowEvent(const SDL_WindowEvent& e) {
	HWND hWnd = WindowOfEvent(e.windowID);
	WindowData* data = FindWindow(hWnd);
	if (!data)
		return;

	int w = 0, h = 0;
	switch (e.event) {
	case SDL_WINDOWEVENT_MOVED:
		Queue(hWnd, WM_MOVE, 0, MAKELPARAM(e.data1, e.data2), e.timestamp, true);
		break;
	// SDL sends this for changes by the user and by the program alike, so its RESIZED event needs
	// no case of its own.
	case SDL_WINDOWEVENT_SIZE_CHANGED:
		w = e.data1;
		h = e.data2;
		// Without a window manager nobody holds the window to its minimum: the layer does.
		if (w < data->minWidth || h < data->minHeight) {
			w = std::max(w, data->minWidth);
			h = std::max(h, data->minHeight);
			SDL_SetWindowSize(hWnd, w, h);
		}
		// Carries the corrected size, not the reported one: with a minimum of 800 by 600, an event
		// of 640 by 700 queues 800 by 700.
		Queue(hWnd, WM_SIZE, data->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(w, h), e.timestamp, true);
		break;
	case SDL_WINDOWEVENT_MINIMIZED:
		data->minimized = true;
		Queue(hWnd, WM_SIZE, SIZE_MINIMIZED, 0, e.timestamp, true);
		break;
	case SDL_WINDOWEVENT_MAXIMIZED:
		data->maximized = true;
		data->minimized = false;
		// This event brings no size with it, so the window is asked.
		SDL_GetWindowSize(hWnd, &w, &h);
		Queue(hWnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(w, h), e.timestamp, true);
		break;
	case SDL_WINDOWEVENT_RESTORED:
		data->maximized = false;
		data->minimized = false;
		SDL_GetWindowSize(hWnd, &w, &h);
		Queue(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, h), e.timestamp, true);
		break;
	case SDL_WINDOWEVENT_FOCUS_GAINED:
		Queue(hWnd, WM_ACTIVATE, WA_ACTIVE, 0, e.timestamp, true);
		break;
	case SDL_WINDOWEVENT_FOCUS_LOST:
		Queue(hWnd, WM_ACTIVATE, WA_INACTIVE, 0, e.timestamp, true);
		break;
	case SDL_WINDOWEVENT_CLOSE:
		// Only a request: the window lives on until its procedure, or DefWindowProcA, destroys it.
		Queue(hWnd, WM_CLOSE, 0, 0, e.timestamp, true);
		break;
	}
}

// Moves posted messages to the back of the main queue: the one with the marker's sequence, or,
// with marked false, all the unmarked ones in posting order. A marker whose message was dropped
// with its window finds nothing and has no effect.
void TakePosted(bool marked, uint32_t sequence) {
	LOCKCLASS lockClass(lockPosted);
	for (std::deque<PostedMessage>::iterator it = posted.begin(); it != posted.end(); ) {
		if (it->marked == marked && (!marked || it->sequence == sequence)) {
			QueuedMessage q;
			q.msg = it->msg;
			// A posted key or activation message must not change the key state.
			q.input = false;
			queue.push_back(q);
			it = posted.erase(it);
			if (marked)
				return;
		}
		else
			++it;
	}
}

void ConvertEvent(const SDL_Event& e) {
	uint32_t postType = postEventType.load();
	// The type is known only at run time, so it cannot be a case of the switch below.
	if (postType != 0 && e.type == postType) {
		TakePosted(true, (uint32_t)e.user.code);
		return;
	}

	switch (e.type) {
	case SDL_KEYDOWN:
	case SDL_KEYUP:
		ConvertKey(e.key);
		break;
	case SDL_TEXTINPUT:
		ConvertText(e.text);
		break;
	case SDL_MOUSEMOTION: {
		HWND hWnd = WindowOfEvent(e.motion.windowID);
		if (!hWnd || e.motion.which == SDL_TOUCH_MOUSEID)
			break;
		lastMouseX = e.motion.x;
		lastMouseY = e.motion.y;
		Queue(hWnd, WM_MOUSEMOVE, MouseKeyFlags(), MAKELPARAM(e.motion.x, e.motion.y), e.motion.timestamp, true);
		break;
	}
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP:
		ConvertMouseButton(e.button);
		break;
	case SDL_MOUSEWHEEL:
		ConvertWheel(e.wheel);
		break;
	case SDL_WINDOWEVENT:
		ConvertWindowEvent(e.window);
		break;
	case SDL_QUIT:
		// A request from outside the program to end: the main window is asked to close.
		if (FirstWindow())
			Queue(FirstWindow(), WM_CLOSE, 0, 0, e.quit.timestamp, true);
		break;
	}
}

void Pump() {
	// Messages that could not be marked in SDL's queue (no events yet) come first, in their order.
	TakePosted(false, 0);
	// Tested after TakePosted, so that posted messages, WM_QUIT among them, arrive even when SDL's
	// events are not running.
	if (!SDL_WasInit(SDL_INIT_EVENTS))
		return;
	SDL_Event e;
	while (SDL_PollEvent(&e) == 1)
		ConvertEvent(e);
}

// WM_QUIT passes every filter, so a loop that watches one window or a few message numbers still
// learns of the end. The range includes both its ends.
bool Matches(const MSG& msg, HWND hWnd, UINT msgFilterMin, UINT msgFilterMax) {
	if (msg.message == WM_QUIT)
		return true;
	if (hWnd && msg.hwnd != hWnd)
		return false;
	if (msgFilterMin == 0 && msgFilterMax == 0)
		return true;
	return msg.message >= msgFilterMin && msg.message <= msgFilterMax;
}

}

BOOL RegisterClassExA(const WNDCLASSEXA* wincl) {
	// The null tests stand first because the lookup builds a std::string from the name.
	if (!wincl || !wincl->lpszClassName || !wincl->lpfnWndProc || classes.count(wincl->lpszClassName))
		return FALSE;
	WindowClass wc;
	wc.name = wincl->lpszClassName;
	wc.style = wincl->style;
	wc.proc = wincl->lpfnWndProc;
	classes[wc.name] = wc;
	return TRUE;
}

BOOL UnregisterClassA(const char* className, HINSTANCE) {
	return className && classes.erase(className) ? TRUE : FALSE;
}

namespace {
std::atomic<bool> windowsServeOpenGL(true);
}

void PlatformSetWindowsServeOpenGL(bool serve) {
	windowsServeOpenGL = serve;
}

bool PlatformWindowsServeOpenGL() {
	return windowsServeOpenGL;
}

// The unnamed parameters are ignored. The window enters the map before WM_CREATE is sent, so the
// procedure can already use it with the other functions here.
HWND CreateWindowExA(DWORD, const char* className, const char* windowName, DWORD style,
	int x, int y, int width, int height, HWND, HMENU, HINSTANCE, void*) {
	if (!className || !classes.count(className))
		return NULL;
	if (!EnsureVideo())
		return NULL;
	// The name was checked above, so this lookup adds no empty class to the map.
	const WindowClass& wc = classes[className];

	std::string title = CP1252ToUTF8(windowName ? windowName : "");
	Uint32 flags = SDL_WINDOW_HIDDEN;
	if (style & WS_THICKFRAME)
		flags |= SDL_WINDOW_RESIZABLE;
	width = std::max(width, 1);
	height = std::max(height, 1);

	// An OpenGL window serves the OpenGL context and the software picture alike;
	// where OpenGL is missing, or not wanted, a plain window serves the picture.
	SDL_Window* window = NULL;
	if (windowsServeOpenGL)
		window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags | SDL_WINDOW_OPENGL);
	if (!window && windowsServeOpenGL) {
		Logger::AddLog("CreateWindowExA()", std::string("No OpenGL window: ") + SDL_GetError(), LOG_WARNING);
	}
	if (!window)
		window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
	if (!window) {
		Logger::AddLog("CreateWindowExA()", std::string("No window: ") + SDL_GetError(), LOG_WARNING);
		return NULL;
	}

	WindowData data;
	data.proc = wc.proc;
	data.doubleClicks = (wc.style & CS_DBLCLKS) != 0;
	data.minWidth = 0;
	data.minHeight = 0;
	data.maximized = false;
	data.minimized = false;
	data.destroying = false;
	windows[window] = data;

	// A result of -1 refuses the window, which then goes through DestroyWindow, so the procedure
	// can release in WM_DESTROY what it had set up.
	if (data.proc(window, WM_CREATE, 0, 0) == -1) {
		DestroyWindow(window);
		return NULL;
	}

	MINMAXINFO info = {};
	data.proc(window, WM_GETMINMAXINFO, 0, (LPARAM)&info);
	// Looked up afresh because the procedure may have destroyed the window; the caller then gets
	// null, not a dead handle.
	WindowData* stored = FindWindow(window);
	if (stored && (info.ptMinTrackSize.x > 0 || info.ptMinTrackSize.y > 0)) {
		stored->minWidth = std::max(0, (int)info.ptMinTrackSize.x);
		stored->minHeight = std::max(0, (int)info.ptMinTrackSize.y);
		// SDL accepts only positive minimums, so a side without a limit is passed as 1: (0, 600)
		// becomes (1, 600).
		SDL_SetWindowMinimumSize(window, std::max(1, stored->minWidth), std::max(1, stored->minHeight));
	}
	return stored ? window : NULL;
}

BOOL DestroyWindow(HWND hWnd) {
	WindowData* data = FindWindow(hWnd);
	if (!data || data->destroying)
		return FALSE;
	// A procedure that destroys its window again while handling WM_DESTROY changes nothing.
	data->destroying = true;
	// The window is still in the map and alive in SDL here, so the procedure can use it for the
	// last time.
	data->proc(hWnd, WM_DESTROY, 0, 0);

	windows.erase(hWnd);
	SDL_DestroyWindow(hWnd);

	// What was queued for the window dies with it.
	queue.erase(std::remove_if(queue.begin(), queue.end(),
		[hWnd](const QueuedMessage& q) { return q.msg.hwnd == hWnd; }), queue.end());
	// Locked only now, since the procedure above may itself post. A later window could get the
	// same address as its handle and would receive what was left here. Messages without a window,
	// such as a WM_QUIT posted from WM_DESTROY, stay.
	LOCKCLASS lockClass(lockPosted);
	posted.erase(std::remove_if(posted.begin(), posted.end(),
		[hWnd](const PostedMessage& p) { return p.msg.hwnd == hWnd; }), posted.end());
	return TRUE;
}

BOOL IsWindow(HWND hWnd) {
	return FindWindow(hWnd) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int cmdShow) {
	if (!FindWindow(hWnd))
		return FALSE;
	// Read before the change: the result tells whether the window was visible earlier, not whether
	// the command worked.
	BOOL wasVisible = (SDL_GetWindowFlags(hWnd) & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
	switch (cmdShow) {
	case SW_HIDE:
		SDL_HideWindow(hWnd);
		break;
	case SW_MAXIMIZE:
		SDL_ShowWindow(hWnd);
		SDL_MaximizeWindow(hWnd);
		break;
	case SW_MINIMIZE:
	case SW_SHOWMINIMIZED:
		SDL_ShowWindow(hWnd);
		SDL_MinimizeWindow(hWnd);
		break;
	case SW_RESTORE:
		SDL_ShowWindow(hWnd);
		SDL_RestoreWindow(hWnd);
		break;
	default:
		SDL_ShowWindow(hWnd);
		break;
	}
	return wasVisible;
}

BOOL SetWindowTextA(HWND hWnd, const char* text) {
	if (!FindWindow(hWnd))
		return FALSE;
	SDL_SetWindowTitle(hWnd, CP1252ToUTF8(text ? text : "").c_str());
	return TRUE;
}

BOOL GetWindowRect(HWND hWnd, RECT* rect) {
	if (!FindWindow(hWnd) || !rect)
		return FALSE;
	int x = 0, y = 0, w = 0, h = 0;
	SDL_GetWindowPosition(hWnd, &x, &y);
	SDL_GetWindowSize(hWnd, &w, &h);
	rect->left = x;
	rect->top = y;
	rect->right = x + w;
	rect->bottom = y + h;
	return TRUE;
}

BOOL GetClientRect(HWND hWnd, RECT* rect) {
	if (!FindWindow(hWnd) || !rect)
		return FALSE;
	int w = 0, h = 0;
	SDL_GetWindowSize(hWnd, &w, &h);
	rect->left = 0;
	rect->top = 0;
	rect->right = w;
	rect->bottom = h;
	return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL) {
	WindowData* data = FindWindow(hWnd);
	if (!data)
		return FALSE;
	SDL_SetWindowPosition(hWnd, x, y);
	// The stored minimum wins over the request: with 800 by 600, asking for 0 by 700 gives 800 by
	// 700.
	SDL_SetWindowSize(hWnd, std::max(std::max(width, 1), data->minWidth), std::max(std::max(height, 1), data->minHeight));
	return TRUE;
}

BOOL IsZoomed(HWND hWnd) {
	// Asks SDL directly; the maximized field changes only when the event is converted in a pump.
	return FindWindow(hWnd) && (SDL_GetWindowFlags(hWnd) & SDL_WINDOW_MAXIMIZED) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hWnd) {
	return FindWindow(hWnd) && (SDL_GetWindowFlags(hWnd) & SDL_WINDOW_MINIMIZED) ? TRUE : FALSE;
}

HWND GetActiveWindow() {
	if (!SDL_WasInit(SDL_INIT_VIDEO))
		return NULL;
	SDL_Window* focus = SDL_GetKeyboardFocus();
	// No focus, or focus on a window that this layer did not make, gives null.
	return FindWindow(focus) ? focus : NULL;
}

// Pumps on each call, then gives the oldest message that passes the filter; those it skips keep
// their places. Without PM_REMOVE the message stays queued and the key state is left alone.
BOOL PeekMessageA(MSG* msg, HWND hWnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg) {
	if (!msg)
		return FALSE;
	Pump();
	for (std::deque<QueuedMessage>::iterator it = queue.begin(); it != queue.end(); ++it) {
		if (!Matches(it->msg, hWnd, msgFilterMin, msgFilterMax))
			continue;
		*msg = it->msg;
		if (removeMsg & PM_REMOVE) {
			// Copied out first, because erasing ends the iterator.
			bool input = it->input;
			queue.erase(it);
			// The key state follows the input as the program takes it, not as it arrives.
			if (input) {
				if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)
					PlatformRecordKeyState((UINT)msg->wParam, msg->lParam, true);
				else if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP)
					PlatformRecordKeyState((UINT)msg->wParam, msg->lParam, false);
				else if (msg->message == WM_ACTIVATE)
					// Keys pressed or let go while another window had the keyboard were not seen.
					PlatformClearKeyState();
			}
		}
		return TRUE;
	}
	return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
	if (!msg)
		return FALSE;
	// The result is TRUE for any key message, whether or not a character comes of it.
	if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)
		return (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) ? TRUE : FALSE;

	// The key state follows messages as they are taken, so a key-down should be translated before
	// the next message is taken.
	bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
	bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
	bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
	unsigned char ch = PlatformControlChar((UINT)msg->wParam, shift, ctrl, alt);
	if (ch != 0) {
		QueuedMessage q;
		q.msg = *msg;
		q.msg.message = (msg->message == WM_SYSKEYDOWN) ? WM_SYSCHAR : WM_CHAR;
		q.msg.wParam = ch;
		q.input = false;
		// Goes to the front, so that the character follows its key-down ahead of input already
		// waiting. The copy keeps the key's window, time and lParam.
		queue.push_front(q);
	}
	return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
	if (!msg)
		return 0;
	WindowData* data = FindWindow(msg->hwnd);
	// The window may have been destroyed after the message was taken, and thread messages have
	// none.
	if (!data)
		return 0;
	return data->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
	WindowData* data = FindWindow(hWnd);
	if (!data)
		return 0;
	return data->proc(hWnd, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND hWnd, UINT message, WPARAM, LPARAM) {
	if (message == WM_CLOSE)
		DestroyWindow(hWnd);
	return 0;
}

BOOL PostMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
	PostedMessage p;
	p.msg.hwnd = hWnd;
	p.msg.message = message;
	p.msg.wParam = wParam;
	p.msg.lParam = lParam;
	p.msg.time = SDL_WasInit(SDL_INIT_TIMER | SDL_INIT_EVENTS) ? SDL_GetTicks() : 0;
	p.msg.pt.x = 0;
	p.msg.pt.y = 0;

	// The number, the marker and the list entry are made under one lock. The main thread may meet
	// the marker at once; TakePosted then waits here until the message is in the list.
	LOCKCLASS lockClass(lockPosted);
	p.sequence = nextSequence++;
	p.marked = false;
	uint32_t type = postEventType.load();
	if (type != 0 && SDL_WasInit(SDL_INIT_EVENTS)) {
		SDL_Event e;
		SDL_zero(e);
		e.type = type;
		e.user.code = (Sint32)p.sequence;
		// Anything but 1 means that SDL filtered or refused the marker; the message then waits
		// unmarked for the next Pump and is not lost.
		p.marked = (SDL_PushEvent(&e) == 1);
	}
	posted.push_back(p);
	return TRUE;
}

void PostQuitMessage(int exitCode) {
	// Being posted, it lets marked messages ahead of it arrive first; the exit code travels in
	// wParam.
	PostMessageA(NULL, WM_QUIT, (WPARAM)exitCode, 0);
}
