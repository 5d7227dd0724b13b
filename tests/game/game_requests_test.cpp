// The player's requests: the prediction of the player's own steps, the automatic walk, the
// attack and follow toggles and the fight modes, seen by what reaches the protocol.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "core/text.h"
#include "game/channel.h"
#include "support/recording_protocol.h"
#include "world/minimap.h"
#include "support/protocol_world.h"

using namespace protocolworld;

namespace {

class GameRequestsTest : public ProtocolWorldTest {
protected:
	void SetUp() override {
		ProtocolWorldTest::SetUp();
		protocol = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(protocol);
		self = PutPlayer(CENTER);
	}
	void TearDown() override {
		game->SetProtocol(NULL);
		delete_debug(protocol, M_PLACE);
		ProtocolWorldTest::TearDown();
	}

	std::vector<std::string> Sent() {
		std::vector<std::string> sent = protocol->sent;
		protocol->sent.clear();
		return sent;
	}

	RecordingProtocol* protocol = nullptr;
	Creature* self = nullptr;
};

typedef std::vector<std::string> Lines;

// A free diagonal step starts at once: the creature faces sideways, is drawn with its
// destination and the square beside it, and the walk is sent.
TEST_F(GameRequestsTest, DiagonalStepIsPredicted) {
	player.SetTargetPos(Position(110, 100, 7));
	Player::SetFollowID(0x40000002);
	game->PlayerMove(NORTHEAST);
	EXPECT_EQ(self->newPos, Position(101, 99, 7));
	EXPECT_EQ(self->GetDirection(), EAST);
	EXPECT_EQ(self->step, 1.0f);
	EXPECT_EQ(Walkers(Position(101, 99, 7)), "Aria");
	EXPECT_EQ(Walkers(Position(101, 100, 7)), "Aria");
	EXPECT_EQ(Sent(), Lines({ "walk 5" }));
	EXPECT_EQ(player.GetTargetPos(), Position(0, 0, 0));
	EXPECT_EQ(Player::GetFollowID(), 0u);
	EXPECT_TRUE(Player::walking);

	// The server's move confirms it; the next step first clears the squares of this one.
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x6D).Pos(CENTER).U8(1).Pos(Position(101, 99, 7)).bytes));
	EXPECT_EQ(self->newPos, Position(0, 0, 0));
	EXPECT_EQ(self->step, -1.0f);
	self->step = 0.0f;
	game->PlayerMove(SOUTHWEST);
	EXPECT_EQ(Walkers(CENTER), "Aria");
	EXPECT_EQ(Walkers(Position(101, 100, 7)), "Aria") << "the square beside the south-west step";
	EXPECT_EQ(Walkers(Position(101, 99, 7)), "");
	EXPECT_EQ(Sent(), Lines({ "walk 7" }));
}

// While a step is under way a request waits as the next move, unless it goes the same way
// and the step is still in its first half; the next frame at rest makes the waiting step.
TEST_F(GameRequestsTest, StepsQueuedWhileOneIsUnderWay) {
	struct Case { float step; Direction direction; bool queued; } cases[] = {
		{ 0.7f, SOUTH, false },
		{ 0.3f, SOUTH, true },
		{ -0.3f, SOUTH, true },
		{ -0.7f, SOUTH, false },
		{ 0.7f, WEST, true },
		{ 0.9f, SOUTHEAST, true },
	};
	for (const Case& c : cases) {
		player.ClearMoves();
		self->SetDirection(SOUTH);
		self->step = c.step;
		game->PlayerMove(c.direction);
		EXPECT_EQ(player.GetNextMove(), c.queued ? c.direction : NONE) << c.step << " " << (int)c.direction;
		EXPECT_TRUE(Sent().empty());
	}

	// At rest the queued step is taken, and only once.
	self->step = 0.0f;
	game->CheckPlayer();
	EXPECT_EQ(Sent(), Lines({ "walk 6" }));
	EXPECT_EQ(player.GetNextMove(), NONE);
	game->CheckPlayer();
	EXPECT_TRUE(Sent().empty());
}

// A blocked square is not asked for: with no walk in flight nothing is sent, with one the
// server is asked once to stop it. A square off the window goes to the server unpredicted.
TEST_F(GameRequestsTest, BlockedAndUnknownSquares) {
	PutItem(Position(100, 99, 7), WALL);
	game->PlayerMove(NORTH);
	EXPECT_TRUE(Sent().empty());
	EXPECT_EQ(self->newPos, Position(0, 0, 0));

	Player::walking = true;
	game->PlayerMove(NORTH);
	EXPECT_EQ(Sent(), Lines({ "stop" }));
	EXPECT_TRUE(Player::requestStop);
	// The server's cancel of the stopped walk ends it; another try sends nothing more.
	ASSERT_TRUE(Parse(protocol, Writer().U8(0xB5).U8(NORTH).bytes));
	EXPECT_FALSE(Player::walking);
	game->PlayerMove(NORTH);
	EXPECT_TRUE(Sent().empty());

	// A creature that blocks stands in the way as well; the own creature never does.
	PutCreature(0x40000003, Position(99, 100, 7));
	game->PlayerMove(WEST);
	EXPECT_TRUE(Sent().empty());

	Tile* east = map->GetTile(Position(101, 100, 7));
	map->SetTile(Position(101, 100, 7), NULL);
	delete_debug(east, M_PLACE);
	game->PlayerMove(EAST);
	EXPECT_EQ(Sent(), Lines({ "walk 1" }));
	EXPECT_EQ(self->newPos, Position(0, 0, 0));
	EXPECT_EQ(self->step, 0.0f);
}

// An automatic walk of 1 to 255 steps is sent and kept; none, or more, only tell the player.
TEST_F(GameRequestsTest, AutoWalkLimits) {
	struct Case { size_t steps; bool sent; const char* message; } cases[] = {
		{ 1, true, nullptr },
		{ 255, true, nullptr },
		{ 256, false, "SYSTEM_MESSAGE_1" },
		{ 0, false, "SYSTEM_MESSAGE_0" },
	};
	for (const Case& c : cases) {
		Messages::ClearMessages();
		player.SetTargetPos(Position(104, 100, 7));
		Player::walking = false;
		Player::requestStop = true;
		std::list<Direction> path(c.steps, EAST);
		game->PlayerAutoWalk(path);
		if (c.sent) {
			EXPECT_EQ(Sent(), Lines({ "auto " + std::to_string(c.steps) })) << c.steps;
			EXPECT_TRUE(Player::walking);
			EXPECT_FALSE(Player::requestStop);
			EXPECT_EQ(player.GetAutoPathSize(), c.steps);
			EXPECT_EQ(player.GetTargetPos(), Position(104, 100, 7));
			EXPECT_TRUE(Messages::messages.empty());
			continue;
		}
		EXPECT_TRUE(Sent().empty()) << c.steps;
		EXPECT_FALSE(Player::walking);
		EXPECT_FALSE(Player::requestStop);
		EXPECT_EQ(player.GetTargetPos(), Position(0, 0, 0));
		ASSERT_EQ(Messages::messages.size(), 1u) << c.steps;
		std::string text = Text::GetText(c.message, Game::options.language);
		EXPECT_EQ(Messages::messages.front()->text.text, text);
		EXPECT_EQ(Messages::messages.front()->maxLiveTime, (int)(75 * text.size() + 100 * Game::options.disappearingSpeed));
	}
}

// A walk target turns into an automatic walk along the found way once no walk is in flight.
TEST_F(GameRequestsTest, WalkTargetBecomesAnAutomaticWalk) {
	// The way is planned over the minimap's speeds: plain ground around the player.
	MiniMap minimap;
	map->SetMiniMap(&minimap);
	for (int dx = -5; dx <= 5; dx++)
		for (int dy = -5; dy <= 5; dy++)
			minimap.SetPix(map->GetCorner(), Position(CENTER.x + dx, CENTER.y + dy, 7), 1, 100);
	player.SetTargetPos(Position(103, 100, 7));
	Player::walking = true;
	game->CheckPlayer();
	EXPECT_TRUE(Sent().empty());
	Player::walking = false;
	game->CheckPlayer();
	EXPECT_EQ(Sent(), Lines({ "auto 3" }));
	EXPECT_EQ(player.GetAutoPath(), DirectionsList({ EAST, EAST, EAST }));
	// The walk is in flight: no second path.
	game->CheckPlayer();
	EXPECT_TRUE(Sent().empty());

	// No way there: nothing is sent and the target goes, so nothing is tried again.
	map->SetMiniMap(NULL);
	Player::walking = false;
	game->CheckPlayer();
	EXPECT_TRUE(Sent().empty());
	EXPECT_EQ(player.GetTargetPos(), Position(0, 0, 0));
}

// Asking twice for the same creature starts and then stops the attack (and the follow).
TEST_F(GameRequestsTest, AttackAndFollowToggle) {
	game->PlayerAttack(5);
	EXPECT_EQ(Player::GetAttackID(), 5u);
	game->PlayerAttack(5);
	EXPECT_EQ(Player::GetAttackID(), 0u);
	game->PlayerAttack(6);
	game->PlayerFollow(6);
	game->PlayerFollow(6);
	EXPECT_EQ(Sent(), Lines({ "attack 5", "attack 0", "attack 6", "follow 6", "follow 0" }));
	EXPECT_EQ(Player::GetFollowID(), 0u);

	// Without a player object the id goes out unchanged and nothing is kept.
	game->SetPlayer(NULL);
	game->PlayerAttack(6);
	EXPECT_EQ(Sent(), Lines({ "attack 6" }));
	EXPECT_EQ(Player::GetAttackID(), 6u);
	game->SetPlayer(&player);
}

TEST_F(GameRequestsTest, FightModesAndChannels) {
	struct Case { uint8_t bits; const char* sent; } cases[] = {
		{ 41, "modes 1 0 1" }, { 6, "modes 2 0 0" }, { 4, "modes 3 0 0" }, { 16, "modes 1 1 0" },
		{ 24, "modes 1 0 0" }, { 0, "modes 1 0 0" }, { 63, "modes 1 0 1" },
	};
	for (const Case& c : cases) {
		game->PlayerSetFightModes(c.bits);
		EXPECT_EQ(Sent(), Lines({ c.sent })) << (int)c.bits;
	}
	game->PlayerOpenChannel(CHANNEL_PRIVATE, "Brann");
	game->PlayerOpenChannel(7, "Brann");
	EXPECT_EQ(Sent(), Lines({ "private Brann", "channel 7" }));
}

// Without a protocol no request does anything, and without the player's creature no step is
// predicted.
TEST_F(GameRequestsTest, NothingWithoutProtocolOrCreature) {
	game->SetProtocol(NULL);
	game->PlayerMove(NORTH);
	game->PlayerAttack(5);
	game->PlayerStopWalk();
	game->PlayerMoveThing(CENTER, PLAIN, 1, Position(101, 100, 7), 1);
	EXPECT_EQ(self->newPos, Position(0, 0, 0));
	EXPECT_EQ(Player::GetAttackID(), 0u);
	EXPECT_FALSE(Player::requestStop);
	game->SetProtocol(protocol);
	EXPECT_TRUE(Sent().empty());

	Player::SetCreatureID(0);
	game->PlayerMove(NORTH);
	game->CheckPlayer();
	EXPECT_TRUE(Sent().empty());
}

}
