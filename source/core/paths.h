#ifndef __PATHS_H_
#define __PATHS_H_

#include <string>

// Names that come from files, servers and scripts and become paths: pack entries,
// script file names, skin folders, waypoint lists, the folders scripts write to.
// Every such name is judged here, so that one rule keeps them inside their folder.
namespace Paths {

// A path that stays inside whatever folder it is joined to: not empty, not starting
// with "/", no ".." step, no empty step (so no trailing "/"), no back slash (a separator
// on the other system) and no control character, NUL included. "." steps are allowed.
bool IsRelative(const std::string& path);

// One name inside a folder: relative as above, without "/", and not ".".
bool IsFileName(const std::string& name);

// Any text made one name that IsFileName takes: folder separators, control characters
// and the characters the other system forbids in file names become "_", and a name of
// dots alone (or nothing) gets a "_" in front.
std::string MakeFileName(const std::string& text);

// The folder name of a server's files inside "./data": the host and the port joined by
// ".". Each part is one name of letters, digits, ".", "-" and "_" other than "..", and the
// whole is a name that can exist on the disk; empty when it is not, so that a host or
// port from a file or the player's typing never leads outside "./data".
std::string ServerFolderName(const std::string& host, const std::string& port);

// A relative path with its "." steps dropped: "./a/./b" gives "a/b", "." gives "".
// Empty as well for a path that is not relative.
std::string Normal(const std::string& path);

// Whether the relative path lies below the relative folder root ("data/x/f" lies below
// "./data/x"). A root that is not relative, or names the working directory itself, holds nothing.
bool IsInside(const std::string& path, const std::string& root);

// The last step of a path: "a/b.ini" gives "b.ini".
std::string BaseName(const std::string& path);

// The file of the working tree that holds the login key and the update key.
extern const char* const KEYS_FILE;

// The settings files of the user and the operator, which hold the account, the admin
// switches and the keys: "velmora*.ini" and "keys.ini", in any case and any folder.
// Scripts of a server's data folder may neither read nor write them.
bool IsSettingsFile(const std::string& path);

}

#endif
