#ifndef __TESTS_SUPPORT_CLIENT_SESSION_H_
#define __TESTS_SUPPORT_CLIENT_SESSION_H_

// The real client under a display of its own, played as a person plays it
// (tests/data/catalogue_session.sh): a working tree to run it in, the steps that
// log in to our own server and enter the game, and the pictures it saved, compared
// region by region with reference pictures under tests/data.

#include <cstdint>
#include <string>
#include <vector>

namespace session {

// A region of the 800 by 600 client area.
struct Region { int x, y, w, h; };

// Where the default group's windows stand in the 800 by 600 client area (a frame of
// 4 pixels, a title bar of 18).
extern const Region START;
extern const Region LOGIN;
extern const Region SERVERS;
extern const Region CHARACTERS;
extern const Region CLOSE;
// The map inside the game view of the default layout.
extern const Region MAP;
// The first line of the console's active tab, after the time it begins with.
extern const Region CONSOLE_LINE;

// Clicks of the default layout: the start window's log-in and exit buttons, the
// login window's two fields, the close window's exit and logout buttons.
extern const char* const CLICK_START;
extern const char* const CLICK_EXIT;
extern const char* const CLICK_ACCOUNT;
extern const char* const CLICK_PASSWORD;
extern const char* const CLICK_CLOSE_EXIT;
extern const char* const CLICK_CLOSE_LOGOUT;

// A copy of the default working tree in tree: the software Direct3D device, no
// automatic update, and, with a login port, that server on 127.0.0.1 with the game
// data of the version in "data/<version>" (the folder the client loads for it).
bool MakeClientTree(const std::string& tree, uint16_t version = 0, uint16_t loginPort = 0);

class PictureJudge;

// From the start window into the game as Aria, of account 1 of our own server: the
// login window, the account and password, Enter, and, once the character list is on
// the screen, Enter on its first character; then, once the client has read all the
// server sent on entering, a frame drawn since. The judge waits for the list (and
// keeps no picture of it); controlPort is the server's control port.
std::vector<std::string> LoginSteps(uint16_t controlPort, PictureJudge& judge);
// The second half of those steps, from the moment Enter was pressed in the login window.
std::vector<std::string> EnterGameSteps(uint16_t controlPort, PictureJudge& judge);

// Entries for env(1) before a script of tests/data that starts the client: leaks are
// looked for in the client alone when it ends (it then ends with code 23 on any).
std::vector<std::string> LeakCheckedClient();

// Runs the client in tree with the steps under a display of its own; the exit code
// of the session script (0 when the client ended by itself with code 0). The entries
// of env ("NAME=value") are added to the client's environment.
int RunSession(const std::string& tree, const std::vector<std::string>& steps, std::string* output,
	const std::vector<std::string>& env = {});

// The pictures the client saved in the tree, oldest first.
std::vector<std::string> Pictures(const std::string& tree);

// The region of a saved picture, three bytes a pixel.
bool Crop(const std::string& jpegPath, Region r, std::vector<uint8_t>& rgb);

// Whether the region looks like the reference picture tests/data/<reference>, by the
// measure of ExpectLooksLike; false when the reference cannot be read.
bool LooksLike(const std::string& reference, Region r, const std::vector<uint8_t>& rgb);

// The region looks like the reference picture tests/data/<reference> (a JPEG
// differs a little from one encoder to the next; a picture drawn otherwise differs
// in many pixels by far more). With VELMORA_UPDATE_REFERENCES set it becomes the
// reference. Call it under ASSERT_NO_FATAL_FAILURE.
void ExpectLooksLike(const std::string& reference, Region r, const std::vector<uint8_t>& rgb);

}

#endif
