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

std::string value2str(int64_t value, bool hex = false, int chars = 0);
std::string float2str(double value, int precision = 0);
std::string time2str(time_t time, bool year, bool month, bool day, bool hour, bool minute, bool second, std::string separator);
std::string ConvertIP(uint32_t ip);

bool IsSpecialChar(unsigned char ch);
unsigned char ConvertSpeakClasses(unsigned char speakClass, uint16_t version);

COLOR ConvertColorSTD(unsigned char color);
COLOR RT_ConvertColorHP(unsigned char* hp);
COLOR RT_ConvertColorButton(uint32_t time, float r, float g, float b, float a);

void RemoveEx(std::string path);
void CreateDirectoryExA(std::string path);
std::string CutDirectory(std::string name);

#endif
