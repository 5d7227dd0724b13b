#include "core/typepointer.h"

#include <cstdint>
#include <cstdlib>

#include "core/luascript.h"
#include "core/luascript_internal.h"
#include "core/tools.h"

TypePointer::TypePointer() : type(""), ptr(NULL), cell(0) { }

TypePointer::TypePointer(std::string type, void* ptr) : type(type), ptr(ptr), cell(0) { }

TypePointer::TypePointer(const TypePointer& tp) : type(tp.type), ptr(tp.ptr), cell(tp.cell) { }

TypePointer::~TypePointer() { }

TypePointer& TypePointer::operator=(const TypePointer& tp) {
	type = tp.type;
	ptr = tp.ptr;
	cell = tp.cell;
	return *this;
}

namespace {

// Runs use on the value: at once, or for a script's cell under the handles' lock while
// the handle lives (the object's release takes that lock to withdraw it).
template<class Use>
void WithValue(const TypePointer& tp, Use use) {
	if (!tp.ptr)
		return;
	if (tp.cell == 0) {
		use();
		return;
	}
	LuaScript::UseHandle(tp.cell, luascript::CellKind(tp.type).c_str(), [&](void* ptr) {
		if (ptr == tp.ptr)
			use();
	});
}

}

void TypePointer::SetValue(std::string data) {
	WithValue(*this, [&]() { Store(data); });
}

std::string TypePointer::GetValue(int precision) {
	std::string value;
	WithValue(*this, [&]() { value = Load(precision); });
	return value;
}

void TypePointer::Store(const std::string& data) {
	const char* text = data.c_str();
	if (type == "float")
		*(double*)ptr = atof(text);
	else if (type == "uint8")
		*(uint8_t*)ptr = (uint8_t)atoi(text);
	else if (type == "uint16")
		*(uint16_t*)ptr = (uint16_t)atoi(text);
	else if (type == "uint32" || type == "uint64") {
		// A "uint64" cell is 4 bytes wide, like a "uint32" one; long is 64-bit
		// here, so the reading is cut to 32 bits explicitly.
		*(uint32_t*)ptr = (uint32_t)(uint64_t)atol(text);
	}
	else if (type == "string")
		*(std::string*)ptr = data;
}

std::string TypePointer::Load(int precision) {
	if (type == "float")
		return float2str(*(double*)ptr, precision);
	else if (type == "uint8")
		return value2str(*(uint8_t*)ptr);
	else if (type == "uint16")
		return value2str(*(uint16_t*)ptr);
	else if (type == "uint32" || type == "uint64")
		return value2str(*(uint32_t*)ptr);
	else if (type == "string")
		return *(std::string*)ptr;

	return "";
}


TextString::TextString() { }

TextString::TextString(std::string text, std::string colors) : text(text), color(colors) { }

TextString::TextString(std::string text, unsigned char color) : text(text), color(text.length(), (char)color) { }

TextString::TextString(const TextString& ts) : text(ts.text), color(ts.color) { }

TextString& TextString::operator=(const TextString& ts) {
	text = ts.text;
	color = ts.color;
	return *this;
}
