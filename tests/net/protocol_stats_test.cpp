// The packets of the player's statistics, skills, condition icons, the end of an attack and
// the cooldowns, in the layout of each version.

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "game/cooldowns.h"
#include "game/status.h"
#include "support/protocol_world.h"

using namespace protocolworld;

namespace {

class ProtocolStatsTest : public ProtocolWorldTest {
protected:
	void SetUp() override {
		ProtocolWorldTest::SetUp();
		cooldowns = new Cooldowns();
		game->SetCooldowns(cooldowns);
		game->SetStatus(&status);
	}
	void TearDown() override {
		game->SetCooldowns(NULL);
		game->SetStatus(NULL);
		delete cooldowns;
		ProtocolWorldTest::TearDown();
	}

	// The statistics block of a version, with the values each field carries here.
	static Bytes Stats(int version, uint32_t capacity, uint32_t expLow, uint32_t expHigh) {
		Writer w;
		w.U8(0xA0).U16(140).U16(150);
		if (version < 840)
			w.U16((uint16_t)capacity);
		else
			w.U32(capacity);
		if (version >= 910)
			w.U32(77);
		if (version >= 870)
			w.U64(expLow, expHigh);
		else
			w.U32(expLow);
		w.U16(21).U8(64).U16(90).U16(95).U8(7);
		if (version >= 910)
			w.U8(9);
		w.U8(33).U8(100).U16(2520);
		if (version >= 910)
			w.U16(1).U16(2);
		return w.bytes;
	}

	Cooldowns* cooldowns = nullptr;
	Status status;
};

// Each version's statistics block fills the record; the packet after it is read from the
// right place.
TEST_F(ProtocolStatsTest, StatisticsOfEachVersion) {
	struct Case { int version; uint32_t capacity; double stored; size_t length; } cases[] = {
		{ 822, 400, 400.0, 22 },
		{ 840, 123456, 1234.56, 24 },
		{ 842, 123456, 1234.56, 24 },
		{ 850, 123456, 1234.56, 24 },
		{ 854, 123456, 1234.56, 24 },
		{ 860, 123456, 1234.56, 24 },
		{ 870, 123456, 1234.56, 28 },
		{ 910, 123456, 1234.56, 37 },
	};
	for (const Case& c : cases) {
		*player.GetStatistics() = Statistics();
		player.GetStatistics()->skill[3] = 44;
		Bytes frame = Stats(c.version, c.capacity, 10000, 1);
		EXPECT_EQ(frame.size(), c.length + 1) << c.version;
		frame.push_back(0xA2);
		frame.push_back(ICON_HASTE);
		frame.push_back(0);
		ASSERT_TRUE(Parse(Make(c.version), frame)) << c.version;
		Statistics* stats = player.GetStatistics();
		EXPECT_EQ(stats->health, 140) << c.version;
		EXPECT_EQ(stats->maxHealth, 150);
		EXPECT_DOUBLE_EQ(stats->capacity, c.stored) << c.version;
		// The upper half of an eight-byte experience is dropped.
		EXPECT_EQ(stats->experience, 10000u) << c.version;
		EXPECT_EQ(stats->level, 21);
		EXPECT_EQ(stats->level_p, 64);
		EXPECT_EQ(stats->mana, 90);
		EXPECT_EQ(stats->maxMana, 95);
		EXPECT_EQ(stats->magicLevel, 7) << c.version;
		EXPECT_EQ(stats->magicLevel_p, 33) << c.version;
		EXPECT_EQ(stats->soul, 100);
		EXPECT_EQ(stats->stamina, 2520) << c.version;
		EXPECT_EQ(stats->skill[3], 44) << "the skills are kept";
		EXPECT_EQ(status.GetIcons(), ICON_HASTE) << c.version;
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

// Seven skills of two bytes each, three in 910 with the middle one unused.
TEST_F(ProtocolStatsTest, SkillsOfEachVersion) {
	for (int version : VERSIONS) {
		Writer frame;
		frame.U8(0xA1);
		for (int i = 0; i < 7; i++) {
			frame.U8((uint8_t)(10 + i));
			if (version >= 910)
				frame.U8(99);
			frame.U8((uint8_t)(50 + i));
		}
		ASSERT_TRUE(Parse(Make(version), frame.bytes)) << version;
		for (int i = 0; i < 7; i++) {
			EXPECT_EQ(player.GetStatistics()->skill[i], 10 + i) << version;
			EXPECT_EQ(player.GetStatistics()->skill_p[i], 50 + i) << version;
		}
	}
	// An icons packet of 0 clears every icon.
	status.SetIcons(ICON_POISON | ICON_PZ);
	ASSERT_TRUE(Parse(Make(870), Writer().U8(0xA2).U16(0).bytes));
	EXPECT_EQ(status.GetIcons(), 0);
	EXPECT_EQ(log.Count("dropped"), 0);
}

// The end of an attack clears the target and ends an automatic walk; from 860 on it names the
// creature, which is read and not used.
TEST_F(ProtocolStatsTest, CancelAttackOfEachVersion) {
	for (int version : VERSIONS) {
		Player::SetAttackID(0x40000001);
		Player::walking = true;
		Player::requestStop = true;
		player.SetTargetPos(Position(105, 100, 7));
		Writer frame;
		frame.U8(0xA3);
		if (version >= 860)
			frame.U32(0x40000001);
		frame.U8(0xA2).U16(ICON_BURN);
		ASSERT_TRUE(Parse(Make(version), frame.bytes)) << version;
		EXPECT_EQ(Player::GetAttackID(), 0u) << version;
		EXPECT_FALSE(Player::walking);
		EXPECT_FALSE(Player::requestStop);
		EXPECT_EQ(player.GetTargetPos(), Position(0, 0, 0));
		EXPECT_EQ(status.GetIcons(), ICON_BURN) << version;
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

// From 870 on the server times the spells and their groups; before it the two packets carry
// nothing.
TEST_F(ProtocolStatsTest, Cooldowns) {
	Protocol* protocol = Make(870);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0xA4).U8(5).U32(1000).bytes));
	Cooldown* first = cooldowns->GetCooldown(5);
	ASSERT_TRUE(first);
	ASSERT_TRUE(Parse(Make(910), Writer().U8(0xA4).U8(5).U32(2000).U8(0xA5).U8(2).U32(3000).U8(0xA5).U8(7).U32(3000).bytes));
	Cooldown* second = cooldowns->GetCooldown(5);
	ASSERT_TRUE(second);
	EXPECT_EQ(second->GetPeriod(), 2000u);
	EXPECT_EQ(second->GetComment(), Text::GetText("COMMENT_0", Game::options.language) + " 5");
	EXPECT_FALSE(second->CanCast());
	ASSERT_TRUE(cooldowns->GetGroupCooldown(2));
	EXPECT_EQ(cooldowns->GetGroupCooldown(2)->GetPeriod(), 3000u);
	EXPECT_FALSE(cooldowns->GetGroupCooldown(7));

	// In 860 the opcodes stand alone: the packet after them is read.
	ASSERT_TRUE(Parse(Make(860), Writer().U8(0xA4).U8(0xA5).U8(0xA2).U16(ICON_DRUNK).bytes));
	EXPECT_EQ(status.GetIcons(), ICON_DRUNK);
	EXPECT_EQ(log.Count("dropped"), 0);
}

TEST_F(ProtocolStatsTest, ShortPacketsChangeNothing) {
	struct Case { const char* name; int version; Bytes frame; } cases[] = {
		{ "statistics", 870, Writer().U8(0xA0).U16(1).U16(2).U32(3).bytes },
		{ "skills", 910, Writer().U8(0xA1).U8(1).U8(2).U8(3).bytes },
		{ "cancel attack", 870, Writer().U8(0xA3).U8(1).bytes },
		{ "spell cooldown", 870, Writer().U8(0xA4).U8(9).bytes },
	};
	player.GetStatistics()->health = 77;
	player.GetStatistics()->skill[0] = 12;
	Player::SetAttackID(5);
	for (const Case& c : cases) {
		int before = log.Count("Packet too short!");
		Protocol* protocol = Make(c.version);
		EXPECT_FALSE(Parse(protocol, c.frame)) << c.name;
		EXPECT_EQ(log.Count("Packet too short!"), before + 1) << c.name;
		EXPECT_TRUE(Parse(protocol, {})) << c.name;
	}
	EXPECT_EQ(player.GetStatistics()->health, 77);
	EXPECT_EQ(player.GetStatistics()->skill[0], 12);
	EXPECT_EQ(Player::GetAttackID(), 5u);
	EXPECT_FALSE(cooldowns->GetCooldown(9));
}

}
