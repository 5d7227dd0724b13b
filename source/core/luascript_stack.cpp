/*
 * Moves values between the Lua stack and C++ types. Each Pop function reads the top slot and
 * removes it, falling back to zero, empty text or an empty pointer when the stack is empty or the
 * type does not fit. Pointers cross as a table with "type" and "ptr", where "ptr" is a handle
 * number that must resolve through GetHandle before C++ gets an address.
 */
#include "core/luascript.h"

#include "core/luascript_internal.h"

using namespace luascript;

int64_t LuaScript::NumberToInteger(double value) {
	if (value != value)
		return 0;
	// The literal rounds up to 2^63 as a double, one more than int64_t holds, so the comparison
	// must include equality. NaN was caught above because it fails both range tests.
	if (value >= 9223372036854775807.0)
		return INT64_MAX;
	if (value <= -9223372036854775808.0)
		return INT64_MIN;
	return (int64_t)value;
}

double LuaScript::PopNumber(lua_State* L) {
	if (lua_gettop(L) <= 0)
		return 0.0;
	double value = (lua_type(L, -1) == LUA_TNUMBER || lua_type(L, -1) == LUA_TSTRING ? lua_tonumber(L, -1) : 0.0);
	lua_pop(L, 1);
	return value;
}

std::string LuaScript::PopString(lua_State* L) {
	if (lua_gettop(L) <= 0)
		return std::string();
	std::string value;
	int type = lua_type(L, -1);
	if (type == LUA_TSTRING || type == LUA_TNUMBER) {
		size_t len = 0;
		// The length is taken from Lua, so text with embedded NUL bytes survives whole.
		const char* text = lua_tolstring(L, -1, &len);
		if (text)
			value.assign(text, len);
	}
	lua_pop(L, 1);
	return value;
}

namespace luascript {

double RawNumberField(lua_State* L, int index, const char* name) {
	lua_pushstring(L, name);
	// The pushed key moves a negative index one slot down: a table at -1 is now at -2. The raw
	// read runs no metamethods.
	lua_rawget(L, index < 0 ? index - 1 : index);
	double value = (lua_type(L, -1) == LUA_TNUMBER || lua_type(L, -1) == LUA_TSTRING ? lua_tonumber(L, -1) : 0.0);
	lua_pop(L, 1);
	return value;
}

}

Position LuaScript::PopPosition(lua_State* L) {
	Position pos(0, 0, 0);
	if (lua_gettop(L) <= 0)
		return pos;
	if (lua_istable(L, -1)) {
		pos.x = (int32_t)NumberToInteger(RawNumberField(L, -1, "x"));
		pos.y = (int32_t)NumberToInteger(RawNumberField(L, -1, "y"));
		// Only the low 8 bits are kept, so a z of 256 becomes 0.
		pos.z = (uint8_t)NumberToInteger(RawNumberField(L, -1, "z"));
	}
	lua_pop(L, 1);
	return pos;
}

TypePointer LuaScript::ReadPointer(lua_State* L, int p) {
	TypePointer tp;
	// Takes only indexes counted from the top, such as -1, and leaves the stack as it found it.
	if (p >= 0 || -p > lua_gettop(L) || !lua_istable(L, p))
		return tp;

	lua_pushstring(L, "type");
	lua_rawget(L, p - 1);
	if (lua_type(L, -1) == LUA_TSTRING) {
		size_t len = 0;
		const char* text = lua_tolstring(L, -1, &len);
		tp.type.assign(text, len);
	}
	lua_pop(L, 1);

	// Only a cell that a script made with new, or that the program handed out, is reached.
	double number = RawNumberField(L, p, "ptr");
	tp.ptr = GetHandle(number, CellKind(tp.type).c_str());
	// The cell number is kept only when the handle resolved, so a nonzero cell implies a valid
	// lookup.
	tp.cell = (tp.ptr ? number : 0);
	return tp;
}

TypePointer LuaScript::ReadHandedPointer(lua_State* L, int p) {
	TypePointer tp = ReadPointer(L, p);
	// An owned handle loses only its address; type and cell stay filled in.
	if (tp.ptr && IsOwnedHandle(tp.ptr, CellKind(tp.type).c_str()))
		tp.ptr = NULL;
	return tp;
}

TypePointer LuaScript::PopPointer(lua_State* L) {
	if (lua_gettop(L) <= 0)
		return TypePointer();
	TypePointer tp = ReadPointer(L, -1);
	lua_pop(L, 1);
	return tp;
}

void* LuaScript::PopHandle(lua_State* L, const char* kind) {
	return GetHandle(PopNumber(L), kind);
}

void LuaScript::PushNumber(lua_State* L, double value) {
	lua_pushnumber(L, value);
}

void LuaScript::PushString(lua_State* L, std::string value) {
	lua_pushlstring(L, value.data(), value.size());
}

void LuaScript::PushPosition(lua_State* L, Position value) {
	lua_createtable(L, 0, 3);
	lua_pushnumber(L, value.x);
	lua_setfield(L, -2, "x");
	lua_pushnumber(L, value.y);
	lua_setfield(L, -2, "y");
	lua_pushnumber(L, value.z);
	lua_setfield(L, -2, "z");
}

void LuaScript::PushPointer(lua_State* L, TypePointer value) {
	double number = (double)AddHandle(value.ptr, CellKind(value.type), false);
	lua_createtable(L, 0, 2);
	lua_pushlstring(L, value.type.data(), value.type.size());
	lua_setfield(L, -2, "type");
	lua_pushnumber(L, number);
	lua_setfield(L, -2, "ptr");
}

void LuaScript::PushHandle(lua_State* L, void* ptr, const char* kind) {
	lua_pushnumber(L, RegisterHandle(ptr, kind));
}
