// The drawing helpers of the frame loop: the background, what the cursor carries or
// explains, the status texts, and the screenshot with its file name and its note.

#include "app/main.h"

#include <algorithm>
#include <cmath>

#include "core/logger.h"
#include "core/realtime.h"
#include "core/text.h"
#include "core/tools.h"
#include "game/channel.h"
#include "game/game.h"
#include "gui/window.h"
#include "gui/windows_list.h"
#include "media/ad2d.h"
#include "media/icons.h"
#include "media/input.h"
#include "world/creature.h"
#include "world/item.h"

// A picture wider than 256 pixels is stretched over the area, a narrower one tiled.
void PrintBackground(AD2D_Window& gfx, AD2D_Image& image, int width, int height) {
	int w = image.GetWidth();
	int h = image.GetHeight();
	if (w == 0 || h == 0)
		return;

	if (w > 256)
		gfx.PutImage(0.0f, 0.0f, (float)width, (float)height, image);
	else
		gfx.PutImageGrid(0, 0, w, h, width / w + 1, height / h + 1, image);
}

HCURSOR CursorForHolder(const Cursors& cursors, const HOLDER& holder, int cursorField) {
	switch (holder.type) {
		case 1:
			return cursors.move;
		case 2:
		case 3:
			if (holder.posX != 0 && holder.posY != 0)
				return (holder.type == 2 ? cursors.resize1 : cursors.resize2);
			if (holder.posX == 0 && holder.posY != 0)
				return cursors.resizeVert;
			if (holder.posX != 0 && holder.posY == 0)
				return cursors.resizeHori;
			return NULL;
		case 0x50:
		case 0x51:
		case 0x52:
		case 0x53:
		case 0x80:
			return cursors.cross;
		default:
			switch (cursorField) {
				case 0: return cursors.arrow;
				case 1: return cursors.resize1;
				case 2: return cursors.resizeVert;
				case 3: return cursors.resizeHori;
				case 4: return cursors.resize2;
				default: return NULL;
			}
	}
}

void PrintAtCursor(AD2D_Window& gfx, AD2D_Font& font, Mouse& mouse, POINT size) {
	// What the mouse holds (a hot key of a window, say) is freed under these locks when a
	// frame from the server closes its window.
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockWindows(Windows::lockWindows);
	HOLDER holder = mouse.GetHolder();
	int curX = mouse.curX;
	int curY = mouse.curY;
	float period = (float)(RealTime::getTime() % 1000) / 1000.0f;

	if (holder.type >= 0x50 && holder.type <= 0x53) {
		PrintHeldThing(gfx, font, holder, curX, curY, period);
	}
	else if (holder.type == 0x70 || holder.type == 0x71) {
		float pulse = sin(period * 6.283185308f);
		uint8_t number = (uint8_t)(holder.posX & 0xFF);
		AD2D_Image* icon = (holder.type == 0x70 ? Icons::GetMinimapIcon(number) : Icons::GetWaypointIcon(number));
		if (icon) {
			int w = icon->GetWidth() / 2;
			int h = icon->GetHeight() / 2;
			AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 0.6f);
			gfx.PutImage(curX - w - pulse, curY - h - pulse, curX + w + pulse, curY + h + pulse, *icon);
			AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		}
	}
	else if (holder.type == 0 && !mouse.comment.empty()) {
		DividedText pieces = DivideText(TextString(mouse.comment, (unsigned char)0));
		float gWidth = 0.0f;
		for (DividedText::iterator it = pieces.begin(); it != pieces.end(); it++) {
			float w = font.GetTextWidth(it->second.text, 14);
			if (w > gWidth)
				gWidth = w;
		}
		float gHeight = 14.0f * pieces.size();

		float x = curX - gWidth / 2;
		float y = curY - gHeight;
		if (x < 0)
			x = 0;
		else if (x + gWidth > size.x)
			x = size.x - gWidth;
		if (y < 0)
			y = 0;
		else if (y + gHeight > size.y)
			y = size.y - gHeight;

		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		int i = 0;
		for (DividedText::iterator it = pieces.begin(); it != pieces.end(); it++, i++) {
			float w = font.GetTextWidth(it->second.text, 14);
			gfx.Print(x + (gWidth - w) / 2, y + 14 * i, 14, font, it->second.text.c_str(), true);
		}
	}
}

void TakeScreenshot(AD2D_Window& gfx, POINT size) {
	AD2D_Image* logo = Icons::GetLogoIcon();
	if (logo && logo->GetWidth() != 0) {
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		gfx.PutImage(size.x - logo->GetWidth(), size.y - logo->GetHeight() - 12, *logo);
	}

	time_lt now = RealTime::getTime();
	std::string fileName = GetScreenshotFileName(now);
	bool saved = gfx.ScreenShot(fileName);
	if (saved)
		Logger::AddLog("WinMain()", "Screenshot saved (" + fileName + ").", LOG_INFO);
	else
		Logger::AddLog("WinMain()", "Screenshot could not be saved (" + fileName + ").", LOG_WARNING);
	NoteScreenshot(fileName, saved, now);
}

void PrintStatusTexts(AD2D_Window& gfx, AD2D_Font& font, Windows& wnds, POINT size, float fps, const std::string& version) {
	// The options bar slides down over the top left corner: the frame rate goes with its
	// bottom edge so that it never covers the bar's first link.
	int top = 0;
	{
		// A frame from the server may close the bar at any time, under these locks.
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockWindows(Windows::lockWindows);
		Window* bar = wnds.FindWindowA(WND_OPTIONS);
		if (bar)
			top = std::max(0, bar->posY + bar->height);
	}
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	gfx.PPrint(0, (float)top, 12, font, "FPS: %0.3f", true, fps);
	// Its outline reaches a pixel past its last glyph.
	float width = font.GetTextWidth(version, 12.0f);
	gfx.Print((float)size.x - std::ceil(width) - 1.0f, (float)(size.y - 12), 12, font, version.c_str(), true);
}

void PrintHeldThing(AD2D_Window& gfx, AD2D_Font& font, const HOLDER& holder, int curX, int curY, float period) {
	// The ghost breathes between 24 and 40 pixels square once a second.
	float offset = sin(period * 6.283185308f) * 4;
	float x = curX - 16 - offset;
	float y = curY - 16 - offset;
	float size = 32 + 2 * offset;

	if (holder.type == HOLDER_HOTKEY) {
		HotKey* hotkey = (HotKey*)holder.variable;
		if (!hotkey)
			return;
		if (hotkey->itemID != 0) {
			Item item;
			item.SetID(hotkey->itemID);
			AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 0.6f);
			item.PrintItem(&gfx, Position(0, 0, 0), x, y, size, size, 0);
		}
		else if (hotkey->spellID != 0) {
			AD2D_Image* icon = Icons::GetSpellIcon(hotkey->spellID);
			if (icon) {
				AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 0.6f);
				gfx.PutImage(x, y, x + size, y + size, *icon);
			}
		}
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		if (!hotkey->text.empty()) {
			float width = font.GetTextWidth(hotkey->text, 14);
			gfx.Print(curX - width / 2, curY - 14, 14, font, hotkey->text.c_str(), true);
		}
		return;
	}
	if (holder.type < HOLDER_MOVE_THING || holder.type > HOLDER_TRADE_WITH)
		return;

	Thing* thing = (Thing*)holder.variable;
	if (Item* item = dynamic_cast<Item*>(thing)) {
		if (holder.type == HOLDER_MOVE_THING)
			AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 0.6f);
		else if (holder.type == HOLDER_USE_WITH)
			AD2D_Window::SetColor(1.0f, 0.3f, 0.3f, 0.6f);
		else
			AD2D_Window::SetColor(0.3f, 0.3f, 1.0f, 0.8f);
		item->PrintItem(&gfx, Position(0, 0, 0), x, y, size, size, 0);
	}
	else if (Creature* creature = dynamic_cast<Creature*>(thing)) {
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 0.4f);
		creature->PrintCreature(&gfx, Position(0, 0, 0), x, y, size, size, false);
	}
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void NoteScreenshot(const std::string& fileName, bool saved, time_lt now) {
	// The end of a session frees the channels under the game's lock.
	LOCKCLASS lockClass(Game::lockGame);
	Channel* channel = Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG);
	if (!channel)
		return;
	time_t seconds = (time_t)(now / 1000);
	std::string text = time2str(seconds, false, false, false, true, true, false, ":") + " " +
		Text::GetText(saved ? "SCREENSAVED" : "SCREENNOTSAVED", Game::options.language) + " (" + fileName + ").";
	channel->AddMessage(seconds, "", TextString(text, 215));
}

std::string GetScreenshotFileName(time_lt now) {
	return "screens/" + time2str((time_t)(now / 1000), true, true, true, true, true, true, "_") + "_" + value2str((int64_t)(now % 1000)) + ".jpg";
}
