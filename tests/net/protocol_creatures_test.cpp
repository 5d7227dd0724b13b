// The packets of the world light, effects, projectiles, rising texts and the properties of
// the creatures in view.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/filemanager.h"
#include "core/realtime.h"
#include "media/sound.h"
#include "world/container.h"
#include "world/light.h"
#include "world/outfit.h"
#include "world/particle.h"
#include "support/protocol_world.h"
#include "support/sound_files.h"
#include "support/temp_tree.h"

using namespace protocolworld;

namespace {

class ProtocolCreaturesTest : public ProtocolWorldTest {
protected:
	void TearDown() override {
		Lights::SetGlobalLevel(0);
		Lights::SetGlobalColor(0);
		ProtocolWorldTest::TearDown();
	}
};

const uint32_t RAT = 0x40000001;
const Position EAST_OF(101, 100, 7);

// One property packet per row: its fields in, the creature's property out.
TEST_F(ProtocolCreaturesTest, CreatureProperties) {
	struct Case { const char* name; Bytes fields; std::function<int(Creature*)> get; int expected; } cases[] = {
		{ "health", Writer().U8(0x8C).U32(RAT).U8(37).bytes, [](Creature* c) { return (int)c->GetHealth(); }, 37 },
		{ "light level", Writer().U8(0x8D).U32(RAT).U8(6).U8(215).bytes, [](Creature* c) { return (int)c->GetLightLevel(); }, 6 },
		{ "light colour", Writer().U8(0x8D).U32(RAT).U8(6).U8(215).bytes, [](Creature* c) { return (int)c->GetLightColor(); }, 215 },
		{ "speed", Writer().U8(0x8F).U32(RAT).U16(440).bytes, [](Creature* c) { return (int)c->GetSpeed(); }, 440 },
		{ "skull", Writer().U8(0x90).U32(RAT).U8(4).bytes, [](Creature* c) { return (int)c->GetSkull(); }, 4 },
		{ "shield", Writer().U8(0x91).U32(RAT).U8(SHIELD_BLUE_SHAREDEXP).bytes, [](Creature* c) { return (int)c->GetShield(); },
			SHIELD_BLUE_SHAREDEXP },
		{ "square colour", Writer().U8(0x86).U32(RAT).U8(180).bytes, [](Creature* c) { return (int)c->GetSquareColor(); }, 180 },
	};
	for (int version : { 822, 870, 910 }) {
		for (const Case& c : cases) {
			Creature* rat = PutCreature(RAT, CENTER);
			Protocol* protocol = Make(version);
			ASSERT_TRUE(Parse(protocol, c.fields)) << c.name << " " << version;
			EXPECT_EQ(c.get(rat), c.expected) << c.name << " " << version;
			Creature::DeleteKnown();
		}
	}
	Creature* rat = PutCreature(RAT, CENTER);
	time_lt before = RealTime::getTime();
	ASSERT_TRUE(Parse(Make(860), Writer().U8(0x86).U32(RAT).U8(5).bytes));
	EXPECT_GE(rat->GetSquareTime(), before);
	EXPECT_EQ(log.Count("dropped"), 0);
}

// The outfit packet reads its version's record: the mount from 870 on.
TEST_F(ProtocolCreaturesTest, CreatureOutfitOfEachVersion) {
	for (int version : VERSIONS) {
		Creature* rat = PutCreature(RAT, CENTER);
		Writer frame;
		frame.U8(0x8E).U32(RAT).U16(130).U8(1).U8(2).U8(3).U8(4).U8(2);
		if (version >= 870)
			frame.U16(368);
		// A light packet after it is read from the right place.
		frame.U8(0x8D).U32(RAT).U8(4).U8(9);
		ASSERT_TRUE(Parse(Make(version), frame.bytes)) << version;
		EXPECT_EQ(rat->GetOutfit().lookType, 130) << version;
		EXPECT_EQ(rat->GetOutfit().lookFeet, 4) << version;
		EXPECT_EQ(rat->GetOutfit().lookAddons, 2) << version;
		EXPECT_EQ(rat->GetOutfit().lookMount, version >= 870 ? 368 : 0) << version;
		EXPECT_EQ(rat->GetLightLevel(), 4) << version;
		Creature::DeleteKnown();
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

// The equipment preview: ten entries, a skip marker leaving its slot empty.
TEST_F(ProtocolCreaturesTest, CreatureEquipment) {
	for (int version : { 840, 910 }) {
		Creature* rat = PutCreature(RAT, CENTER);
		Writer frame;
		frame.U8(0x00).U8(0x05).U32(RAT).U16(PLAIN).U16(0xFF00).U16(STACK).U8(12);
		for (int i = 3; i < 10; i++)
			frame.U16(PLAIN);
		ASSERT_TRUE(Parse(Make(version), frame.bytes)) << version;
		Container* equipment = rat->GetEquipment();
		ASSERT_TRUE(equipment) << version;
		EXPECT_EQ(equipment->GetIndex(), CONTAINER_EQUIPMENT);
		EXPECT_EQ(equipment->GetSize(), 10);
		ASSERT_TRUE(equipment->GetItem(0));
		EXPECT_EQ(equipment->GetItem(0)->GetID(), PLAIN);
		EXPECT_FALSE(equipment->GetItem(1));
		ASSERT_TRUE(equipment->GetItem(2));
		EXPECT_EQ(equipment->GetItem(2)->GetCount(), 12);
		Creature::DeleteKnown();
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

// Effects, projectiles and rising texts join the lists that own and run them; the same
// effect on the same square in its first frames is shown once.
TEST_F(ProtocolCreaturesTest, EffectsShotsAndTexts) {
	Protocol* protocol = Make(870);
	Position target(103, 101, 7);
	Writer frame;
	frame.U8(0x83).Pos(CENTER).U8(3);
	frame.U8(0x83).Pos(CENTER).U8(3);
	frame.U8(0x83).Pos(target).U8(3);
	frame.U8(0x85).Pos(CENTER).Pos(target).U8(2);
	frame.U8(0x84).Pos(target).U8(180).Str("17");
	ASSERT_TRUE(Parse(protocol, frame.bytes));

	ASSERT_EQ(MagicEffect::magicEffects.size(), 2u);
	EXPECT_EQ(MagicEffect::magicEffects.front()->GetPosition(), CENTER);
	EXPECT_EQ(MagicEffect::magicEffects.back()->GetPosition(), target);
	ASSERT_EQ(Distance::distances.size(), 1u);
	EXPECT_EQ(Distance::distances.front()->GetFromPosition(), CENTER);
	EXPECT_EQ(Distance::distances.front()->GetToPosition(), target);
	ASSERT_EQ(Messages::messages.size(), 1u);
	AnimatedMessage* text = dynamic_cast<AnimatedMessage*>(Messages::messages.front());
	ASSERT_TRUE(text);
	EXPECT_EQ(text->pos, target);
	EXPECT_EQ(text->text.text, "17");
	EXPECT_EQ(text->text.color, std::string(2, (char)180));
	EXPECT_EQ(text->maxLiveTime, 2000);
	EXPECT_EQ(log.Count("dropped"), 0);
}

// With particles on, an effect of type t sends the particles of definition t - 1 up from the
// top of what stands on its square; an effect shown once makes them once; with particles
// off it makes none.
TEST_F(ProtocolCreaturesTest, ParticlesOfAnEffect) {
	Particles particles;
	game->SetParticles(&particles);
	ParticleCondition* sparks = new(M_PLACE) ParticleCondition();
	sparks->count = 3;
	Particles::conditions[0] = sparks;
	ItemType* table = AddType(106);
	table->hasHeight = true;
	table->height = 8;
	PutItem(CENTER, 106);
	Game::options.printParticles = true;

	Protocol* protocol = Make(860);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x83).Pos(CENTER).U8(1).U8(0x83).Pos(CENTER).U8(1).U8(0x83).Pos(EAST_OF).U8(2).bytes));
	ASSERT_EQ(Particles::particles[7].size(), 3u);
	for (Particle* particle : Particles::particles[7]) {
		EXPECT_EQ(particle->pos, CENTER);
		EXPECT_EQ(particle->posX, -8.0f);
		EXPECT_EQ(particle->posY, -8.0f);
	}
	Game::options.printParticles = false;
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x83).Pos(Position(99, 100, 7)).U8(1).bytes));
	EXPECT_EQ(Particles::particles[7].size(), 3u);
	EXPECT_EQ(log.Count("Pointer to particles is NULL!"), 0);

	Particles::ClearParticles();
	Particles::ReleaseParticles();
	game->SetParticles(NULL);
}

// The world light; the packets read and not used leave the packets after them readable.
TEST_F(ProtocolCreaturesTest, WorldLightAndIgnoredPackets) {
	Creature* rat = PutCreature(RAT, CENTER);
	Writer frame;
	frame.U8(0x82).U8(40).U8(215);
	frame.U8(0x92).U32(RAT).U8(1);
	frame.U8(0xDD).Pos(CENTER).U8(3).Str("mark");
	frame.U8(0x00).U8(0x08).Pos(CENTER);
	frame.U8(0x00).U8(0x09).Pos(CENTER).U16(5);
	frame.U8(0x8C).U32(RAT).U8(12);
	ASSERT_TRUE(Parse(Make(854), frame.bytes));
	EXPECT_EQ(game->GetWorldLightLevel(), 40);
	EXPECT_EQ(game->GetWorldLightColor(), 215);
	EXPECT_EQ(rat->GetHealth(), 12);
	EXPECT_EQ(log.Count("dropped"), 0);
}

// Above ground the world light chooses the music: day (sample 0) above level 80, night
// (sample 1) at 80 and below; a sample already playing is not started again, and below
// ground the light leaves the music alone.
TEST_F(ProtocolCreaturesTest, WorldLightChoosesDayOrNightMusic) {
	// The samples are looked for below the working directory.
	struct InTree : TempTree {
		InTree() { old = getcwd(buffer, sizeof(buffer)); ok = old && chdir(path.c_str()) == 0; }
		~InTree() { if (ok && chdir(old) != 0) { } }
		char buffer[4096];
		const char* old;
		bool ok;
	} tree;
	ASSERT_TRUE(tree.ok);
	std::string wav = WAVHeader(1, 8, 8000, 800) + std::string(800, '\x80');
	for (int i = 0; i < 2; i++)
		WriteTestFile("data/sounds/background" + std::to_string(i) + ".wav", wav);
	Game::dataLocation = "./data";
	FileManager files;
	SFX_System sfx;
	ASSERT_TRUE(sfx.IsEnabled());
	game->SetSFX(&sfx);

	struct Case { const char* name; uint8_t level; uint32_t playing; int floor; uint32_t expected; bool restarted; } cases[] = {
		{ "day after night", 81, 1, 7, 0, true },
		{ "night after day", 80, 0, 7, 1, true },
		{ "night on the top floor", 0, 0, 0, 1, true },
		{ "day while day plays", 250, 0, 7, 0, false },
		{ "night while night plays", 40, 1, 5, 1, false },
		{ "day underground", 81, 1, 8, 1, false },
		{ "night underground", 80, 0, 12, 0, false },
	};
	for (const Case& c : cases) {
		PutPlayer(Position(CENTER.x, CENTER.y, (uint16_t)c.floor));
		sfx.PlayBackgroundSound(SAMPLE_BACKGROUND, c.playing);
		ASSERT_EQ(sfx.GetBackgroundSample(), c.playing) << c.name;
		// Stopped, so that a sample started again shows as playing.
		sfx.StopBackgroundSound();
		ASSERT_TRUE(Parse(Make(860), Writer().U8(0x82).U8(c.level).U8(215).bytes)) << c.name;
		EXPECT_EQ(game->GetWorldLightLevel(), c.level) << c.name;
		EXPECT_EQ(sfx.GetBackgroundSample(), c.expected) << c.name;
		EXPECT_EQ(sfx.GetBackgroundSound()->IsPlaying(), c.restarted) << c.name;
		Creature::DeleteKnown();
	}

	game->SetSFX(NULL);
	sfx.StopBackgroundSound();
	game->SetWorldLight(0, 0);
	Game::dataLocation = "";
}

// The map's battle list as the packets reach it: how often its window was to be redrawn.
class CountingBattle : public BattleList {
public:
	void AddCreature(Creature*) override { }
	void RemoveCreature(Creature*) override { }
	std::list<Creature*> GetCreatures() override { return {}; }
	void ClearBattle() override { }
	void UpdateContainer() override { updates++; }

	int updates = 0;
};

// A packet about a creature the cache does not hold was read whole: it changes nothing and
// the frame goes on (an outfit's refresh of the battle list is queued all the same). One
// cut short changes nothing and drops the rest of its frame.
TEST_F(ProtocolCreaturesTest, UnknownCreaturesAndShortPackets) {
	CountingBattle battle;
	map->SetBattle(&battle);
	struct Case { const char* name; int version; Bytes frame; const char* logged; bool goesOn; int updates; } cases[] = {
		{ "health of a stranger", 860, Writer().U8(0x8C).U32(99).U8(1).bytes, nullptr, true, 0 },
		{ "outfit of a stranger", 870, Writer().U8(0x8E).U32(99).U16(130).U8(1).U8(2).U8(3).U8(4).U8(0).U16(0).bytes,
			nullptr, true, 1 },
		{ "equipment of a stranger", 860,
			Writer().U8(0x00).U8(0x05).U32(99).U16(0xFF00).U16(0xFF00).U16(0xFF00).U16(0xFF00).U16(0xFF00)
				.U16(0xFF00).U16(0xFF00).U16(0xFF00).U16(0xFF00).U16(0xFF00).bytes, "Creature not found! [99]", true, 0 },
		{ "speed cut short", 870, Writer().U8(0x8F).U16(1).bytes, "Packet too short!", false, 0 },
		{ "light cut short", 870, Writer().U8(0x8D).U16(1).bytes, "Packet too short!", false, 0 },
		{ "effect cut short", 822, Writer().U8(0x83).U16(100).bytes, "Packet too short!", false, 0 },
		{ "shot cut short", 822, Writer().U8(0x85).Pos(CENTER).U16(100).bytes, "Packet too short!", false, 0 },
		{ "text longer than the frame", 910, Writer().U8(0x84).Pos(CENTER).U8(1).U16(40).U8('x').bytes, "Packet too short!",
			false, 0 },
		{ "equipment cut short", 870, Writer().U8(0x00).U8(0x05).U32(RAT).U16(STACK).bytes, "Packet too short!", false, 0 },
	};
	Creature* rat = PutCreature(RAT, CENTER);
	rat->SetHealth(50);
	for (const Case& c : cases) {
		Protocol* protocol = Make(c.version);
		std::string logged = log.Text();
		int before = (c.logged ? log.Count(c.logged) : 0);
		battle.updates = 0;
		// Where the frame goes on, the rat's health after the packet applies (a packet cut
		// short would read it as its own end).
		Bytes frame = c.frame;
		if (c.goesOn)
			frame = Writer().Raw(c.frame).U8(0x8C).U32(RAT).U8(20).bytes;
		rat->SetHealth(50);
		EXPECT_EQ(Parse(protocol, frame), c.goesOn) << c.name;
		if (c.logged)
			EXPECT_EQ(log.Count(c.logged), before + 1) << c.name;
		else
			EXPECT_EQ(log.Text(), logged) << c.name;
		EXPECT_EQ(rat->GetHealth(), c.goesOn ? 20 : 50) << c.name;
		EXPECT_FALSE(rat->GetEquipment()) << c.name;
		EXPECT_EQ(battle.updates, c.updates) << c.name;
		EXPECT_TRUE(Parse(protocol, {})) << c.name;
	}
	map->SetBattle(NULL);
	EXPECT_TRUE(MagicEffect::magicEffects.empty());
	EXPECT_TRUE(Distance::distances.empty());
	EXPECT_TRUE(Messages::messages.empty());
}

// A frame as large as the wire allows of packets that each change a creature in view (the
// square, skull, shield and outfit of every creature, round after round) applies every one,
// and redraws the battle list's window once, after the frame: once a packet, each redraw of
// every row, such a frame took minutes. A rebuild of the list queued in the same frame
// redraws the window too.
TEST_F(ProtocolCreaturesTest, LargestFrameOfPropertiesRedrawsTheBattleListOnce) {
	CountingBattle battle;
	map->SetBattle(&battle);
	const uint32_t count = 40;
	std::vector<Creature*> creatures;
	for (uint32_t i = 0; i < count; i++)
		creatures.push_back(PutCreature(RAT + i, Position(92 + i % 16, 95 + i / 16, 7)));
	for (int version : { 822, 870, 910 }) {
		Protocol* protocol = Make(version);
		const size_t round = count * (version >= 870 ? 32 : 30);
		Writer frame;
		uint8_t rounds = 0;
		for (; frame.bytes.size() + round < NetworkMessage::maxFrameSize - 16; rounds++) {
			for (uint32_t i = 0; i < count; i++) {
				frame.U8(0x90).U32(RAT + i).U8(rounds % 6).U8(0x91).U32(RAT + i).U8(rounds % 5);
				frame.U8(0x86).U32(RAT + i).U8(rounds);
				frame.U8(0x8E).U32(RAT + i).U16((uint16_t)(128 + rounds)).U8(1).U8(2).U8(3).U8(4).U8(0);
				if (version >= 870)
					frame.U16(0);
			}
		}
		ASSERT_EQ(frame.bytes.size(), rounds * round) << version;
		battle.updates = 0;
		ASSERT_TRUE(Parse(protocol, frame.bytes)) << version;
		EXPECT_EQ(battle.updates, 1) << version;
		uint8_t last = (uint8_t)(rounds - 1);
		for (uint32_t i = 0; i < count; i++) {
			EXPECT_EQ(creatures[i]->GetSkull(), last % 6) << version << " " << i;
			EXPECT_EQ(creatures[i]->GetShield(), last % 5) << version << " " << i;
			EXPECT_EQ(creatures[i]->GetSquareColor(), last) << version << " " << i;
			EXPECT_EQ(creatures[i]->GetOutfit().lookType, 128 + last) << version << " " << i;
		}

		// A creature coming into view queues the list's rebuild, which redraws the window;
		// the property packets around it add at most the redraw queued before it.
		Writer mixed;
		mixed.U8(0x90).U32(RAT).U8(1);
		mixed.U8(0x6A).Pos(CENTER);
		if (version >= 842)
			mixed.U8(255);
		mixed.Raw(NewCreature(version, RAT + count + (uint32_t)version, "Bat"));
		for (uint32_t n = 0; n < 2000; n++)
			mixed.U8(0x91).U32(RAT + n % count).U8(2);
		battle.updates = 0;
		ASSERT_TRUE(Parse(protocol, mixed.bytes)) << version;
		EXPECT_GE(battle.updates, 1) << version;
		EXPECT_LE(battle.updates, 2) << version;
		EXPECT_EQ(creatures[count - 1]->GetShield(), 2) << version;
		EXPECT_TRUE(Creature::GetFromKnown(RAT + count + (uint32_t)version)) << version;
	}
	map->SetBattle(NULL);
	EXPECT_EQ(log.Count("dropped"), 0);
}

}
