/*
 * Converts text between Windows-1252 and UTF-8, one character at a time, with a Unicode code point
 * as the step between. Both directions share cp1252High for the bytes 0x80 to 0x9F; the other
 * bytes equal their code points.
 */
#include "platform/codepage.h"

namespace {

// Code points of the bytes 0x80 to 0x9F; 0 marks the five bytes without a character.
const uint16_t cp1252High[32] = {
	0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
	0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
	0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
	0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Three bytes suffice, as no code point from CP1252ToCodePoint exceeds 0x2122: 0x20AC, the euro
// sign, becomes E2 82 AC.
void AppendUTF8(std::string& out, uint32_t cp) {
	if (cp < 0x80)
		out += (char)cp;
	else if (cp < 0x800) {
		out += (char)(0xC0 | (cp >> 6));
		out += (char)(0x80 | (cp & 0x3F));
	}
	else {
		out += (char)(0xE0 | (cp >> 12));
		out += (char)(0x80 | ((cp >> 6) & 0x3F));
		out += (char)(0x80 | (cp & 0x3F));
	}
}

}

unsigned char CodePointToCP1252(uint32_t codePoint) {
	if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
		return (unsigned char)codePoint;
	// The five unassigned bytes travel as the control characters of the same number.
	if (codePoint >= 0x80 && codePoint < 0xA0 && cp1252High[codePoint - 0x80] == 0)
		return (unsigned char)codePoint;
	for (int i = 0; i < 32; i++)
		if (cp1252High[i] != 0 && cp1252High[i] == codePoint)
			return (unsigned char)(0x80 + i);
	return 0;
}

uint32_t CP1252ToCodePoint(unsigned char ch) {
	if (ch >= 0x80 && ch < 0xA0 && cp1252High[ch - 0x80] != 0)
		return cp1252High[ch - 0x80];
	return ch;
}

std::string UTF8ToCP1252(const std::string& text) {
	std::string out;
	out.reserve(text.size());
	size_t i = 0;
	while (i < text.size()) {
		unsigned char c = (unsigned char)text[i];
		uint32_t cp;
		size_t extra;
		if (c < 0x80) { cp = c; extra = 0; }
		else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
		else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
		else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
		else { out += '?'; i++; continue; }

		size_t j = 1;
		for (; j <= extra && i + j < text.size(); j++) {
			unsigned char cc = (unsigned char)text[i + j];
			if ((cc & 0xC0) != 0x80)
				break;
			cp = (cp << 6) | (cc & 0x3F);
		}
		// j passes extra only when all continuation bytes were there. Otherwise the byte that
		// broke the sequence is not consumed but read next as a lead byte: E2 82 41 gives '?' and
		// then 'A'.
		if (j <= extra) {
			// A sequence cut short: one '?' for what was read of it.
			out += '?';
			i += j;
			continue;
		}
		i += extra + 1;

		// A 0 means no match unless the code point is itself 0, so cp tells a real NUL from a
		// missing character.
		unsigned char b = CodePointToCP1252(cp);
		out += (b != 0 || cp == 0) ? (char)b : '?';
	}
	return out;
}

std::string CP1252ToUTF8(const std::string& text) {
	std::string out;
	out.reserve(text.size() * 2);
	for (char c : text)
		AppendUTF8(out, CP1252ToCodePoint((unsigned char)c));
	return out;
}
