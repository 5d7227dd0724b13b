/*
 * Turns numbers into text through string streams and cuts a path to its last part.
 */
#include "tools.h"

#include <iomanip>
#include <sstream>

std::string value2str(int64_t value, bool hex, int chars) {
	std::stringstream ss;
	if (hex) {
		ss << std::hex;
		if (chars != 0)
			ss << std::setw(chars) << std::setfill('0');
		// The cast prints a negative value as two's complement: -1 gives sixteen f digits.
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

std::string CutDirectory(std::string name) {
	size_t pos = name.find_last_of("/\\");
	if (pos == std::string::npos)
		return name;
	return name.substr(pos + 1);
}
