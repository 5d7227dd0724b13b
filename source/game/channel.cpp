#include "game/channel.h"

#include <boost/bind/bind.hpp>

#include <lua.h>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "core/tools.h"
#include "game/game.h"
#include "gui/window.h"

ChannelsMap Channel::channels;
PrivatesMap Channel::privates;
MUTEX Channel::channelsLock;

Channel::Channel() : id(0) { }

Channel::Channel(uint16_t id, std::string name) : id(id), name(name) { }

Channel::Channel(const Channel& channel) :
	id(channel.id), name(channel.name), button(channel.button), textarea(channel.textarea), memo(channel.memo),
	users(channel.users), invited(channel.invited), messages(channel.messages) { }

// The GUI elements belong to the tab; only the channel's own data goes.
Channel::~Channel() { }

uint16_t Channel::GetID() {
	return id;
}

void Channel::SetName(std::string name) {
	this->name = name;
}

std::string Channel::GetName() {
	return name;
}

uint32_t Channel::GetSize() {
	return (uint32_t)messages.size();
}

void Channel::SetButton(void* button) {
	this->button = button;
}

WindowElementButton* Channel::GetButton() {
	return (WindowElementButton*)button.Get();
}

void Channel::SetTextarea(void* textarea) {
	this->textarea = textarea;
}

void* Channel::GetTextarea() {
	return textarea.Get();
}

void Channel::SetMemo(void* memo) {
	this->memo = memo;
}

void* Channel::GetMemo() {
	return memo.Get();
}

void Channel::AddMessage(time_t time, std::string creatureName, TextString text) {
	LOCKCLASS lockClass(channelsLock);

	ChatMessageType record((int32_t)time, ChatCreatureMessage(creatureName, text));

	// A message is one logical line of the text area, so that line n is message n:
	// its own line breaks are shown as soft ones.
	TextString display = text;
	for (size_t i = 0; i < display.text.length(); i++) {
		if (display.text[i] == 10)
			display.text[i] = 12;
	}

	WindowElementTextarea* lines = (WindowElementTextarea*)textarea.Get();
	if (lines) {
		lines->AddTextLine(display);

		WindowElementButton* tab = GetButton();
		if (tab && !tab->GetPressed()) {
			float r = 0.4f, g = 1.0f, b = 0.4f;
			if (id == CHANNEL_PRIVATE) {
				r = 0.4f;
				g = 0.6f;
				b = 1.0f;
			}
			tab->SetColor(boost::bind(RT_ConvertColorButton, (uint32_t)RealTime::getTime(), r, g, b, 1.0f));
		}
	}

	messages[(uint32_t)messages.size() + 1] = record;

	// Line n of the text area is message n: both lose their first lines together and
	// the numbers start again at 1.
	if (messages.size() > CHANNEL_MAX_MESSAGES) {
		ChatMessagesMap kept;
		uint32_t number = 1;
		ChatMessagesMap::iterator it = messages.begin();
		std::advance(it, CHANNEL_DROP_MESSAGES);
		for (; it != messages.end(); ++it)
			kept[number++] = it->second;
		messages.swap(kept);
		if (lines)
			lines->RemoveFirstLines(CHANNEL_DROP_MESSAGES);
	}
}

ChatMessageType Channel::GetMessageA(uint32_t number) {
	LOCKCLASS lockClass(channelsLock);

	ChatMessagesMap::iterator it = messages.find(number);
	if (it == messages.end())
		return ChatMessageType(0, ChatCreatureMessage("", TextString()));

	return it->second;
}

void Channel::ClearMessages() {
	LOCKCLASS lockClass(channelsLock);
	messages.clear();
}

void Channel::AddUser(std::string user) {
	LOCKCLASS lockClass(channelsLock);
	users.push_back(user);
}

void Channel::AddInvited(std::string user) {
	LOCKCLASS lockClass(channelsLock);
	invited.push_back(user);
}

ChatUsers Channel::GetUsers() {
	LOCKCLASS lockClass(channelsLock);
	return users;
}

ChatUsers Channel::GetInvited() {
	LOCKCLASS lockClass(channelsLock);
	return invited;
}

void Channel::ClearUsers() {
	LOCKCLASS lockClass(channelsLock);
	users.clear();
}

void Channel::ClearInvited() {
	LOCKCLASS lockClass(channelsLock);
	invited.clear();
}

void Channel::AddChannel(Channel* channel, bool isPrivate) {
	LOCKCLASS lockClass(channelsLock);

	if (!channel) {
		Logger::AddLog("Channel::AddChannel()", "Channel pointes NULL!", LOG_WARNING);
		return;
	}

	if (isPrivate) {
		if (privates.find(channel->name) == privates.end())
			privates[channel->name] = channel;
		else
			Logger::AddLog("Channel::AddChannel()", "Channel already exist!", LOG_WARNING);
	}
	else {
		if (channels.find(channel->id) == channels.end())
			channels[channel->id] = channel;
		else
			Logger::AddLog("Channel::AddChannel()", "Channel already exist!", LOG_WARNING);
	}
}

Channel* Channel::GetChannel(uint16_t id) {
	LOCKCLASS lockClass(channelsLock);

	ChannelsMap::iterator it = channels.find(id);
	if (it == channels.end())
		return NULL;

	return it->second;
}

Channel* Channel::GetChannel(std::string name) {
	LOCKCLASS lockClass(channelsLock);

	PrivatesMap::iterator it = privates.find(name);
	if (it == privates.end())
		return NULL;

	return it->second;
}

Channel* Channel::GetChannel(void* textarea, void* button, void* memo) {
	LOCKCLASS lockClass(channelsLock);

	// The users panel is compared in both maps: it is only ever set on server channels,
	// so a lookup by it would otherwise never find anything.
	for (ChannelsMap::iterator it = channels.begin(); it != channels.end(); ++it) {
		Channel* channel = it->second;
		if (channel->textarea.Is(textarea) || channel->button.Is(button) || channel->memo.Is(memo))
			return channel;
	}

	for (PrivatesMap::iterator it = privates.begin(); it != privates.end(); ++it) {
		Channel* channel = it->second;
		if (channel->textarea.Is(textarea) || channel->button.Is(button) || channel->memo.Is(memo))
			return channel;
	}

	return NULL;
}

ChannelsMap Channel::GetChannels() {
	LOCKCLASS lockClass(channelsLock);
	return channels;
}

void Channel::RemoveChannel(uint16_t id) {
	LOCKCLASS lockClass(channelsLock);

	ChannelsMap::iterator it = channels.find(id);
	if (it == channels.end()) {
		Logger::AddLog("Channel::RemoveChannel()", "Channel not exist!", LOG_WARNING);
		return;
	}

	delete_debug(it->second, M_PLACE);
	channels.erase(it);
}

void Channel::RemoveChannel(std::string name) {
	LOCKCLASS lockClass(channelsLock);

	PrivatesMap::iterator it = privates.find(name);
	if (it == privates.end()) {
		Logger::AddLog("Channel::RemoveChannel()", "Channel not exist!", LOG_WARNING);
		return;
	}

	delete_debug(it->second, M_PLACE);
	privates.erase(it);
}

void Channel::ClearChannels() {
	LOCKCLASS lockClass(channelsLock);

	for (ChannelsMap::iterator it = channels.begin(); it != channels.end(); ++it)
		delete_debug(it->second, M_PLACE);
	channels.clear();

	for (PrivatesMap::iterator it = privates.begin(); it != privates.end(); ++it)
		delete_debug(it->second, M_PLACE);
	privates.clear();
}

// ---- Lua functions ----

void Channel::LuaRegisterFunctions(lua_State* L) {
	lua_pushnumber(L, CHANNEL_NPC);
	lua_setglobal(L, "CHANNEL_NPC");
	lua_pushnumber(L, CHANNEL_SERVER_LOG);
	lua_setglobal(L, "CHANNEL_SERVER_LOG");
	lua_pushnumber(L, CHANNEL_DEFAULT);
	lua_setglobal(L, "CHANNEL_DEFAULT");
	lua_pushnumber(L, CHANNEL_PRIVATE);
	lua_setglobal(L, "CHANNEL_PRIVATE");

	lua_register(L, "openChannel", Channel::LuaOpenChannel);
	lua_register(L, "channelAddMessage", Channel::LuaChannelAddMessage);
}

int Channel::LuaOpenChannel(lua_State* L) {
	int n = lua_gettop(L);
	// Arguments past the last one read are dropped, so that each pop takes its own.
	lua_settop(L, 3);

	bool closeable = true;
	if (n > 2)
		closeable = (LuaScript::PopNumber(L) != 0.0);
	else
		lua_pop(L, 1);
	std::string name = LuaScript::PopString(L);
	uint16_t id = (uint16_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));

	// A script's thread: the console's tabs are changed under the controller's and the
	// windows' locks, in the house order.
	LOCKCLASS lockClassGame(Game::lockGame);
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	if (Game::game)
		Game::game->OpenChannel(id, name, ChatUsers(), ChatUsers(), closeable);

	return 0;
}

int Channel::LuaChannelAddMessage(lua_State* L) {
	int n = lua_gettop(L);
	bool byName = (n >= 1 && lua_type(L, 1) == LUA_TSTRING);
	lua_settop(L, 4);

	std::string speaker;
	if (n > 3)
		speaker = LuaScript::PopString(L);
	else
		lua_pop(L, 1);
	std::string text = LuaScript::PopString(L);
	uint8_t color = (uint8_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));

	std::string name;
	uint16_t id = 0;
	if (byName)
		name = LuaScript::PopString(L);
	else
		id = (uint16_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));

	// A script thread changes a console text area that the main loop draws, and the
	// end of a connection frees the channels: the controller's and the windows' locks
	// come first, in the house order, and the channel is found and written under one
	// hold of the channels' lock. No Lua call is made while they are held.
	LOCKCLASS lockClassGame(Game::lockGame);
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	LOCKCLASS lockClass(channelsLock);
	Channel* channel = (byName ? GetChannel(name) : GetChannel(id));
	if (channel)
		channel->AddMessage(0, speaker, TextString(text, color));

	return 0;
}
