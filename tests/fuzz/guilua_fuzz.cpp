// Scripts against the window layer: a server's data-folder script, run in its sandbox with
// every module's functions, makes windows and elements and sets their parameters as it
// likes. After the run every window is drawn through the window manager on the software
// Direct3D device, the user's presses, drags, wheel turns and keys go through the
// dispatch at places in each window (running the actions the script bound, in the same
// script), everything is drawn again, and all windows close, so that nothing of an input
// is left for the next.
//
// The input is the script: its chunk runs, then its "main" if it has one.

#include <cstdlib>
#include <string>
#include <vector>

#include "app/luaregistry.h"
#include "core/allocator.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "gui/window.h"
#include "media/ad2d.h"
#include "media/input.h"
#include "support/block_font.h"
#include "support/mouse_messages.h"

namespace {

const char* dataFolder = "data/fuzz";
const char* scriptPath = "data/fuzz/scripts/fz.lua";

// A picture of one colour, as small as the skin's part.
void Solid(AD2D_Image& image, int width, int height, unsigned char shade) {
	std::vector<unsigned char> pixels((size_t)width * height * 4, shade);
	image.Create((uint16_t)width, (uint16_t)height, pixels.data());
}

void SolidFrame(TEMPLATE_Frame& frame, int side) {
	for (AD2D_Image* corner : { &frame.tl, &frame.tr, &frame.bl, &frame.br })
		Solid(*corner, side, side, 90);
	Solid(frame.t, side, side, 110);
	Solid(frame.b, side, side, 110);
	Solid(frame.l, side, side, 130);
	Solid(frame.r, side, side, 130);
}

struct GUIScripts {
	AD2D_Window* renderer;
	AD2D_Font font;
	Game* game;
	Windows* wnds;
	WindowTemplate* skin;
	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;

	GUIScripts() {
		renderer = fuzz::Renderer();
		fuzz::WorkDir();
		LuaRegistry::Install();
		// A script that does not end is cut short soon; so are the actions it bound.
		LuaScript::restrictedRunTime = 100;
		LuaScript::stopAnswerMs = 50;

		BlockFont(font, 7);

		// The shipped window layouts and texts, so that a script may open the catalogue's
		// windows and change them as it does its own.
		std::string copy = std::string("cp -r '") + VELMORA_SOURCE_DIR + "/resources/text.ini' '" + VELMORA_SOURCE_DIR +
			"/resources/templates' .";
		if (system(copy.c_str()) != 0)
			abort();
		fuzz::Remount();

		game = new Game();
		Game::options.fixedPositions = false;
		wnds = new Windows(NULL, renderer, game);
		game->SetWindows(wnds);
		// The controller gives scripts their data folder.
		Game::dataLocation = dataFolder;
		wnds->SetMouse(&mouse);

		// A skin without pictures but with the sizes of every part, so that the drawing
		// and the dispatch meet headers, frames, scroll bars and the elements' edges.
		skin = new(M_PLACE) WindowTemplate;
		skin->templateName = "default";
		skin->elements = 0x1FFFF;
		skin->tempHeader.c_height = 14;
		skin->tempHeader.l_width = 4;
		skin->tempHeader.r_width = 4;
		TEMPLATE_Border& b = skin->tempBorder;
		b.t_height = b.b_height = b.l_width = b.r_width = 3;
		b.tr_height = b.bl_width = b.bl_height = b.br_width = b.br_height = 3;
		skin->tempWndIcons.x = 2;
		skin->tempWndIcons.y = 1;
		skin->tempWndIcons.w = 10;
		skin->tempWndIcons.h = 10;
		skin->tempContainer.l_width = skin->tempContainer.r_width = 2;
		skin->tempContainer.t_height = skin->tempContainer.b_height = 2;
		skin->tempScroll.w = 8;
		skin->tempScroll.h = 8;
		skin->tempButton.l_width = skin->tempButton.r_width = 2;
		skin->tempButton.t_height = skin->tempButton.b_height = 2;
		skin->tempTab.l_width = skin->tempTab.r_width = 2;
		skin->tempTab.t_height = skin->tempTab.b_height = 2;
		skin->tempTextarea.l_width = skin->tempTextarea.r_width = 2;
		skin->tempTextarea.t_height = skin->tempTextarea.b_height = 2;
		skin->tempMemo.l_width = skin->tempMemo.r_width = 2;
		skin->tempMemo.t_height = skin->tempMemo.b_height = 2;
		skin->tempList.l_width = skin->tempList.r_width = 2;
		skin->tempList.t_height = skin->tempList.b_height = 2;
		skin->tempTimer.l_width = skin->tempTimer.r_width = 2;
		skin->tempTimer.t_height = skin->tempTimer.b_height = 2;
		skin->tempItem.l_width = skin->tempItem.r_width = 2;
		skin->tempItem.t_height = skin->tempItem.b_height = 2;
		skin->tempCheckBox.width = skin->tempCheckBox.height = 8;
		skin->tempCheckBox.text_offset = 10;
		skin->tempScrollBar.l_width = skin->tempScrollBar.r_width = 6;
		skin->tempScrollBar.height = 8;
		skin->tempHealthBar.width = skin->tempManaBar.width = skin->tempSkillBar.width = 40;
		skin->tempHealthBar.height = skin->tempManaBar.height = skin->tempSkillBar.height = 6;
		// Pictures of the parts' sizes: the thumbs of scroll bars and sliders are found by
		// their pictures' widths, and every piece is drawn.
		Solid(skin->tempHeader.l, 4, 14, 60);
		Solid(skin->tempHeader.c, 8, 14, 70);
		Solid(skin->tempHeader.r, 4, 14, 60);
		for (AD2D_Image* piece : { &b.t, &b.b, &b.l, &b.r, &b.tl, &b.tr, &b.bl, &b.br, &b.bg })
			Solid(*piece, 3, 3, 150);
		Solid(skin->tempWndIcons.close, 10, 10, 200);
		Solid(skin->tempWndIcons.minimize, 10, 10, 190);
		Solid(skin->tempWndIcons.moveup, 10, 10, 180);
		Solid(skin->tempContainer.bg, 8, 8, 40);
		TEMPLATE_Scroll& sc = skin->tempScroll;
		for (AD2D_Image* piece : { &sc.t, &sc.b, &sc.l, &sc.r, &sc.bgv, &sc.bgh, &sc.brv, &sc.brh })
			Solid(*piece, 8, 8, 170);
		SolidFrame(skin->tempButton, 2);
		Solid(skin->tempButton.bg, 4, 4, 100);
		SolidFrame(skin->tempTab, 2);
		SolidFrame(skin->tempTextarea, 2);
		SolidFrame(skin->tempMemo, 2);
		SolidFrame(skin->tempList, 2);
		SolidFrame(skin->tempTimer, 2);
		SolidFrame(skin->tempItem, 2);
		Solid(skin->tempCheckBox.uch, 8, 8, 120);
		Solid(skin->tempCheckBox.ch, 8, 8, 220);
		TEMPLATE_ScrollBar& sb = skin->tempScrollBar;
		Solid(sb.l, 6, 8, 140);
		Solid(sb.r, 6, 8, 140);
		Solid(sb.m, 4, 8, 80);
		Solid(sb.br, 6, 8, 240);
		for (TEMPLATE_Bar* bar : { &skin->tempHealthBar, &skin->tempManaBar, &skin->tempSkillBar }) {
			Solid(bar->empty, 40, 6, 30);
			Solid(bar->bar, 40, 6, 210);
		}
		skin->SetFont(&font);
		wnds->AddWindowTemplate(Game::options.templatesGroup, skin);
	}

	void Send(int x, int y, uint16_t buttons, int wheel) {
		mouse.wheel = wheel;
		SendMouse(wnds, mouse, keyboard, realTime, x, y, buttons);
		mouse.wheel = 0;
	}

	void Key(int keyChar) {
		keyboard.keyChar = keyChar;
		Send(mouse.curX, mouse.curY, 0, 0);
		keyboard.keyChar = 0;
	}

	void Draw() {
		renderer->ClearBuffers();
		wnds->Print();
		// Shown, as the client shows each frame it draws: the device keeps a frame's
		// draws until then, and a frame never shown would grow from input to input.
		renderer->SwapBuffers();
	}

	// A few presses in every window the script left: its header, its middle, near its
	// corner, a drag across it, a double and a right click, the wheel and some keys.
	void Hands() {
		std::vector<RECT> places;
		{
			LOCKCLASS lockGame(Game::lockGame);
			LOCKCLASS lockWindows(Windows::lockWindows);
			WindowsList list = wnds->GetWindowsList();
			for (Window* wnd : list) {
				if (places.size() >= 4)
					break;
				RECT r = { wnd->posX, wnd->posY, wnd->posX + wnd->width, wnd->posY + wnd->height };
				places.push_back(r);
			}
		}
		for (const RECT& r : places) {
			int cx = (int)(((int64_t)r.left + r.right) / 2);
			int cy = (int)(((int64_t)r.top + r.bottom) / 2);
			Send(r.left + 6, r.top + 6, MOUSE_LEFT, 0);
			Send(r.left + 26, r.top + 16, MOUSE_LEFT, 0);
			Send(r.left + 26, r.top + 16, 0, 0);
			Send(cx, cy, MOUSE_LEFT, 0);
			Send(cx + 5, cy + 9, MOUSE_LEFT, 0);
			Send(cx + 5, cy + 9, 0, 0);
			Send(cx, cy, MOUSE_LEFT_DBL, 0);
			Send(cx, cy, 0, -1);
			Send(cx + 12, cy + 20, MOUSE_RIGHT, 0);
			Send(cx + 12, cy + 20, 0, 1);
			Send(r.right - 2, r.bottom - 2, MOUSE_LEFT, 0);
			Send(r.right - 12, r.bottom - 12, 0, 0);
			for (int key : { (int)'a', 8, 9, 13, 27 })
				Key(key);
		}
		mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
	}

	void Reset() {
		mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
		// Scripts first: their actions may still be bound to windows.
		LuaScript::ClearLuaScripts();
		{
			LOCKCLASS lockGame(Game::lockGame);
			wnds->CloseWindows(WND_ALL, true);
		}
		LuaScript::ClearFiles();
		fuzz::RemoveTree(dataFolder);
	}
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static GUIScripts* gui = new GUIScripts();
	fuzz::WriteFile(scriptPath, data, size);

	LuaScript* script = new(M_PLACE) LuaScript;
	if (script->OpenScript(scriptPath)) {
		script->Restrict(dataFolder);
		script->Execute("main", LuaArgs(), false);
		gui->Draw();
		gui->Hands();
		gui->Draw();
	}
	gui->Reset();
	delete_debug(script, M_PLACE);
	return 0;
}
