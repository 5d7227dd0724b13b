#include "window.h"

Windows* Windows::wnds = NULL;
MUTEX Windows::lockWindows;

Window::Window() { }

Window::~Window() { }

// Not built yet.
WINDOW_TYPE Window::GetWindowType() {
	return WND_MESSAGE;
}

// Not built yet.
void Window::SetMinimizeAbility(bool) { }


Windows::Windows(HWND, AD2D_Window*, Game*) {
	wnds = this;
}

Windows::~Windows() {
	wnds = NULL;
}

// Not built yet.
void Windows::LoadTemplates(AD2D_Font*) { }

// Not built yet.
void Windows::ReleaseTemplates() { }

// Not built yet.
Window* Windows::OpenWindow(WINDOW_TYPE, Game*) {
	return NULL;
}

// Not built yet.
void Windows::CloseWindows(WINDOW_TYPE, bool) { }

// Not built yet.
Window* Windows::GetTopWindow() {
	return NULL;
}

// Not built yet.
void Windows::Check(Mouse&, Keyboard&, RealTime&) { }

// Not built yet.
void Windows::CheckAnimations(Mouse&, Keyboard&, RealTime&) { }

// Not built yet.
void Windows::CheckHolder(Mouse&, Keyboard&, RealTime&, bool) { }

// Not built yet.
void Windows::Print() { }

// Not built yet.
void Windows::UpdateWindows(POINT) { }

// Not built yet.
void Windows::SaveGUIWindows(bool) { }

// Not built yet.
AD2D_Image* Windows::GetWindowTemplateGroupBackground(std::string) {
	return NULL;
}
