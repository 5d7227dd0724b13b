#ifndef __TESTS_SUPPORT_DEMO_GAME_H_
#define __TESTS_SUPPORT_DEMO_GAME_H_

// What every session against our own server starts with: the demo world's data for one
// version, the server running on it, and a client working tree that logs into it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/gamedata_writer.h"
#include "support/peer_server.h"
#include "support/picture_judge.h"
#include "support/temp_tree.h"

struct DemoGame {
	TempTree tree;			// the client's working tree
	TempTree serverData;	// the server's data files
	PeerServer server;
	// What the session's waits for a picture ask; listening once Start succeeded.
	session::PictureJudge judge{ tree.path };

	// The steps from the start window into the game (session::LoginSteps).
	std::vector<std::string> LoginSteps() { return session::LoginSteps(server.controlPort, judge); }

	::testing::AssertionResult Start(uint16_t version) {
		if (!gamedata::WriteWorldGameData(serverData.path, version))
			return ::testing::AssertionFailure() << "the demo world's data of " << version << " was not written";
		PeerServer::Options options;
		options.version = version;
		options.data = serverData.path;
		if (!server.Start(options))
			return ::testing::AssertionFailure() << server.error;
		if (!session::MakeClientTree(tree.path, version, server.loginPort))
			return ::testing::AssertionFailure() << "the client's tree was not made";
		if (!judge.Start())
			return ::testing::AssertionFailure() << "the picture judge did not start";
		return ::testing::AssertionSuccess();
	}
};

#endif
