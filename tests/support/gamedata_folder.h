#ifndef __GAMEDATA_FOLDER_H_
#define __GAMEDATA_FOLDER_H_

#include <cstdint>
#include <string>

class FileManager;

// A temporary working folder with the demo game data written for protocol
// versions under "data/<version>/", and a file tree mounted over it. The
// process works inside the folder while the object lives.
class GameDataFolder {
public:
	GameDataFolder();
	~GameDataFolder();

	GameDataFolder(const GameDataFolder&) = delete;
	GameDataFolder& operator=(const GameDataFolder&) = delete;

	// Writes the data of a version; call before Mount. False when it cannot.
	bool Write(uint16_t protocol);
	// Writes raw bytes to a path inside the folder.
	bool WriteFile(const std::string& path, const std::string& bytes);
	// Builds the file tree over the folder (replacing an earlier one).
	void Mount();

	// The data folder of a version, as the game names it: "./data/<version>".
	static std::string DataLocation(uint16_t protocol);

	std::string root;

private:
	std::string previous;
	FileManager* files;
};

#endif
