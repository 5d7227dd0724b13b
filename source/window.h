/*
 * Declares the GUI window and the manager that stands over the windows. Constructing a manager
 * publishes it through a static pointer and destroying it clears that pointer.
 */
#ifndef __WINDOW_H_
#define __WINDOW_H_

#include <string>

#include "const.h"
#include "platform/types.h"
#include "position.h"

// Forward declarations are enough here, since these classes appear only behind pointers and
// references.
class AD2D_Window;
class AD2D_Font;
class AD2D_Image;
class Game;
class Mouse;
class Keyboard;
class RealTime;

enum WINDOW_TYPE {
	WND_MESSAGE = 0,
	WND_STARTUP = 1,
	WND_OPTIONS = 127,
	WND_CLOSE = 253,
	WND_ALL = 255,
};

// One GUI window.
class Window {
public:
	Window();
	// Virtual, so that deleting a derived window through a Window pointer runs its own destructor.
	virtual ~Window();

	WINDOW_TYPE GetWindowType();
	void SetMinimizeAbility(bool state);
};

// The window manager: the list of windows, their skins and the input dispatch.
class Windows {
public:
	// NULL until a manager is constructed, and NULL again after its destructor.
	static Windows* wnds;
	static MUTEX lockWindows;

public:
	Windows(HWND hWnd, AD2D_Window* gfx, Game* game);
	~Windows();

	void LoadTemplates(AD2D_Font* font);
	void ReleaseTemplates();

	Window* OpenWindow(WINDOW_TYPE wndType, Game* game);
	void CloseWindows(WINDOW_TYPE wndType, bool immediately);
	Window* GetTopWindow();

	void Check(Mouse& mouse, Keyboard& keyboard, RealTime& realTime);
	void CheckAnimations(Mouse& mouse, Keyboard& keyboard, RealTime& realTime);
	void CheckHolder(Mouse& mouse, Keyboard& keyboard, RealTime& realTime, bool inMessageLoop);
	void Print();

	void UpdateWindows(POINT oldWndSize);
	void SaveGUIWindows(bool playing);

	AD2D_Image* GetWindowTemplateGroupBackground(std::string group);
};

#endif
