// The functions that let scripts build, read and send network messages.

#include "net/protocol.h"

#include "core/allocator.h"
#include "game/game.h"
#include "core/luascript.h"

// ---- Lua functions ----

// The kind under which messages travel to scripts as numbers.
static const char* luaMessageKind = "NetworkMessage";

// The caller holds the game's lock, under which the protocol object is replaced and deleted.
static Protocol* CurrentProtocol() {
	// With no game there is no protocol either, so the callers test the result before they use it.
	return (Game::game ? Game::game->GetProtocol() : NULL);
}

// Each name becomes a global of the given Lua state, so a state that lacks this call does not know
// these functions.
void Protocol::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "getVersion", Protocol::LuaGetVersion);
	lua_register(L, "newNetworkMessage", Protocol::LuaNewNetworkMessage);
	lua_register(L, "deleteNetworkMessage", Protocol::LuaDeleteNetworkMessage);
	lua_register(L, "clearNetworkMessage", Protocol::LuaClearNetworkMessage);
	lua_register(L, "getNetworkMessageSize", Protocol::LuaGetNetworkMessageSize);
	lua_register(L, "sendNetworkMessage", Protocol::LuaSendNetworkMessage);
	lua_register(L, "getNetworkMessageData", Protocol::LuaGetNetworkMessageData);
	lua_register(L, "addNetworkMessageData", Protocol::LuaAddNetworkMessageData);
	lua_register(L, "endNetworkMessage", Protocol::LuaEndNetworkMessage);
}

int Protocol::LuaGetVersion(lua_State* L) {
	lua_settop(L, 0);
	LOCKCLASS lockClass(Game::lockGame);
	Protocol* protocol = CurrentProtocol();
	// A script reads version 0 as the sign that there is no protocol.
	LuaScript::PushNumber(L, protocol ? protocol->GetVersion() : 0);
	return 1;
}

int Protocol::LuaNewNetworkMessage(lua_State* L) {
	lua_settop(L, 0);
	// Held until the return, so that the protocol cannot be deleted between finding it and reading
	// its key and version.
	LOCKCLASS lockClass(Game::lockGame);
	Protocol* protocol = CurrentProtocol();
	if (!protocol) {
		LuaScript::PushNumber(L, 0);
		return 1;
	}
	uint32_t key[4];
	protocol->GetXTEAKey(key);
	NetworkMessage* msg = new(M_PLACE) NetworkMessage(protocol->GetVersion(), key);
	// No pointer is kept here: the number is the script's way back to the message, and
	// deleteNetworkMessage ends its life.
	LuaScript::PushNumber(L, LuaScript::RegisterHandle(msg, luaMessageKind, true));
	return 1;
}

int Protocol::LuaDeleteNetworkMessage(lua_State* L) {
	// Drops surplus arguments and fills a missing one with nil, so that the pop below takes the
	// first argument whatever the script passed.
	lua_settop(L, 1);
	// Only a message made for a script: the script packet's message belongs to the protocol.
	NetworkMessage* msg = (NetworkMessage*)LuaScript::TakeOwnedHandle(LuaScript::PopNumber(L), luaMessageKind);
	if (msg)
		delete_debug(msg, M_PLACE);
	return 0;
}

int Protocol::LuaClearNetworkMessage(lua_State* L) {
	lua_settop(L, 1);
	// Only the contents are reset; the message lives on and the script goes on using the same
	// number.
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	if (msg)
		msg->Reset();
	return 0;
}

int Protocol::LuaGetNetworkMessageSize(lua_State* L) {
	lua_settop(L, 1);
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	// 0 stands for a missing message as well as for a size of 0.
	LuaScript::PushNumber(L, msg ? (uint16_t)msg->GetSize() : 0);
	return 1;
}

int Protocol::LuaSendNetworkMessage(lua_State* L) {
	lua_settop(L, 1);
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	LOCKCLASS lockClassGame(Game::lockGame);
	Protocol* protocol = CurrentProtocol();
	if (!msg || !protocol)
		return 0;

	// This lock is a member of the protocol, so the game's lock has to come first: it keeps the
	// object alive while this one is awaited and held.
	LOCKCLASS lockClass(protocol->lockProtocol);
	if (protocol->client.Connected())
		msg->SendMessageA(&protocol->client, false);
	return 0;
}

int Protocol::LuaGetNetworkMessageData(lua_State* L) {
	lua_settop(L, 2);
	// Arguments come off the top of the stack, so the last one is popped first.
	std::string type = LuaScript::PopString(L);
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	if (!msg) {
		lua_pushnil(L);
		return 1;
	}

	// Each read moves the message's read position, so a script must ask for the fields in packet
	// order. An unknown type gives nil and moves nothing.
	if (type == "uint8")
		LuaScript::PushNumber(L, msg->GetU8());
	else if (type == "uint16")
		LuaScript::PushNumber(L, msg->GetU16());
	else if (type == "uint32")
		LuaScript::PushNumber(L, msg->GetU32());
	else if (type == "uint64")
		LuaScript::PushNumber(L, msg->GetU64());
	else if (type == "string")
		LuaScript::PushString(L, msg->GetString());
	else
		lua_pushnil(L);
	return 1;
}

int Protocol::LuaAddNetworkMessageData(lua_State* L) {
	lua_settop(L, 3);
	// A text and a number are told apart before the value is taken: each writes nothing of
	// the other kind.
	bool text = (lua_type(L, 3) == LUA_TSTRING);
	// The value of the kind not passed keeps its default: the text "5" added as "uint8" writes a 0
	// byte, and a number added as "string" writes an empty text.
	std::string textValue;
	int64_t number = 0;
	if (text)
		textValue = LuaScript::PopString(L);
	else
		number = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	std::string type = LuaScript::PopString(L);
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	if (!msg)
		return 0;

	// The casts to 8 and 16 bits keep the low bits: 300 as "uint8" is written as 44, and -1 as
	// "uint16" as 65535. An unknown type adds nothing.
	if (type == "uint8")
		msg->AddU8((uint8_t)number);
	else if (type == "uint16")
		msg->AddU16((uint16_t)number);
	else if (type == "uint32")
		msg->AddU32((uint32_t)number);
	else if (type == "uint64")
		msg->AddU64((uint32_t)number);
	else if (type == "string")
		msg->AddString(textValue);
	return 0;
}

int Protocol::LuaEndNetworkMessage(lua_State* L) {
	lua_settop(L, 1);
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	// The condition groups as (msg && at end) ? 1 : 0. A missing message therefore gives 0, just
	// like one with data left, and a loop that waits for 1 would not stop on it.
	LuaScript::PushNumber(L, msg && msg->EndOfPacket() ? 1 : 0);
	return 1;
}
