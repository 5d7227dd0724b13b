#ifndef __TESTS_SUPPORT_SESSION_CHECKS_H_
#define __TESTS_SUPPORT_SESSION_CHECKS_H_

// What the end-to-end sessions look for in the pictures the client saved and in the
// record of our own server.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/peer_server.h"
#include "support/picture_judge.h"

namespace session {

// The mean difference of two regions' bytes; 255 when they differ in size or are empty.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// The same of region r of two saved pictures; 255 when one does not decode.
double MeanDifference(const std::string& a, const std::string& b, Region r);

// The pixels of region r that differ by more than a JPEG's noise between two saved
// pictures; -1 when one does not decode. A creature a few pixels further on its step
// changes hundreds.
int ChangedPixels(const std::string& a, const std::string& b, Region r);

// A picture wait met once the regions are drawn as in the picture the same wait saw
// before: the client has drawn what it was told and animates nothing there.
PictureJudge::Check Still(std::vector<Region> regions);

// The pixels of a region whose colour passes the test; -1 when the picture does not decode.
int CountPixels(const std::vector<uint8_t>& rgb, const std::function<bool(int, int, int)>& is);
int CountPixels(const std::string& picture, Region r, const std::function<bool(int, int, int)>& is);

// Whether a line of the console's active tab, of those the picture shows, looks like the
// reference picture of one line (tests/data/<reference>, of CONSOLE_LINE's size):
// screenshots add lines of their own to the server log, so a line's place varies.
bool ConsoleShowsLine(const std::string& picture, const std::string& reference);

// The n-th packet the client sent to the game server under that name (the first is 1),
// or none; and the fields of a packet after its opcode.
std::vector<uint8_t> ClientPacket(const std::vector<PeerPacket>& record, const std::string& name, int nth = 1);
std::vector<uint8_t> Fields(const std::vector<uint8_t>& packet);

// The answers to the control lines the session script sent, in order: it writes
// "sent LINE: ANSWER" for each, and stops at the first that is not ok.
std::vector<std::string> ControlAnswers(const std::string& output);

}

#endif
