#ifndef __GAME_FILES_H_
#define __GAME_FILES_H_

// What the controller's sources for its files share: the settings, the hot keys and
// the map marks are all read from INI files of the working tree or the server folder.

#include <string>

// The decimal number at the start of a text, as the C library reads it (0 without
// digits). Given the reader's name, a value that is not a plain number is logged.
long OptionNumber(const std::string& text, const char* function = NULL, const std::string& key = "");

// The per-server folder; empty before the first login, when no file of it may be
// read or written (the paths would start at the root of the file system).
bool HasFilesLocation(const char* function);

#endif
