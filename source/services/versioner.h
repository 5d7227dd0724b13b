#ifndef __VERSIONER_H_
#define __VERSIONER_H_

#include <cstdint>
#include <map>
#include <string>

#include "core/const.h"

typedef std::map<std::string, int32_t> FilesVersions;

// The version of every file and folder under a start folder, as its "version.ini" gives it.
class Versioner {
public:
	static FilesVersions files;
	static MUTEX lockVersioner;

	static void UpdateFilesList(std::string startDir, std::string directory);
	static bool IsFileOnList(std::string filename);
	static int32_t GetFileVersion(std::string filename);
	static void ConvertOldToNewVersion(std::string filename);
};

#endif
