#ifndef __TYPEPOINTER_H_
#define __TYPEPOINTER_H_

#include <string>

// A reference to a live value of a named type; the cell does not own the value.
class TypePointer {
public:
	std::string type;
	void* ptr;
	// The script's handle of the cell when a script named it (0 otherwise): the value is
	// reached only while that handle lives, so a cell whose object went reads as empty.
	double cell;

public:
	TypePointer();
	TypePointer(std::string type, void* ptr);
	TypePointer(const TypePointer& tp);
	~TypePointer();

	TypePointer& operator=(const TypePointer& tp);

	void SetValue(std::string data);
	std::string GetValue(int precision = 0);

private:
	void Store(const std::string& data);
	std::string Load(int precision);
};

// A text with one colour index per character.
class TextString {
public:
	std::string text;
	std::string color;

public:
	TextString();
	TextString(std::string text, std::string colors);
	TextString(std::string text, unsigned char color);
	TextString(const TextString& ts);

	TextString& operator=(const TextString& ts);
};

#endif
