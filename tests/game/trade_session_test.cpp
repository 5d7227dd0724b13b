// The shop, the trade and the counter through the real client, against our own server of
// each version, played as a person plays them: the baker's shop lists her offers and OK buys
// the first one; the guard's trade shows both offers and the accept switch sends the
// acceptance once; a stack of coins on the ground is split with the counter window.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/demo_game.h"
#include "support/gamedata_writer.h"
#include "support/peer_server.h"
#include "support/picture_judge.h"
#include "support/session_checks.h"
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

}

TEST_P(TradeSession, ShopTradeAndCounter) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;

	// The teleport walks Aria there by one long step: the drag waits for the map to stand
	// still, two pictures in a row alike.
	PictureJudge& judge = demo.judge;
	judge.Expect("by the coins", [](const std::string& picture, const std::string& previous) {
		return MeanDifference(picture, previous, MAP) < 1.0;
	});

	// The server follows the player's steps: the shop once Aria is in, the trade once the
	// shop is closed, and a place by the coins once the trade is over. Each picture and
	// each step after an answer waits for the client to have read what the server sent.
	std::string port = std::to_string(server.controlPort);
	std::string send = "send:" + port + ":", until = "until:" + port + ":";
	std::string synced = until + "sync Aria 5000";
	auto seen = [&](const std::string& name) {
		return until + "seen in " + name + " 1 5000";
	};
	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		// The shop: its list, then OK buys one of the first offer; Esc closes it.
		send + "shop Aria", synced, "shot", CLICK_SHOP_OK, seen("purchase"), synced, "key:Escape",
		// The trade: both offers, then the accept switch, pressed twice.
		seen("close-shop"), send + "trade Aria", synced, "shot", CLICK_TRADE_ACCEPT, CLICK_TRADE_ACCEPT,
		// The counter: three of the seven coins.
		seen("accept-trade"), synced, send + TELEPORT_BY_THE_COINS, synced, judge.SettleStep("by the coins"),
		DRAG_COINS_EAST, "shot", "type:3", "key:Return", seen("move-thing"),
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	std::vector<PeerPacket> record = server.Record();
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	EXPECT_EQ(ControlAnswers(output), std::vector<std::string>({ "ok", "ok", "ok" })) << server.Log();
	std::vector<uint8_t> purchase = ClientPacket(record, "purchase"), move = ClientPacket(record, "move-thing");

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
