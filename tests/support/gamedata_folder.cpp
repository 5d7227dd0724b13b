/*
 * Switches the whole process into a fresh temporary directory so that relative paths written here
 * land inside it, with an empty root marking a failed switch, on which both writers refuse.
 */
#include "support/gamedata_folder.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "core/filemanager.h"
#include "support/gamedata_writer.h"

GameDataFolder::GameDataFolder() : files(NULL) {
	char cwd[PATH_MAX];
	if (getcwd(cwd, sizeof(cwd)))
		previous = cwd;
	std::string pattern = (std::filesystem::temp_directory_path() / "velmora-gamedata-XXXXXX").string();
	// mkdtemp fills in the X's of pattern in place, so chdir and root get the real path.
	if (mkdtemp(&pattern[0]) && chdir(pattern.c_str()) == 0)
		root = pattern;
}

GameDataFolder::~GameDataFolder() {
	delete files;
	if (!previous.empty() && chdir(previous.c_str()) != 0)
		perror("chdir");
	if (!root.empty()) {
		// With an error_code a failed removal is not thrown out of the destructor.
		std::error_code error;
		std::filesystem::remove_all(root, error);
	}
}

std::string GameDataFolder::DataLocation(uint16_t protocol) {
	return "./data/" + std::to_string(protocol);
}

bool GameDataFolder::Write(uint16_t protocol) {
	if (root.empty())
		return false;
	std::string folder = DataLocation(protocol);
	std::error_code error;
	std::filesystem::create_directories(folder, error);
	return !error && gamedata::WriteDemoGameData(folder, protocol);
}

bool GameDataFolder::WriteFile(const std::string& path, const std::string& bytes) {
	if (root.empty())
		return false;
	std::error_code error;
	std::filesystem::path parent = std::filesystem::path(path).parent_path();
	if (!parent.empty())
		std::filesystem::create_directories(parent, error);
	// The error above goes unchecked because without the parent folder the file cannot be opened
	// and this returns false.
	return gamedata::WriteFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void GameDataFolder::Mount() {
	delete files;
	files = new FileManager;
}
