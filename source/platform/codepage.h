#ifndef __PLATFORM_CODEPAGE_H_
#define __PLATFORM_CODEPAGE_H_

#include <cstdint>
#include <string>

// The client's texts are 8-bit Windows-1252; the desktop speaks UTF-8.

// The Windows-1252 byte of a Unicode code point, or 0 when the code page has none.
unsigned char CodePointToCP1252(uint32_t codePoint);
// The Unicode code point of a Windows-1252 byte; the five unassigned bytes map to themselves.
uint32_t CP1252ToCodePoint(unsigned char ch);

// Characters the code page lacks become '?'; broken UTF-8 sequences become '?' as well.
std::string UTF8ToCP1252(const std::string& text);
std::string CP1252ToUTF8(const std::string& text);

#endif
