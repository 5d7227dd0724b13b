// Particle definitions: a kind read from "particle0.ini" through the file tree, then an
// effect of it spawned, moved until it ends and laid out for drawing.

#include <string>

#include "fuzz_support.h"
#include "world/particle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::WorkDir();
	fuzz::WriteFile("particles/particle0.ini", data, size);
	fuzz::Remount();

	Particles::LoadParticles("particles/", 1);
	Position pos(100, 100, 7);
	Particles::CreateParticles(1, pos, (int)(size & 15));
	// A long life is cut short here: what matters is every step of the ones made.
	for (int tick = 0; tick < 8; tick++) {
		Particles::CheckParticlesTick();
		Particles::GetParticleSprites(pos, 7, 0.0f, 0.0f, 1.0f);
	}
	Particles::ReleaseParticles();
	return 0;
}
