/*
 * Exercises a platform layer that offers Win32-style calls on top of SDL and X11, from code pages,
 * keys and the message queue to files, program starts, windows and pictures. Tests on the
 * PlatformWindow fixture open a real window and are skipped without a display. Their messages run
 * from PeekMessageA in Pump, optionally through the fed Keyboard and Mouse, to DispatchMessageA
 * and TestProcedure, which records them. These records and feed pointers are globals, so the
 * fixture and Person reset them before they are used again. The last test drives the window with
 * xdotool on a display of its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include "media/input.h"
#include "platform/clipboard.h"
#include "platform/codepage.h"
#include "platform/cursor.h"
#include "platform/keys.h"
#include "platform/shell.h"
#include "platform/surface.h"
#include "platform/whole_file.h"
#include "platform/window.h"
#include "support/process.h"
#include "support/selfrun.h"

#include <SDL2/SDL_syswm.h>

namespace {

const char* testClassName = "VelmoraClass";

// Holds what the window procedure received, sent messages included, whereas Pump returns only what
// was taken from the queue. SetUp empties it before creating a window.
std::vector<MSG> dispatched;
MINMAXINFO lastMinMax;

// Records a message before acting on it, so even WM_DESTROY is found in dispatched. Time and point
// stay zero in the record; only the window, the message and its two parameters can be compared.
LRESULT TestProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
	MSG msg = {hwnd, message, wParam, lParam, 0, {0, 0}};
	dispatched.push_back(msg);
	if (message == WM_GETMINMAXINFO) {
		// lParam points to the sender's structure, and the answer is given by writing into it. The
		// 640 by 480 set here is the minimum the resize test expects to be enforced.
		MINMAXINFO* info = (MINMAXINFO*)lParam;
		info->ptMinTrackSize.x = 640;
		info->ptMinTrackSize.y = 480;
		lastMinMax = *info;
		return 0;
	}
	if (message == WM_DESTROY) {
		// This leaves a WM_QUIT in the queue after a window is destroyed. Whoever destroys one
		// must drain the queue, or the next test would take that message.
		PostQuitMessage(0);
		return 0;
	}
	return DefWindowProcA(hwnd, message, wParam, lParam);
}

void RegisterTestClass() {
	// The class is registered once for the whole process. The flag is set only after success, so a
	// failed attempt is made again by the next test. ASSERT_TRUE leaves just this function, and
	// the caller goes on to its own check of the window.
	static bool registered = false;
	if (registered)
		return;
	WNDCLASSEXA wincl = {};
	wincl.cbSize = sizeof(wincl);
	// In Win32 a class needs this style to get WM_LBUTTONDBLCLK for the second press instead of
	// another WM_LBUTTONDOWN; the click test expects the double-click message.
	wincl.style = CS_DBLCLKS;
	wincl.lpfnWndProc = TestProcedure;
	wincl.lpszClassName = testClassName;
	ASSERT_TRUE(RegisterClassExA(&wincl));
	registered = true;
}

// When set, every message taken feeds them as the main loop does; the key codes
// and wheel values they saw are kept.
Keyboard* feedKeyboard = nullptr;
Mouse* feedMouse = nullptr;
std::vector<int32_t> keyChars;
std::vector<int32_t> wheels;
// The result of GetButtons after each left button message, in the order taken.
std::vector<uint16_t> buttonStates;

// Takes messages as the main loop does until the collected ones satisfy done, or
// until a few seconds passed.
std::vector<MSG> Pump(const std::function<bool(const std::vector<MSG>&)>& done, int timeoutMs = 5000) {
	std::vector<MSG> taken;
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	// The condition and the clock are looked at only once the queue has run empty. The result may
	// thus hold messages later than the one waited for, and it is returned on a timeout too, so a
	// caller must check for what it needs.
	while (!done(taken) && std::chrono::steady_clock::now() < end) {
		MSG msg;
		bool any = false;
		while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
			any = true;
			taken.push_back(msg);
			if (feedKeyboard && msg.message == WM_ACTIVATE) {
				// As the window procedure does when the window gains or loses the keyboard.
				feedKeyboard->capsLock = (GetKeyState(VK_CAPITAL) & 1) != 0;
				feedKeyboard->ResetKeyboardStatus();
			}
			if (feedKeyboard)
				feedKeyboard->UpdateKeyboard(msg);
			TranslateMessage(&msg);
			if (feedKeyboard) {
				feedKeyboard->UpdateKeyChar(msg);
				// Recorded once per message taken: if both a key-down and its WM_CHAR left a code
				// here, the key would appear twice. The exact lists in the typing test therefore
				// also check that a key gives one code.
				if (feedKeyboard->keyChar != 0)
					keyChars.push_back(feedKeyboard->keyChar);
			}
			if (feedMouse) {
				feedMouse->UpdateMouse(msg);
				if (feedMouse->wheel != 0)
					wheels.push_back(feedMouse->wheel);
				// Down, up and double click of the left button have consecutive values, so this
				// range takes these three and leaves out moves and the other buttons.
				if (msg.message >= WM_LBUTTONDOWN && msg.message <= WM_LBUTTONDBLCLK)
					buttonStates.push_back(feedMouse->GetButtons());
			}
			// Runs TestProcedure, so a queued message is already in taken and has been fed to the
			// keyboard and mouse before it shows up in dispatched.
			DispatchMessageA(&msg);
		}
		// Sleeping only after an empty round keeps the wait from spinning without slowing down a
		// busy queue.
		if (!any)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return taken;
}

// The condition is never met, so this takes messages for the full time. Tests use it to get a new
// window's start-up messages out of the way before they push events of their own.
std::vector<MSG> PumpFor(int ms) {
	return Pump([](const std::vector<MSG>&) { return false; }, ms);
}

// What wParam means depends on the message: the virtual key for key messages, the kind of resize
// for WM_SIZE, the exit code for WM_QUIT.
bool Has(const std::vector<MSG>& msgs, UINT message, WPARAM wParam) {
	for (const MSG& m : msgs)
		if (m.message == message && m.wParam == wParam)
			return true;
	return false;
}

// The pointer leads into msgs and is good only while that vector lives unchanged; null means no
// match from the given index on.
const MSG* Find(const std::vector<MSG>& msgs, UINT message, WPARAM wParam, size_t from = 0) {
	for (size_t i = from; i < msgs.size(); i++)
		if (msgs[i].message == message && msgs[i].wParam == wParam)
			return &msgs[i];
	return nullptr;
}

// Gives the X window's number as decimal text, the form xdotool takes. The text is empty when SDL
// cannot tell or does not run on X11, which callers must check.
std::string WindowId(HWND hwnd) {
	SDL_SysWMinfo info;
	// SDL reads this version to learn which layout of the structure the caller was built with, so
	// it must be filled in before the call.
	SDL_VERSION(&info.version);
	if (!SDL_GetWindowWMInfo(hwnd, &info) || info.subsystem != SDL_SYSWM_X11)
		return "";
	return std::to_string((unsigned long)info.info.x11.window);
}

// The arguments are taken by value because the program's name is put in front of them. Callers
// treat zero as success.
int Xdotool(std::vector<std::string> args, std::string* output = nullptr) {
	args.insert(args.begin(), "xdotool");
	return RunProgram(args, output);
}

// The size of the window as the X server has it.
bool XGeometry(const std::string& id, int* w, int* h) {
	std::string out;
	// Asking through a separate program gives the server's own view, so a size that the platform
	// layer merely believes in would not pass.
	if (Xdotool({"getwindowgeometry", id}, &out) != 0)
		return false;
	size_t at = out.find("Geometry: ");
	// The npos test has to come first, since the offset is added to the text's pointer. Both
	// numbers must be read: "Geometry: 800x600" gives 800 and 600, anything shorter gives false.
	return at != std::string::npos && sscanf(out.c_str() + at, "Geometry: %dx%d", w, h) == 2;
}

// Gives each test a fresh window with a client area of 800 by 600 and leaves an empty queue
// behind, so that tests do not see each other's messages.
class PlatformWindow : public ::testing::Test {
protected:
	HWND hwnd = NULL;

	void SetUp() override {
		// Skipping here keeps the test body from running, but TearDown still runs and finds hwnd
		// as NULL.
		if (!getenv("DISPLAY"))
			GTEST_SKIP() << "no display";
		RegisterTestClass();
		// Cleared before the window is made, so that messages sent during its creation belong to
		// this test's record.
		dispatched.clear();
		hwnd = CreateWindowExA(WS_EX_APPWINDOW, testClassName, "Velmora           ", WS_OVERLAPPEDWINDOW,
			20, 30, 800, 600, NULL, NULL, NULL, NULL);
		ASSERT_NE(hwnd, nullptr);
		ShowWindow(hwnd, SW_SHOWNORMAL);
	}

	void TearDown() override {
		// These point at local objects of the test body, which are gone by now. Left set, they
		// would be used by the next test's Pump.
		feedKeyboard = nullptr;
		feedMouse = nullptr;
		// A test may have closed its window already, so only one that still exists is destroyed.
		if (hwnd && IsWindow(hwnd))
			DestroyWindow(hwnd);
		// Whatever the test left queued (the quit from WM_DESTROY) goes with it.
		MSG msg;
		while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) { }
	}
};

}

TEST(PlatformCodePage, ConvertsBetweenUTF8AndWindows1252) {
	// An accented letter takes two bytes in UTF-8 and the euro sign three, but each is a single
	// byte in the code page: C3 A9 becomes E9, and E2 82 AC becomes 80.
	EXPECT_EQ(UTF8ToCP1252("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC 5"), "\xE9t\xE9 \x80 5");
	EXPECT_EQ(CP1252ToUTF8("\xE9t\xE9 \x80 5 \x9F"), "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC 5 \xC5\xB8");
	// No such character in the code page, a cut sequence, a stray continuation byte.
	EXPECT_EQ(UTF8ToCP1252("a\xE4\xB8\xAD" "b"), "a?b");
	EXPECT_EQ(UTF8ToCP1252("a\xC3"), "a?");
	EXPECT_EQ(UTF8ToCP1252("\x80z"), "?z");
	// Every byte value must survive the way to UTF-8 and back, also those to which Windows-1252
	// assigns no character. The string is built from a count and a character because byte 0 would
	// end a C string.
	for (int b = 0; b < 256; b++)
		EXPECT_EQ((unsigned char)UTF8ToCP1252(CP1252ToUTF8(std::string(1, (char)b)))[0], b) << b;
}

TEST(PlatformKeys, TranslatesKeysWithCodesAndFlags) {
	struct Case { int scancode; int mod; int vk; bool extended; };
	// Two keys can share a virtual key and differ only in the extended flag: the arrow and the
	// keypad's 8 both give VK_UP, extended for the arrow alone. With KMOD_NUM the same keypad key
	// gives VK_NUMPAD8. Enter and the two Ctrl keys are told apart in the same way.
	const Case cases[] = {
		{SDL_SCANCODE_UP, 0, VK_UP, true},
		{SDL_SCANCODE_KP_8, 0, VK_UP, false},
		{SDL_SCANCODE_KP_8, KMOD_NUM, VK_NUMPAD8, false},
		{SDL_SCANCODE_KP_1, 0, VK_END, false},
		{SDL_SCANCODE_KP_PERIOD, 0, VK_DELETE, false},
		{SDL_SCANCODE_KP_ENTER, KMOD_NUM, VK_RETURN, true},
		{SDL_SCANCODE_RETURN, 0, VK_RETURN, false},
		{SDL_SCANCODE_HOME, 0, VK_HOME, true},
		{SDL_SCANCODE_PAGEDOWN, 0, VK_NEXT, true},
		{SDL_SCANCODE_PRINTSCREEN, 0, VK_SNAPSHOT, true},
		{SDL_SCANCODE_F12, 0, VK_F12, false},
		{SDL_SCANCODE_RCTRL, 0, VK_CONTROL, true},
		{SDL_SCANCODE_LALT, 0, VK_MENU, false},
		{SDL_SCANCODE_CAPSLOCK, 0, VK_CAPITAL, false},
		{SDL_SCANCODE_0, 0, '0', false},
		{SDL_SCANCODE_W, 0, 'W', false},
	};
	for (const Case& c : cases) {
		PLATFORM_KEY key = PlatformTranslateKey(c.scancode, SDL_GetKeyFromScancode((SDL_Scancode)c.scancode), c.mod);
		EXPECT_EQ(key.vk, c.vk) << c.scancode;
		uint32_t lParam = (uint32_t)PlatformMakeKeyLParam(key, false, false, false);
		EXPECT_EQ((lParam & KF_EXTENDED_BIT) != 0, c.extended) << c.scancode;
		// The low 16 bits are the repeat count of a Win32 key message; one message stands for one
		// press.
		EXPECT_EQ(lParam & 0xFFFF, 1u);
	}
	// A letter follows the layout's symbol, the way virtual keys do.
	EXPECT_EQ(PlatformTranslateKey(SDL_SCANCODE_Q, 'a', 0).vk, 'A');

	PLATFORM_KEY f4 = PlatformTranslateKey(SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT);
	uint32_t up = (uint32_t)PlatformMakeKeyLParam(f4, true, true, true);
	EXPECT_EQ(up & (KF_ALTDOWN_BIT | KF_REPEAT_BIT | KF_UP_BIT), KF_ALTDOWN_BIT | KF_REPEAT_BIT | KF_UP_BIT);
	// Bits 16 to 23 carry the hardware scan code, which is 0x3E for F4 on a PC keyboard.
	EXPECT_EQ((up >> 16) & 0xFF, 0x3Eu);
}

TEST(PlatformKeys, ControlCharacters) {
	// A letter with Ctrl gives its place in the alphabet: 'W' is 87, and 87 - 64 = 23. The second
	// argument changes nothing about that, as the 'A' case shows with 65 - 64 = 1.
	EXPECT_EQ(PlatformControlChar('W', false, true, false), 23);
	EXPECT_EQ(PlatformControlChar('A', true, true, false), 1);
	EXPECT_EQ(PlatformControlChar('Z', false, true, false), 26);
	EXPECT_EQ(PlatformControlChar(VK_BACK, false, false, false), 8);
	EXPECT_EQ(PlatformControlChar(VK_TAB, true, false, false), 9);
	EXPECT_EQ(PlatformControlChar(VK_RETURN, false, false, false), 13);
	EXPECT_EQ(PlatformControlChar(VK_ESCAPE, false, false, false), 27);
	// Space gives a character here only together with Ctrl; alone it is expected to give zero,
	// since it then arrives as text input.
	EXPECT_EQ(PlatformControlChar(VK_SPACE, false, true, false), 32);
	// Printable keys come from text input; the right Alt (Ctrl with Alt) types no control characters.
	EXPECT_EQ(PlatformControlChar('W', false, false, false), 0);
	EXPECT_EQ(PlatformControlChar(VK_SPACE, false, false, false), 0);
	EXPECT_EQ(PlatformControlChar('Q', false, true, true), 0);
	EXPECT_EQ(PlatformControlChar(VK_F1, false, true, false), 0);
}

TEST(PlatformKeys, KeyStateFollowsTakenKeys) {
	PlatformClearKeyState();
	LPARAM right = PlatformMakeKeyLParam(PlatformTranslateKey(SDL_SCANCODE_RCTRL, 0, 0), false, false, false);
	LPARAM left = PlatformMakeKeyLParam(PlatformTranslateKey(SDL_SCANCODE_LCTRL, 0, 0), false, false, false);
	// Both Ctrl keys go down and the right one is released. VK_CONTROL must stay down until the
	// left one is released too, so the sides have to be tracked separately; the extended bit in
	// lParam tells which one is meant.
	PlatformRecordKeyState(VK_CONTROL, right, true);
	PlatformRecordKeyState(VK_CONTROL, left, true);
	PlatformRecordKeyState(VK_CONTROL, right, false);
	EXPECT_TRUE(GetKeyState(VK_CONTROL) & 0x8000);
	EXPECT_TRUE(GetKeyState(VK_LCONTROL) & 0x8000);
	EXPECT_FALSE(GetKeyState(VK_RCONTROL) & 0x8000);
	PlatformRecordKeyState(VK_CONTROL, left, false);
	EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000);

	PlatformRecordKeyState('X', 0, true);
	EXPECT_TRUE(GetKeyState('X') & 0x8000);
	PlatformClearKeyState();
	EXPECT_FALSE(GetKeyState('X') & 0x8000);
	// Key codes outside 0 to 255 answer zero instead of reaching past the table of keys.
	EXPECT_EQ(GetKeyState(300), 0);
	EXPECT_EQ(GetKeyState(-1), 0);
}

TEST(PlatformQueue, PostedMessagesFromManyThreadsArriveOnceInOrderOfPosting) {
	MSG msg;
	// Messages left by earlier tests would upset the count and the order checked below.
	while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) { }

	const int threads = 4, each = 200;
	std::vector<std::thread> posters;
	for (int t = 0; t < threads; t++)
		posters.emplace_back([t]() {
			// The message number names the posting thread and wParam counts its posts, so the
			// reader can check each thread's order by itself. How the threads interleave is left
			// open.
			for (int i = 0; i < each; i++)
				PostMessageA(NULL, WM_USER + t, (WPARAM)i, 0);
		});
	// All posters are done before the first message is taken, so an empty queue then means that
	// everything has arrived: 4 * 200 = 800 messages.
	for (std::thread& p : posters)
		p.join();

	std::vector<int> next(threads, 0);
	int total = 0;
	while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
		int t = (int)msg.message - WM_USER;
		// Must stop the test here, because a stray message would index outside next on the
		// following line.
		ASSERT_TRUE(t >= 0 && t < threads);
		EXPECT_EQ((int)msg.wParam, next[t]++);
		total++;
	}
	EXPECT_EQ(total, threads * each);
}

TEST(PlatformQueue, FiltersAndKeepsWhatIsNotRemoved) {
	MSG msg;
	while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) { }
	PostMessageA(NULL, WM_USER + 1, 1, 0);
	PostMessageA(NULL, WM_USER + 2, 2, 0);
	PostQuitMessage(7);

	// PM_NOREMOVE only looks: the same message has to turn up again below.
	ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
	EXPECT_EQ(msg.message, (UINT)WM_USER + 1);
	// The filter takes the second message out of turn. The older one is passed over but keeps its
	// place and is the next to come without a filter.
	ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_USER + 2, WM_USER + 2, PM_REMOVE));
	EXPECT_EQ(msg.wParam, 2u);
	ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
	EXPECT_EQ(msg.message, (UINT)WM_USER + 1);
	// The quit comes last, with the exit code given to PostQuitMessage in its wParam, and is taken
	// only once.
	ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
	EXPECT_EQ(msg.message, (UINT)WM_QUIT);
	EXPECT_EQ(msg.wParam, 7u);
	EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
}

// Reads from the file's current position to its end. Appending by count keeps zero bytes in the
// text.
std::string ReadAll(FILE* file) {
	std::string text;
	char buffer[256];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
		text.append(buffer, n);
	return text;
}

// A file written whole replaces the old one by its name: a reader of the old file
// reads it to its end, a failure leaves the old file, and no part file stays beside it.
TEST(PlatformWholeFile, ReplacesByNameOrLeavesTheOldFile) {
	// The process id in the name keeps test programs running at the same time apart; what an
	// earlier run with the same id left is removed first.
	std::string folder = std::string(testing::TempDir()) + "/whole_" + std::to_string(getpid());
	std::filesystem::remove_all(folder);
	ASSERT_TRUE(std::filesystem::create_directory(folder));
	std::string path = folder + "/file.bin";
	// Opens the file by name on each call, so it shows whichever file holds the name at that
	// moment, unlike the reader below, which stays with the file it opened.
	auto contents = [&]() {
		FILE* file = fopen(path.c_str(), "rb");
		if (!file)
			return std::string("(none)");
		std::string text = ReadAll(file);
		fclose(file);
		return text;
	};

	ASSERT_TRUE(WriteWholeFile(path, "first and longer", 16));
	EXPECT_EQ(contents(), "first and longer");
	FILE* reader = fopen(path.c_str(), "rb");
	ASSERT_NE(reader, nullptr);
	// The reader is still open during this write. It goes on to give all 16 old bytes, while the
	// name already leads to the new 6; a write into the same file would have changed what the
	// reader sees.
	ASSERT_TRUE(WriteWholeFile(path, "second", 6));
	EXPECT_EQ(ReadAll(reader), "first and longer");
	fclose(reader);
	EXPECT_EQ(contents(), "second");
	// A null pointer is fine for zero bytes and makes an empty file; with a length of 3, further
	// down, it has to be refused.
	ASSERT_TRUE(WriteWholeFile(path, nullptr, 0));
	EXPECT_EQ(contents(), "");

	ASSERT_TRUE(WriteWholeFile(path, "kept", 4));
	EXPECT_FALSE(WriteWholeFile(folder + "/missing/file.bin", "x", 1));
	EXPECT_FALSE(WriteWholeFile(path, nullptr, 3));
	EXPECT_FALSE(WriteWholeFile("", "x", 1));
	// A folder in the way: the bytes cannot take its name.
	ASSERT_TRUE(std::filesystem::create_directory(folder + "/taken"));
	ASSERT_TRUE(std::filesystem::create_directory(folder + "/taken/inside"));
	EXPECT_FALSE(WriteWholeFile(folder + "/taken", "x", 1));
	EXPECT_EQ(contents(), "kept");

	std::set<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(folder))
		names.insert(entry.path().filename().string());
	// A temporary file left by one of the failed writes would show up here as a third name.
	EXPECT_EQ(names, (std::set<std::string>{ "file.bin", "taken" }));
	std::filesystem::remove_all(folder);
}

TEST(PlatformCursor, SevenCursorsAndTheCurrentOne) {
	const int names[] = {IDC_ARROW, IDC_SIZEALL, IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENS, IDC_SIZEWE, IDC_CROSS};
	std::set<HCURSOR> handles;
	for (int name : names) {
		HCURSOR c = LoadCursor(NULL, name);
		ASSERT_NE(c, nullptr) << name;
		// Loading a cursor again must give the same handle. Together with the set's size of 7 this
		// shows one distinct handle per name.
		EXPECT_EQ(LoadCursor(NULL, name), c);
		handles.insert(c);
	}
	EXPECT_EQ(handles.size(), 7u);
	EXPECT_EQ(LoadCursor(NULL, 1), nullptr);

	// With a display or without, setting a cursor is remembered.
	HCURSOR arrow = LoadCursor(NULL, IDC_ARROW);
	HCURSOR cross = LoadCursor(NULL, IDC_CROSS);
	SetCursor(arrow);
	// SetCursor returns the cursor that was current before, which is why the arrow is set first.
	EXPECT_EQ(SetCursor(cross), arrow);
	EXPECT_EQ(GetCursor(), cross);
}

TEST(PlatformShell, SplitsParametersWithoutAShell) {
	EXPECT_EQ(PlatformSplitParameters(""), std::vector<std::string>());
	// Runs of blanks and tabs separate parameters without making empty ones, so an empty parameter
	// has to be written as a pair of quotes, as in the next case. Shell characters are plain text.
	EXPECT_EQ(PlatformSplitParameters("  a  b\tc "), (std::vector<std::string>{"a", "b", "c"}));
	EXPECT_EQ(PlatformSplitParameters("x \"two words\" \"\" $(y);z"),
		(std::vector<std::string>{"x", "two words", "", "$(y);z"}));
}

namespace {

std::string MakeTempDir() {
	// mkdtemp writes the folder's final name over the X characters, so this must be a writable
	// array and not a pointer to a literal. An empty result means failure, which callers check.
	char templ[] = "/tmp/velmora_platform_XXXXXX";
	char* dir = mkdtemp(templ);
	return dir ? dir : "";
}

bool WaitForFile(const std::string& path, std::string* contents = nullptr) {
	// Up to 500 tries with 10 ms between them, about five seconds. The file is opened anew on each
	// try; without contents its mere existence is enough.
	for (int i = 0; i < 500; i++) {
		std::ifstream in(path);
		if (in) {
			std::stringstream ss;
			ss << in.rdbuf();
			// The writer may not be done yet: wait for the closing line.
			if (!contents || ss.str().find("END") != std::string::npos) {
				if (contents)
					*contents = ss.str();
				return true;
			}
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return false;
}

}

TEST(PlatformShell, StartsAProgramInItsFolderWithLiteralParameters) {
	std::string dir = MakeTempDir();
	ASSERT_FALSE(dir.empty());
	// Characters a shell would act on reach the program as they are.
	EXPECT_GT(ShellExecuteA(NULL, "open", "touch", "\"a b;c\" $(d)", dir.c_str(), SW_SHOWNORMAL), 32);
	// The started program runs beside the test, so its files are waited for. Their names show that
	// the quotes were removed, that $(d) was not expanded and that the program ran in dir.
	EXPECT_TRUE(WaitForFile(dir + "/a b;c"));
	EXPECT_TRUE(WaitForFile(dir + "/$(d)"));

	// By the Win32 convention a result above 32 is success. An unknown program, a verb other than
	// "open" and an empty name must each stay at or below it.
	EXPECT_LE(ShellExecuteA(NULL, "open", "no-such-program-velmora", "", "", SW_SHOWNORMAL), 32);
	EXPECT_LE(ShellExecuteA(NULL, "print", "touch", "x", dir.c_str(), SW_SHOWNORMAL), 32);
	EXPECT_LE(ShellExecuteA(NULL, "open", "", "", "", SW_SHOWNORMAL), 32);
	RunProgram({"rm", "-rf", dir});
}

TEST(PlatformShell, WebAddressGoesToTheOpenerAsOneArgument) {
	std::string dir = MakeTempDir();
	ASSERT_FALSE(dir.empty());
	// A stand-in opener that records its arguments.
	std::string opener = dir + "/xdg-open";
	{
		// The block closes the stream before the script is run; otherwise its text could still sit
		// in the buffer, and Linux refuses to execute a file that is open for writing.
		std::ofstream out(opener);
		// The script writes the number of its arguments, the first one and END, each on its own
		// line. END is the marker WaitForFile looks for before it hands over the contents.
		out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" END > \"" << dir << "/args\"\n";
	}
	chmod(opener.c_str(), 0755);
	std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
	// Put in front of the old path, so this opener is found before an installed one. The old path
	// is set again right after the call, before a failed check could leave the test.
	setenv("PATH", (dir + ":" + oldPath).c_str(), 1);

	const char* address = "http://example.invalid/a?b=1&c=2;touch x $(id)";
	intptr_t result = ShellExecuteA(NULL, "open", address, NULL, NULL, SW_SHOWNORMAL);
	setenv("PATH", oldPath.c_str(), 1);
	EXPECT_GT(result, 32);

	std::string args;
	ASSERT_TRUE(WaitForFile(dir + "/args", &args));
	// A count of 1 with the unchanged address shows that the blank, the semicolon and $(id)
	// neither split it nor ran anything.
	EXPECT_EQ(args, std::string("1\n") + address + "\nEND\n");
	RunProgram({"rm", "-rf", dir});
}

TEST_F(PlatformWindow, ClientAreaHasTheAskedSizeAndKeepsItsMinimum) {
	RECT client, window;
	ASSERT_TRUE(GetClientRect(hwnd, &client));
	// The size asked for in SetUp is that of the client area, while in Win32 the size given to
	// CreateWindowExA includes the frame.
	EXPECT_EQ(client.right, 800);
	EXPECT_EQ(client.bottom, 600);
	// Only TestProcedure's answer fills lastMinMax, so this shows that the window procedure was
	// asked for its limits.
	EXPECT_EQ(lastMinMax.ptMinTrackSize.x, 640);
	EXPECT_TRUE(SDL_GetWindowFlags(hwnd) & SDL_WINDOW_OPENGL);

	std::string id = WindowId(hwnd);
	ASSERT_FALSE(id.empty());
	int w = 0, h = 0;
	ASSERT_TRUE(XGeometry(id, &w, &h));
	EXPECT_EQ(w, 800);
	EXPECT_EQ(h, 600);

	// The program resizes the window.
	ASSERT_TRUE(MoveWindow(hwnd, 10, 15, 1024, 700, TRUE));
	std::vector<MSG> msgs = Pump([](const std::vector<MSG>& m) { return Has(m, WM_SIZE, SIZE_RESTORED); });
	const MSG* size = Find(msgs, WM_SIZE, SIZE_RESTORED);
	ASSERT_NE(size, nullptr);
	// WM_SIZE packs the client size into lParam, the width in the low word and the height in the
	// high word.
	EXPECT_EQ(LOWORD(size->lParam), 1024);
	EXPECT_EQ(HIWORD(size->lParam), 700);
	ASSERT_TRUE(GetWindowRect(hwnd, &window));
	EXPECT_EQ(window.right - window.left, 1024);

	// Someone outside makes it tiny: it comes back to 640 by 480.
	ASSERT_EQ(Xdotool({"windowsize", id, "300", "200"}), 0);
	// The layer can undo the outside change only while its messages are being taken, so the wait
	// pumps and asks the X server again on each round.
	msgs = Pump([&](const std::vector<MSG>&) { return XGeometry(id, &w, &h) && w == 640 && h == 480; });
	ASSERT_TRUE(XGeometry(id, &w, &h));
	EXPECT_EQ(w, 640);
	EXPECT_EQ(h, 480);
	ASSERT_TRUE(GetClientRect(hwnd, &client));
	EXPECT_EQ(client.right, 640);
	EXPECT_EQ(client.bottom, 480);
	// The program must not hear of the 300 by 200 in between: each WM_SIZE it takes already
	// respects the minimum.
	for (const MSG& m : msgs)
		if (m.message == WM_SIZE) {
			EXPECT_GE(LOWORD(m.lParam), 640);
			EXPECT_GE(HIWORD(m.lParam), 480);
		}
}

TEST_F(PlatformWindow, ServesAnOpenGLContext) {
	GLCONTEXT context = PlatformCreateGLContext(hwnd, 24);
	ASSERT_NE(context, nullptr);
	glViewport(0, 0, 800, 600);
	glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
	glClear(GL_COLOR_BUFFER_BIT);
	unsigned char pixel[4] = {0, 0, 0, 0};
	// Read before the swap, because the back buffer's contents are undefined after it. The clear
	// colour 0, 1, 0 comes back as the bytes 0, 255, 0.
	glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
	EXPECT_EQ(pixel[0], 0);
	EXPECT_EQ(pixel[1], 255);
	EXPECT_EQ(pixel[2], 0);
	PlatformSwapGLBuffers(hwnd);
	PlatformDeleteGLContext(context);
}

// A window made while OpenGL is not wanted shows the software picture, and has
// no OpenGL surface for a context; the windows made after the setting is back do.
TEST(PlatformWindowKind, WindowsServeOpenGLOnlyWhileAsked) {
	if (!getenv("DISPLAY"))
		GTEST_SKIP() << "no display";
	RegisterTestClass();
	// The setting holds for the whole process. The destructor puts it back even when an ASSERT
	// leaves the test early; otherwise later tests would get windows without OpenGL.
	struct Restore {
		~Restore() { PlatformSetWindowsServeOpenGL(true); }
	} restore;
	for (bool serve : { false, true }) {
		SCOPED_TRACE(serve ? "OpenGL" : "picture only");
		PlatformSetWindowsServeOpenGL(serve);
		EXPECT_EQ(PlatformWindowsServeOpenGL(), serve);
		HWND window = CreateWindowExA(WS_EX_APPWINDOW, testClassName, "Velmora           ", WS_OVERLAPPEDWINDOW,
			20, 30, 64, 48, NULL, NULL, NULL, NULL);
		ASSERT_NE(window, nullptr);
		EXPECT_EQ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) != 0, serve);
		const uint32_t picture[1] = { 0xFF00FF00u };
		// Both kinds of window must take a software picture, here a single pixel with a row of 4
		// bytes.
		EXPECT_TRUE(PlatformPresentPicture(window, picture, 1, 1, 4));
		GLCONTEXT context = PlatformCreateGLContext(window, 0);
		EXPECT_EQ(context != nullptr, serve);
		PlatformDeleteGLContext(context);
		DestroyWindow(window);
		MSG msg;
		// Takes the quit that destroying the window posted, so the second round starts with an
		// empty queue.
		while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) { }
	}
}

// A window surface's pixel as 0xRRGGBB.
static uint32_t SurfaceRGB(SDL_Surface* surface, int x, int y) {
	// The pitch counts bytes, so the row is found with a byte pointer before x counts whole
	// pixels. This holds for surfaces with four bytes per pixel.
	uint32_t value = ((uint32_t*)((uint8_t*)surface->pixels + y * surface->pitch))[x];
	uint8_t r, g, b;
	// Goes through the surface's own format, so the tests need not know in which order the window
	// keeps its colours.
	SDL_GetRGB(value, surface->format, &r, &g, &b);
	return ((uint32_t)r << 16) | ((uint32_t)g << 8) | b;
}

TEST_F(PlatformWindow, PresentsASoftwarePicture) {
	// Two rows of two pixels, A8R8G8B8, with a pitch wider than the rows.
	const uint32_t picture[2][3] = {{0xFFFF0000u, 0xFF00FF00u, 0}, {0xFF0000FFu, 0xFFFFFFFFu, 0}};
	// The pitch of 12 bytes is three pixels, the third being padding. If it were ignored, the
	// second row would begin with the padding 0 instead of blue.
	ASSERT_TRUE(PlatformPresentPicture(hwnd, &picture[0][0], 2, 2, 12));
	SDL_Surface* surface = SDL_GetWindowSurface(hwnd);
	ASSERT_NE(surface, nullptr);
	auto at = [&](int x, int y) { return SurfaceRGB(surface, x, y); };
	EXPECT_EQ(at(0, 0), 0xFF0000u);
	EXPECT_EQ(at(1, 0), 0x00FF00u);
	EXPECT_EQ(at(0, 1), 0x0000FFu);
	EXPECT_EQ(at(1, 1), 0xFFFFFFu);
	int w = 0, h = 0;
	ASSERT_TRUE(PlatformGetClientSize(hwnd, &w, &h));
	EXPECT_EQ(w, 800);
	EXPECT_EQ(h, 600);
}

// Presenting changed rectangles copies those parts of the picture, cut to the
// picture, and leaves every other pixel of the window as it was.
TEST_F(PlatformWindow, PresentsOnlyTheChangedRectanglesOfAPicture) {
	// PITCH counts pixels here and is multiplied by 4 for the calls. The five pixels beyond each
	// row are filled like the rest, so a row read with the wrong pitch gives wrong colours.
	const int W = 200, H = 48, PITCH = 205;
	// The red part differs between k = 1 and k = 2 at every place, so a pixel copied wrongly or
	// left out shows. At x = 10 it is 31 before and 32 after.
	auto pixel = [](int x, int y, int k) { return 0xFF000000u | (uint32_t)(uint8_t)(x * 3 + k) << 16 | (uint32_t)(uint8_t)(y * 5) << 8 | (uint8_t)(x ^ y ^ k); };
	std::vector<uint32_t> before((size_t)PITCH * H), after((size_t)PITCH * H);
	for (int y = 0; y < H; y++)
		for (int x = 0; x < PITCH; x++) {
			before[(size_t)y * PITCH + x] = pixel(x, y, 1);
			after[(size_t)y * PITCH + x] = pixel(x, y, 2);
		}
	ASSERT_TRUE(PlatformPresentPicture(hwnd, before.data(), W, H, PITCH * 4));
	// Whatever the window was told since (shown, exposed) asks for the whole
	// picture once more; after that only the rectangles are new.
	MSG msg;
	while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) { }
	ASSERT_TRUE(PlatformPresentPicture(hwnd, before.data(), W, H, PITCH * 4));
	SDL_Surface* surface = SDL_GetWindowSurface(hwnd);
	ASSERT_NE(surface, nullptr);
	auto at = [&](int x, int y) { return SurfaceRGB(surface, x, y); };
	std::vector<uint32_t> beside;
	// Remembers the column just right of the picture, from row 0 down to the row below its last
	// one, to show later that nothing was written there.
	for (int y = 0; y <= H; y++)
		beside.push_back(at(W, y));

	// Short and long rows, from any column; one past the picture's corner, one
	// before it, one empty.
	const RECT changed[] = { { 2, 3, 12, 10 }, { 3, 12, 197, 15 }, { 190, 40, 260, 60 }, { -5, -5, 1, 1 }, { 30, 20, 30, 25 } };
	// Right and bottom are exclusive. The third rectangle is cut to columns 190 to 199 and rows 40
	// to 47, the fourth leaves only the pixel at 0,0, and the last has no width and changes
	// nothing.
	ASSERT_TRUE(PlatformPresentPicture(hwnd, after.data(), W, H, PITCH * 4, changed, 5));
	auto inside = [&](int x, int y) {
		for (const RECT& r : changed)
			if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
				return true;
		return false;
	};
	int wrong = 0;
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++) {
			uint32_t expected = (inside(x, y) ? after : before)[(size_t)y * PITCH + x] & 0xFFFFFFu;
			// The counter moves only for a wrong pixel, so all of them are counted but just the
			// first five are reported.
			if (at(x, y) != expected && wrong++ < 5)
				ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << at(x, y) << " instead of " << expected;
		}
	EXPECT_EQ(wrong, 0);
	// Past the picture's right edge the window keeps what it had.
	for (int y = 0; y <= H; y++)
		EXPECT_EQ(at(W, y), beside[(size_t)y]) << "row " << y;
}

TEST_F(PlatformWindow, KeyEventsBecomeKeyMessages) {
	struct Case { const char* name; int scancode; int mod; bool down; bool repeat; UINT message; WPARAM vk; uint32_t flags; };
	// The order matters, since the key state checked at the end is what these events leave behind.
	// A released key carries the repeat bit with the up bit, because it was down before. Alt makes
	// a system key message, but Ctrl with Alt gives a plain WM_KEYDOWN.
	const Case cases[] = {
		{"arrow", SDL_SCANCODE_LEFT, 0, true, false, WM_KEYDOWN, VK_LEFT, KF_EXTENDED_BIT},
		{"held arrow", SDL_SCANCODE_LEFT, 0, true, true, WM_KEYDOWN, VK_LEFT, KF_EXTENDED_BIT | KF_REPEAT_BIT},
		{"arrow up", SDL_SCANCODE_LEFT, 0, false, false, WM_KEYUP, VK_LEFT, KF_EXTENDED_BIT | KF_REPEAT_BIT | KF_UP_BIT},
		{"keypad", SDL_SCANCODE_KP_4, 0, true, false, WM_KEYDOWN, VK_LEFT, 0},
		{"keypad, Num Lock", SDL_SCANCODE_KP_4, KMOD_NUM, true, false, WM_KEYDOWN, VK_NUMPAD4, 0},
		{"Alt+F4", SDL_SCANCODE_F4, KMOD_LALT, true, false, WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN_BIT},
		{"Alt+F4 up", SDL_SCANCODE_F4, KMOD_LALT, false, false, WM_SYSKEYUP, VK_F4, KF_ALTDOWN_BIT | KF_REPEAT_BIT | KF_UP_BIT},
		{"Alt", SDL_SCANCODE_LALT, KMOD_LALT, true, false, WM_SYSKEYDOWN, VK_MENU, KF_ALTDOWN_BIT},
		{"F10", SDL_SCANCODE_F10, 0, true, false, WM_SYSKEYDOWN, VK_F10, 0},
		{"Ctrl+Alt+Q", SDL_SCANCODE_Q, KMOD_LCTRL | KMOD_RALT, true, false, WM_KEYDOWN, 'Q', 0},
		{"right Ctrl", SDL_SCANCODE_RCTRL, KMOD_RCTRL, true, false, WM_KEYDOWN, VK_CONTROL, KF_EXTENDED_BIT},
	};
	PumpFor(50);
	for (const Case& c : cases) {
		SDL_Event e;
		SDL_zero(e);
		e.type = c.down ? SDL_KEYDOWN : SDL_KEYUP;
		e.key.windowID = SDL_GetWindowID(hwnd);
		e.key.state = c.down ? SDL_PRESSED : SDL_RELEASED;
		e.key.repeat = c.repeat ? 1 : 0;
		e.key.keysym.scancode = (SDL_Scancode)c.scancode;
		e.key.keysym.sym = SDL_GetKeyFromScancode((SDL_Scancode)c.scancode);
		e.key.keysym.mod = (Uint16)c.mod;
		// SDL returns 1 only when the event was really queued; a filtered one gives 0.
		ASSERT_EQ(SDL_PushEvent(&e), 1);
		MSG msg;
		bool found = false;
		// The range from WM_KEYDOWN to WM_SYSKEYUP also spans WM_CHAR, so character messages are
		// skipped here; otherwise one could be mistaken for the key message of this case.
		while (PeekMessageA(&msg, hwnd, WM_KEYDOWN, WM_SYSKEYUP, PM_REMOVE))
			if (msg.message != WM_CHAR && msg.message != WM_SYSCHAR) {
				found = true;
				break;
			}
		ASSERT_TRUE(found) << c.name;
		EXPECT_EQ(msg.message, c.message) << c.name;
		EXPECT_EQ(msg.wParam, c.vk) << c.name;
		EXPECT_EQ((uint32_t)msg.lParam & (KF_EXTENDED_BIT | KF_ALTDOWN_BIT | KF_REPEAT_BIT | KF_UP_BIT), c.flags) << c.name;
		EXPECT_EQ((uint32_t)msg.lParam & 0xFFFF, 1u) << c.name;
	}
	// The key state follows what was taken: the keypad key and the right Ctrl are still down.
	EXPECT_TRUE(GetKeyState(VK_CONTROL) & 0x8000);
	EXPECT_TRUE(GetKeyState(VK_RCONTROL) & 0x8000);
	// The arrow was released, but the keypad's 4 was pressed after it as VK_LEFT and not let go.
	EXPECT_TRUE(GetKeyState(VK_LEFT) & 0x8000);
	EXPECT_FALSE(GetKeyState(VK_F4) & 0x8000);
}

TEST_F(PlatformWindow, WheelStepsAndFlippedWheels) {
	PumpFor(50);
	// One wheel step counts 120, so -2 steps give -240. A flipped wheel reports the opposite sign,
	// so 1 becomes -120.
	const struct { int y; Uint32 direction; short delta; } cases[] = {
		{1, SDL_MOUSEWHEEL_NORMAL, 120}, {-2, SDL_MOUSEWHEEL_NORMAL, -240}, {1, SDL_MOUSEWHEEL_FLIPPED, -120},
	};
	for (const auto& c : cases) {
		SDL_Event e;
		SDL_zero(e);
		e.type = SDL_MOUSEWHEEL;
		e.wheel.windowID = SDL_GetWindowID(hwnd);
		e.wheel.y = c.y;
		e.wheel.direction = c.direction;
		ASSERT_EQ(SDL_PushEvent(&e), 1);
		MSG msg;
		ASSERT_TRUE(PeekMessageA(&msg, hwnd, WM_MOUSEWHEEL, WM_MOUSEWHEEL, PM_REMOVE));
		EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(msg.wParam), c.delta);
	}
}

TEST_F(PlatformWindow, PostedMessageKeepsItsPlaceAmongTheWindowsEvents) {
	PumpFor(100);
	PostMessageA(hwnd, WM_USER + 1, 1, 0);
	// A move of the mouse reaches SDL's queue between the two posted messages.
	SDL_Event motion;
	SDL_zero(motion);
	motion.type = SDL_MOUSEMOTION;
	motion.motion.windowID = SDL_GetWindowID(hwnd);
	motion.motion.x = 33;
	motion.motion.y = 44;
	ASSERT_EQ(SDL_PushEvent(&motion), 1);
	// Posted from another thread, which is joined at once, so this message surely comes after the
	// motion pushed above.
	std::thread([this]() { PostMessageA(hwnd, WM_USER + 2, 2, 0); }).join();

	std::vector<MSG> msgs = Pump([](const std::vector<MSG>& m) { return Has(m, WM_USER + 2, 2); }, 2000);
	std::vector<UINT> order;
	// Only the move to 33,44 counts, as the display's real pointer may cause moves of its own.
	for (const MSG& m : msgs)
		if (m.message == WM_USER + 1 || m.message == WM_USER + 2 || (m.message == WM_MOUSEMOVE && m.lParam == MAKELPARAM(33, 44)))
			order.push_back(m.message);
	EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_MOUSEMOVE, WM_USER + 2}));
	// And the window procedure got them.
	int seen = 0;
	for (const MSG& m : dispatched)
		seen += (m.message == WM_USER + 2);
	EXPECT_EQ(seen, 1);
}

TEST_F(PlatformWindow, ClipboardRoundTripsTextInTheCodePage) {
	// The literal is split after \xDF because the following e would otherwise be read as part of
	// the hex escape.
	const std::string text = "Gr\xFC\xDF" "e \x80 5 \x93quoted\x94";
	ASSERT_TRUE(PlatformSetClipboardText(text));
	EXPECT_EQ(PlatformGetClipboardText(), text);
	// Looks at the text as other programs get it: SDL's clipboard holds UTF-8, so each special
	// byte becomes two or three. The copy belongs to the caller and goes back through SDL_free.
	char* raw = SDL_GetClipboardText();
	EXPECT_STREQ(raw, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5 \xE2\x80\x9Cquoted\xE2\x80\x9D");
	SDL_free(raw);
}

TEST_F(PlatformWindow, CloseDestroysThroughTheProcedureAndEndsWithQuit) {
	// A sent message is handled before the call returns: DefWindowProcA destroys the window,
	// WM_DESTROY reaches TestProcedure, and that posts the quit. The window is therefore gone
	// without any pumping, and only the quit has to be taken from the queue.
	SendMessageA(hwnd, WM_CLOSE, 0, 0);
	EXPECT_FALSE(IsWindow(hwnd));
	ASSERT_GE(dispatched.size(), 2u);
	EXPECT_EQ(dispatched.back().message, (UINT)WM_DESTROY);
	std::vector<MSG> msgs = Pump([](const std::vector<MSG>& m) { return Has(m, WM_QUIT, 0); }, 2000);
	EXPECT_TRUE(Has(msgs, WM_QUIT, 0));
	hwnd = NULL;
}

namespace {

// The extended flag must match as well, because it alone tells the cursor key from the keypad key
// with the same virtual key.
bool HasKeyDown(const std::vector<MSG>& msgs, UINT message, WPARAM vk, bool extended) {
	for (const MSG& m : msgs)
		if (m.message == message && m.wParam == vk && (((uint32_t)m.lParam & KF_EXTENDED_BIT) != 0) == extended)
			return true;
	return false;
}

// The char message that directly follows the key-down of vk.
int CharAfterKeyDown(const std::vector<MSG>& msgs, WPARAM vk) {
	// Only the first key-down of vk counts. The answer is -1 when another message follows it,
	// WM_SYSCHAR included, or when nothing does. Writing i + 1 keeps the bound right for an empty
	// list.
	for (size_t i = 0; i + 1 < msgs.size(); i++)
		if ((msgs[i].message == WM_KEYDOWN || msgs[i].message == WM_SYSKEYDOWN) && msgs[i].wParam == vk)
			return (msgs[i + 1].message == WM_CHAR) ? (int)msgs[i + 1].wParam : -1;
	return -1;
}

// Other programs on the same display take the keyboard focus when they show a
// window (without a window manager, SDL forces it) and may cover this one; the
// person then makes sure of the window and does it all again.
class Person {
public:
	Person(HWND hwnd, const std::string& id) : hwnd(hwnd), id(id) { }

	// Types or clicks while the program keeps taking its messages, as a person
	// does: some input (a character missing from the keyboard map) is only seen then.
	std::vector<MSG> Act(std::vector<std::string> args, const std::function<bool(const std::vector<MSG>&)>& done) {
		std::vector<MSG> msgs;
		for (int attempt = 0; attempt < 5; attempt++) {
			if (!TakeWindow())
				continue;
			// Each attempt starts with empty lists, so codes from one that lost the focus halfway
			// do not mix with those of the next.
			keyChars.clear();
			wheels.clear();
			buttonStates.clear();
			std::atomic<bool> finished(false);
			std::atomic<int> result(-1);
			std::thread person([&]() {
				// The result is stored before the flag, so whoever sees finished also sees the
				// exit code.
				result = Xdotool(args);
				finished = true;
			});
			msgs = Pump([&](const std::vector<MSG>& m) {
				// Asked after every batch of messages, so the condition can look at states on the way.
				bool complete = done(m);
				// Losing the focus ends the wait as well, since the rest of the input went
				// elsewhere. Either way xdotool must have finished, so that its keys do not run
				// into the next attempt.
				return finished && (complete || Has(m, WM_ACTIVATE, WA_INACTIVE));
			});
			// Pump may have timed out with xdotool still running. The thread uses local variables
			// of this round and must be joined before they go; destroying an unjoined thread would
			// end the program.
			person.join();
			if (result == 0 && done(msgs) && !Has(msgs, WM_ACTIVATE, WA_INACTIVE))
				return msgs;
		}
		// After five attempts the test counts as failed but goes on with the messages of the last
		// one.
		ADD_FAILURE() << "xdotool " << args[0] << " did not get through";
		return msgs;
	}

private:
	// Focus, topmost, and both lock keys off.
	bool TakeWindow() {
		if (GetActiveWindow() != hwnd) {
			Xdotool({"windowfocus", "--sync", id});
			Pump([](const std::vector<MSG>& m) { return Has(m, WM_ACTIVATE, WA_ACTIVE); }, 2000);
		}
		Xdotool({"windowraise", id});
		// The low bit is the toggle state. Pressing a lock key flips it, so the key is sent only
		// when the lock is on.
		if (GetKeyState(VK_NUMLOCK) & 1)
			Xdotool({"key", "Num_Lock"});
		if (GetKeyState(VK_CAPITAL) & 1)
			Xdotool({"key", "Caps_Lock"});
		// The lock keys and the focus change take effect here only once their messages are taken,
		// so the check on the next line needs this pause.
		PumpFor(50);
		return GetActiveWindow() == hwnd && !(GetKeyState(VK_NUMLOCK) & 1) && !(GetKeyState(VK_CAPITAL) & 1);
	}

	HWND hwnd;
	std::string id;
};

}

// One test, so no other test of this program fights it for the keyboard focus.
TEST_F(PlatformWindow, PersonTypesAndClicksIntoTheWindow) {
	if (!getenv("VELMORA_OWN_DISPLAY")) {
		// Without the variable the test runs itself again in a child process on a display of its
		// own. The child has the variable set and goes on below instead of starting another.
		ChildRun run = RunTestOnOwnDisplay("PlatformWindow.PersonTypesAndClicksIntoTheWindow", { "VELMORA_OWN_DISPLAY=1" });
		EXPECT_TRUE(run.exited && run.exitCode == 0) << run.out << run.err;
		// A child that skipped the test would exit with 0 as well, so its output must say that one
		// test passed.
		EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
		return;
	}
	std::string id = WindowId(hwnd);
	ASSERT_FALSE(id.empty());
	// The bottom right of the screen, where windows of other tests rarely are.
	ASSERT_TRUE(MoveWindow(hwnd, 480, 424, 800, 600, TRUE));
	Pump([](const std::vector<MSG>& m) { return Has(m, WM_MOVE, 0); }, 2000);
	Person person(hwnd, id);
	std::vector<MSG> msgs;
	Mouse mouse;
	Keyboard keyboard;
	feedMouse = &mouse;
	feedKeyboard = &keyboard;

	// Cursor block, keypad with Num Lock off, function keys.
	msgs = person.Act({"key", "Up", "KP_Up", "KP_Home", "F5", "F12", "Print", "Insert", "Escape"},
		[](const std::vector<MSG>& m) { return Has(m, WM_KEYUP, VK_ESCAPE); });
	EXPECT_TRUE(HasKeyDown(msgs, WM_KEYDOWN, VK_UP, true));
	EXPECT_TRUE(HasKeyDown(msgs, WM_KEYDOWN, VK_UP, false));
	EXPECT_TRUE(HasKeyDown(msgs, WM_KEYDOWN, VK_HOME, false));
	EXPECT_TRUE(HasKeyDown(msgs, WM_KEYDOWN, VK_F5, false));
	EXPECT_TRUE(HasKeyDown(msgs, WM_KEYDOWN, VK_F12, false));
	EXPECT_TRUE(HasKeyDown(msgs, WM_KEYDOWN, VK_SNAPSHOT, true));
	EXPECT_TRUE(HasKeyDown(msgs, WM_KEYDOWN, VK_INSERT, true));
	EXPECT_TRUE(Has(msgs, WM_KEYUP, VK_UP));
	EXPECT_EQ(CharAfterKeyDown(msgs, VK_ESCAPE), 27);
	EXPECT_EQ(CharAfterKeyDown(msgs, VK_UP), -1);
	// Eight keys give eight codes in the order typed. The keypad's Up has a code of its own, 359
	// against 293 for the cursor key.
	EXPECT_EQ(keyChars, (std::vector<int32_t>{293, 359, 358, 371, 378, 299, 300, 27}));

	// Num Lock on: the keypad types digits.
	msgs = person.Act({"key", "Num_Lock", "KP_Up", "Num_Lock"}, [](const std::vector<MSG>& m) {
		int locks = 0;
		for (const MSG& x : m)
			locks += (x.message == WM_KEYUP && x.wParam == VK_NUMLOCK);
		// Waiting for the second release makes sure that Num Lock is off again, which the later
		// input relies on.
		return locks == 2;
	});
	EXPECT_TRUE(HasKeyDown(msgs, WM_KEYDOWN, VK_NUMPAD8, false));
	EXPECT_EQ(CharAfterKeyDown(msgs, VK_NUMPAD8), '8');
	EXPECT_EQ(keyChars, std::vector<int32_t>{56});
	EXPECT_FALSE(GetKeyState(VK_NUMLOCK) & 1);

	// Control characters, typed text in the code page, Alt and F10 as system keys.
	msgs = person.Act({"key", "ctrl+w", "BackSpace", "Tab", "Return", "alt+x", "F10"},
		[](const std::vector<MSG>& m) { return Has(m, WM_SYSKEYUP, VK_F10); });
	EXPECT_EQ(CharAfterKeyDown(msgs, 'W'), 23);
	EXPECT_EQ(CharAfterKeyDown(msgs, VK_BACK), 8);
	EXPECT_EQ(CharAfterKeyDown(msgs, VK_TAB), 9);
	EXPECT_EQ(CharAfterKeyDown(msgs, VK_RETURN), 13);
	EXPECT_TRUE(Has(msgs, WM_SYSKEYDOWN, 'X'));
	EXPECT_TRUE(Has(msgs, WM_SYSKEYDOWN, VK_F10));
	EXPECT_FALSE(Has(msgs, WM_CHAR, 'w'));
	// Alt with a letter types it (the tab keys rely on that); F10 gives its key code.
	EXPECT_EQ(keyChars, (std::vector<int32_t>{23, 8, 9, 13, 'x', 376}));

	// The keyboard map has no key for the accented letter: it is typed all the same.
	msgs = person.Act({"type", "--delay", "150", "a\xC3\xA9Z"}, [](const std::vector<MSG>& m) { return Has(m, WM_CHAR, 'Z'); });
	std::vector<WPARAM> chars;
	for (const MSG& m : msgs)
		if (m.message == WM_CHAR)
			chars.push_back(m.wParam);
	// xdotool was given the accented letter as the two UTF-8 bytes C3 A9; it arrives as the single
	// code page value 233, which is E9.
	EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 233, 'Z'}));
	EXPECT_EQ(keyChars, (std::vector<int32_t>{'a', 233, 'Z'}));

	// Caps Lock's toggle state follows the desktop.
	bool capsOnBetween = false, followedBetween = false;
	// The pause between the two presses is much longer than Pump's sleep, so the condition gets
	// asked while just one release has arrived.
	msgs = person.Act({"key", "Caps_Lock", "sleep", "0.3", "key", "Caps_Lock"}, [&](const std::vector<MSG>& m) {
		int ups = 0;
		for (const MSG& x : m)
			ups += (x.message == WM_KEYUP && x.wParam == VK_CAPITAL);
		// Reads both states the first time exactly one release has been seen; once the toggle was
		// found on, later calls leave them alone.
		if (ups == 1 && !capsOnBetween) {
			capsOnBetween = (GetKeyState(VK_CAPITAL) & 1) != 0;
			followedBetween = keyboard.capsLock;
		}
		return ups == 2;
	});
	EXPECT_TRUE(capsOnBetween);
	EXPECT_TRUE(followedBetween);
	EXPECT_FALSE(GetKeyState(VK_CAPITAL) & 1);
	EXPECT_FALSE(keyboard.capsLock);

	// A move, a double click and the wheel both ways, at client coordinates.
	msgs = person.Act({"mousemove", "--window", id, "700", "500", "sleep", "0.1", "click", "--repeat", "2", "--delay", "60", "1",
		"click", "4", "click", "5"}, [](const std::vector<MSG>& m) {
		// X reports the wheel as buttons 4 and 5, so the two clicks at the end of the command
		// arrive as WM_MOUSEWHEEL.
		int wheels = 0;
		for (const MSG& x : m)
			wheels += (x.message == WM_MOUSEWHEEL);
		return wheels == 2;
	});
	std::vector<UINT> buttons;
	std::vector<short> wheel;
	for (const MSG& m : msgs) {
		if (m.message >= WM_LBUTTONDOWN && m.message <= WM_LBUTTONDBLCLK) {
			buttons.push_back(m.message);
			EXPECT_EQ(GET_X_LPARAM(m.lParam), 700);
			EXPECT_EQ(GET_Y_LPARAM(m.lParam), 500);
		}
		if (m.message == WM_MOUSEWHEEL)
			wheel.push_back(GET_WHEEL_DELTA_WPARAM(m.wParam));
	}
	// The second press comes as a double click instead of a button-down, yet its release is an
	// ordinary one.
	EXPECT_EQ(buttons, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
	EXPECT_EQ(wheel, (std::vector<short>{120, -120}));
	const MSG* dbl = Find(msgs, WM_LBUTTONDBLCLK, MK_LBUTTON);
	EXPECT_NE(dbl, nullptr);
	// One entry for each of the four messages. The second press and release differ from the first
	// pair, 9 against 1 and 576 against 64, so the double click can be told from the single one.
	EXPECT_EQ(buttonStates, (std::vector<uint16_t>{1, 64, 9, 576}));
	// The step sits in the upper 16 bits: 120 * 65536 = 7864320, and -120 in the same place gives
	// 0xFF880000.
	EXPECT_EQ(wheels, (std::vector<int32_t>{7864320, (int32_t)0xFF880000u}));
	EXPECT_EQ(mouse.curX, 700);
	EXPECT_EQ(mouse.curY, 500);

	// What went in also went to the window procedure.
	bool sawChar = false;
	// The accented letter reached the queue as a WM_CHAR of its own, so finding it here shows that
	// character messages are dispatched like the others.
	for (const MSG& m : dispatched)
		sawChar |= (m.message == WM_CHAR && m.wParam == 233);
	EXPECT_TRUE(sawChar);
}
