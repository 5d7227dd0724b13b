// The shop, the trade and the counter through the real client, against our own server of
// each version, played as a person plays them: the baker's shop lists her offers and OK buys
// the first one; the guard's trade shows both offers and the accept switch sends the
// acceptance once; a stack of coins on the ground is split with the counter window.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/client_session.h"
#include "support/demo_game.h"
#include "support/gamedata_writer.h"
#include "support/peer_server.h"
#include "support/temp_tree.h"

using namespace session;

namespace {

// The shop and trade windows of the default layout, centred in the client area, and
// their OK and accept buttons.
const Region SHOP = { 246, 137, 308, 326 };
const Region TRADE = { 311, 187, 178, 226 };
const Region COUNTER = { 296, 252, 208, 96 };
const char* const CLICK_SHOP_OK = "click:512:446";
const char* const CLICK_TRADE_ACCEPT = "click:357:394";
// The coins by the camp, one square north of where the server puts Aria, dragged one
// square east.
const char* const TELEPORT_BY_THE_COINS = "teleport Aria 1041 1061 7";
const char* const DRAG_COINS_EAST = "drag:294:148:328:148";

class TradeSession : public ::testing::TestWithParam<int> { };

// The fields of a client packet after its opcode, as the record holds it.
std::vector<uint8_t> Fields(const std::vector<uint8_t>& packet) {
	return packet.empty() ? packet : std::vector<uint8_t>(packet.begin() + 1, packet.end());
}

}

TEST_P(TradeSession, ShopTradeAndCounter) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;

	// The server follows the player's steps: the shop once Aria is in, the trade once the
	// shop is closed, and a place by the coins once the trade is over.
	std::vector<uint8_t> purchase, move;
	std::vector<std::string> answers;
	std::thread world([&]() {
		if (!server.WaitForClientPacket("game-login", nullptr, 60000))
			return;
		std::this_thread::sleep_for(std::chrono::seconds(3));
		answers.push_back(server.Control("shop Aria"));
		if (!server.WaitForClientPacket("purchase", &purchase, 30000) || !server.WaitForClientPacket("close-shop", nullptr, 30000))
			return;
		answers.push_back(server.Control("trade Aria"));
		if (!server.WaitForClientPacket("accept-trade", nullptr, 30000))
			return;
		std::this_thread::sleep_for(std::chrono::seconds(1));
		answers.push_back(server.Control(TELEPORT_BY_THE_COINS));
		server.WaitForClientPacket("move-thing", &move, 30000);
	});

	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		// The shop: its list, then OK buys one of the first offer; Esc closes it.
		"wait:3", "shot", CLICK_SHOP_OK, "wait:1", "key:Escape",
		// The trade: both offers, then the accept switch, pressed twice.
		"wait:3", "shot", CLICK_TRADE_ACCEPT, CLICK_TRADE_ACCEPT,
		// The counter: three of the seven coins.
		"wait:3", DRAG_COINS_EAST, "wait:1", "shot", "type:3", "key:Return", "wait:2",
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	world.join();
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	EXPECT_EQ(answers, std::vector<std::string>({ "ok", "ok", "ok" })) << server.Log();

	// One torch (the first offer, 20 gold), with the two option bytes from 840 on.
	std::vector<uint8_t> bought = { 109, 0, 0, 1 };
	if (version >= 840)
		bought.insert(bought.end(), { 0, 0 });
	EXPECT_EQ(Fields(purchase), bought) << server.Log();
	// Three of the seven coins from the square north of Aria to the one east of it.
	std::vector<uint8_t> moved = Fields(move);
	ASSERT_FALSE(moved.empty()) << server.Log();
	EXPECT_EQ(moved.back(), 3) << server.Log();

	std::vector<std::string> in = server.Names(true, "game");
	EXPECT_EQ(std::count(in.begin(), in.end(), "purchase"), 1);
	EXPECT_EQ(std::count(in.begin(), in.end(), "close-shop"), 1);
	EXPECT_EQ(std::count(in.begin(), in.end(), "accept-trade"), 1) << server.Log();
	EXPECT_EQ(std::count(in.begin(), in.end(), "cancel-trade"), 0);

	std::vector<std::string> shots = Pictures(tree.path);
	ASSERT_EQ(shots.size(), 3u) << output;
	// The shop's lines carry weights from 840 on, and its title the keeper's name in 910.
	std::string layout = (version < 840 ? "822" : (version < 910 ? "840" : "910"));
	const std::pair<std::string, Region> expected[] = {
		{ "trade_shop_" + layout + ".png", SHOP },
		{ "trade_trade.png", TRADE },
		{ "trade_counter.png", COUNTER },
	};
	for (size_t i = 0; i < 3; i++) {
		SCOPED_TRACE(expected[i].first);
		std::vector<uint8_t> rgb;
		ASSERT_TRUE(Crop(shots[i], expected[i].second, rgb));
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(expected[i].first, expected[i].second, rgb));
	}
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, TradeSession, ::testing::Values(822, 840, 842, 850, 854, 860, 870, 910));
