#include "core/tools.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/const.h"
#include "core/realtime.h"

// Both wrappers break a line once the next character would reach the line width:
// at the last blank when the word since then fits on a new line, otherwise by a
// break forced in front of the character. Lines after the first of a paragraph
// are narrower by the offset. The wrapped text is written out in one pass: a text
// of many forced breaks costs no more than its length.
namespace {

// The wrapped text as it is written, with its colours: a forced break has colour 0,
// and colours past the text's end stay at the end.
class WrappedText {
public:
	explicit WrappedText(const TextString& txt) : in(txt) {
		out.reserve(in.text.length() + in.text.length() / 8 + 1);
		colors.reserve(in.color.length() + in.text.length() / 8 + 1);
	}

	// Where the next character goes.
	size_t Next() const { return out.length(); }
	void Break() {
		out.push_back('\r');
		colors.push_back((char)0);
	}
	// The character at at in the source; the blank that ends a line may be the one
	// about to be written.
	void Put(size_t at, long softBreak) {
		out.push_back(in.text[at]);
		if (at < in.color.length())
			colors.push_back(in.color[at]);
		if (softBreak >= 0)
			out[(size_t)softBreak] = '\f';
	}
	TextString Done() {
		if (in.color.length() > in.text.length())
			colors.append(in.color, in.text.length(), std::string::npos);
		return TextString(out, colors);
	}

private:
	const TextString& in;
	std::string out;
	std::string colors;
};

}

TextString ScrollText(TextString txt, std::function<float(unsigned char)> charWidth, int length, int offset) {
	WrappedText wrapped(txt);
	const std::string& text = txt.text;

	long space = -1;
	int lines = 0;
	float pix = 0.0f;
	float spacePix = 0.0f;
	float lastSpacePix = 0.0f;

	for (size_t cur = 0; cur < text.length(); cur++) {
		unsigned char ch = (unsigned char)text[cur];
		if (ch == ' ') {
			space = (long)wrapped.Next();
			spacePix = pix;
		}
		else if (ch == '\n') {
			space = (long)wrapped.Next();
			lines = 0;
			spacePix = lastSpacePix = pix;
		}
		else if (ch == '\f') {
			space = (long)wrapped.Next();
			spacePix = lastSpacePix = pix;
			lines++;
		}

		long softBreak = -1;
		int lineWidth = (lines == 0 ? length : length - offset);
		float width = (charWidth ? charWidth(ch) : 0.0f);
		if (width + pix - lastSpacePix >= (float)lineWidth) {
			if (space >= 0 && (float)lineWidth > width + pix - spacePix) {
				softBreak = space;
				lastSpacePix = spacePix;
				lines++;
			}
			else {
				lastSpacePix = spacePix = pix;
				space = (long)wrapped.Next();
				wrapped.Break();
				lines++;
			}
		}

		wrapped.Put(cur, softBreak);
		pix += width;
	}

	return wrapped.Done();
}

TextString ScrollText(TextString txt, int length, int offset) {
	WrappedText wrapped(txt);
	const std::string& text = txt.text;

	long space = -1;
	long lastSpace = -1;
	int lines = 0;

	for (size_t i = 0; i < text.length(); i++) {
		// Counted in the wrapped text, forced breaks included.
		long cur = (long)wrapped.Next();
		char ch = text[i];
		if (ch == ' ')
			space = cur;
		else if (ch == '\n') {
			lastSpace = space = cur;
			lines = 0;
		}

		long softBreak = -1;
		int lineWidth = (lines == 0 ? length : length - offset);
		if (cur - lastSpace >= lineWidth) {
			if (space >= 0 && cur - space < lineWidth) {
				softBreak = space;
				lastSpace = space;
			}
			else {
				lastSpace = space = cur;
				wrapped.Break();
			}
			lines++;
		}

		wrapped.Put(i, softBreak);
	}

	return wrapped.Done();
}

DividedText DivideText(TextString txt) {
	DividedText divided;
	const std::string& text = txt.text;

	// Colours shorter than the text give pieces with as many colours as exist.
	auto piece = [&](size_t from, size_t count) {
		std::string colors = (from < txt.color.length() ? txt.color.substr(from, count) : std::string());
		return TextString(text.substr(from, count), colors);
	};

	uint32_t line = 0;
	size_t lastPos = 0;
	while (lastPos < text.length()) {
		size_t pos = text.find_first_of("\n\f\r", lastPos);
		if (pos == std::string::npos)
			break;

		divided.push_back(std::make_pair(line, piece(lastPos, pos - lastPos)));
		if (text[pos] == '\n')
			line++;
		lastPos = pos + 1;
	}
	divided.push_back(std::make_pair(line, piece(std::min(lastPos, text.length()), std::string::npos)));

	return divided;
}

TextString SetTextColorMap(std::string txt, unsigned char color1, unsigned char color2) {
	std::string text;
	std::string color;

	bool marked = false;
	for (size_t i = 0; i < txt.length(); i++) {
		char ch = txt[i];
		if (ch == '{' && !marked)
			marked = true;
		else if (ch == '}' && marked)
			marked = false;
		else {
			text.push_back(ch);
			color.push_back((char)(marked ? color2 : color1));
		}
	}

	return TextString(text, color);
}

NumberRead ReadNumber(const std::string& text, int64_t low, int64_t high) {
	NumberRead read;
	const char* start = text.c_str();
	char* end = NULL;
	errno = 0;
	long long number = strtoll(start, &end, 10);
	read.digits = (end != start);
	read.inRange = (errno != ERANGE);
	read.rest = (text.find_first_not_of(' ', (size_t)(end - start)) != std::string::npos);
	if (number < low) {
		number = low;
		read.inRange = false;
	}
	else if (number > high) {
		number = high;
		read.inRange = false;
	}
	read.value = (int64_t)number;
	return read;
}

std::string value2str(int64_t value, bool hex, int chars) {
	std::stringstream ss;
	if (hex) {
		ss << std::hex;
		if (chars != 0)
			ss << std::setw(chars) << std::setfill('0');
		ss << (uint64_t)value;
	}
	else
		ss << value;
	return ss.str();
}

std::string float2str(double value, int precision) {
	std::stringstream ss;
	if (precision != 0)
		ss << std::fixed << std::setprecision(precision);
	ss << value;
	return ss.str();
}

std::string time2str(time_t time, bool year, bool month, bool day, bool hour, bool minute, bool second, std::string separator) {
	// localtime_r: every thread formats times, and the shared buffer of localtime would race.
	struct tm t;
	if (!localtime_r(&time, &t))
		return "";

	char buffer[16];
	std::string str;
	if (year) {
		snprintf(buffer, sizeof(buffer), "%04d", t.tm_year + 1900);
		str += buffer;
	}
	if (month) {
		snprintf(buffer, sizeof(buffer), "%02d", t.tm_mon + 1);
		str += std::string(year ? "-" : "") + buffer;
	}
	if (day) {
		snprintf(buffer, sizeof(buffer), "%02d", t.tm_mday);
		str += std::string(year || month ? "-" : "") + buffer;
	}
	if ((year || month || day) && (hour || minute || second))
		str += " ";
	if (hour) {
		snprintf(buffer, sizeof(buffer), "%02d", t.tm_hour);
		str += buffer;
	}
	if (minute) {
		snprintf(buffer, sizeof(buffer), "%02d", t.tm_min);
		str += (hour ? separator : std::string()) + buffer;
	}
	if (second) {
		snprintf(buffer, sizeof(buffer), "%02d", t.tm_sec);
		str += (hour || minute ? separator : std::string()) + buffer;
	}

	return str;
}

std::string ConvertIP(uint32_t ip) {
	const unsigned char* bytes = (const unsigned char*)&ip;
	return value2str(bytes[0]) + "." + value2str(bytes[1]) + "." + value2str(bytes[2]) + "." + value2str(bytes[3]);
}

bool IsSpecialChar(unsigned char ch) {
	if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch >= 128)
		return false;
	return true;
}

unsigned char ConvertSpeakClasses(unsigned char speakClass, uint16_t version) {
	// One column per group of versions that share their codes, by class 1..15.
	static const unsigned char codes822[15] = { 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 16, 18, 19 };
	static const unsigned char codes840[15] = { 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 17, 19, 20 };
	static const unsigned char codes870[15] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 10, 13, 14 };
	static const unsigned char codes910[15] = { 1, 2, 3, 11, 10, 5, 7, 7, 12, 13, 15, 8, 13, 34, 35 };

	if (speakClass < SPEAK_SAY || speakClass > SPEAK_MONSTER_YELL)
		return 0;

	const unsigned char* codes = NULL;
	switch (version) {
		case 822: codes = codes822; break;
		case 840: case 842: case 850: case 854: case 860: codes = codes840; break;
		case 870: codes = codes870; break;
		case 910: codes = codes910; break;
		default: return 0;
	}
	return codes[speakClass - 1];
}

COLOR ConvertColorSTD(unsigned char color) {
	int i = color;
	return COLOR((float)(i / 36 % 6) / 5.0f, (float)(i / 6 % 6) / 5.0f, (float)(i % 6) / 5.0f, 1.0f);
}

COLOR RT_ConvertColorHP(unsigned char* hp) {
	if (!hp)
		return COLOR(0.0f, 0.0f, 0.0f, 1.0f);

	float h = (float)*hp / 100.0f;
	float red = (h < 0.5f ? h * 2.0f * 0.7f + 0.3f : 1.0f - (h - 0.5f) * 2.0f);
	return COLOR(red, h, 0.0f, 1.0f);
}

COLOR RT_ConvertColorButton(uint32_t time, float r, float g, float b, float a) {
	// The start time is the clock's low 32 bits: the difference is taken in the same
	// width, so it stays right when those bits wrap.
	uint32_t elapsed = (uint32_t)RealTime::getTime() - time;
	float n = (float)elapsed / 1000.0f;
	if (n > 1.0f)
		n = 1.0f;
	return COLOR(1.0f - n + n * r, n * g, n * b, a);
}

bool ForEachEntry(const std::string& folder, const std::function<void(const std::string& name, unsigned char type)>& each) {
	DIR* dir = opendir(folder.c_str());
	if (!dir)
		return false;
	while (struct dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name != "." && name != "..")
			each(name, entry->d_type);
	}
	closedir(dir);
	return true;
}

void RemoveEx(std::string path) {
	// A symbolic link is removed as itself: following it would empty a tree that
	// lies outside the one being removed.
	struct stat st;
	if (lstat(path.c_str(), &st) != 0)
		return;
	if (!S_ISDIR(st.st_mode)) {
		unlink(path.c_str());
		return;
	}

	ForEachEntry(path, [&path](const std::string& name, unsigned char) {
		std::string entryPath = path + "/" + name;
		struct stat est;
		if (lstat(entryPath.c_str(), &est) == 0 && S_ISDIR(est.st_mode))
			RemoveEx(entryPath);
		else
			unlink(entryPath.c_str());
	});

	rmdir(path.c_str());
}

void CreateDirectoryExA(std::string path) {
	for (size_t pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1)) {
		std::string prefix = path.substr(0, pos);
		if (prefix != "." && !prefix.empty())
			mkdir(prefix.c_str(), 0777);
	}
	if (!path.empty())
		mkdir(path.c_str(), 0777);
}

std::string CutDirectory(std::string name) {
	size_t pos = name.find_last_of("/\\");
	if (pos == std::string::npos)
		return name;
	return name.substr(pos + 1);
}
