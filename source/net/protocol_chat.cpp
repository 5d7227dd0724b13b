// The packets of the chat: spoken lines, the channels of the console, the server's text
// messages and the VIP list's online state.

#include "net/protocol.h"
#include "net/protocol840.h"
#include "net/protocol870.h"
#include "net/protocol910.h"

#include "core/allocator.h"
#include "core/logger.h"
#include "core/realtime.h"
#include "core/tools.h"
#include "game/channel.h"
#include "game/game.h"
#include "game/viplist.h"
#include "gui/window.h"
#include "media/sound.h"
#include "world/creature.h"
#include "world/messages.h"

namespace {

// Codes of the older versions that name no class of the client's own.
const uint8_t SPEAK_RVR_CHANNEL = 100;
// This class has no case in ReadCreatureSpeak: its line keeps the default colour, has no extra
// field before the text and ends in the default channel.
const uint8_t SPEAK_RVR_ANSWER = 101;

// The wire code of each version as a client class; 0 for a code the version does not list.
uint8_t SpeakClass822(uint8_t code) {
	// A code that falls through to 0 is still shown as a line: ReadCreatureSpeak then reads the
	// text right after the code, keeps colour 215 and uses the default channel.
	switch (code) {
		case SPEAK822_SAY: return SPEAK_SAY;
		case SPEAK822_WHISPER: return SPEAK_WHISPER;
		case SPEAK822_YELL: return SPEAK_YELL;
		case SPEAK822_PRIVATE_PN: return SPEAK_PRIVATE_PN;
		case SPEAK822_PRIVATE_NP: return SPEAK_PRIVATE_NP;
		case SPEAK822_PRIVATE: return SPEAK_PRIVATE;
		case SPEAK822_CHANNEL_Y: return SPEAK_CHANNEL_Y;
		case SPEAK822_CHANNEL_W: return SPEAK_CHANNEL_W;
		case SPEAK822_BROADCAST: return SPEAK_BROADCAST;
		case SPEAK822_CHANNEL_R1: return SPEAK_CHANNEL_R1;
		case SPEAK822_PRIVATE_RED: return SPEAK_PRIVATE_RED;
		case SPEAK822_CHANNEL_O: return SPEAK_CHANNEL_O;
		case SPEAK822_CHANNEL_R2: return SPEAK_CHANNEL_R2;
		case SPEAK822_MONSTER_SAY: return SPEAK_MONSTER_SAY;
		case SPEAK822_MONSTER_YELL: return SPEAK_MONSTER_YELL;
	}
	return 0;
}

uint8_t SpeakClass840(uint8_t code) {
	switch (code) {
		case SPEAK840_SAY: return SPEAK_SAY;
		case SPEAK840_WHISPER: return SPEAK_WHISPER;
		case SPEAK840_YELL: return SPEAK_YELL;
		case SPEAK840_PRIVATE_PN: return SPEAK_PRIVATE_PN;
		case SPEAK840_PRIVATE_NP: return SPEAK_PRIVATE_NP;
		case SPEAK840_PRIVATE: return SPEAK_PRIVATE;
		case SPEAK840_CHANNEL_Y: return SPEAK_CHANNEL_Y;
		case SPEAK840_CHANNEL_W: return SPEAK_CHANNEL_W;
		case SPEAK840_RVR_CHANNEL: return SPEAK_RVR_CHANNEL;
		// Both codes carry the text directly after the code, so one class serves them;
		// SPEAK_RVR_CHANNEL stays apart because four more bytes precede its text.
		case SPEAK840_RVR_ANSWER: case SPEAK840_RVR_CONTINUE: return SPEAK_RVR_ANSWER;
		case SPEAK840_BROADCAST: return SPEAK_BROADCAST;
		case SPEAK840_CHANNEL_R1: return SPEAK_CHANNEL_R1;
		case SPEAK840_PRIVATE_RED: return SPEAK_PRIVATE_RED;
		case SPEAK840_CHANNEL_O: return SPEAK_CHANNEL_O;
		case SPEAK840_CHANNEL_R2: return SPEAK_CHANNEL_R2;
		case SPEAK840_MONSTER_SAY: return SPEAK_MONSTER_SAY;
		case SPEAK840_MONSTER_YELL: return SPEAK_MONSTER_YELL;
	}
	return 0;
}

// 870 receives no second red channel: its code 255 is a code like any unknown one.
uint8_t SpeakClass870(uint8_t code) {
	switch (code) {
		case SPEAK870_SAY: return SPEAK_SAY;
		case SPEAK870_WHISPER: return SPEAK_WHISPER;
		case SPEAK870_YELL: return SPEAK_YELL;
		case SPEAK870_PRIVATE_PN: return SPEAK_PRIVATE_PN;
		case SPEAK870_PRIVATE_NP: return SPEAK_PRIVATE_NP;
		case SPEAK870_PRIVATE: return SPEAK_PRIVATE;
		case SPEAK870_CHANNEL_Y: return SPEAK_CHANNEL_Y;
		case SPEAK870_CHANNEL_W: return SPEAK_CHANNEL_W;
		case SPEAK870_BROADCAST: return SPEAK_BROADCAST;
		case SPEAK870_CHANNEL_R1: return SPEAK_CHANNEL_R1;
		case SPEAK870_PRIVATE_RED: return SPEAK_PRIVATE_RED;
		case SPEAK870_CHANNEL_O: return SPEAK_CHANNEL_O;
		case SPEAK870_MONSTER_SAY: return SPEAK_MONSTER_SAY;
		case SPEAK870_MONSTER_YELL: return SPEAK_MONSTER_YELL;
	}
	return 0;
}

// 910 tells private lines from and to the player apart; both are shown alike. Its code
// 254 is received as no class, and 255 is the white channel.
uint8_t SpeakClass910(uint8_t code) {
	switch (code) {
		case SPEAK910_SAY: return SPEAK_SAY;
		case SPEAK910_WHISPER: return SPEAK_WHISPER;
		case SPEAK910_YELL: return SPEAK_YELL;
		case SPEAK910_PRIVATE_FROM: case SPEAK910_PRIVATE_TO: return SPEAK_PRIVATE;
		case SPEAK910_CHANNEL_Y: return SPEAK_CHANNEL_Y;
		case SPEAK910_CHANNEL_O: return SPEAK_CHANNEL_O;
		case SPEAK910_PRIVATE_NP: return SPEAK_PRIVATE_NP;
		case SPEAK910_PRIVATE_PN: return SPEAK_PRIVATE_PN;
		case SPEAK910_BROADCAST: return SPEAK_BROADCAST;
		case SPEAK910_CHANNEL_R1: return SPEAK_CHANNEL_R1;
		// As with the plain private lines, the direction is lost here: a red line to the player
		// and one from the player get the same colour and the same channel lookup by name.
		case SPEAK910_PRIVATE_RED_FROM: case SPEAK910_PRIVATE_RED_TO: return SPEAK_PRIVATE_RED;
		case SPEAK910_MONSTER_SAY: return SPEAK_MONSTER_SAY;
		case SPEAK910_MONSTER_YELL: return SPEAK_MONSTER_YELL;
		case SPEAK910_CHANNEL_W: return SPEAK_CHANNEL_W;
	}
	return 0;
}

// "HH:MM" of a time in seconds, local time.
std::string ChatTime(time_t now) {
	return time2str(now, false, false, false, true, true, false, ":");
}

// Longer texts stay longer, on top of a base that the player's setting gives: 20 characters at a
// setting of 10 last 75 * 20 + 100 * 10 = 2500. An empty text lasts for the base alone.
int32_t Lifetime(const std::string& text) {
	return 75 * (int32_t)text.length() + 100 * (int32_t)Game::options.disappearingSpeed;
}

}

// ---- Creature speech ----

void Protocol::ReadCreatureSpeak(NetworkMessage* msg, uint8_t (*speakClassOf)(uint8_t), bool fixedRed, std::string function) {
	// The reader and GetPosition() take turns on the same msg, so the fields must be read in
	// exactly the order of the packet. Nothing is shown before the whole packet has been read.
	PacketReader r(msg);
	// This number is not used, but it must be consumed for the name to be read from the right
	// place.
	r.U32();
	std::string creatureName = r.String();
	uint16_t level = r.U16();
	uint8_t code = r.U8();
	// The code decides which fields follow, so it must be known to be real before anything is
	// chosen by it.
	if (TooShort(r, function))
		return;

	// From here on the versions differ only by fixedRed; everything else depends on the client's
	// class.
	uint8_t speakClass = speakClassOf(code);
	Position pos(0, 0, 0);
	Channel* channel = NULL;
	// The colour for classes without a case below, among them 0 for an unknown code.
	uint8_t color = 215;
	// An id of 0 can come from the packet too, so a flag and not the value tells whether an id was
	// read.
	bool hasChannelID = false;
	uint16_t channelID = 0;

	switch (speakClass) {
		case SPEAK_SAY: case SPEAK_YELL: color = 210; break;
		case SPEAK_WHISPER: color = 200; break;
		case SPEAK_PRIVATE_PN: color = 215; break;
		case SPEAK_PRIVATE_NP: case SPEAK_PRIVATE: color = 143; break;
		case SPEAK_CHANNEL_Y: color = 210; break;
		case SPEAK_CHANNEL_W: color = 215; break;
		case SPEAK_BROADCAST: case SPEAK_CHANNEL_R1: case SPEAK_CHANNEL_R2: case SPEAK_RVR_CHANNEL: color = 180; break;
		case SPEAK_PRIVATE_RED: color = 201; break;
		case SPEAK_CHANNEL_O: color = 198; break;
		case SPEAK_MONSTER_SAY: case SPEAK_MONSTER_YELL: color = 186; break;
	}

	// What lies between the code and the text depends on the class: a position, a channel id, an
	// unused number or nothing. A class put in the wrong group would have its text read from the
	// wrong bytes.
	switch (speakClass) {
		case SPEAK_SAY: case SPEAK_WHISPER: case SPEAK_YELL: case SPEAK_PRIVATE_NP:
		case SPEAK_MONSTER_SAY: case SPEAK_MONSTER_YELL:
			GetPosition(msg, pos);
			// GetPosition() reads past the reader r and reports its failure through frameBroken,
			// so it needs a check of its own.
			if (frameBroken)
				return;
			break;
		case SPEAK_CHANNEL_Y: case SPEAK_CHANNEL_W: case SPEAK_CHANNEL_R1: case SPEAK_CHANNEL_O: case SPEAK_CHANNEL_R2:
			channelID = r.U16();
			hasChannelID = true;
			break;
		case SPEAK_RVR_CHANNEL:
			r.U32();
			break;
	}

	std::string text = r.String();
	// This one check also covers the channel id and the unused number read above.
	if (TooShort(r, function))
		return;

	bool npc = (speakClass == SPEAK_PRIVATE_PN || speakClass == SPEAK_PRIVATE_NP);
	bool privateLine = (speakClass == SPEAK_PRIVATE || speakClass == SPEAK_PRIVATE_RED);
	// The lookup order is the id from the packet, then the speaker's name for private lines, then
	// the NPC channel. The result may be NULL, which is settled further down.
	if (hasChannelID)
		channel = Channel::GetChannel(channelID);
	else if (privateLine)
		channel = Channel::GetChannel(creatureName);
	else if (npc)
		channel = Channel::GetChannel((uint16_t)CHANNEL_NPC);

	// The line of an ignored creature is dropped only here, after its last field, so that its
	// packet is consumed like any other.
	if (Creature::IsIgnored(creatureName))
		return;

	int32_t lifetime = Lifetime(text);

	// The position is still 0, 0, 0 unless the class carried one, so this test picks the lines
	// that appear on the map at their speaker's place.
	if (!(pos == Position(0, 0, 0))) {
		TextString shown = (speakClass == SPEAK_PRIVATE_NP ? SetTextColorMap(text, color, 131) : TextString(text, color));
		Messages::AddMessage(new(M_PLACE) TextMessage(ScrollText(shown, 30, 0), lifetime, pos, false));
	}

	// With level 20 the line reads "Name (20): hi", with hidden levels "Name: hi". The text on the
	// map and a broadcast go without this label.
	std::string label = (Game::adminOptions.hideLevels ? std::string(": ") : " (" + value2str(level) + "): ");

	// Private lines also appear fixed on the screen, not just in their channel. Red private lines
	// do so only when the version asks for it through fixedRed.
	if (speakClass == SPEAK_PRIVATE || (fixedRed && speakClass == SPEAK_PRIVATE_RED)) {
		TextString shown(creatureName + label + text, color);
		Messages::AddMessage(new(M_PLACE) SystemMessage(ScrollText(shown, 40, 0), lifetime, 0.0f, -0.5f));
	}
	else if (speakClass == SPEAK_BROADCAST)
		Messages::AddMessage(new(M_PLACE) SystemMessage(ScrollText(TextString(text, color), 40, 0), lifetime, 0.0f, 0.5f));

	// The NPC channel is opened with its first line. The lookup above found nothing in that case,
	// so it is repeated once the channel has been opened.
	if (npc) {
		game->OpenChannel(CHANNEL_NPC, "NPC", ChatUsers(), ChatUsers(), true);
		if (!channel)
			channel = Channel::GetChannel((uint16_t)CHANNEL_NPC);
	}

	// Monster lines are shown on the map only: they enter no channel and play no sound.
	if (speakClass == SPEAK_MONSTER_SAY || speakClass == SPEAK_MONSTER_YELL)
		return;

	// The clock is divided by 1000 because ChatTime() and the channel take seconds.
	time_t now = (time_t)(RealTime::getTime() / 1000);
	std::string line = ChatTime(now) + " " + creatureName + label + text;
	TextString chatLine = (speakClass == SPEAK_PRIVATE_NP ? SetTextColorMap(line, color, 131) : TextString(line, color));
	// Spoken lines and unknown classes have no channel of their own and go to the default one. So
	// do channel lines whose id is not found and private lines whose speaker has no channel.
	if (!channel)
		channel = Channel::GetChannel((uint16_t)CHANNEL_DEFAULT);
	if (channel)
		channel->AddMessage(now, creatureName, chatLine);

	// The sound does not depend on a channel having taken the line; only ignored and monster lines
	// return before it.
	SFX_System* sfx = game->GetSFX();
	if (sfx)
		sfx->PlaySystemSound(SAMPLE_SYSTEM, 0);
}

void Protocol::ParseCreatureSpeak(NetworkMessage* msg) {
	ReadCreatureSpeak(msg, SpeakClass822, false, "Protocol::ParseCreatureSpeak()");
}

void Protocol840::ParseCreatureSpeak(NetworkMessage* msg) {
	ReadCreatureSpeak(msg, SpeakClass840, false, "Protocol840::ParseCreatureSpeak()");
}

void Protocol870::ParseCreatureSpeak(NetworkMessage* msg) {
	ReadCreatureSpeak(msg, SpeakClass870, false, "Protocol870::ParseCreatureSpeak()");
}

void Protocol910::ParseCreatureSpeak(NetworkMessage* msg) {
	// The only version that passes true for fixedRed, so its red private lines are also fixed on
	// the screen.
	ReadCreatureSpeak(msg, SpeakClass910, true, "Protocol910::ParseCreatureSpeak()");
}

// ---- Channels ----

void Protocol::ParseChannels(NetworkMessage* msg) {
	// The entries are gathered in a local list first, so a packet that is too short leaves the
	// game's list as it was.
	PacketReader r(msg);
	uint8_t size = r.U8();
	std::list<Channel> channels;
	// The count comes from the packet and may promise more than follows; Short() ends the loop
	// then, and a half-read last entry is thrown away with the list below.
	for (int i = 0; i < size && !r.Short(); i++) {
		uint16_t id = r.U16();
		std::string name = r.String();
		channels.push_back(Channel(id, name));
	}
	if (TooShort(r, "Protocol::ParseChannels()"))
		return;

	game->ClearChannelsList();
	for (std::list<Channel>::iterator it = channels.begin(); it != channels.end(); ++it)
		game->AddChannel(*it);
	// The client adds this entry itself, after the server's, so the list holds it even when the
	// server sends a count of 0.
	game->AddChannel(Channel(CHANNEL_NPC, "NPC"));

	Windows* wnds = WindowsOrLog("Protocol::ParseChannels()");
	if (!wnds)
		return;
	// A list window that is already open is closed first, so that the new one is built from the
	// entries just stored. The game's list is up to date even if there are no windows.
	wnds->CloseWindows(WND_CHANNELSLIST, false);
	wnds->OpenWindow(WND_CHANNELSLIST, game);
}

bool Protocol::ReadChannelHead(NetworkMessage* msg, bool lists, uint16_t& channelID, std::string& channelName,
	ChatUsers& users, ChatUsers& invited, std::string function)
{
	// On false the out parameters may be partly filled and must not be used.
	PacketReader r(msg);
	channelID = r.U16();
	channelName = r.String();
	if (lists) {
		// Two lists follow one another, each behind its own 16-bit count: the users first, then
		// the invited. The loops stop at the end of the packet, not after up to 65535 empty names.
		uint16_t count = r.U16();
		for (int i = 0; i < count && !r.Short(); i++)
			users.push_back(r.String());
		count = r.U16();
		for (int i = 0; i < count && !r.Short(); i++)
			invited.push_back(r.String());
	}
	if (TooShort(r, function))
		return false;
	return true;
}

void Protocol::OpenChannelOf(NetworkMessage* msg, bool lists, std::string function) {
	// The id has no value until ReadChannelHead() sets it, so it is used only after that returned
	// true.
	uint16_t id;
	std::string name;
	ChatUsers users, invited;
	if (ReadChannelHead(msg, lists, id, name, users, invited, function))
		game->OpenChannel(id, name, users, invited, true);
}

void Protocol::ParseOpenChannel(NetworkMessage* msg) {
	// Without lists in the packet, the channel opens with no users and no invited ones.
	OpenChannelOf(msg, false, "Protocol::ParseOpenChannel()");
}

void Protocol::ParseCreatePrivateChannel(NetworkMessage* msg) {
	OpenChannelOf(msg, false, "Protocol::ParseCreatePrivateChannel()");
}

void Protocol910::ParseOpenChannel(NetworkMessage* msg) {
	// The lists are part of this version's packet; passing false here would leave their bytes
	// unread.
	OpenChannelOf(msg, true, "Protocol910::ParseOpenChannel()");
}

void Protocol910::ParseCreatePrivateChannel(NetworkMessage* msg) {
	OpenChannelOf(msg, true, "Protocol910::ParseCreatePrivateChannel()");
}

void Protocol::ParseOpenPrivate(NetworkMessage* msg) {
	// The packet holds just a name. Private channels opened here share the id CHANNEL_PRIVATE, so
	// it is the name by which ReadCreatureSpeak() finds the channel for a private line.
	PacketReader r(msg);
	std::string name = r.String();
	if (TooShort(r, "Protocol::ParseOpenPrivate()"))
		return;
	game->OpenChannel(CHANNEL_PRIVATE, name, ChatUsers(), ChatUsers(), true);
}

// The server's order only ends its side of the channel: the tab stays, so that what was
// said in it can still be read, until the player closes it.
void Protocol::ParseCloseChannel(NetworkMessage* msg) {
	IgnoreFields(msg, "w", "Protocol::ParseCloseChannel()");
}

// ---- Text messages ----

void Protocol::ShowTextMessage(std::string text, uint8_t color, bool log, int fixed) {
	// The log and the fixed message are independent: without a server log channel the message can
	// still appear on the screen.
	if (log) {
		Channel* channel = Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG);
		if (channel) {
			time_t now = (time_t)(RealTime::getTime() / 1000);
			// The speaker's name is empty because no creature said this line.
			channel->AddMessage(now, "", TextString(ChatTime(now) + " " + text, color));
		}
	}
	if (fixed) {
		// 2 gives height 1.0, any other value except 0 gives 0.5, and 0 shows nothing on the
		// screen.
		float height = (fixed == 2 ? 1.0f : 0.5f);
		Messages::AddMessage(new(M_PLACE) SystemMessage(ScrollText(TextString(text, color), 40, 0), Lifetime(text), 0.0f, height));
	}
}

void Protocol::ReadTextMessage(NetworkMessage* msg, const uint8_t codes[10], std::string function) {
	// The position of a code in codes is its row in kinds. An event code, for example, stands at
	// index 5, whose row gives colour 215, a log entry and the lower edge.
	PacketReader r(msg);
	uint8_t mclass = r.U8();
	std::string text = r.String();
	if (TooShort(r, function))
		return;

	// The kinds in the order of codes: colour, server log, fixed (1 at the middle, 2 at the
	// lower edge).
	static const struct { uint8_t color; bool log; int fixed; } kinds[10] = {
		{ 180, true, 1 },	// red info
		{ 198, true, 0 },	// orange
		{ 198, true, 0 },	// orange 2
		{ 180, true, 1 },	// red text
		{ 215, true, 1 },	// advance
		{ 215, true, 2 },	// event
		{ 215, true, 2 },	// status default
		{ 30, true, 1 },	// info
		{ 215, false, 2 },	// small info
		{ 89, true, 0 },	// blue text
	};
	// If a version gives two kinds the same code, the first of them wins.
	for (int i = 0; i < 10; i++) {
		if (codes[i] == mclass) {
			ShowTextMessage(text, kinds[i].color, kinds[i].log, kinds[i].fixed);
			return;
		}
	}
	// A class that no row matches is not lost: its text goes to the server log only.
	ShowTextMessage(text, 215, true, 0);
}

void Protocol::ParseTextMessage(NetworkMessage* msg) {
	// The order must be that of kinds in ReadTextMessage(), not that of the code values. An entry
	// left out at the end would become 0 and match class 0.
	static const uint8_t codes[10] = { MSG822_RED_INFO, MSG822_ORANGE, MSG822_ORANGE2, MSG822_RED_TEXT, MSG822_ADVANCE,
		MSG822_EVENT, MSG822_STATUS_DEFAULT, MSG822_INFO, MSG822_SMALLINFO, MSG822_BLUE_TEXT };
	ReadTextMessage(msg, codes, "Protocol::ParseTextMessage()");
}

void Protocol840::ParseTextMessage(NetworkMessage* msg) {
	static const uint8_t codes[10] = { MSG840_RED_INFO, MSG840_ORANGE, MSG840_ORANGE2, MSG840_RED_TEXT, MSG840_ADVANCE,
		MSG840_EVENT, MSG840_STATUS_DEFAULT, MSG840_INFO, MSG840_SMALLINFO, MSG840_BLUE_TEXT };
	ReadTextMessage(msg, codes, "Protocol840::ParseTextMessage()");
}

void Protocol870::ParseTextMessage(NetworkMessage* msg) {
	static const uint8_t codes[10] = { MSG870_RED_INFO, MSG870_ORANGE, MSG870_ORANGE2, MSG870_RED_TEXT, MSG870_ADVANCE,
		MSG870_EVENT, MSG870_STATUS_DEFAULT, MSG870_INFO, MSG870_SMALLINFO, MSG870_BLUE_TEXT };
	ReadTextMessage(msg, codes, "Protocol870::ParseTextMessage()");
}

void Protocol910::ParseTextMessage(NetworkMessage* msg) {
	// This version does not use ReadTextMessage(), since some of its classes put a position and
	// numbers before the text.
	PacketReader r(msg);
	uint8_t mclass = r.U8();
	if (TooShort(r, "Protocol910::ParseTextMessage()"))
		return;

	// Damage classes carry two pairs of number and colour, value classes one; both have a position
	// before and a text after them.
	bool damage = (mclass == MSG910_DAMAGE_DEALT || mclass == MSG910_DAMAGE_RECEIVED || mclass == MSG910_DAMAGE_OTHERS);
	bool value = (mclass == MSG910_HEALED || mclass == MSG910_EXPERIENCE || mclass == MSG910_HEALED_OTHERS ||
		mclass == MSG910_EXPERIENCE_OTHERS);
	if (damage || value) {
		Position pos;
		GetPosition(msg, pos);
		if (frameBroken)
			return;
		uint32_t first = r.U32();
		uint8_t firstColor = r.U8();
		// Stays 0 for the value classes, so that no second number is shown for them.
		uint32_t second = 0;
		uint8_t secondColor = 0;
		if (damage) {
			second = r.U32();
			secondColor = r.U8();
		}
		// The text is read only to consume it: these classes show their numbers on the map and
		// write nothing to the log.
		r.String();
		if (TooShort(r, "Protocol910::ParseTextMessage()"))
			return;
		// The first number is shown even when it is 0, the second only when it is not. With 50 and
		// 20 both appear at the same position, the second set off by 1.0; with 50 and 0 only the
		// 50 does.
		Messages::AddMessage(new(M_PLACE) AnimatedMessage(TextString(value2str(first), firstColor), 2000, pos, 0.0f, 0.0f));
		if (second != 0)
			Messages::AddMessage(new(M_PLACE) AnimatedMessage(TextString(value2str(second), secondColor), 2000, pos, 0.0f, 1.0f));
		return;
	}

	std::string text = r.String();
	if (TooShort(r, "Protocol910::ParseTextMessage()"))
		return;

	// Unlike in ReadTextMessage(), a class without a case shows nothing and is not logged, though
	// its text has been consumed.
	switch (mclass) {
		case MSG910_STATUS_CONSOLE_BLUE: ShowTextMessage(text, 89, true, 0); break;
		case MSG910_STATUS_CONSOLE_RED: ShowTextMessage(text, 180, true, 0); break;
		case MSG910_STATUS_DEFAULT: ShowTextMessage(text, 215, true, 2); break;
		case MSG910_STATUS_WARNING: ShowTextMessage(text, 180, true, 1); break;
		case MSG910_EVENT_ADVANCE: ShowTextMessage(text, 215, true, 1); break;
		case MSG910_STATUS_SMALL: ShowTextMessage(text, 215, false, 2); break;
		case MSG910_INFO_DESCR: ShowTextMessage(text, 30, true, 1); break;
		case MSG910_EVENT_DEFAULT: ShowTextMessage(text, 215, true, 2); break;
		case MSG910_LOOT: ShowTextMessage(text, 198, true, 0); break;
		case MSG910_EVENT_ORANGE: ShowTextMessage(text, 198, true, 0); break;
		case MSG910_STATUS_CONSOLE_ORANGE: ShowTextMessage(text, 215, true, 1); break;
		default: break;
	}
}

// ---- VIP list ----

void Protocol::ParseVIPList(NetworkMessage* msg) {
	PacketReader r(msg);
	uint32_t id = r.U32();
	std::string name = r.String();
	// Any value but 0 counts as online.
	uint8_t online = r.U8();
	if (TooShort(r, "Protocol::ParseVIPList()"))
		return;
	VIPList* viplist = game->GetVIPList();
	if (viplist) {
		viplist->AddCreature(id, name, online != 0);
		// Set only when there is a list to change; each of the three VIP packets raises it the
		// same way.
		vipListChanged = true;
	}
}

void Protocol::ParseVIPLogin(NetworkMessage* msg) {
	PacketReader r(msg);
	// The packet names the creature by its id alone, the same id that ParseVIPList() handed to the
	// list with the name.
	uint32_t id = r.U32();
	if (TooShort(r, "Protocol::ParseVIPLogin()"))
		return;
	VIPList* viplist = game->GetVIPList();
	if (viplist) {
		viplist->LoginCreature(id);
		vipListChanged = true;
	}
}

void Protocol::ParseVIPLogout(NetworkMessage* msg) {
	PacketReader r(msg);
	uint32_t id = r.U32();
	// A short packet returns before the list is touched, so no creature is logged out by an id
	// that was only partly read.
	if (TooShort(r, "Protocol::ParseVIPLogout()"))
		return;
	VIPList* viplist = game->GetVIPList();
	if (viplist) {
		viplist->LogoutCreature(id);
		vipListChanged = true;
	}
}
