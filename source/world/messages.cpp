/*
 * Holds the texts shown over the game view in one shared list, ages them and lays them out as
 * positioned lines for drawing. AddMessage hands a text to the list, which then owns it until a
 * tick, RemoveMessage, ClearMessages or a newer text displaces and deletes it. For a frame,
 * PrintMessages has GetMessageLines sort the texts by kind and compute place, size and alpha, then
 * draws the result. The list is used under lockMessages, and PrintMessages still holds that lock
 * when GetMessageLines takes it again, so the mutex must be recursive.
 */
#include "world/messages.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "core/worker_loop.h"
#include "core/logger.h"
#include "core/tools.h"

MessagesList Messages::messages;
std::atomic<int> Messages::threads(0);
MUTEX Messages::lockMessages;

namespace {

// Speech and system texts fade out over their last two seconds; a text without
// time left is invisible.
float FadeOf(const Message* message) {
	// Widened to 64 bits so that extreme lifetimes cannot overflow the subtraction.
	int64_t rest = (int64_t)message->maxLiveTime - message->liveTime;
	if (rest > 2000)
		return 1.0f;
	// With 500 ms left the alpha is 0.25.
	return (rest > 0 ? (float)rest / 2000.0f : 0.0f);
}

// How far an animated text is through its life, 0 to 1; one without lifetime is at its end.
float AgeOf(const Message* message) {
	if (message->maxLiveTime <= 0)
		return 1.0f;
	float age = (float)message->liveTime / (float)message->maxLiveTime;
	return std::min(std::max(age, 0.0f), 1.0f);
}

// Without a font the width counts as 0, so the layout still works but centred lines start at their
// centre point.
float WidthOf(AD2D_Font* font, const std::string& text, float size) {
	return (font ? font->GetTextWidth(text, size) : 0.0f);
}

}


Message::Message(TextString txt, int32_t ltime) : text(txt), liveTime(0), maxLiveTime(ltime) { }

// Virtual because the list deletes every kind through a Message pointer and tells them apart by
// dynamic_cast.
Message::~Message() { }

SystemMessage::SystemMessage(TextString txt, int32_t ltime, float pX, float pY) :
	Message(txt, ltime), posX(pX), posY(pY) { }

TextMessage::TextMessage(TextString txt, int32_t ltime, Position ps, bool mlvl) :
	Message(txt, ltime), pos(ps), multiLevel(mlvl) { }

AnimatedMessage::AnimatedMessage(TextString txt, int32_t ltime, Position ps, float offX, float offY) :
	Message(txt, ltime), pos(ps), offsetX(offX), offsetY(offY) { }


Messages::Messages() { }

Messages::~Messages() { }

void Messages::AddMessage(Message* message) {
	LOCKCLASS lockClass(lockMessages);

	if (!message) {
		Logger::AddLog("Messages::AddMessage()", "Pointer to message is NULL!", LOG_WARNING);
		return;
	}
	// A pointer listed twice would be deleted twice.
	if (std::find(messages.begin(), messages.end(), message) != messages.end()) {
		Logger::AddLog("Messages::AddMessage()", "Message already in list!", LOG_WARNING);
		return;
	}

	message->text = Bounded(message->text);

	// Of the older system texts at the same anchor only the newest stays, so the
	// new one joins at most one other there.
	SystemMessage* system = dynamic_cast<SystemMessage*>(message);
	if (system) {
		std::vector<MessagesList::iterator> displaced;
		bool newestKept = false;
		// Walking back from the end meets the newest text first. Coordinates are compared exactly,
		// just as the layout groups anchors.
		for (MessagesList::iterator it = messages.end(); it != messages.begin();) {
			--it;
			SystemMessage* other = dynamic_cast<SystemMessage*>(*it);
			if (!other || other->posX != system->posX || other->posY != system->posY)
				continue;
			if (newestKept)
				displaced.push_back(it);
			newestKept = true;
		}
		// Erasing from a std::list leaves the other collected iterators valid.
		for (size_t i = 0; i < displaced.size(); i++) {
			delete_debug(*displaced[i], M_PLACE);
			messages.erase(displaced[i]);
		}
	}

	messages.push_back(message);
	// The new text is at the back, so it is never the one dropped here.
	while (messages.size() > maxTexts) {
		delete_debug(messages.front(), M_PLACE);
		messages.pop_front();
	}
}

TextString Messages::Bounded(const TextString& text) {
	size_t end = std::min(text.text.length(), maxTextLength);
	size_t breaks = 0;
	for (size_t i = 0; i < end; i++) {
		char ch = text.text[i];
		// Eight lines contain seven breaks, so the text ends just before its eighth break, which
		// is dropped too.
		if ((ch == '\n' || ch == '\f' || ch == '\r') && ++breaks == maxLinesPerText) {
			end = i;
			break;
		}
	}
	if (end == text.text.length())
		return text;
	TextString bounded = text;
	bounded.text.resize(end);
	// The colour string may be shorter than the text, so it is only ever cut, never padded.
	if (bounded.color.length() > end)
		bounded.color.resize(end);
	return bounded;
}

void Messages::RemoveMessage(Message* message) {
	LOCKCLASS lockClass(lockMessages);

	if (!message) {
		Logger::AddLog("Messages::RemoveMessage()", "Pointer to message is NULL!", LOG_WARNING);
		return;
	}
	// Only the address is compared, so the message is not read before it is known to be listed.
	MessagesList::iterator it = std::find(messages.begin(), messages.end(), message);
	if (it == messages.end()) {
		Logger::AddLog("Messages::RemoveMessage()", "Message not in list!", LOG_WARNING);
		return;
	}
	messages.erase(it);
	delete_debug(message, M_PLACE);
}

void Messages::ClearMessages() {
	LOCKCLASS lockClass(lockMessages);

	for (MessagesList::iterator it = messages.begin(); it != messages.end(); ++it)
		delete_debug(*it, M_PLACE);
	messages.clear();
}

void Messages::CheckMessagesTick() {
	LOCKCLASS lockClass(lockMessages);

	for (MessagesList::iterator it = messages.begin(); it != messages.end();) {
		Message* message = *it;
		// A text goes on the first tick that would take it past its lifetime: with 25 ms it
		// reaches 10, then 20, and the third tick deletes it.
		if ((int64_t)message->liveTime + 10 <= message->maxLiveTime) {
			message->liveTime += 10;
			++it;
		}
		else {
			delete_debug(message, M_PLACE);
			it = messages.erase(it);
		}
	}
}

void Messages::CheckMessages(std::function<uint8_t()> gameState, const std::atomic<bool>* stop) {
	// One loop at a time: a second start ends at once.
	RunWhileLoggedIn(threads, std::chrono::milliseconds(10), gameState, CheckMessagesTick, nullptr, stop);
}

std::vector<MessageLine> Messages::GetMessageLines(AD2D_Font* font, Position pos, uint8_t level,
	float x, float y, float zoom, float textSize, uint8_t flyingSpeed) {
	// The lock keeps the collected pointers alive during the layout; the returned lines carry
	// their own text and need no lock.
	LOCKCLASS lockClass(lockMessages);

	typedef std::pair<float, float> Anchor;
	const float s = textSize;

	std::list<TextMessage*> speech;
	std::list<AnimatedMessage*> animated;
	std::list<SystemMessage*> system;
	std::map<Anchor, int> anchorLines;

	for (MessagesList::iterator it = messages.begin(); it != messages.end(); ++it) {
		if (TextMessage* text = dynamic_cast<TextMessage*>(*it)) {
			// Speech that does not rise stacks, the newest at the bottom.
			if (flyingSpeed != 0)
				speech.push_back(text);
			else
				speech.push_front(text);
		}
		else if (AnimatedMessage* anim = dynamic_cast<AnimatedMessage*>(*it))
			animated.push_back(anim);
		else if (SystemMessage* sys = dynamic_cast<SystemMessage*>(*it)) {
			system.push_front(sys);
			// The line total of an anchor must be known before its first line can be placed.
			anchorLines[Anchor(sys->posX, sys->posY)] += (int)DivideText(sys->text).size();
		}
	}

	std::vector<MessageLine> lines;

	// Height already taken by newer speech on the same tile; speech skipped for its floor adds
	// nothing.
	std::map<Position, float> stacked;
	for (std::list<TextMessage*>::iterator it = speech.begin(); it != speech.end(); ++it) {
		TextMessage* message = *it;
		if (message->pos.z != level && !message->multiLevel)
			continue;

		DividedText divided = DivideText(message->text);
		int n = (int)divided.size();
		float f = flyingSpeed * 0.01f;
		// At zoom 32 and flyingSpeed 100, a text 1500 ms old has risen 10 pixels.
		float rise = (zoom / 32.0f) * f * message->liveTime / 150.0f;
		float alpha = FadeOf(message);
		float below = stacked[message->pos];

		int i = 0;
		for (DividedText::iterator dit = divided.begin(); dit != divided.end(); ++dit, i++) {
			float w = WidthOf(font, dit->second.text, s);
			float lx = (message->pos.x - pos.x) * zoom + x + zoom / 2 - w / 2;
			// The last line sits one tile above the speaker's tile and earlier lines go up from
			// it: of three lines at height 12, the first is 24 higher.
			float ly = (message->pos.y - pos.y) * zoom + y - zoom - (n - i - 1) * s - rise - below;

			// Kept inside the 15 by 11 tiles of the view.
			if (lx < 0)
				lx = 0;
			if (lx > 15 * zoom - w)
				lx = 15 * zoom - w;
			// Each line leaves room for those above and below it, so a text pushed to an edge
			// keeps its lines apart instead of piling them up. The bottom limit is applied last
			// and wins if both cannot hold.
			if (ly < i * s)
				ly = i * s;
			if (ly > 11 * zoom - (n - i) * s)
				ly = 11 * zoom - (n - i) * s;

			lines.push_back(MessageLine{ dit->second, lx, ly, s, alpha });
		}

		if (flyingSpeed == 0)
			stacked[message->pos] += n * s;
	}

	for (std::list<AnimatedMessage*>::iterator it = animated.begin(); it != animated.end(); ++it) {
		AnimatedMessage* message = *it;
		if (message->pos.z != level)
			continue;

		float age = AgeOf(message);
		// The text grows from s to twice s while it fades: halfway it is 1.5 s high with alpha
		// 0.5. Its width is measured at the grown height to keep it centred.
		float h = (age + 1.0f) * s;
		float w = WidthOf(font, message->text.text, h);
		float lx = (message->pos.x - pos.x) * zoom + x + zoom / 2 - w / 2 + message->offsetX * h;
		float ly = (message->pos.y - pos.y) * zoom + y - (zoom / 32.0f) * message->liveTime / 50.0f + message->offsetY * h;
		lines.push_back(MessageLine{ message->text, lx, ly, h, 1.0f - age });
	}

	std::map<Anchor, int> anchorDrawn;
	for (std::list<SystemMessage*>::iterator it = system.begin(); it != system.end(); ++it) {
		SystemMessage* message = *it;
		Anchor anchor(message->posX, message->posY);
		int N = anchorLines[anchor];
		// A reference, so the count runs on through all texts of the anchor and an older text
		// continues below the newer one.
		int& k = anchorDrawn[anchor];
		float alpha = FadeOf(message);

		DividedText divided = DivideText(message->text);
		for (DividedText::iterator dit = divided.begin(); dit != divided.end(); ++dit) {
			float w = WidthOf(font, dit->second.text, s);
			float lx = (message->posX + 1) / 2 * 15 * zoom - w * (message->posX + 1) / 2;
			// The same fraction of the view and of the block's height is taken, so the block stays
			// inside. With zoom 32, s 12 and three lines, posY 1 starts at 352 - 36 = 316, posY 0
			// at 176 - 18 = 158 and posY -1 at 0.
			float ly = (message->posY + 1) / 2 * 11 * zoom - N * s * (message->posY + 1) / 2 + k * s;
			lines.push_back(MessageLine{ dit->second, lx, ly, s, alpha });
			k++;
		}
	}

	return lines;
}

void Messages::PrintMessages(AD2D_Window* gfx, AD2D_Font* font, Position pos, uint8_t level,
	float x, float y, float zoom, float textSize, uint8_t flyingSpeed) {
	LOCKCLASS lockClass(lockMessages);

	if (!gfx || !font)
		return;

	std::vector<MessageLine> lines = GetMessageLines(font, pos, level, x, y, zoom, textSize, flyingSpeed);
	for (size_t i = 0; i < lines.size(); i++) {
		const MessageLine& line = lines[i];
		// Set anew for each line, since texts fade separately.
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, line.alpha);
		gfx->CPrint(line.x, line.y, line.size, *font, line.text.text.c_str(), line.text.color, true);
	}
}
