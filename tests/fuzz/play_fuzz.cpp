// A hostile server and a player at once: server frames of every version reach a world whose
// game windows are open, as in the session target, and between them the player presses,
// drags, turns the wheel, types and closes windows on whatever the frames left open (the
// containers, the trade, the shop and the dialogs they opened, the battle and VIP lists,
// the inventory), and frames are drawn through the window manager on the software
// Direct3D device. What a press asks of the server goes to a protocol whose connection
// was closed for good: the request is built in full and sent nowhere.
//
// The first byte picks the version (low three bits) and the windows at the side (the next
// two: the battle and VIP lists, the inventory, or the statistics with one of the lists);
// the rest is a row of steps, each an opcode byte (its low four bits the step, the high
// ones shift, control and alt, and for the wheel its direction) and its operands:
//   frame   a 16-bit length (low byte first) and its body; a length past the end takes
//           what is left
//   click, press, release, right click, double click, wheel
//           a window (counted from the top one), then x and y within it, each of 256
//           steps across the window's width and height
//   drag    from a window, x, y to a window, x, y, the left button held on the way
//   key     one character
//   text    a length (at most 16) and the characters
//   draw, close
//           a frame drawn; a window (counted from the top one) closed as its close
//           icon would close it
// After each input the windows close and the world is reset whole.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "core/realtime.h"
#include "fuzz_support.h"
#include "fuzz_world.h"
#include "game/battle.h"
#include "game/game.h"
#include "gui/window.h"
#include "gui/window_templates.h"
#include "gui/windows_list.h"
#include "media/ad2d.h"
#include "media/input.h"
#include "net/network.h"
#include "net/protocol.h"
#include "support/block_font.h"
#include "support/mouse_messages.h"
#include "world/map.h"

namespace {

// What one input may do at most: each frame costs about what one protocol input costs,
// each drawn frame about what the whole window dispatch of a step costs.
const int maxFrames = 8;
const int maxActions = 32;
const int maxDraws = 4;
const size_t maxText = 16;

const WINDOW_TYPE openKinds[] = { WND_STATUS, WND_GAME, WND_CONSOLE, WND_CRAFTBOX, WND_QUESTS };
// The column at the side has room for one of these at a time: the screen is small.
const WINDOW_TYPE sideKinds[4][2] = { { WND_BATTLE, WND_VIPLIST }, { WND_INVENTORY, WND_INVENTORY },
	{ WND_STATISTICS, WND_BATTLE }, { WND_VIPLIST, WND_STATISTICS } };

enum Step {
	STEP_FRAME,
	STEP_CLICK,
	STEP_PRESS,
	STEP_RELEASE,
	STEP_RIGHT_CLICK,
	STEP_DOUBLE_CLICK,
	STEP_DRAG,
	STEP_WHEEL,
	STEP_KEY,
	STEP_TEXT,
	STEP_DRAW,
	STEP_CLOSE,
	STEP_KINDS
};

// Reads the operands of a step; past the end every byte reads as zero.
struct Reader {
	const uint8_t* data;
	size_t size;
	size_t pos;

	bool AtEnd() const { return pos >= size; }
	uint8_t U8() { return pos < size ? data[pos++] : 0; }
};

struct Play {
	fuzz::GameWorld* world;
	Battle battle;
	Windows* wnds;
	AD2D_Window* renderer;
	AD2D_Font font;
	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;
	int draws = 0;

	Play() {
		renderer = fuzz::Renderer();
		world = fuzz::GameWorld::MakeDemo();
		world->map->SetBattle(&battle);
		wnds = fuzz::MakeWindows(world->game);
		// Texts are measured and drawn with a font of blocks of the skin's widths.
		BlockFont(font, 7);
		WindowTemplate* skin = wnds->GetWindowTemplate("classic", "default");
		if (skin)
			skin->SetFont(&font);
		wnds->SetMouse(&mouse);
		world->game->SetMouse(&mouse);
		world->game->SetKeyboard(&keyboard);
		// No log-in starts and no connection opens, whatever a press asks for: the requests
		// are written and go nowhere.
		world->game->StopLoginWork();
		for (int i = 0; i < fuzz::GameWorld::versionCount; i++)
			world->protocols[i]->CloseForGood();
		world->KeepOptions();
		Open(0);
		if (!world->game->GetWindowGame() || !world->game->GetWindowConsole()) {
			fprintf(stderr, "The game windows did not open: their layouts are missing\n");
			abort();
		}
		wnds->CloseWindows(WND_ALL, true);
	}

	void Open(int side) {
		for (WINDOW_TYPE kind : openKinds)
			wnds->OpenWindow(kind, world->game);
		for (WINDOW_TYPE kind : sideKinds[side % 4])
			if (!wnds->FindWindowA(kind))
				wnds->OpenWindow(kind, world->game);
	}

	// The window counted from the top one, and a point in it from two bytes.
	bool Place(uint8_t index, uint8_t fx, uint8_t fy, int& x, int& y) {
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockWindows(Windows::lockWindows);
		WindowsList list = wnds->GetWindowsList();
		if (list.empty())
			return false;
		WindowsList::reverse_iterator it = list.rbegin();
		std::advance(it, index % list.size());
		Window* wnd = *it;
		if (!wnd)
			return false;
		x = wnd->posX + (int)(((int64_t)std::max(wnd->width, 1) * fx) / 256);
		y = wnd->posY + (int)(((int64_t)std::max(wnd->height, 1) * fy) / 256);
		return true;
	}

	bool Place(Reader& in, int& x, int& y) {
		uint8_t index = in.U8();
		uint8_t fx = in.U8();
		uint8_t fy = in.U8();
		return Place(index, fx, fy, x, y);
	}

	void Send(int x, int y, uint16_t buttons, int wheel = 0) {
		mouse.wheel = wheel;
		SendMouse(wnds, mouse, keyboard, realTime, x, y, buttons);
		mouse.wheel = 0;
	}

	void Modifiers(uint8_t bits) {
		for (int k : { 16, 17, 18 })
			keyboard.oldKey[k] = keyboard.key[k];
		keyboard.key[16] = (bits & 1) != 0;
		keyboard.key[17] = (bits & 2) != 0;
		keyboard.key[18] = (bits & 4) != 0;
	}

	void Key(int keyChar) {
		keyboard.keyChar = keyChar;
		Send(mouse.curX, mouse.curY, 0);
		keyboard.oldKeyChar = keyChar;
		keyboard.keyChar = 0;
	}

	void Draw() {
		renderer->ClearBuffers();
		wnds->Print();
		// Shown, as the client shows each frame it draws: the device keeps a frame's
		// draws until then, and a frame never shown would grow from input to input.
		renderer->SwapBuffers();
	}

	// The window counted from the top one closes as its close icon would close it.
	void Close(uint8_t index) {
		{
			LOCKCLASS lockGame(Game::lockGame);
			LOCKCLASS lockWindows(Windows::lockWindows);
			WindowsList list = wnds->GetWindowsList();
			if (list.empty())
				return;
			WindowsList::reverse_iterator it = list.rbegin();
			std::advance(it, index % list.size());
			if (*it)
				(*it)->SetAction(ACT_CLOSE);
		}
		wnds->CheckWindowActions(mouse);
	}

	// One player's step: the opcode's low bits pick it, its high bits are the modifiers.
	void Act(Step step, uint8_t bits, Reader& in) {
		int x = 0, y = 0;
		Modifiers(bits);
		switch (step) {
			case STEP_CLICK:
				if (Place(in, x, y)) {
					Send(x, y, MOUSE_LEFT);
					Send(x, y, 0);
				}
				break;
			case STEP_PRESS:
				if (Place(in, x, y))
					Send(x, y, MOUSE_LEFT);
				break;
			case STEP_RELEASE:
				if (Place(in, x, y))
					Send(x, y, 0);
				break;
			case STEP_RIGHT_CLICK:
				if (Place(in, x, y)) {
					Send(x, y, MOUSE_RIGHT);
					Send(x, y, 0);
				}
				break;
			case STEP_DOUBLE_CLICK:
				if (Place(in, x, y)) {
					Send(x, y, MOUSE_LEFT);
					Send(x, y, 0);
					Send(x, y, MOUSE_LEFT_DBL);
					Send(x, y, 0);
				}
				break;
			case STEP_DRAG: {
				int toX = 0, toY = 0;
				bool from = Place(in, x, y);
				// The target is found after the press: the press may have moved windows.
				if (from) {
					Send(x, y, MOUSE_LEFT);
					if (Place(in, toX, toY)) {
						Send((x + toX) / 2, (y + toY) / 2, MOUSE_LEFT);
						Send(toX, toY, MOUSE_LEFT);
						Send(toX, toY, 0);
					}
					else
						Send(x, y, 0);
				}
				else
					in.pos += 3;
				break;
			}
			case STEP_WHEEL:
				if (Place(in, x, y))
					Send(x, y, 0, (bits & 8) ? 1 : -1);
				break;
			case STEP_KEY:
				Key(in.U8());
				break;
			case STEP_TEXT: {
				size_t length = std::min((size_t)in.U8(), maxText);
				for (size_t i = 0; i < length && !in.AtEnd(); i++)
					Key(in.U8());
				break;
			}
			case STEP_DRAW:
				if (draws < maxDraws) {
					draws++;
					Draw();
				}
				break;
			case STEP_CLOSE:
				Close(in.U8());
				break;
			default:
				break;
		}
		Modifiers(0);
	}

	// What the input left goes, windows first: they hold the models they show.
	void Reset() {
		draws = 0;
		// A drag or a press still held frees what it holds.
		Windows::SetHolder(&mouse, 0, 0, HOLDER_NONE, NULL, NULL, NULL);
		mouse.curX = mouse.curY = mouse.oldCurX = mouse.oldCurY = 0;
		mouse.lockX = mouse.lockY = 0;
		mouse.wheel = 0;
		mouse.buttons = 0;
		keyboard.ResetKeyboardStatus();
		keyboard.keyChar = keyboard.oldKeyChar = 0;
		Game::SetClipboard("");
		world->CloseSession(wnds, battle);
		world->game->SetProtocol(NULL);
		world->Reset();
	}
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Play* play = new Play();
	if (size < 1)
		return 0;

	uint8_t selector = data[0];
	Protocol* protocol = play->world->ProtocolFor(selector);
	// The player's requests are written by the protocol of the server's version.
	play->world->game->SetProtocol(protocol);
	play->Open(selector >> 3);
	Reader in = { data, size, 1 };
	int frames = 0;
	int actions = 0;
	while (!in.AtEnd() && (frames < maxFrames || actions < maxActions)) {
		uint8_t op = in.U8();
		Step step = (Step)((op & 15) % STEP_KINDS);
		if (step == STEP_FRAME) {
			size_t length = in.U8();
			length |= (size_t)in.U8() << 8;
			length = std::min(length, in.size - std::min(in.pos, in.size));
			length = std::min(length, (size_t)NetworkMessage::maxFrameSize);
			if (frames < maxFrames) {
				NetworkMessage* msg = play->world->Frame(selector, data + in.pos, length);
				protocol->ParsePacketGame(msg);
				// What the frame queued runs before the next step, as in the client's main loop.
				Game::ExecuteTasks();
			}
			frames++;
			in.pos += length;
			continue;
		}
		if (actions < maxActions) {
			play->Act(step, (uint8_t)(op >> 4), in);
			Game::ExecuteTasks();
		}
		actions++;
	}
	play->Reset();
	return 0;
}
