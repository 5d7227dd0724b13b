#include "services/versioner.h"

#include <cstdlib>

#include <dirent.h>

#include "core/iniloader.h"
#include "core/tools.h"

FilesVersions Versioner::files;
MUTEX Versioner::lockVersioner;

namespace {

// A version number as written in "version.ini": a decimal number, 0 when it is none.
int32_t ReadVersion(const std::string& text) {
	return (int32_t)strtol(text.c_str(), NULL, 10);
}

// Cuts the first count characters; a text shorter than that becomes empty.
std::string CutFront(const std::string& text, size_t count) {
	return count < text.size() ? text.substr(count) : std::string();
}

}

namespace {

// Lists every file and folder below directory with its version in the start folder's list,
// read once for the whole tree: read again in each folder, it cost a tree of many folders
// the square of its size.
void ListVersions(const std::string& startDir, const std::string& directory, INILoader& ini, bool current,
	FilesVersions& files)
{
	ForEachEntry(directory, [&](const std::string& name, unsigned char type) {
		std::string path = directory + "/" + name;
		std::string fullPath = CutFront(path, 2);
		std::string relativeName = CutFront(path, startDir.size() + 1);
		files[fullPath] = ReadVersion(ini.GetValue(relativeName, current ? 0 : 1));

		// Symbolic links are not followed: a link back up the tree would never end.
		bool folder = type == DT_DIR;
		if (type == DT_UNKNOWN) {
			DIR* sub = opendir(path.c_str());
			folder = sub != NULL;
			if (sub)
				closedir(sub);
		}
		if (folder)
			ListVersions(startDir, path, ini, current, files);
	});
}

}

void Versioner::UpdateFilesList(std::string startDir, std::string directory) {
	LOCKCLASS lockClass(lockVersioner);

	if (directory.empty()) {
		files.clear();
		directory = startDir;
	}

	INILoader ini;
	ini.OpenFile(startDir + "/version.ini");
	bool current = ReadVersion(ini.GetValue("VELMORA_UPDATER", 0)) != 0;
	ListVersions(startDir, directory, ini, current, files);
}

bool Versioner::IsFileOnList(std::string filename) {
	LOCKCLASS lockClass(lockVersioner);
	return files.find(filename) != files.end();
}

int32_t Versioner::GetFileVersion(std::string filename) {
	LOCKCLASS lockClass(lockVersioner);
	FilesVersions::iterator it = files.find(filename);
	return it == files.end() ? 0 : it->second;
}

void Versioner::ConvertOldToNewVersion(std::string filename) {
	LOCKCLASS lockClass(lockVersioner);

	INILoader old;
	if (!old.OpenFile(filename))
		return;
	if (ReadVersion(old.GetValue("VELMORA_UPDATER", 0)) != 0)
		return;

	INILoader ini;
	ini.SetValue("VELMORA_UPDATER", "1", 0);
	for (unsigned int pos = 0; !old.GetVarName(pos).empty(); pos++) {
		std::string name = old.GetVarName(pos);
		std::string first = old.GetValue(pos, 0);
		std::string second = old.GetValue(pos, 1);
		if (second.empty())
			second = "0";

		if (name == "VERSION")
			ini.SetValue("VERSION", first, 0);
		else if (name == "VELMORA_UPDATER")
			continue;
		else if (first == "DIR")
			ini.SetValue(name, "DIR", 0);
		else if (first != "DEL")
			ini.SetValue(name, second, 0);
	}
	ini.SaveFile(filename);
}
