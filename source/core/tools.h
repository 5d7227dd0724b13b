#ifndef __TOOLS_H_
#define __TOOLS_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <string>
#include <utility>

#include "core/color.h"
#include "core/typepointer.h"

// Pieces of a text split at its line breaks, each with the number of its paragraph.
typedef std::list<std::pair<uint32_t, TextString> > DividedText;

// Breaks lines by pixels, each character as wide as charWidth says; the font's
// wrapper (media/ad2d.h) measures with its glyph widths.
TextString ScrollText(TextString txt, std::function<float(unsigned char)> charWidth, int length, int offset);
TextString ScrollText(TextString txt, int length, int offset);
DividedText DivideText(TextString txt);
TextString SetTextColorMap(std::string txt, unsigned char color1, unsigned char color2);

// A decimal number at the start of a text, read as the C library reads it: blanks and
// a sign may come first, and a text without a digit reads as 0. A value past the range
// asked for (low to high) is the nearest end of it. The reader's users judge the text by
// the flags: a settings file logs a value that is not plain, a form field takes it as is.
struct NumberRead {
	int64_t value = 0;
	// At least one digit was read.
	bool digits = false;
	// The value lay within the range and needed no clamping.
	bool inRange = true;
	// Something other than spaces follows the number.
	bool rest = false;

	// The whole text is one number of the range, spaces after it allowed.
	bool Plain() const { return digits && inRange && !rest; }
};
NumberRead ReadNumber(const std::string& text, int64_t low = INT64_MIN, int64_t high = INT64_MAX);

std::string value2str(int64_t value, bool hex = false, int chars = 0);
std::string float2str(double value, int precision = 0);
std::string time2str(time_t time, bool year, bool month, bool day, bool hour, bool minute, bool second, std::string separator);
std::string ConvertIP(uint32_t ip);

bool IsSpecialChar(unsigned char ch);
unsigned char ConvertSpeakClasses(unsigned char speakClass, uint16_t version);

COLOR ConvertColorSTD(unsigned char color);
COLOR RT_ConvertColorHP(unsigned char* hp);
COLOR RT_ConvertColorButton(uint32_t time, float r, float g, float b, float a);

// Calls each with the name and the kind (a dirent d_type, DT_UNKNOWN where the file system
// does not tell) of every entry of a folder but "." and "..", in the order the system lists
// them; false, with no call, when the folder cannot be opened.
bool ForEachEntry(const std::string& folder, const std::function<void(const std::string& name, unsigned char type)>& each);
void RemoveEx(std::string path);
void CreateDirectoryExA(std::string path);
std::string CutDirectory(std::string name);

#endif
