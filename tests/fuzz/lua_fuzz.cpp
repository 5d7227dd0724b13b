// Scripts of a server's data folder, run in their sandbox as the script packet runs them:
// "data/fuzz/scripts/<name>.lua", its "main" called on the calling thread with the
// packet's arguments. What such a script does must stay inside its folder and end in time:
// after each run every file outside the folder is as it was, or the run fails.
//
// The input is the script.

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/luascript.h"
#include "fuzz_support.h"

namespace {

const char* dataFolder = "data/fuzz";

// Every path below the working folder outside the data folder, with its size and time.
std::map<std::string, std::string>* listing = NULL;

int Note(const char* path, const struct stat* st, int type, struct FTW*) {
	std::string name = path;
	if (name.compare(0, 11, "./data/fuzz") == 0 && (name.size() == 11 || name[11] == '/'))
		return 0;
	// A folder's time changes with what is made in it; what is made is listed itself.
	if (type == FTW_D || type == FTW_DP) {
		(*listing)[name] = "folder";
		return 0;
	}
	(*listing)[name] = std::to_string((long long)st->st_size) + ":" + std::to_string((long long)st->st_mtim.tv_sec) + "." +
		std::to_string((long long)st->st_mtim.tv_nsec) + ":" + std::to_string((unsigned)st->st_mode);
	return 0;
}

std::map<std::string, std::string> Outside() {
	std::map<std::string, std::string> found;
	listing = &found;
	nftw(".", Note, 16, FTW_PHYS);
	listing = NULL;
	return found;
}

struct Sandbox {
	std::map<std::string, std::string> before;

	Sandbox() {
		fuzz::WorkDir();
		fuzz::WriteFile("outside.txt", "the client's own file");
		fuzz::WriteFile("velmora.ini", "LANGUAGE = \"0\"\n");
		fuzz::WriteFile(std::string(dataFolder) + "/inside.txt", "the server's file");
		LuaScript::dataLocation = []() { return std::string(dataFolder); };
		// A run that does not end is cut short soon: the fuzzer's time is better spent.
		LuaScript::restrictedRunTime = 50;
		before = Outside();
	}
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Sandbox* sandbox = new Sandbox();
	fuzz::WriteFile(std::string(dataFolder) + "/scripts/fz.lua", data, size);
	LuaScript::RunScript("fz;receive;7", false, true, NULL);
	LuaScript::ClearFiles();

	std::map<std::string, std::string> after = Outside();
	if (after != sandbox->before) {
		for (const auto& entry : after)
			if (sandbox->before.find(entry.first) == sandbox->before.end() || sandbox->before[entry.first] != entry.second)
				fprintf(stderr, "The script changed %s outside its folder\n", entry.first.c_str());
		for (const auto& entry : sandbox->before)
			if (after.find(entry.first) == after.end())
				fprintf(stderr, "The script removed %s outside its folder\n", entry.first.c_str());
		abort();
	}
	// What the script left in its own folder goes.
	fuzz::RemoveTree(dataFolder);
	fuzz::WriteFile(std::string(dataFolder) + "/inside.txt", "the server's file");
	return 0;
}
