// Time to apply map descriptions from the server, each as a ratio to copying the
// same number of bytes in the same run (memcpy of the frame's bytes).
//
// For each layout (822, 860, 910), through the protocol object of that version
// into a fresh world:
//   full     a description of the whole window (every square of floors 7 to 0
//            with ground and two items, 50 known creatures on the player's floor)
//   floor    a floor change down from 7 to 8 and back up (two frames, which
//            describe floors 8 to 10 and then 5 to 0)
//   forget   a frame of 50 new creatures placed on squares of a full window, each
//            making the client forget one of the 50 it knew, which stand there too
//
// Times are the thread's processor time, so that a machine busy with other work
// changes them little: the case and its copy are measured alike.
//
// Usage: map_bench [seconds per case] [full|floor|forget]   (default 1 s, every case)
// A negative first argument -N runs each case exactly N times instead (for counting
// instructions under a tool, where time means little).
// Build it in Release for figures that mean something.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "common/world.h"
#include "common/cpu_clock.h"
#include "core/allocator.h"
#include "core/logger.h"
#include "game/game.h"
#include "net/network.h"
#include "net/protocol.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/map.h"
#include "world/player.h"

namespace {

using bench::Bytes;
using bench::Writer;

enum BenchItem : uint16_t {
	GROUND = 100,
	PLANT = 101,
	COINS = 102,	// stackable: a count follows
	TORCH = 103,	// animated, gives light
};

void Item(Writer& w, int version, uint16_t id) {
	w.U16(id);
	if (id == COINS)
		w.U8(7);
	if (id == TORCH && version >= 910)
		w.U8(0);
}

void Outfit(Writer& w, int version) {
	w.U16(128).U8(10).U8(20).U8(30).U8(40).U8(0);
	if (version >= 870)
		w.U16(0);
}

void KnownCreature(Writer& w, int version, uint32_t id) {
	w.U16(0x0062).U32(id).U8(100).U8(2);
	Outfit(w, version);
	w.U8(0).U8(0).U16(220).U8(0).U8(0);
	if (version >= 854)
		w.U8(1);
}

void NewCreature(Writer& w, int version, uint32_t forget, uint32_t id) {
	w.U16(0x0061).U32(forget).U32(id);
	if (version >= 910)
		w.U8(1);
	w.Str("Creature " + std::to_string(id)).U8(100).U8(2);
	Outfit(w, version);
	w.U8(0).U8(0).U16(220).U8(0).U8(0);
	if (version >= 854)
		w.U8(0).U8(1);
}

// The things of one square: ground and two items everywhere, a torch now and
// then; on the player's floor the creatures of the list stand on the first squares.
void Square(Writer& w, int version, int index, int z, int creatureFloor,
	const std::vector<uint32_t>& creatures, uint32_t forgetBase, bool known) {
	Item(w, version, GROUND);
	Item(w, version, (index % 3 == 0) ? COINS : PLANT);
	Item(w, version, (index % 17 == 0) ? TORCH : PLANT);
	if (z == creatureFloor && index < (int)creatures.size()) {
		if (known)
			KnownCreature(w, version, creatures[index]);
		else
			NewCreature(w, version, forgetBase ? forgetBase + index : 0, creatures[index]);
	}
}

// Floors in reading order, every square of each described; the last square's
// marker ends the area.
Bytes Floors(int version, const std::vector<int>& floors, int creatureFloor,
	const std::vector<uint32_t>& creatures, uint32_t forgetBase, bool known) {
	Writer w;
	for (size_t f = 0; f < floors.size(); f++)
		for (int i = 0; i < MAP_WIDTH * MAP_HEIGHT; i++) {
			Square(w, version, i, floors[f], creatureFloor, creatures, forgetBase, known);
			w.U16(0xFF00);
		}
	return w.bytes;
}

const Position CENTER(1000, 1000, 7);
const int CREATURES = 50;

std::vector<uint32_t> Ids(uint32_t base) {
	std::vector<uint32_t> ids;
	for (int i = 0; i < CREATURES; i++)
		ids.push_back(base + i);
	return ids;
}

// 50 new creatures put on the first squares of the player's floor, each forgetting
// the creature of the same index of the other set.
Bytes PlaceFrame(int version, const std::vector<uint32_t>& creatures, uint32_t forgetBase) {
	Writer w;
	for (size_t i = 0; i < creatures.size(); i++) {
		w.U8(0x6A).Pos(Position(CENTER.x - 8 + (int)i % MAP_WIDTH, CENTER.y - 6 + (int)i / MAP_WIDTH, CENTER.z));
		if (version >= 842)
			w.U8(255);
		NewCreature(w, version, forgetBase ? forgetBase + (uint32_t)i : 0, creatures[i]);
	}
	return w.bytes;
}

Bytes FullFrame(int version, const std::vector<uint32_t>& creatures, uint32_t forgetBase, bool known) {
	Writer w;
	w.U8(0x64).Pos(CENTER);
	Bytes area = Floors(version, { 7, 6, 5, 4, 3, 2, 1, 0 }, 7, creatures, forgetBase, known);
	w.bytes.insert(w.bytes.end(), area.begin(), area.end());
	return w.bytes;
}

// A few item types, a game and its map.
struct Ground {
	Game* game = nullptr;
	Map* map = nullptr;

	Ground() {
		Item::ReleaseItems();
		AddType(GROUND)->ground = true;
		Item::items[GROUND]->speed = 150;
		AddType(PLANT);
		AddType(COINS)->stackable = true;
		ItemType* torch = AddType(TORCH);
		torch->animated = true;
		torch->light = true;
		torch->lightColor = 206;
		torch->lightRadius = 4;
		Item::version = "data/bench";
		game = new Game();
		map = new(M_PLACE) Map();
	}

	~Ground() {
		delete_debug(map, M_PLACE);
		delete game;
		Item::ReleaseItems();
	}

	static ItemType* AddType(uint16_t id) {
		ItemType* type = new ItemType();
		Item::items[id].reset(type);
		return type;
	}
};

// The world of one version over them, which the frames describe.
struct World : Ground, bench::World {
	explicit World(int version) : Ground(), bench::World(Ground::game, Ground::map, version) {
		Player::SetCreatureID(0);
	}

	// Applies prepared frames as the receive loop does; the seconds it took.
	double Timed(std::vector<std::unique_ptr<NetworkMessage> >& frames) {
		double seconds = 0;
		for (size_t i = 0; i < frames.size(); i++) {
			double start = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
			Apply(frames[i].get());
			seconds += bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
		}
		return seconds;
	}
};

// Seconds to copy `bytes` bytes once, from many copies in a row.
double CopyTime(size_t bytes, double budget) {
	std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
	long rounds = 0;
	double start = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
	double seconds = 0;
	do {
		for (int i = 0; i < 1000; i++) {
			from[(rounds + i) % bytes] ^= 1;
			memcpy(to.data(), from.data(), bytes);
			asm volatile("" : : "r"(to.data()) : "memory");
		}
		rounds += 1000;
		seconds = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
	} while (seconds < budget);
	return seconds / rounds;
}

// The case named on the command line, or every case.
const char* onlyCase = NULL;
// Runs of each case when given (-N), else as many as the budget allows.
long fixedRuns = 0;

struct Result {
	double seconds;	// per run of the case
	size_t bytes;	// of the frames of one run
};

// Runs a case until the budget is spent: `frames` makes the frames of one run
// (prepared outside the timing), each run applied in turn.
template<class MakeFrames>
Result Measure(World& world, double budget, MakeFrames frames) {
	double total = 0;
	long runs = 0;
	size_t bytes = 0;
	while (fixedRuns ? runs < fixedRuns : (total < budget || runs < 3)) {
		std::vector<Bytes> raw = frames(runs);
		std::vector<std::unique_ptr<NetworkMessage> > messages;
		bytes = 0;
		for (size_t i = 0; i < raw.size(); i++) {
			messages.push_back(world.Message(raw[i]));
			bytes += raw[i].size();
		}
		total += world.Timed(messages);
		runs++;
	}
	return Result{ total / runs, bytes };
}


bool Wanted(const char* name) {
	return !onlyCase || strcmp(onlyCase, name) == 0;
}

void Print(int version, const char* name, Result result, double budget) {
	double copy = CopyTime(result.bytes, std::min(budget, 0.2));
	double ratio = result.seconds / copy;
	printf("%-4d %-7s %7zu bytes %10.1f us   copy %8.3f us   1/%.0f of the copy speed\n",
		version, name, result.bytes, result.seconds * 1e6, copy * 1e6, ratio);
	fflush(stdout);
}

}

int main(int argc, char** argv) {
	double budget = (argc > 1 ? atof(argv[1]) : 1.0);
	if (budget <= -1) {
		fixedRuns = (long)-budget;
		budget = 0.01;
	}
	if (budget <= 0)
		budget = 1.0;
	if (argc > 2)
		onlyCase = argv[2];
	// The warnings of a benchmark's world are not wanted on the screen.
	Logger::SetLoggingLevel(LOG_ERROR);

	printf("map_bench: %.1f s per case; the ratio is the time of the case to a memcpy of its bytes\n", budget);
	const int versions[] = { 822, 860, 910 };
	for (int version : versions) {
		{
			World world(version);
			// The creatures the description names as known.
			std::vector<uint32_t> known = Ids(0x40000000);
			for (uint32_t id : known) {
				Creature* creature = new(M_PLACE) Creature();
				creature->SetID(id);
				creature->SetName("Known");
				Creature::AddToKnown(creature);
			}
			Bytes full = FullFrame(version, known, 0, true);
			if (Wanted("full"))
				Print(version, "full", Measure(world, budget, [&](long) {
					return std::vector<Bytes>{ full };
				}), budget);
			else {
				// The floor change starts from the full window, as after the case above.
				world.Apply(full);
			}

			// Down from the ground floor to 8 and back: the window's centre moves one
			// square north-west and back.
			Writer down;
			down.U8(0xBF);
			Bytes area = Floors(version, { 8, 9, 10 }, -1, {}, 0, true);
			down.bytes.insert(down.bytes.end(), area.begin(), area.end());
			Writer up;
			up.U8(0xBE);
			area = Floors(version, { 5, 4, 3, 2, 1, 0 }, -1, {}, 0, true);
			up.bytes.insert(up.bytes.end(), area.begin(), area.end());
			if (Wanted("floor"))
				Print(version, "floor", Measure(world, budget, [&](long) {
					return std::vector<Bytes>{ down.bytes, up.bytes };
				}), budget);
		}
		if (Wanted("forget")) {
			World world(version);
			// Two sets of creatures take turns: each frame's new ones forget the last frame's.
			const uint32_t first = 0x40000000, second = 0x40001000;
			std::vector<uint32_t> a = Ids(first), b = Ids(second);
			world.Apply(FullFrame(version, {}, 0, true));
			world.Apply(PlaceFrame(version, b, 0));
			Bytes toA = PlaceFrame(version, a, second);
			Bytes toB = PlaceFrame(version, b, first);
			Print(version, "forget", Measure(world, budget, [&](long run) {
				return std::vector<Bytes>{ run % 2 == 0 ? toA : toB };
			}), budget);
		}
	}
	return 0;
}
