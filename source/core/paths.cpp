/*
 * Judges and rewrites path text without touching the disk. IsRelative is the base rule: it checks
 * the characters, then the steps between slashes, and the file name, server folder and normalizing
 * functions build on it. IsInside compares two normalized paths, so "." steps cannot hide a match,
 * while IsSettingsFile looks at the last step alone.
 */
#include "core/paths.h"

#include <cctype>

#include <vector>

namespace {

// The steps between the slashes, empty ones included.
std::vector<std::string> Steps(const std::string& path) {
	std::vector<std::string> steps;
	size_t start = 0;
	while (true) {
		size_t end = path.find('/', start);
		if (end == std::string::npos) {
			// The rest after the last slash is always a step, so "a/" gives "a" and "", and the
			// empty one makes IsRelative refuse it.
			steps.push_back(path.substr(start));
			return steps;
		}
		steps.push_back(path.substr(start, end - start));
		start = end + 1;
	}
}

}

namespace Paths {

bool IsRelative(const std::string& path) {
	if (path.empty() || path[0] == '/')
		return false;
	for (size_t i = 0; i < path.length(); i++) {
		// Unsigned, so that bytes above 127, as in UTF-8 names, are not taken for control
		// characters.
		unsigned char c = (unsigned char)path[i];
		if (c < 32 || c == 127 || c == '\\')
			return false;
	}
	std::vector<std::string> steps = Steps(path);
	for (size_t i = 0; i < steps.size(); i++) {
		// A file name longer than this cannot exist on the disk.
		if (steps[i].empty() || steps[i] == ".." || steps[i].length() > 255)
			return false;
	}
	return true;
}

bool IsFileName(const std::string& name) {
	return IsRelative(name) && name.find('/') == std::string::npos && name != ".";
}

namespace {

bool IsServerNamePart(const std::string& part) {
	if (!IsFileName(part) || part == "..")
		return false;
	for (char c : part) {
		bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
		if (!allowed)
			return false;
	}
	return true;
}

}

std::string ServerFolderName(const std::string& host, const std::string& port) {
	if (!IsServerNamePart(host) || !IsServerNamePart(port))
		return "";
	std::string name = host + "." + port;
	// Checked again once joined: two parts of 200 characters each pass alone, but together make
	// 401, above the limit of 255.
	return IsFileName(name) ? name : "";
}

std::string MakeFileName(const std::string& text) {
	std::string name = text;
	for (size_t i = 0; i < name.length(); i++) {
		unsigned char c = (unsigned char)name[i];
		if (c < 32 || c == 127 || std::string("/\\:*?\"<>|").find((char)c) != std::string::npos)
			name[i] = '_';
	}
	// True for empty text as well, which becomes "_".
	if (name.find_first_not_of('.') == std::string::npos)
		name = "_" + name;
	return name;
}

std::string Normal(const std::string& path) {
	if (!IsRelative(path))
		return "";
	std::string result;
	std::vector<std::string> steps = Steps(path);
	for (size_t i = 0; i < steps.size(); i++) {
		if (steps[i] == ".")
			continue;
		// The slash goes before a step and only after an earlier one, so dropped "." steps leave
		// no doubled or leading slash.
		if (!result.empty())
			result += '/';
		result += steps[i];
	}
	return result;
}

bool IsInside(const std::string& path, const std::string& root) {
	std::string folder = Normal(root);
	std::string normal = Normal(path);
	if (folder.empty() || normal.empty())
		return false;
	// The slash test keeps siblings out: with folder "data/x", "data/xy" shares the prefix but has
	// "y" at index 6. The length test comes first, so that index exists and the folder itself does
	// not count as inside.
	return normal.length() > folder.length() && normal.compare(0, folder.length(), folder) == 0 &&
		normal[folder.length()] == '/';
}

std::string BaseName(const std::string& path) {
	size_t slash = path.find_last_of('/');
	return (slash == std::string::npos ? path : path.substr(slash + 1));
}

const char* const KEYS_FILE = "keys.ini";

bool IsSettingsFile(const std::string& path) {
	std::string name = BaseName(path);
	for (char& c : name)
		c = (char)tolower((unsigned char)c);
	// The options, the admin options and the keys; a "*" stands for any text.
	static const char* const settings[] = { "velmora*.ini", "keys.ini" };
	for (const char* pattern : settings) {
		std::string text = pattern;
		size_t star = text.find('*');
		if (star == std::string::npos) {
			if (name == text)
				return true;
			continue;
		}
		std::string prefix = text.substr(0, star), suffix = text.substr(star + 1);
		// The size test keeps prefix and suffix from overlapping. The shortest match for
		// "velmora*.ini" has 7 + 4 = 11 characters, with the star standing for nothing.
		if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
			name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
			return true;
	}
	return false;
}

}
