#ifndef __TESTS_SUPPORT_PICTURE_JUDGE_H_
#define __TESTS_SUPPORT_PICTURE_JUDGE_H_

// Waiting for what the client shows rather than for a time: the session script's
// "shot-until" step takes a picture, asks the judge on a loopback port whether it
// shows what a name waits for, and takes another until the judge says ok (or its
// time runs out and the session stops). The test names the waits and what each
// waits for; a check sees the newest picture and the one it saw last time for that
// name, so that a check can also wait for the client to stand still. A picture the
// client is still writing is not judged, and the judge keeps a copy of the one a
// check saw, so that a step that deletes its pictures still has the last one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "support/temp_tree.h"

namespace session {

class PictureJudge {
public:
	// The newest picture, and the one the same check saw before ("" the first time).
	using Check = std::function<bool(const std::string& picture, const std::string& previous)>;

	// The judge of the pictures the client in tree saves.
	explicit PictureJudge(const std::string& tree);
	~PictureJudge();

	PictureJudge(const PictureJudge&) = delete;
	PictureJudge& operator=(const PictureJudge&) = delete;

	// Listens on a free loopback port; false when it cannot.
	bool Start();
	void Expect(const std::string& name, Check check);
	// The session step that waits for the name.
	std::string Step(const std::string& name) const;
	// The same, and the pictures it takes go again (the test keeps no picture of it).
	std::string SettleStep(const std::string& name) const;
	// The picture in which the name's check was met; "" while it was not.
	std::string Seen(const std::string& name);

	uint16_t port = 0;

private:
	void Serve();
	std::string Answer(const std::string& name);

	std::string tree;
	TempTree copies;
	int copied = 0;
	int listener = -1;
	std::atomic<bool> stopping{ false };
	std::thread server;
	std::mutex lock;
	std::map<std::string, Check> checks;
	std::map<std::string, std::string> last;
	std::map<std::string, std::string> seen;
};

}

#endif
