// Writes the demo world's game data, "items.dat" and "items.spr", for a
// protocol version into a folder, and the particle kinds of its magic effects into the
// folder's "particles": gen_gamedata <folder> <protocol version>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/support/gamedata_writer.h"

int main(int argc, char** argv) {
	if (argc != 3) {
		fprintf(stderr, "Usage: %s <folder> <protocol version>\n", argv[0]);
		return 2;
	}
	char* end = NULL;
	long protocol = strtol(argv[2], &end, 10);
	if (!end || *end != '\0' || protocol < 1 || protocol > 65535) {
		fprintf(stderr, "Not a protocol version: %s\n", argv[2]);
		return 2;
	}
	if (!gamedata::WriteWorldGameData(argv[1], (uint16_t)protocol) || !gamedata::WriteDemoParticles(argv[1])) {
		fprintf(stderr, "Cannot write the game data into %s\n", argv[1]);
		return 1;
	}
	return 0;
}
