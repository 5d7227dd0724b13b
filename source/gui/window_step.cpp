#include "gui/window_input.h"

#include "core/logger.h"
#include "game/craftbox.h"
#include "game/game.h"
#include "media/input.h"
#include "gui/window.h"

// One input step of the window manager: the order in which a message is checked,
// the keys for the top window, and the window actions queued on the way.

using namespace window_input;

void Windows::Check(Mouse& mouse, Keyboard& keyboard, RealTime& realTime) {
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockClass(lockWindows);
	DropDeadHolder(mouse);

	// Every step below may close windows (an action, a menu, a column shift): the top
	// window and the one under the cursor are kept by number and looked up again.
	WindowNumber top(GetTopWindow());
	WindowNumber under(GetWindowUnderCursor(mouse));
	Window* wndTop = top.Get();
	Window* wndUnder = under.Get();
	bool actioned = false;
	uint16_t buttons = mouse.GetButtons();

	if (wndTop && keyboard.keyChar != 0)
		CheckKeys(wndTop, keyboard);

	HOLDER holder = mouse.GetHolder();

	// The cursor shape tells which resize a left press here would start.
	mouse.cursor = 0;
	wndUnder = under.Get();
	if (holder.type == HOLDER_NONE && wndUnder && (TemplateElements(wndUnder) & ELEMENT_BORDER) &&
		wndUnder->minimized == 0 && !IsFramelessKind(wndUnder)) {
		static const int shapes[7] = {0, 1, 2, 3, 4, 3, 2};
		mouse.cursor = shapes[GetResizeZone(wndUnder, mouse.curX, mouse.curY, true)];
	}

	if (holder.type == HOLDER_NONE && (buttons & MOUSE_LEFT) && (buttons & MOUSE_RIGHT))
		ReplaceHolder(mouse, 0, 0, HOLDER_BOTH_BUTTONS, NULL, NULL, NULL);
	if (LeftPress(buttons)) {
		wndTop = top.Get();
		CheckLeftPress(mouse, holder, wndTop, under.Get());
		top = WindowNumber(wndTop);
	}
	if (RightPress(buttons)) {
		wndTop = top.Get();
		CheckRightPress(mouse, holder, wndTop, under.Get());
		top = WindowNumber(wndTop);
	}
	bool dragged = (mouse.lockX != 0 && mouse.lockY != 0) &&
		(std::abs(mouse.curX - mouse.lockX) > 3 || std::abs(mouse.curY - mouse.lockY) > 3);
	if (LeftHeld(buttons) && dragged)
		CheckDragStart(mouse, holder);
	// There is no right-button drag; the press point just goes.
	if (RightHeld(buttons) && dragged)
		mouse.SetLock(0, 0);

	CheckHolder(mouse, keyboard, realTime, true);
	holder = mouse.GetHolder();

	if (LeftRelease(buttons))
		CheckLeftRelease(mouse, keyboard, holder, under.Get(), actioned);
	// The element whose menu a right release opened, by number: it is only compared.
	uint32_t menuElement = 0;
	if (RightRelease(buttons))
		menuElement = GUIObjects::GetID(CheckRightRelease(mouse, keyboard, holder, under.Get()));
	if (LeftDoubleRelease(buttons))
		CheckDoubleClick(mouse, holder, under.Get(), true);
	if (RightDoubleRelease(buttons))
		CheckDoubleClick(mouse, holder, under.Get(), false);
	if (mouse.wheel != 0)
		CheckWheel(mouse, holder, under.Get());

	CheckClickActions(mouse, keyboard, holder, under.Get(), actioned, menuElement);
	CheckTooltip(mouse, holder, under.Get());
	CheckCraftBox(mouse, under.Get());
	CheckOptionsToggle(keyboard);
	ExecuteWindowActions(mouse);
}

void Windows::CheckCraftBox(Mouse& mouse, Window* wndUnder) {
	CraftBox* craftbox = (Game::game ? Game::game->GetCraftBox() : NULL);
	if (!craftbox)
		return;
	WindowElementContainer* ingredients = craftbox->GetContainer();
	if (!ingredients)
		return;
	if (!wndUnder || wndUnder->GetWindowType() != WND_CRAFTBOX) {
		if (ingredients->GetElementsSize() > 0)
			craftbox->UpdateContainer(NULL);
		return;
	}
	WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(wndUnder->GetWindowElementUnderCursor(mouse));
	if (slot && ingredients->Holds(slot))
		slot = NULL;
	if (!slot && ingredients->GetElementsSize() == 0)
		return;
	craftbox->UpdateContainer(slot);
}

void Windows::CheckKeys(Window* wnd, Keyboard& keyboard) {
	int key = keyboard.keyChar;
	WINDOW_TYPE type = wnd->GetWindowType();
	if (type == WND_COUNTER) {
		if (key == 13) {
			wnd->SetAction(ACT_EXECUTE);
			keyboard.keyChar = 0;
		}
		else if (key == 27) {
			wnd->SetAction(ACT_CLOSE);
			keyboard.keyChar = 0;
		}
		else {
			WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(wnd->activeElement);
			if (slider)
				slider->CheckInput(keyboard);
		}
		return;
	}
	if (type == WND_SETHOTKEY && key == 13) {
		keyboard.keyChar = 0;
		return;
	}
	if (type == WND_SETHOTKEY && key == 27) {
		keyboard.keyChar = 0;
		wnd->ExecuteFunction();
		return;
	}
	if (key == 13 && wnd->func.IsExecutable()) {
		wnd->SetAction(ACT_EXECUTE);
		return;
	}
	if (key == 27 && wnd->GetCloseAbility() && type != WND_LOGIN && type != WND_ADDFAVORITE) {
		wnd->SetAction(ACT_CLOSE);
		return;
	}
	if (key == 9) {
		wnd->SkipActiveElement();
		return;
	}

	WindowElement* element = wnd->activeElement;
	if (!element)
		return;
	if (WindowElementTextarea* textarea = dynamic_cast<WindowElementTextarea*>(element))
		textarea->CheckInput(keyboard);
	else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element))
		memo->CheckInput(keyboard);
	else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element))
		table->CheckInput(keyboard);
}

void Windows::CheckOptionsToggle(Keyboard& keyboard) {
	Window* closeWnd = FindWindowA(WND_CLOSE);
	Window* panel = FindWindowA(WND_OPTIONS);
	bool now = keyboard.key[16] && keyboard.key[17] && keyboard.key[18];
	bool before = keyboard.oldKey[16] && keyboard.oldKey[17] && keyboard.oldKey[18];
	if (closeWnd || !panel || !now || before)
		return;
	if (!panel->GetMinimizeAbility()) {
		panel->SetMinimizeAbility(true);
		MoveOnTop(panel, true);
	}
	else {
		panel->SetMinimizeAbility(false);
		MoveDown(panel, true);
		CloseWindows(WND_MENU, false);
	}
}

void Windows::CheckWindowActions(Mouse& mouse) {
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockClass(lockWindows);
	ExecuteWindowActions(mouse);
}

void Windows::ExecuteWindowActions(Mouse& mouse) {
	WindowsList toKill;
	// Actions that callbacks queue while the pass runs wake nothing: they are carried
	// out by the next rounds of this pass, or by the next frame's pass.
	executingActions = true;
	// A callback that queues its own window's action again would hold the main loop
	// for good: a pass runs a few rounds, each on the actions queued before it.
	for (int round = 0; round < MAX_ACTION_ROUNDS; round++) {
		bool any = false;
		// Callbacks may open and close windows: walk a copy and skip what has gone.
		WindowsList walk = wndList;
		for (WindowsList::iterator it = walk.begin(); it != walk.end(); it++) {
			Window* wnd = *it;
			if (!wnd || !IsOnList(wnd) || wnd->actions.empty())
				continue;
			std::list<uint8_t> actions;
			actions.swap(wnd->actions);
			any = true;
			for (std::list<uint8_t>::iterator action = actions.begin(); action != actions.end() && IsOnList(wnd); action++) {
				if (*action == ACT_CLOSE) {
					HOLDER holder = mouse.GetHolder();
					if (holder.window == wnd)
						EndHolder(mouse);
					if (std::find(toKill.begin(), toKill.end(), wnd) == toKill.end())
						toKill.push_back(wnd);
				}
				else if (*action == ACT_MINIMIZE) {
					int HH = wnd->wndTemplate ? wnd->wndTemplate->tempHeader.c_height : 0;
					if (Game::options.fixedPositions && IsFixedPosWindow(wnd->GetWindowType()))
						FitFixedWindows(wnd, wnd->minimized != 0 ? wnd->minimized - wnd->height : HH - wnd->height);
					if (wnd->minimized == 0) {
						wnd->minimized = wnd->height;
						wnd->height = HH;
					}
					else {
						wnd->height = wnd->minimized;
						wnd->minimized = 0;
					}
					wnd->MinimizeFunction();
				}
				else if (*action == ACT_EXECUTE)
					wnd->ExecuteFunction();
			}
		}
		if (!any)
			break;
	}
	executingActions = false;

	for (WindowsList::iterator it = toKill.begin(); it != toKill.end(); it++)
		if (IsOnList(*it))
			KillWindow(*it);
}
