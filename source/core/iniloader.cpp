#include "core/iniloader.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "core/logger.h"
#include "core/luascript.h"

INILoader::INILoader() { }

INILoader::~INILoader() {
	// A handle a script still holds must not reach a released document.
	LuaScript::UnregisterHandle(this);
}

bool INILoader::OpenFile(std::string path) {
	FileManager* files = FileManager::fileManager;
	if (!files)
		return false;

	int32_t size = 0;
	unsigned char* data = files->GetFileData(path, &size);
	if (!data)
		return false;

	std::string text((const char*)data, (size_t)size);
	delete[] data;

	return OpenString(text);
}

bool INILoader::OpenString(std::string text) {
	std::string name;
	INIValues values;
	int32_t index = 0;
	// The value being read, looked up once per index rather than once per character.
	std::string* value = NULL;
	bool inValue = false;
	bool inQuotes = false;
	bool raw = false;

	size_t length = text.length();
	for (size_t i = 0; i <= length; i++) {
		bool lineEnd = (i == length);
		char c = 0;
		if (!lineEnd) {
			c = text[i];
			lineEnd = (c == '\r' || c == '\n');
		}

		if (lineEnd) {
			size_t first = name.find_first_not_of(' ');
			if (first == std::string::npos)
				name.clear();
			else
				name = name.substr(first, name.find_last_not_of(' ') - first + 1);

			if (!name.empty())
				Append(name, std::move(values));

			name.clear();
			values.clear();
			index = 0;
			value = NULL;
			inValue = false;
			inQuotes = false;
			raw = false;
			continue;
		}

		if (c == '=' && !inValue)
			inValue = true;
		else if (c == '"' && inValue && !raw) {
			if (!inQuotes)
				inQuotes = true;
			else {
				if (!value)
					value = &values[index];
				if (value->empty())
					raw = true;
				else
					inQuotes = false;
			}
		}
		else if (c == ',' && inValue && !inQuotes) {
			// A run-away count of commas must not wrap the index into earlier values.
			if (index < INT32_MAX) {
				index++;
				value = NULL;
			}
		}
		else if (!inValue)
			name.push_back(c);
		else if (inQuotes) {
			if (!value)
				value = &values[index];
			value->push_back(c);
		}
	}

	return true;
}

void INILoader::Append(std::string name, INIValues values) {
	size_t pos = entry.size();
	NameIndex& index = names[name];
	index.entries.push_back(pos);
	for (INIValues::const_iterator it = values.begin(); it != values.end(); ++it)
		index.last[it->first] = pos;
	entry.push_back(std::make_pair(std::move(name), std::move(values)));
}

namespace {

// Indices the writer spells out as runs of commas: a script that sets a value at a huge index
// must not make a file of gigabytes.
const int32_t maxSavedIndex = 1 << 20;

// A line break would split the entry: it becomes a blank.
std::string CleanLine(const std::string& text, bool& cleaned) {
	std::string result = text;
	for (size_t i = 0; i < result.length(); i++) {
		if (result[i] == '\r' || result[i] == '\n') {
			result[i] = ' ';
			cleaned = true;
		}
	}
	return result;
}

// The reader ends a name at the first equals sign and trims blanks around it.
std::string CleanName(const std::string& name, bool& cleaned) {
	std::string result;
	std::string line = CleanLine(name, cleaned);
	for (size_t i = 0; i < line.length(); i++) {
		if (line[i] == '=')
			cleaned = true;
		else
			result.push_back(line[i]);
	}
	size_t first = result.find_first_not_of(' ');
	if (first == std::string::npos)
		return std::string();
	size_t last = result.find_last_not_of(' ');
	if (first != 0 || last + 1 != result.length())
		cleaned = true;
	return result.substr(first, last - first + 1);
}

// One value in a form the reader gives back unchanged. Inside quotes a double quote ends the
// value, and a pair of quotes at its start opens a raw value that runs to the line's end; so
// only the last value of a line can hold double quotes or be empty.
std::string WriteValue(const std::string& text, bool last, bool& cleaned) {
	std::string value = CleanLine(text, cleaned);
	if (last) {
		if (value.find('"') == std::string::npos && !value.empty())
			return "\"" + value + "\"";
		return "\"\"" + value;
	}

	std::string result;
	for (size_t i = 0; i < value.length(); i++) {
		if (value[i] == '"')
			cleaned = true;
		else
			result.push_back(value[i]);
	}
	// An empty value before others has no written form: it reads back as absent.
	if (result.empty()) {
		cleaned = true;
		return std::string();
	}
	return "\"" + result + "\"";
}

}

std::string INILoader::SaveString() {
	std::string out;
	bool cleaned = false;
	bool first = true;

	for (INIEntry::iterator it = entry.begin(); it != entry.end(); ++it) {
		std::string name = CleanName(it->first, cleaned);
		// The reader drops a line without a name.
		if (name.empty()) {
			cleaned = true;
			continue;
		}
		if (!first)
			out.push_back('\n');
		first = false;
		out += name;

		// The index of a value is the number of commas before it, so gaps stay gaps.
		INIValues::iterator lastValue = it->second.end();
		for (INIValues::iterator vit = it->second.begin(); vit != it->second.end(); ++vit) {
			if (vit->first >= 0 && vit->first <= maxSavedIndex)
				lastValue = vit;
			else
				cleaned = true;
		}
		if (lastValue == it->second.end())
			continue;

		out += " = ";
		int32_t index = 0;
		for (INIValues::iterator vit = it->second.begin(); vit != it->second.end(); ++vit) {
			if (vit->first < 0 || vit->first > maxSavedIndex)
				continue;
			if (vit->first > index) {
				out.append((size_t)(vit->first - index), ',');
				out.push_back(' ');
				index = vit->first;
			}
			out += WriteValue(vit->second, vit == lastValue, cleaned);
			if (vit == lastValue)
				break;
		}
	}

	if (cleaned)
		Logger::AddLog("INILoader::SaveFile()", "Line breaks, double quotes, equals signs, empty names or values that the format cannot hold were removed from the document", LOG_WARNING);

	return out;
}

bool INILoader::SaveFile(std::string path) {
	if (path.empty())
		return false;

	std::string text = SaveString();

	// A settings file that is a link is replaced at the place it points to.
	struct stat linkStat;
	if (lstat(path.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
		char* real = realpath(path.c_str(), NULL);
		if (real) {
			path = real;
			free(real);
		}
	}

	// Write beside the target and rename over it, so that a crash or a full disk
	// never leaves a half-written settings file in place of the old one.
	static std::atomic<unsigned int> saveCounter(0);
	std::string tempPath = path + ".tmp" + std::to_string((long)getpid()) + "_" + std::to_string(saveCounter++);

	int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
	if (fd < 0)
		return false;

	// Keep the permissions of the file being replaced.
	struct stat oldStat;
	if (stat(path.c_str(), &oldStat) == 0 && S_ISREG(oldStat.st_mode))
		fchmod(fd, oldStat.st_mode & 07777);

	bool ok = true;
	size_t written = 0;
	while (written < text.length()) {
		ssize_t n = write(fd, text.data() + written, text.length() - written);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			ok = false;
			break;
		}
		written += (size_t)n;
	}
	if (ok && fsync(fd) != 0)
		ok = false;
	if (close(fd) != 0)
		ok = false;

	if (ok && rename(tempPath.c_str(), path.c_str()) != 0)
		ok = false;

	if (!ok) {
		unlink(tempPath.c_str());
		Logger::AddLog("INILoader::SaveFile()", "Cannot write file \"" + path + "\": " + strerror(errno), LOG_WARNING);
		return false;
	}
	return true;
}

std::string INILoader::GetValue(std::string name, int32_t index) {
	std::map<std::string, NameIndex>::const_iterator it = names.find(name);
	if (it == names.end())
		return "";
	std::map<int32_t, size_t>::const_iterator at = it->second.last.find(index);
	if (at == it->second.last.end())
		return "";
	INIValues::const_iterator vit = entry[at->second].second.find(index);
	return (vit == entry[at->second].second.end() ? std::string() : vit->second);
}

std::string INILoader::GetValue(unsigned int pos, int32_t index) {
	if (pos >= entry.size())
		return "";
	INIValues::iterator vit = entry[pos].second.find(index);
	if (vit == entry[pos].second.end())
		return "";
	return vit->second;
}

void INILoader::SetValue(std::string name, std::string value, int32_t index) {
	std::map<std::string, NameIndex>::iterator it = names.find(name);
	if (it == names.end()) {
		INIValues values;
		values[index] = value;
		Append(name, std::move(values));
		return;
	}

	// Every entry of the name takes the value, so the last of them holds it.
	for (size_t i = 0; i < it->second.entries.size(); i++)
		entry[it->second.entries[i]].second[index] = value;
	it->second.last[index] = it->second.entries.back();
}

void INILoader::Clear() {
	entry.clear();
	names.clear();
}

unsigned int INILoader::GetSize() {
	return (unsigned int)entry.size();
}

const INIEntry& INILoader::GetEntries() const {
	return entry;
}

std::string INILoader::GetVarName(unsigned int pos) {
	if (pos >= entry.size())
		return "";
	return entry[pos].first;
}


const char* INILoader::luaKind = "INILoader";

// An index argument of a script: whole, within the signed 32-bit range.
static int32_t LuaIndex(double value) {
	int64_t index = LuaScript::NumberToInteger(value);
	if (index > INT32_MAX)
		return INT32_MAX;
	if (index < INT32_MIN)
		return INT32_MIN;
	return (int32_t)index;
}

// A position argument: a negative or huge number is simply past the end.
static unsigned int LuaPosition(double value) {
	int64_t pos = LuaScript::NumberToInteger(value);
	return (pos < 0 || pos > UINT32_MAX ? UINT32_MAX : (unsigned int)pos);
}

int INILoader::LuaNewINILoader(lua_State* L) {
	lua_settop(L, 0);
	INILoader* ini = new(M_PLACE) INILoader;
	LuaScript::PushNumber(L, LuaScript::RegisterHandle(ini, luaKind, true));
	return 1;
}

int INILoader::LuaDeleteINILoader(lua_State* L) {
	lua_settop(L, 1);
	// Only a document made for a script: the program's own are not the script's to release.
	INILoader* ini = (INILoader*)LuaScript::TakeOwnedHandle(LuaScript::PopNumber(L), luaKind);
	if (ini)
		delete_debug(ini, M_PLACE);
	return 0;
}

int INILoader::LuaINIOpenFile(lua_State* L) {
	lua_settop(L, 2);
	std::string path = LuaScript::PopString(L);
	INILoader* ini = (INILoader*)LuaScript::PopHandle(L, luaKind);
	if (ini && LuaScript::IsPathAllowed(L, path, false))
		ini->OpenFile(path);
	return 0;
}

int INILoader::LuaINIOpenString(lua_State* L) {
	lua_settop(L, 2);
	std::string text = LuaScript::PopString(L);
	INILoader* ini = (INILoader*)LuaScript::PopHandle(L, luaKind);
	if (ini)
		ini->OpenString(text);
	return 0;
}

int INILoader::LuaINISaveFile(lua_State* L) {
	lua_settop(L, 2);
	std::string path = LuaScript::PopString(L);
	INILoader* ini = (INILoader*)LuaScript::PopHandle(L, luaKind);
	if (ini && !path.empty() && LuaScript::IsPathAllowed(L, path, true))
		ini->SaveFile(path);
	return 0;
}

int INILoader::LuaINIGetValue(lua_State* L) {
	int32_t index = 0;
	if (lua_gettop(L) > 2) {
		lua_settop(L, 3);
		index = LuaIndex(LuaScript::PopNumber(L));
	}
	else
		lua_settop(L, 2);

	std::string value;
	if (lua_type(L, -1) == LUA_TSTRING) {
		std::string name = LuaScript::PopString(L);
		INILoader* ini = (INILoader*)LuaScript::PopHandle(L, luaKind);
		if (ini)
			value = (name.empty() ? ini->GetValue(0u, index) : ini->GetValue(name, index));
	}
	else {
		unsigned int pos = LuaPosition(LuaScript::PopNumber(L));
		INILoader* ini = (INILoader*)LuaScript::PopHandle(L, luaKind);
		if (ini)
			value = ini->GetValue(pos, index);
	}
	LuaScript::PushString(L, value);
	return 1;
}

int INILoader::LuaINISetValue(lua_State* L) {
	int32_t index = 0;
	if (lua_gettop(L) > 3) {
		lua_settop(L, 4);
		index = LuaIndex(LuaScript::PopNumber(L));
	}
	else
		lua_settop(L, 3);

	std::string value = LuaScript::PopString(L);
	std::string name = LuaScript::PopString(L);
	INILoader* ini = (INILoader*)LuaScript::PopHandle(L, luaKind);
	if (ini)
		ini->SetValue(name, value, index);
	return 0;
}

int INILoader::LuaINIGetSize(lua_State* L) {
	lua_settop(L, 1);
	INILoader* ini = (INILoader*)LuaScript::PopHandle(L, luaKind);
	LuaScript::PushNumber(L, ini ? ini->GetSize() : 0);
	return 1;
}

int INILoader::LuaINIGetVarName(lua_State* L) {
	lua_settop(L, 2);
	unsigned int pos = LuaPosition(LuaScript::PopNumber(L));
	INILoader* ini = (INILoader*)LuaScript::PopHandle(L, luaKind);
	LuaScript::PushString(L, ini ? ini->GetVarName(pos) : std::string());
	return 1;
}

void INILoader::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "newINILoader", INILoader::LuaNewINILoader);
	lua_register(L, "deleteINILoader", INILoader::LuaDeleteINILoader);
	lua_register(L, "iniOpenFile", INILoader::LuaINIOpenFile);
	lua_register(L, "iniOpenString", INILoader::LuaINIOpenString);
	lua_register(L, "iniSaveFile", INILoader::LuaINISaveFile);
	lua_register(L, "iniGetValue", INILoader::LuaINIGetValue);
	lua_register(L, "iniSetValue", INILoader::LuaINISetValue);
	lua_register(L, "iniGetSize", INILoader::LuaINIGetSize);
	lua_register(L, "iniGetVarName", INILoader::LuaINIGetVarName);
}
