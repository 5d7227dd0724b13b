#include "core/typepointer.h"

#include <cstdint>
#include <cstdlib>

#include "core/tools.h"

TypePointer::TypePointer() : type(""), ptr(NULL) { }

TypePointer::TypePointer(std::string type, void* ptr) : type(type), ptr(ptr) { }

TypePointer::TypePointer(const TypePointer& tp) : type(tp.type), ptr(tp.ptr) { }

TypePointer::~TypePointer() { }

TypePointer& TypePointer::operator=(const TypePointer& tp) {
	type = tp.type;
	ptr = tp.ptr;
	return *this;
}

void TypePointer::SetValue(std::string data) {
	if (!ptr)
		return;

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

std::string TypePointer::GetValue(int precision) {
	if (!ptr)
		return "";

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
