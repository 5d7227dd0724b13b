#ifndef __PLATFORM_WINDOW_H_
#define __PLATFORM_WINDOW_H_

#include <cstdint>

#include "platform/types.h"
#include "core/position.h"

// The window, its class and the message queue, over SDL. Messages keep the
// numbers, parameters and flags the program was designed with: hot-key files
// and scripts hold some of these numbers.

typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int32_t LONG;
typedef int BOOL;
typedef void* HINSTANCE;
typedef void* HICON;
typedef void* HBRUSH;
typedef void* HMENU;
typedef struct PLATFORM_CURSOR* HCURSOR;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_GETMINMAXINFO 0x0024
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_USER 0x0400

// WM_SIZE first parameter.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_ACTIVATE first parameter (low word).
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// Key and button flags in the first parameter of mouse messages.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// One notch of the wheel.
#define WHEEL_DELTA 120

// Class styles, window styles and show commands.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define WS_OVERLAPPED 0x00000000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_THICKFRAME 0x00040000u
#define WS_SYSMENU 0x00080000u
#define WS_CAPTION 0x00C00000u
#define WS_VISIBLE 0x10000000u
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_APPWINDOW 0x00040000u
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// PeekMessageA removal.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define LOWORD(l) ((WORD)((uintptr_t)(l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((uintptr_t)(l) >> 16) & 0xFFFF))
#define MAKELPARAM(lo, hi) ((LPARAM)(uint32_t)(((uint32_t)(WORD)(lo)) | ((uint32_t)(WORD)(hi) << 16)))
#define MAKEWPARAM(lo, hi) ((WPARAM)(uint32_t)(((uint32_t)(WORD)(lo)) | ((uint32_t)(WORD)(hi) << 16)))
#define GET_X_LPARAM(l) ((int)(short)LOWORD(l))
#define GET_Y_LPARAM(l) ((int)(short)HIWORD(l))
#define GET_WHEEL_DELTA_WPARAM(w) ((short)HIWORD(w))

struct RECT {
	LONG left;
	LONG top;
	LONG right;
	LONG bottom;
};

struct MINMAXINFO {
	POINT ptReserved;
	POINT ptMaxSize;
	POINT ptMaxPosition;
	POINT ptMinTrackSize;
	POINT ptMaxTrackSize;
};

struct MSG {
	HWND hwnd;
	UINT message;
	WPARAM wParam;
	LPARAM lParam;
	DWORD time;
	POINT pt;
};

struct WNDCLASSEXA {
	UINT cbSize;
	UINT style;
	WNDPROC lpfnWndProc;
	int cbClsExtra;
	int cbWndExtra;
	HINSTANCE hInstance;
	HICON hIcon;
	HCURSOR hCursor;
	HBRUSH hbrBackground;
	const char* lpszMenuName;
	const char* lpszClassName;
	HICON hIconSm;
};

// Registers a window class; false when the name is taken or the record is incomplete.
BOOL RegisterClassExA(const WNDCLASSEXA* wincl);
BOOL UnregisterClassA(const char* className, HINSTANCE hInstance);

// Whether the windows made from now on serve an OpenGL context as well as a software
// picture (the default), or the picture alone: a process that draws only through
// the software device then never loads OpenGL's driver and what that pulls in.
void PlatformSetWindowsServeOpenGL(bool serve);
bool PlatformWindowsServeOpenGL();

// Creates a hidden window of a registered class whose client area is width by
// height at (x, y); it sends WM_CREATE and WM_GETMINMAXINFO to the class's
// procedure before returning. Null when the class is unknown or SDL has no
// video. The window serves a software picture, and an OpenGL context unless
// PlatformSetWindowsServeOpenGL turned that off.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style,
	int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE hInstance, void* param);
// Sends WM_DESTROY, then destroys the window and drops its queued messages.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int cmdShow);
BOOL SetWindowTextA(HWND hWnd, const char* text);

// Windows of this layer have no frame of their own (the desktop's window manager
// draws it outside): the window rectangle is the client area placed on the screen.
BOOL GetWindowRect(HWND hWnd, RECT* rect);
BOOL GetClientRect(HWND hWnd, RECT* rect);
BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL repaint);
BOOL IsZoomed(HWND hWnd);
BOOL IsIconic(HWND hWnd);
HWND GetActiveWindow();

// Takes the next message of the queue (SDL's events, translated, merged in order
// with posted messages); FALSE when none is waiting. It never waits. Filters:
// a window (null for any) and a range of message numbers (0, 0 for all).
BOOL PeekMessageA(MSG* msg, HWND hWnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg);
// Queues the control character a key-down types as the next message
// (WM_CHAR, or WM_SYSCHAR for a system key); printable characters arrive from
// the desktop's text input on their own, already in the client's code page.
BOOL TranslateMessage(const MSG* msg);
// Hands a message to its window's procedure; 0 for a message without a live window.
LRESULT DispatchMessageA(const MSG* msg);
// Calls the window's procedure at once, on the calling thread.
LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The default handling: WM_CLOSE destroys the window; anything else gives 0.
LRESULT DefWindowProcA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Queues a message from any thread; it arrives once, after every message
// queued before it. A null window makes a message to the thread (WM_QUIT).
BOOL PostMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

#endif
