#ifndef __INILOADER_H_
#define __INILOADER_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The values of one entry, by index, in ascending index order.
typedef std::map<int32_t, std::string> INIValues;
// The entries of a document in the order they were read or appended; names may repeat.
typedef std::vector<std::pair<std::string, INIValues> > INIEntry;

struct lua_State;

class INILoader {
private:
	INIEntry entry;
	// Where the values of a name lie, so that a look-up never walks the whole document:
	// the entries of that name, and for each index the last of them that holds it.
	struct NameIndex {
		std::vector<size_t> entries;
		std::map<int32_t, size_t> last;
	};
	std::map<std::string, NameIndex> names;

	void Append(std::string name, INIValues values);

public:
	INILoader();
	~INILoader();

	INILoader(const INILoader&) = delete;
	INILoader& operator=(const INILoader&) = delete;

	// Reads a file through the file tree, so a loose file and a pack entry read alike.
	bool OpenFile(std::string path);
	// Parses the text and appends its entries to those already held.
	bool OpenString(std::string text);
	// Writes the document to the disk file path, replacing it whole or not at all.
	bool SaveFile(std::string path);

	// The value of the last entry of that name that holds the index; "" when none does.
	std::string GetValue(std::string name, int32_t index = 0);
	std::string GetValue(unsigned int pos, int32_t index = 0);
	void SetValue(std::string name, std::string value, int32_t index = 0);

	unsigned int GetSize();
	std::string GetVarName(unsigned int pos);
	// Every entry with all its values, in document order.
	const INIEntry& GetEntries() const;

	// Drops every entry.
	void Clear();

	// The text SaveFile writes.
	std::string SaveString();

	// Documents travel to scripts as handles of this kind.
	static const char* luaKind;

	static int LuaNewINILoader(lua_State* L);
	static int LuaDeleteINILoader(lua_State* L);
	static int LuaINIOpenFile(lua_State* L);
	static int LuaINIOpenString(lua_State* L);
	static int LuaINISaveFile(lua_State* L);
	static int LuaINIGetValue(lua_State* L);
	static int LuaINISetValue(lua_State* L);
	static int LuaINIGetSize(lua_State* L);
	static int LuaINIGetVarName(lua_State* L);
	static void LuaRegisterFunctions(lua_State* L);
};

#endif
