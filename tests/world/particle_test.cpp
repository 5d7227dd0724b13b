// Particles: definitions from the data folder, the random draws of a new particle,
// ticks, the floor lists, the worker loop and drawing.

#include <gtest/gtest.h>

#include <gd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "core/filemanager.h"
#include "core/logger.h"
#include "world/particle.h"
#include "core/random.h"
#include "support/gamedata_folder.h"
#include "support/gamedata_writer.h"
#include "support/gl_window.h"
#include "support/log_capture.h"
#include "support/picture.h"

namespace {

// Used both to write the files and to load them, so the two sides cannot drift apart.
const std::string particlesPath = "./data/particles/";

// Every test starts without definitions or particles and draws its random
// values from a queue it fills (0 once the queue is empty).
class ParticlesTest : public ::testing::Test {
protected:
	// Definitions and particle lists are static and outlive a test, so they are cleared before the
	// queue takes over the random draws. The queue's function captures this fixture.
	void SetUp() override {
		ASSERT_FALSE(folder.root.empty());
		Particles::ReleaseParticles();
		SetRandomSource([this]() {
			if (draws.empty())
				return 0;
			int value = draws.front();
			draws.pop_front();
			return value;
		});
	}
	void TearDown() override {
		// The source refers to this fixture's queue, so it must be detached before the fixture is
		// destroyed.
		SetRandomSource(nullptr);
		Particles::ReleaseParticles();
	}

	// A failed ASSERT here leaves only this helper; the test itself goes on and fails later at its
	// own checks.
	void WriteDefinition(int n, const std::string& ini) {
		ASSERT_TRUE(folder.WriteFile(particlesPath + "particle" + std::to_string(n) + ".ini", ini));
	}

	// One definition: the values written as they appear in a file.
	void Define(int n, const std::string& liveTime, const std::string& speed, const std::string& count = "1") {
		// LOOKTYPE repeats the definition's number, so a particle's lookType tells which
		// definition it was made from.
		WriteDefinition(n, "COUNT = \"" + count + "\"\nLOOKTYPE = \"" + std::to_string(n) +
			"\"\nCOLOR = \"255\", \"0\", \"0\", \"255\"\nLIVETIME = \"" + liveTime + "\"\nSPEED = \"" + speed + "\"\n");
	}

	// Definitions count from 0, so Load(2) tries numbers 0 and 1. The files have to be written
	// before this call.
	void Load(int count) {
		folder.Mount();
		Particles::LoadParticles(particlesPath, count);
	}

	// Values are taken in the order lifetime, speed, direction, and assign drops leftovers from an
	// earlier particle. The caller owns the result until AddParticle puts it in a floor list; one
	// that is never listed must be freed with delete_debug.
	Particle* NewParticle(uint16_t type, Position pos, std::vector<int> values) {
		draws.assign(values.begin(), values.end());
		return new(M_PLACE) Particle(Particles::GetParticleCondition(type), pos);
	}

	// Looks the floor up with find, because operator[] would add an empty list for a floor that
	// has none. It takes no lock, so it suits tests without a running worker loop.
	size_t CountOnFloor(uint8_t z) {
		ParticlesMap::iterator it = Particles::particles.find(z);
		return (it == Particles::particles.end() ? 0 : it->second.size());
	}

	GameDataFolder folder;
	std::deque<int> draws;
};

}

TEST_F(ParticlesTest, DefinitionValuesAreReadFromTheirStartAndCutToTheirField) {
	struct Case {
		const char* ini;
		uint16_t count, lookType, liveTime, speed;
		uint8_t r, g, b, a;
	};
	// The count, lookType, liveTime and speed fields hold 16 bits and the colours 8: 70000 - 65536
	// leaves 4464, 300 - 256 leaves 44, and 4294967297, which is 2^32 + 1, leaves 1. Parsing stops
	// at the first character that does not fit, so "1e3" gives 1 and "2.9" gives 2, while the
	// leading space in " 5" already gives 0.
	const Case cases[] = {
		{ "COUNT = \"5\"\nLOOKTYPE = \"2\"\nCOLOR = \"255\", \"128\", \"0\", \"200\"\nLIVETIME = \"1000\"\nSPEED = \"300\"",
			5, 2, 1000, 300, 255, 128, 0, 200 },
		// Signs: a plus is read, a minus wraps into the field.
		{ "COUNT = \"+7\"\nLOOKTYPE = \"-1\"\nCOLOR = \"-1\", \"+3\", \"-0\", \"1\"\nLIVETIME = \"-2\"\nSPEED = \"+0\"",
			7, 65535, 65534, 0, 255, 3, 0, 1 },
		// Missing keys and missing value indices give 0.
		{ "COUNT = \"3\"\nCOLOR = \"10\", \"20\"", 3, 0, 0, 0, 10, 20, 0, 0 },
		// Values wider than the field keep their low bits.
		{ "COUNT = \"70000\"\nLOOKTYPE = \"65536\"\nCOLOR = \"256\", \"300\", \"511\", \"4294967297\"\nLIVETIME = \"65537\"\nSPEED = \"131071\"",
			4464, 0, 1, 65535, 0, 44, 255, 1 },
		// Only the number at the start counts.
		{ "COUNT = \"12abc\"\nLOOKTYPE = \"abc\"\nCOLOR = \" 5\", \"--5\", \"5-\", \"\"\nLIVETIME = \"1e3\"\nSPEED = \"2.9\"",
			12, 0, 1, 2, 0, 0, 5, 0 },
	};
	const int n = (int)(sizeof(cases) / sizeof(cases[0]));
	for (int i = 0; i < n; i++)
		WriteDefinition(i, cases[i].ini);
	// One more number with neither file: nothing is stored for it.
	Load(n + 1);

	for (int i = 0; i < n; i++) {
		SCOPED_TRACE(cases[i].ini);
		ParticleCondition* c = Particles::GetParticleCondition((uint16_t)i);
		ASSERT_NE(c, nullptr);
		EXPECT_EQ(c->count, cases[i].count);
		EXPECT_EQ(c->lookType, cases[i].lookType);
		EXPECT_EQ(c->liveTime, cases[i].liveTime);
		EXPECT_EQ(c->speed, cases[i].speed);
		EXPECT_EQ(c->colorR, cases[i].r);
		EXPECT_EQ(c->colorG, cases[i].g);
		EXPECT_EQ(c->colorB, cases[i].b);
		EXPECT_EQ(c->colorA, cases[i].a);
	}
	EXPECT_EQ(Particles::GetParticleCondition((uint16_t)n), nullptr);
	EXPECT_EQ(Particles::conditions.size(), (size_t)n);
	// No picture was written beside the definitions, and that must not keep the definitions from
	// loading.
	EXPECT_TRUE(Particles::images.empty());
}

TEST_F(ParticlesTest, DemoDataLoadsItsKindsAndImages) {
	// The particle files go into the folder that Write has set up, and both steps come before
	// Mount so that the loader finds them.
	ASSERT_TRUE(folder.Write(860));
	ASSERT_TRUE(gamedata::WriteDemoParticles(GameDataFolder::DataLocation(860)));
	folder.Mount();
	Particles::LoadParticles(GameDataFolder::DataLocation(860) + "/particles/", gamedata::DEMO_EFFECTS);

	std::vector<gamedata::ParticleRecord> records = gamedata::DemoParticles();
	ASSERT_EQ(records.size(), (size_t)gamedata::DEMO_EFFECTS);
	for (size_t n = 0; n < records.size(); n++) {
		ParticleCondition* c = Particles::GetParticleCondition((uint16_t)n);
		ASSERT_NE(c, nullptr);
		EXPECT_EQ(c->count, records[n].count);
		EXPECT_EQ(c->lookType, records[n].lookType);
		EXPECT_EQ(c->liveTime, records[n].liveTime);
		EXPECT_EQ(c->speed, records[n].speed);
		EXPECT_EQ(c->colorR, records[n].color[0]);
		EXPECT_EQ(c->colorA, records[n].color[3]);
		AD2D_Image* image = Particles::GetParticleImage(records[n].lookType);
		ASSERT_NE(image, nullptr);
		EXPECT_EQ(image->GetWidth(), 8);
		EXPECT_EQ(image->GetHeight(), 8);
	}
	// Image numbers start at 0, so DEMO_EFFECTS is the first one past the end and gives null
	// rather than a wrong image.
	EXPECT_EQ(Particles::GetParticleImage(gamedata::DEMO_EFFECTS), nullptr);
}

TEST_F(ParticlesTest, NewParticleDrawsLifetimeSpeedAndDirectionInOrder) {
	Define(0, "1000", "300");
	Load(1);

	// The lifetime draw wraps at its bound: 1060 modulo 1000 is 60. Speed and direction are in
	// hundredths, so 200 gives 2.0 and 9000 gives 90 degrees.
	Particle* p = NewParticle(0, Position(100, 100, 7), { 1060, 200, 9000 });
	EXPECT_EQ(p->lookType, 0);
	EXPECT_EQ(p->maxLiveTime, 60);
	EXPECT_FLOAT_EQ(p->speed, 2.0f);
	EXPECT_FLOAT_EQ(p->direction, 90.0f);
	EXPECT_EQ(p->liveTime, 0);
	EXPECT_FLOAT_EQ(p->color.r, 1.0f);
	EXPECT_FLOAT_EQ(p->color.g, 0.0f);
	EXPECT_FLOAT_EQ(p->color.a, 1.0f);
	EXPECT_TRUE(draws.empty());
	delete_debug(p, M_PLACE);

	// A source value above the range is cut to it: 65,535 gives 32,767, that is 327.67 degrees.
	p = NewParticle(0, Position(100, 100, 7), { 0, 0, 32767 + 32768 });
	EXPECT_FLOAT_EQ(p->direction, 327.67f);
	delete_debug(p, M_PLACE);

	// Without a definition only the direction is drawn.
	p = NewParticle(9, Position(1, 1, 7), { 4500, 1, 1 });
	EXPECT_EQ(p->maxLiveTime, 0);
	EXPECT_EQ(p->speed, 0.0f);
	EXPECT_FLOAT_EQ(p->direction, 45.0f);
	// The two values left over prove that the missing lifetime and speed bounds took nothing from
	// the queue.
	EXPECT_EQ(draws.size(), 2u);
	delete_debug(p, M_PLACE);
}

TEST_F(ParticlesTest, LifetimeOf60TakesThreeStepsAndSlowsDown) {
	Define(0, "1000", "300");
	Load(1);
	Particle* p = NewParticle(0, Position(100, 100, 7), { 60, 200, 9000 });
	Particles::AddParticle(p);

	// Direction 90 moves right only; π taken as 3.1415 leaves a trace of y.
	Particles::CheckParticlesTick();
	// Stops the test if the particle is already gone, since a tick deletes expired particles and
	// the reads below would then use freed memory.
	ASSERT_EQ(CountOnFloor(7), 1u);
	EXPECT_EQ(p->liveTime, 25);
	EXPECT_NEAR(p->posX, 5.0f, 1e-4);
	EXPECT_NEAR(p->posY, 0.0f, 1e-3);

	Particles::CheckParticlesTick();
	ASSERT_EQ(CountOnFloor(7), 1u);
	EXPECT_EQ(p->liveTime, 50);
	// A step is 2.5 times the speed, which then shrinks by the factor 0.965: the first step is 2.0
	// * 2.5 = 5, the second 1.93 * 2.5 = 4.825.
	EXPECT_NEAR(p->posX, 5.0f + 4.825f, 1e-4);
	EXPECT_NEAR(p->speed, 2.0f * 0.965f * 0.965f, 1e-6);

	Particles::CheckParticlesTick();
	// The third tick brings the age to 75, past the lifetime of 60, so the particle is removed and
	// p must not be used any more.
	EXPECT_EQ(CountOnFloor(7), 0u);
}

TEST_F(ParticlesTest, DirectionsMoveAlongTheirAxis) {
	struct Case {
		int draw;
		float dx, dy;
	};
	// Draws are hundredths of a degree, turning clockwise from up, with y growing downwards: 0
	// moves by -5 in y, 9000 by +5 in x. The distance 5 is the speed 2.0 times 2.5.
	const Case cases[] = { { 0, 0, -5 }, { 9000, 5, 0 }, { 18000, 0, 5 }, { 27000, -5, 0 } };
	Define(0, "1000", "300");
	Load(1);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.draw);
		Particle* p = NewParticle(0, Position(100, 100, 7), { 500, 200, c.draw });
		// Starting away from zero shows that a step is added to the offset and does not replace
		// it.
		p->SetPosition(-8.0f, -8.0f);
		// One tick uses 25 of the 500 lifetime, so CheckParticle answers false. The particle is in
		// no list, so nothing but the test frees it.
		EXPECT_FALSE(p->CheckParticle());
		EXPECT_NEAR(p->posX, -8.0f + c.dx, 2e-3);
		EXPECT_NEAR(p->posY, -8.0f + c.dy, 2e-3);
		delete_debug(p, M_PLACE);
	}
}

TEST_F(ParticlesTest, ZeroBoundsDrawNothingAndTheParticleGoesAtOnce) {
	Define(0, "0", "0", "2");
	Load(1);

	// Only one value is queued. If a bound of 0 still took a draw, 9000 would be used up before
	// the direction and the angle would come out as 0.
	Particle* p = NewParticle(0, Position(100, 100, 7), { 9000 });
	EXPECT_EQ(p->maxLiveTime, 0);
	EXPECT_EQ(p->speed, 0.0f);
	EXPECT_FLOAT_EQ(p->direction, 90.0f);
	Particles::AddParticle(p);

	std::vector<ParticleSprite> sprites = Particles::GetParticleSprites(Position(100, 100, 7), 7, 0, 0, 1);
	ASSERT_EQ(sprites.size(), 1u);
	// Age and lifetime are both 0 here, so a plain division for the fade would give NaN; the
	// sprite has to be fully transparent instead.
	EXPECT_EQ(sprites[0].color.a, 0.0f);

	Particles::CheckParticlesTick();
	EXPECT_EQ(CountOnFloor(7), 0u);
}

TEST_F(ParticlesTest, EffectsSpawnTheirDefinitionsParticlesOnTheirFloor) {
	Define(1, "1000", "300", "3");
	Load(2);

	// Effect numbers are one above definition numbers: effect 2 uses definition 1. Effect 1 asks
	// for definition 0, which has no file, and effect 0 stands for no definition, so both make
	// nothing and return 0.
	EXPECT_EQ(Particles::CreateParticles(1, Position(10, 10, 6), 8), 0);
	EXPECT_EQ(Particles::CreateParticles(0, Position(10, 10, 6), 8), 0);
	EXPECT_EQ(Particles::CreateParticles(2, Position(10, 10, 6), 8), 3);
	ASSERT_EQ(CountOnFloor(6), 3u);
	for (Particle* p : Particles::particles[6]) {
		EXPECT_EQ(p->pos, Position(10, 10, 6));
		EXPECT_EQ(p->posX, -8.0f);
		EXPECT_EQ(p->posY, -8.0f);
		EXPECT_EQ(p->lookType, 1);
	}
}

// A definition may ask for 65,535 particles: one effect makes a bounded number, and
// the live particles of all effects stay bounded too.
TEST_F(ParticlesTest, LargeCountsAreCappedPerEffectAndInAll) {
	Define(0, "1000", "300", "65535");
	Load(1);
	EXPECT_EQ(Particles::CreateParticles(1, Position(10, 10, 7), 0), Particles::maxPerEffect);
	EXPECT_EQ(CountOnFloor(7), (size_t)Particles::maxPerEffect);

	// One full effect already exists, so the loop starts at 1 and ends exactly at the limit. This
	// needs maxLive to be a multiple of maxPerEffect; otherwise the quotient rounds down and the
	// total below falls short.
	size_t effects = Particles::maxLive / Particles::maxPerEffect;
	for (size_t i = 1; i < effects; i++)
		Particles::CreateParticles(1, Position(10, 10, (uint8_t)(i % 8)), 0);
	size_t live = 0;
	// The effects were spread over floors 0 to 7, so the sum shows that the limit holds for all
	// floors together and not for each one.
	for (uint8_t z = 0; z < 8; z++)
		live += CountOnFloor(z);
	EXPECT_EQ(live, Particles::maxLive);
	// At the limit an effect is not an error: it makes no particle and returns 0.
	EXPECT_EQ(Particles::CreateParticles(1, Position(10, 10, 7), 0), 0);

	// Every particle drew a lifetime of 0 from the empty queue: one tick ends them all.
	Particles::CheckParticlesTick();
	for (uint8_t z = 0; z < 8; z++)
		EXPECT_EQ(CountOnFloor(z), 0u) << (int)z;
}

TEST_F(ParticlesTest, ListsRefuseNullAndRepeatedEntriesWithOneWarningEach) {
	LogCapture log;
	Particle* p = new(M_PLACE) Particle(NULL, Position(5, 5, 3));
	Particles::AddParticle(p);
	// The second add must be refused, because a particle listed twice would also be deleted twice.
	Particles::AddParticle(p);
	EXPECT_EQ(CountOnFloor(3), 1u);
	EXPECT_EQ(log.Count("Particle already in map!"), 1);

	Particles::AddParticle(NULL);
	Particles::RemoveParticle(NULL);
	EXPECT_EQ(log.Count("Pointer to particle is NULL!"), 2);

	// Not listed: its floor has no list, or the list does not hold it.
	Particle* stray = new(M_PLACE) Particle(NULL, Position(5, 5, 3));
	// Floor 9 has no list at all, while floor 3 has one that holds only p, so the two removals
	// below fail in different ways.
	Particle* elsewhere = new(M_PLACE) Particle(NULL, Position(5, 5, 9));
	Particles::RemoveParticle(stray);
	Particles::RemoveParticle(elsewhere);
	EXPECT_EQ(log.Count("Particle not in map!"), 2);
	EXPECT_EQ(CountOnFloor(3), 1u);
	// A refused removal does not free the particle; it still belongs to the caller, who deletes it
	// at the end.
	EXPECT_TRUE(Allocator::IsRegistered(stray));

	Particles::RemoveParticle(p);
	EXPECT_EQ(CountOnFloor(3), 0u);
	// A successful removal deletes the particle. From here p is only an address to look up and
	// must not be dereferenced.
	EXPECT_FALSE(Allocator::IsRegistered(p));
	delete_debug(stray, M_PLACE);
	delete_debug(elsewhere, M_PLACE);
}

TEST_F(ParticlesTest, ReloadingReplacesDefinitionsAndDeletesLiveParticles) {
	Define(0, "1000", "300", "4");
	Load(1);
	ASSERT_EQ(Particles::CreateParticles(1, Position(10, 10, 7), 0), 4);
	Particle* live = Particles::particles[7].front();

	Define(0, "500", "100", "2");
	Particles::ReleaseParticles();
	EXPECT_TRUE(Particles::particles.empty());
	// Looked up before the next load allocates anything, since a new object could be given the
	// same address.
	EXPECT_FALSE(Allocator::IsRegistered(live));
	Load(1);
	ASSERT_NE(Particles::GetParticleCondition(0), nullptr);
	EXPECT_EQ(Particles::GetParticleCondition(0)->count, 2);
	EXPECT_EQ(Particles::GetParticleCondition(0)->liveTime, 500);

	// Loading over a load replaces without a release in between.
	Define(0, "700", "100", "5");
	Load(1);
	EXPECT_EQ(Particles::GetParticleCondition(0)->count, 5);
	EXPECT_EQ(Particles::conditions.size(), 1u);

	// Without a file tree nothing is loaded.
	Particles::ReleaseParticles();
	// The pointer is global, so it is kept here and put back right after the call, before anything
	// else needs the file tree.
	FileManager* tree = FileManager::fileManager;
	FileManager::fileManager = NULL;
	Particles::LoadParticles(particlesPath, 1);
	FileManager::fileManager = tree;
	EXPECT_TRUE(Particles::conditions.empty());
}

TEST_F(ParticlesTest, SpritesArePlacedLikeTheirFloorsTilesAndFade) {
	Define(0, "1000", "300");
	Load(1);
	// The corner of the map is on floor 7; floor 6 is shifted one tile up and left.
	Position corner(100, 100, 7);
	// Its cell is (103 - 100 - 1, 102 - 100 - 1) = (2, 1), the extra 1 being the shift of floor 6.
	Particle* high = NewParticle(0, Position(103, 102, 6), { 100, 0, 0 });
	high->SetPosition(4.0f, -2.0f);
	high->liveTime = 50;
	Particles::AddParticle(high);
	Particle* low = NewParticle(0, Position(101, 101, 7), { 100, 0, 0 });
	Particles::AddParticle(low);

	std::vector<ParticleSprite> sprites = Particles::GetParticleSprites(corner, 6, 10.0f, 20.0f, 2.0f);
	ASSERT_EQ(sprites.size(), 1u);
	// Offset, cell and half a tile are added up before the zoom, and the view's origin after it:
	// (4 + 64 + 16) * 2 + 10 = 178. In y, (-2 + 32 + 16) * 2 + 20 = 112.
	EXPECT_FLOAT_EQ(sprites[0].x, (4.0f + 2 * 32 + 16) * 2.0f + 10.0f);
	EXPECT_FLOAT_EQ(sprites[0].y, (-2.0f + 1 * 32 + 16) * 2.0f + 20.0f);
	EXPECT_FLOAT_EQ(sprites[0].zoom, 2.0f);
	EXPECT_FLOAT_EQ(sprites[0].color.r, 1.0f);
	// An age of 50 out of a lifetime of 100 leaves half of the alpha.
	EXPECT_FLOAT_EQ(sprites[0].color.a, 0.5f);

	sprites = Particles::GetParticleSprites(corner, 7, 0.0f, 0.0f, 1.0f);
	ASSERT_EQ(sprites.size(), 1u);
	EXPECT_FLOAT_EQ(sprites[0].x, 48.0f);
	EXPECT_FLOAT_EQ(sprites[0].color.a, 1.0f);
	EXPECT_TRUE(Particles::GetParticleSprites(corner, 5, 0.0f, 0.0f, 1.0f).empty());
}

TEST_F(ParticlesTest, WorkerLoopRunsOnceAndClearsWhenTheGameIsLeft) {
	// The speed bound 0 takes no draw, so each particle needs two values: lifetime and direction.
	Define(0, "30000", "0", "2");
	Load(1);
	std::atomic<uint8_t> state(GAME_LOGGEDTOGAME);
	auto gameState = [&state]() { return (uint8_t)state.load(); };

	std::thread loop(Particles::CheckParticles, gameState, nullptr);
	// The loop counts itself in threads once it runs. Without this wait the call below could
	// become the first loop and hold the test thread for good.
	while (Particles::threads.load() == 0)
		std::this_thread::yield();
	// A second loop finds the first and returns at once.
	Particles::CheckParticles(gameState);
	EXPECT_EQ(Particles::threads.load(), 1);

	// A lifetime of 20000 at 25 a tick is 800 ticks, so the particles should still be alive while
	// the test watches for two of them.
	draws.assign({ 20000, 0, 20000, 0 });
	ASSERT_EQ(Particles::CreateParticles(1, Position(1, 1, 7), 0), 2);
	Particle* p = Particles::particles[7].front();
	// Polls for up to about ten seconds until two ticks have passed. The lock is released before
	// each sleep, so the worker can get in and age the particle.
	for (int i = 0; i < 2000; i++) {
		{
			LOCKCLASS lock(Particles::lockParticles);
			if (p->liveTime >= 50)
				break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	{
		LOCKCLASS lock(Particles::lockParticles);
		EXPECT_GE(p->liveTime, 50);
	}

	// Leaving the game ends the loop, which deletes the live particles but keeps the definitions
	// for the next login. After the join p is no longer valid.
	state = GAME_LOGGEDTOSERVER;
	loop.join();
	EXPECT_EQ(Particles::threads.load(), 0);
	EXPECT_TRUE(Particles::particles.empty());
	EXPECT_NE(Particles::GetParticleCondition(0), nullptr);
}

namespace {

class ParticlePicture : public RendererTest { };

// White makes the tint easy to check, because multiplying by it gives exactly the particle's own
// colour. The corners of a filled rectangle in gd are inclusive, hence side - 1.
std::vector<unsigned char> WhiteSquarePNG(int side) {
	gdImagePtr picture = gdImageCreateTrueColor(side, side);
	gdImageFilledRectangle(picture, 0, 0, side - 1, side - 1, gdTrueColor(255, 255, 255));
	std::vector<unsigned char> bytes = picture::EncodePNG(picture);
	gdImageDestroy(picture);
	return bytes;
}

}

TEST_P(ParticlePicture, ParticlesDrawTintedFadedAndLeaveTheColourAsItWas) {
	GameDataFolder folder;
	std::vector<unsigned char> png = WhiteSquarePNG(8);
	ASSERT_TRUE(folder.WriteFile(particlesPath + "particle0.png", std::string(png.begin(), png.end())));
	ASSERT_TRUE(folder.WriteFile(particlesPath + "particle0.ini",
		"COUNT = \"1\"\nLOOKTYPE = \"0\"\nCOLOR = \"255\", \"0\", \"0\", \"255\"\nLIVETIME = \"1000\"\nSPEED = \"300\"\n"));
	folder.Mount();
	Particles::ReleaseParticles();
	Particles::LoadParticles(particlesPath, 1);

	// Three values for each of two particles: lifetime 100, speed 0, direction 0. The source below
	// has no fallback for an empty queue, so there must be at least as many values as draws.
	std::deque<int> draws = { 100, 0, 0, 100, 0, 0 };
	SetRandomSource([&draws]() { int v = draws.front(); draws.pop_front(); return v; });
	Particle* opaque = new(M_PLACE) Particle(Particles::GetParticleCondition(0), Position(101, 100, 7));
	Particle* faded = new(M_PLACE) Particle(Particles::GetParticleCondition(0), Position(103, 100, 7));
	SetRandomSource(nullptr);
	faded->liveTime = 50;
	Particles::AddParticle(opaque);
	Particles::AddParticle(faded);

	// Differs from the particles' red in every component but alpha, so a tint left behind by the
	// drawing would show in the checks below.
	AD2D_Window::SetColor(0.25f, 0.5f, 0.75f, 1.0f);
	Particles::PrintParticles(renderer, Position(100, 100, 7), 7, 100.0f, 200.0f, 2.0f);
	COLOR after = AD2D_Window::GetColor();
	EXPECT_FLOAT_EQ(after.r, 0.25f);
	EXPECT_FLOAT_EQ(after.g, 0.5f);
	EXPECT_FLOAT_EQ(after.b, 0.75f);
	EXPECT_FLOAT_EQ(after.a, 1.0f);

	// Tile 1 centre: (32 + 16) * 2 + 100 = 196; the image is 16 by 16 at zoom 2.
	ReadFrame();
	// The 16 pixel image around (196, 232) spans 188 to 204 in x, so 203 is still inside and 206
	// is outside. The faded one is centred at (96 + 16) * 2 + 100 = 324, where half of 255 over
	// black gives about 128.
	EXPECT_TRUE(PixelNear(196, 232, 255, 0, 0));
	EXPECT_TRUE(PixelNear(203, 239, 255, 0, 0));
	EXPECT_TRUE(PixelNear(206, 232, 0, 0, 0));
	EXPECT_TRUE(PixelNear(324, 232, 128, 0, 0, 4));
	// Floor 6 was not asked for.
	Particles::PrintParticles(renderer, Position(100, 100, 7), 6, 100.0f, 200.0f, 2.0f);
	// Also frees the two particles, which AddParticle handed over to the lists.
	Particles::ReleaseParticles();
}

INSTANTIATE_TEST_SUITE_P(Renderer, ParticlePicture, ::testing::Values(API_OPENGL), RendererTestName);
