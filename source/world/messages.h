#ifndef __MESSAGES_H_
#define __MESSAGES_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "core/const.h"
#include "core/position.h"
#include "core/typepointer.h"

class AD2D_Window;
class AD2D_Font;

// A text over the map with a lifetime; the kinds below tell where it stands.
class Message {
public:
	TextString text;
	int32_t liveTime;
	int32_t maxLiveTime;

public:
	Message(TextString txt, int32_t ltime);
	virtual ~Message();
};

// A text fixed to a place of the game view: each coordinate from -1 (left, top)
// through 0 (centre) to 1 (right, bottom).
class SystemMessage : public Message {
public:
	float posX;
	float posY;

public:
	SystemMessage(TextString txt, int32_t ltime, float pX, float pY);
};

// Speech above the speaker's tile.
class TextMessage : public Message {
public:
	Position pos;
	bool multiLevel;

public:
	TextMessage(TextString txt, int32_t ltime, Position ps, bool mlvl);
};

// A rising text at a map position; the offsets count in text heights.
class AnimatedMessage : public Message {
public:
	Position pos;
	float offsetX;
	float offsetY;

public:
	AnimatedMessage(TextString txt, int32_t ltime, Position ps, float offX, float offY);
};

// One line as PrintMessages draws it: the place of its top-left corner, the text
// height and the alpha of the colour (1, 1, 1, alpha) the text's colours are taken times.
struct MessageLine {
	TextString text;
	float x;
	float y;
	float size;
	float alpha;
};

typedef std::list<Message*> MessagesList;

class Messages {
public:
	// What a frame lays out stays bounded whatever a server sends: a text keeps at most
	// maxTextLength characters in at most maxLinesPerText lines, and the list at most
	// maxTexts texts, the oldest going first.
	static constexpr size_t maxTexts = 32;
	static constexpr size_t maxLinesPerText = 8;
	static constexpr size_t maxTextLength = 1024;

	static MessagesList messages;
	static std::atomic<int> threads;
	static MUTEX lockMessages;

public:
	Messages();
	~Messages();

	// Takes over a message made with the debug allocator, its text cut to the bounds.
	static void AddMessage(Message* message);
	// The text cut to maxTextLength characters and maxLinesPerText lines (as DivideText
	// divides it), with its colours.
	static TextString Bounded(const TextString& text);
	static void RemoveMessage(Message* message);
	static void ClearMessages();

	// One 10 ms tick: ages every message and removes those whose time is up.
	static void CheckMessagesTick();
	// The worker loop: a tick every 10 ms while gameState gives GAME_LOGGEDTOGAME.
	// A loop given `stop` also ends once it is set (its session ended).
	static void CheckMessages(std::function<uint8_t()> gameState, const std::atomic<bool>* stop = NULL);

	// The lines PrintMessages draws, in drawing order: speech, animated texts, system
	// texts. textSize and flyingSpeed are the user's text height and rising speed.
	static std::vector<MessageLine> GetMessageLines(AD2D_Font* font, Position pos, uint8_t level,
		float x, float y, float zoom, float textSize, uint8_t flyingSpeed);
	static void PrintMessages(AD2D_Window* gfx, AD2D_Font* font, Position pos, uint8_t level,
		float x, float y, float zoom, float textSize, uint8_t flyingSpeed);
};

#endif
