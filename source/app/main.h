#ifndef __MAIN_H_
#define __MAIN_H_

#include <cstdint>
#include <string>

#include "core/const.h"
#include "platform/window.h"

// The process entry: the tool modes of the command line, or the client.
int WinMain(HINSTANCE hThisInstance, HINSTANCE hPrevInstance, std::string lpszArgument, int nFunsterStil);
LRESULT WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// What a key does in the game when no window took it.
enum GAMEKEY_ACTION {
	GAMEKEY_NONE = 0,
	GAMEKEY_MOVE,
	GAMEKEY_TURN,
	GAMEKEY_LOGOUT,
	GAMEKEY_CHARACTERS,
	GAMEKEY_ONELEVEL,
	GAMEKEY_GUI,
};

struct GameKey {
	GAMEKEY_ACTION action;
	Direction direction;
};

// A key code (keyChar) is a hot-key key: F1 to F12, or with Caps Lock on a digit
// or an upper-case letter other than W, A, S and D.
bool IsHotKeyKey(int32_t keyChar, bool capsLock);
// The walk, turn and shortcut keys of the game.
GameKey GetGameKeyAction(int32_t keyChar, bool shift, bool ctrl, bool capsLock);
// The console tab a key makes active (counted from 1), or 0 when the key is not a
// tab key. Alt+1..9 choose a tab; Tab and Shift+Tab step through them with wrapping.
int GetConsoleTabForKey(int32_t keyChar, bool alt, bool shift, bool ctrl, int activeTab, int tabsCount);
class Game;
class Windows;
class Mouse;
class Keyboard;

// The game's keys of one message in the game, after the windows had it: hot keys (a
// set-hot-key window captures them), the report-error window, console tabs, walking,
// turning, the shortcuts, the GUI keys and typing on the console. The main loop calls
// it; it needs no main window.
void HandleGameKeys(Game& game, Windows& wnds, Mouse& mouse, Keyboard& keyboard);
// The sleep of the next frame: one millisecond more when the frame was faster than
// the limit, one less when it was slower, kept between 0 and 200.
int AdjustFramePeriod(int period, float limitFPS, float frameFPS);
// Tells the software Direct3D device the time a frame may take at the frame limit
// (frames a second; 0 or below: no limit), so that it draws on one thread while one
// thread draws its frames in well under that time, and on more when it does not.
void SetDeviceFrameLimit(float limitFPS);
// "screens/" with the date and time of now (milliseconds since the epoch) and ".jpg".
std::string GetScreenshotFileName(time_lt now);
// The server log's line of a screenshot, while that channel is open: the time of day,
// that the picture was saved (or could not be) and the file's name.
void NoteScreenshot(const std::string& fileName, bool saved, time_lt now);
class AD2D_Window;
class AD2D_Font;
struct HOLDER;

// The main loop's two status texts on a screen of the given size, at size 12 with an
// outline: the frame rate at the top left, below the options bar while the bar is down,
// and the version in the bottom right corner, placed by its width.
void PrintStatusTexts(AD2D_Window& gfx, AD2D_Font& font, Windows& wnds, POINT size, float fps, const std::string& version);

// What the mouse carries, drawn under the cursor: an item, a creature or a hot key as a ghost
// that breathes with the period (the fraction of the current second), tinted by the kind
// of carrying (moved, used with, offered in a trade).
void PrintHeldThing(AD2D_Window& gfx, AD2D_Font& font, const HOLDER& holder, int curX, int curY, float period);

// A picture wider than 256 pixels is stretched over the area, a narrower one tiled.
class AD2D_Image;
void PrintBackground(AD2D_Window& gfx, AD2D_Image& image, int width, int height);

// The cursors of the main loop, in the order they are loaded.
struct Cursors {
	HCURSOR arrow;
	HCURSOR move;
	HCURSOR resize1;
	HCURSOR resize2;
	HCURSOR resizeVert;
	HCURSOR resizeHori;
	HCURSOR cross;
};

// The cursor of what the mouse carries, or of the window edge under it (cursorField).
HCURSOR CursorForHolder(const Cursors& cursors, const HOLDER& holder, int cursorField);
// At the cursor: the carried thing, the carried map mark, or the comment of what is under it.
void PrintAtCursor(AD2D_Window& gfx, AD2D_Font& font, Mouse& mouse, POINT size);
// The frame with the logo saved under a new name in "screens/", and noted in the server log.
void TakeScreenshot(AD2D_Window& gfx, POINT size);

class AD2D_Viewport;
class FPS;
class Map;
class Player;
class RealTime;

// What the frame loop works with: the start-up sequence of WinMain makes all of it,
// and its shut-down sequence releases it once the loop has ended.
struct FrameParts {
	Game& game;
	Windows& wnds;
	Mouse& mouse;
	Keyboard& keyboard;
	RealTime& clock;
	AD2D_Window& gfx;
	AD2D_Viewport& mainVP;
	AD2D_Font& font;
	AD2D_Image& background;
	const Cursors& cursors;
	FPS& fps;
	Map& map;
	Player& player;
	std::string version;
};

// The frame loop: the messages, the game keys, the windows, the drawing, the models'
// steps and the frame's sleep, until the game stops running. Gives the exit code of
// the quit message.
int RunFrameLoop(FrameParts& parts);

// The window layout's position is reset when the window would lie wholly off the screen.
void FixWindowPosition(int& posX, int& posY, int resX, int resY);

#endif
