#ifndef __CHANNEL_H_
#define __CHANNEL_H_

#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "core/const.h"
#include "core/typepointer.h"
#include "gui/guiobjects.h"

struct lua_State;
class WindowElementButton;

enum Channels {
	CHANNEL_NPC = 0xFFFC,
	CHANNEL_SERVER_LOG = 0xFFFD,
	CHANNEL_DEFAULT = 0xFFFE,
	CHANNEL_PRIVATE = 0xFFFF,
};

typedef TextString ChatMessage;
// The speaker's name (empty for lines no creature said) and the text.
typedef std::pair<std::string, ChatMessage> ChatCreatureMessage;
// Seconds since 1970 (0 when unknown) and the message.
typedef std::pair<int32_t, ChatCreatureMessage> ChatMessageType;
typedef std::map<uint32_t, ChatMessageType> ChatMessagesMap;
typedef std::list<std::string> ChatUsers;

// A channel keeps at most this many messages; past it the oldest go, a batch at a time,
// from the store and the text area alike, so that a chatty server cannot grow either
// without end.
const uint32_t CHANNEL_MAX_MESSAGES = 1000;
const uint32_t CHANNEL_DROP_MESSAGES = 100;

class Channel;
typedef std::map<uint16_t, Channel*> ChannelsMap;
typedef std::map<std::string, Channel*> PrivatesMap;

// One chat channel of the console: its id and name (the partner's name for a private
// one), the elements of its tab, the user lists and the numbered messages.
class Channel {
private:
	uint16_t id;
	std::string name;

	// The tab's elements belong to the tab's content container, never to the channel:
	// they read as null once they have gone with it.
	CheckedElement<void> button;
	CheckedElement<void> textarea;
	CheckedElement<void> memo;

	ChatUsers users;
	ChatUsers invited;
	ChatMessagesMap messages;

	static ChannelsMap channels;
	static PrivatesMap privates;
	// Guards both registries and every channel's users, invited and messages.
	static MUTEX channelsLock;

public:
	Channel();
	Channel(uint16_t id, std::string name);
	Channel(const Channel& channel);
	~Channel();

	uint16_t GetID();
	void SetName(std::string name);
	std::string GetName();
	uint32_t GetSize();

	void SetButton(void* button);
	WindowElementButton* GetButton();
	void SetTextarea(void* textarea);
	void* GetTextarea();
	void SetMemo(void* memo);
	void* GetMemo();

	void AddMessage(time_t time, std::string creatureName, TextString text);
	ChatMessageType GetMessageA(uint32_t number);
	void ClearMessages();

	void AddUser(std::string user);
	void AddInvited(std::string user);
	ChatUsers GetUsers();
	ChatUsers GetInvited();
	void ClearUsers();
	void ClearInvited();

	static void AddChannel(Channel* channel, bool isPrivate);
	static Channel* GetChannel(uint16_t id);
	static Channel* GetChannel(std::string name);
	static Channel* GetChannel(void* textarea, void* button, void* memo);
	static ChannelsMap GetChannels();
	static void RemoveChannel(uint16_t id);
	static void RemoveChannel(std::string name);
	// Deletes every open channel.
	static void ClearChannels();

	static void LuaRegisterFunctions(lua_State* L);
	static int LuaOpenChannel(lua_State* L);
	static int LuaChannelAddMessage(lua_State* L);
};

#endif
