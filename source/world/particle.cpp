/*
 * Loads numbered particle images and definitions, makes short-lived particles from them, and
 * moves, fades and draws them floor by floor. CreateParticles copies a definition's values into
 * new particles, CheckParticlesTick advances them and deletes the finished ones, and
 * PrintParticles draws the sprites that GetParticleSprites works out. The images, definitions and
 * particles are static and owned here through raw pointers, guarded by one lock. Definitions have
 * to be loaded before CreateParticles can make anything.
 */
#include "world/particle.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "core/worker_loop.h"
#include "core/filemanager.h"
#include "core/iniloader.h"
#include "core/logger.h"
#include "core/random.h"

ParticleImagesMap Particles::images;
ParticleConditionsMap Particles::conditions;
ParticlesMap Particles::particles;
std::atomic<int> Particles::threads(0);
// Methods that hold this lock call others that take it again, as CreateParticles does with
// GetParticleCondition, so the same thread must be able to lock it more than once.
MUTEX Particles::lockParticles;

namespace {

// A decimal integer from the start of the text: an optional sign and digits,
// 0 when there is none. Digits beyond 32 bits wrap, so that cutting the result
// to a field keeps the low bits of the written number.
uint32_t ReadInteger(const std::string& text) {
	size_t i = 0;
	bool negative = false;
	if (i < text.length() && (text[i] == '-' || text[i] == '+')) {
		negative = (text[i] == '-');
		i++;
	}
	uint32_t value = 0;
	for (; i < text.length() && text[i] >= '0' && text[i] <= '9'; i++)
		value = value * 10u + (uint32_t)(text[i] - '0');
	// Negation wraps as well: "-1" becomes 4294967295, which an 8-bit field keeps as 255.
	return negative ? 0u - value : value;
}

}


ParticleCondition::ParticleCondition() :
	count(0), lookType(0), liveTime(0), speed(0), colorR(0), colorG(0), colorB(0), colorA(0) { }


// The values are copied and the condition is not kept, so a reload may delete the definition while
// its particles live on. Without a condition the lifetime stays 0 and the first check reports the
// particle finished.
Particle::Particle(ParticleCondition* condition, Position pos) :
	lookType(0), pos(pos), maxLiveTime(0), liveTime(0), speed(0.0f), posX(0.0f), posY(0.0f),
	direction(0.0f), color(0.0f, 0.0f, 0.0f, 0.0f) {
	if (condition) {
		lookType = condition->lookType;
		// A bound of 0 draws nothing: the lifetime or speed is then 0.
		if (condition->liveTime > 0)
			maxLiveTime = (uint16_t)(Random() % condition->liveTime);
		// Hundredths: a bound of 250 gives a speed from 0.00 to 2.49.
		if (condition->speed > 0)
			speed = (float)(Random() % condition->speed) / 100.0f;
		color = COLOR(condition->colorR / 255.0f, condition->colorG / 255.0f,
			condition->colorB / 255.0f, condition->colorA / 255.0f);
	}
	// Degrees, from 0.00 to 359.99.
	direction = (float)(Random() % 36000) / 100.0f;
}

void Particle::SetPosition(float x, float y) {
	posX = x;
	posY = y;
}

// Advances one tick and returns true once the lifetime is used up. With a lifetime of 60 the age
// goes 25, 50, 75, so the third call returns true.
bool Particle::CheckParticle() {
	if (liveTime < maxLiveTime) {
		// Direction 0 moves up the screen and 90 moves right, since y grows downwards.
		double a = direction * 3.1415 / 180.0;
		posX = (float)(posX + sin(a) * speed * 2.5);
		posY = (float)(posY - cos(a) * speed * 2.5);
		// Held at the top of the field so that a long life cannot wrap to a young one.
		liveTime = (uint16_t)std::min(liveTime + 25, 65535);
		// The slowdown builds up per tick: after 20 ticks about half the starting speed is left.
		speed *= 0.965f;
	}
	return liveTime >= maxLiveTime;
}


Particles::Particles() { }

// The state is shared by all instances, so destroying any one of them empties it for the others
// too.
Particles::~Particles() {
	ReleaseParticles();
}

void Particles::LoadParticles(std::string path, int count) {
	LOCKCLASS lockClass(lockParticles);

	FileManager* files = FileManager::fileManager;
	if (!files)
		return;

	// Numbers are 16-bit: a larger count from the thing-type file is cut there.
	count = std::min(count, 65536);

	// Images and definitions load separately: a number may have one without the other, and a
	// missing file leaves an earlier entry in place.
	for (int n = 0; n < count; n++) {
		int32_t size = 0;
		unsigned char* data = files->GetFileData(path + "particle" + std::to_string(n) + ".png", &size);
		if (!data)
			continue;
		AD2D_Image* image = new(M_PLACE) AD2D_Image;
		image->CreatePNG_(data, (unsigned int)std::max(size, 0));

		// Loading over an earlier load replaces its image rather than leaking it.
		AD2D_Image*& slot = images[(uint16_t)n];
		if (slot)
			delete_debug(slot, M_PLACE);
		slot = image;
	}

	for (int n = 0; n < count; n++) {
		INILoader ini;
		if (!ini.OpenFile(path + "particle" + std::to_string(n) + ".ini"))
			continue;

		ParticleCondition* condition = new(M_PLACE) ParticleCondition;
		// The casts keep the low bits: a COLOR part of 300 is stored as 44.
		condition->count = (uint16_t)ReadInteger(ini.GetValue("COUNT", 0));
		condition->lookType = (uint16_t)ReadInteger(ini.GetValue("LOOKTYPE", 0));
		condition->colorR = (uint8_t)ReadInteger(ini.GetValue("COLOR", 0));
		condition->colorG = (uint8_t)ReadInteger(ini.GetValue("COLOR", 1));
		condition->colorB = (uint8_t)ReadInteger(ini.GetValue("COLOR", 2));
		condition->colorA = (uint8_t)ReadInteger(ini.GetValue("COLOR", 3));
		condition->liveTime = (uint16_t)ReadInteger(ini.GetValue("LIVETIME", 0));
		condition->speed = (uint16_t)ReadInteger(ini.GetValue("SPEED", 0));

		ParticleCondition*& slot = conditions[(uint16_t)n];
		if (slot)
			delete_debug(slot, M_PLACE);
		slot = condition;
	}
}

void Particles::ReleaseParticles() {
	LOCKCLASS lockClass(lockParticles);

	for (ParticleImagesMap::iterator it = images.begin(); it != images.end(); ++it)
		delete_debug(it->second, M_PLACE);
	images.clear();

	for (ParticleConditionsMap::iterator it = conditions.begin(); it != conditions.end(); ++it)
		delete_debug(it->second, M_PLACE);
	conditions.clear();

	// Takes the lock again while it is still held, so no particle can be added between these
	// steps.
	ClearParticles();
}

AD2D_Image* Particles::GetParticleImage(uint16_t lookType) {
	LOCKCLASS lockClass(lockParticles);

	ParticleImagesMap::iterator it = images.find(lookType);
	return (it != images.end() ? it->second : NULL);
}

ParticleCondition* Particles::GetParticleCondition(uint16_t type) {
	LOCKCLASS lockClass(lockParticles);

	ParticleConditionsMap::iterator it = conditions.find(type);
	return (it != conditions.end() ? it->second : NULL);
}

int Particles::CreateParticles(uint16_t effectType, Position pos, int downHeight) {
	// The lock keeps the definition alive while its particles are made from it.
	LOCKCLASS lockClass(lockParticles);

	if (effectType == 0)
		return 0;
	// Effect types count from 1 and definitions from 0: type 1 uses particle0.ini. Type 0 had to
	// leave above, as the subtraction would turn it into 65535.
	ParticleCondition* condition = GetParticleCondition(effectType - 1);
	if (!condition)
		return 0;

	// The limit on living particles covers all floors together, so every list is counted. With
	// room for 10 more and 40 wanted, 10 are made.
	size_t live = 0;
	for (ParticlesMap::iterator it = particles.begin(); it != particles.end(); ++it)
		live += it->second.size();
	int count = std::min<int>(condition->count, maxPerEffect);
	if (live >= maxLive)
		count = 0;
	else
		count = (int)std::min<size_t>((size_t)count, maxLive - live);

	// New particles cannot be listed already: they join their floor's list as one run,
	// without the search AddParticle makes for each.
	ParticlesList made;
	for (int i = 0; i < count; i++) {
		Particle* particle = new(M_PLACE) Particle(condition, pos);
		// Starts the particle up and to the left by the given height, in pixels before zoom.
		particle->SetPosition((float)-downHeight, (float)-downHeight);
		made.push_back(particle);
	}
	// Splicing moves the list nodes and leaves the local list empty; the particles now belong to
	// the floor's list.
	particles[pos.z].splice(particles[pos.z].end(), made);
	return count;
}

// On success the list takes ownership, and the particle is later freed with delete_debug, so it
// must come from new(M_PLACE). A null or already listed pointer is logged and changes nothing.
void Particles::AddParticle(Particle* particle) {
	LOCKCLASS lockClass(lockParticles);

	if (!particle) {
		Logger::AddLog("Particles::AddParticle()", "Pointer to particle is NULL!", LOG_WARNING);
		return;
	}

	ParticlesList& list = particles[particle->pos.z];
	if (std::find(list.begin(), list.end(), particle) != list.end()) {
		Logger::AddLog("Particles::AddParticle()", "Particle already in map!", LOG_WARNING);
		return;
	}
	list.push_back(particle);
}

void Particles::RemoveParticle(Particle* particle) {
	LOCKCLASS lockClass(lockParticles);

	if (!particle) {
		Logger::AddLog("Particles::RemoveParticle()", "Pointer to particle is NULL!", LOG_WARNING);
		return;
	}

	// The floor is looked up from the particle's own position, so pos.z must not change while it
	// is listed.
	ParticlesMap::iterator it = particles.find(particle->pos.z);
	if (it == particles.end()) {
		Logger::AddLog("Particles::RemoveParticle()", "Particle not in map!", LOG_WARNING);
		return;
	}
	ParticlesList::iterator pit = std::find(it->second.begin(), it->second.end(), particle);
	if (pit == it->second.end()) {
		Logger::AddLog("Particles::RemoveParticle()", "Particle not in map!", LOG_WARNING);
		return;
	}
	it->second.erase(pit);
	// The particle is freed here, so the caller's pointer is no longer usable.
	delete_debug(particle, M_PLACE);
}

void Particles::ClearParticles() {
	LOCKCLASS lockClass(lockParticles);

	for (ParticlesMap::iterator it = particles.begin(); it != particles.end(); ++it) {
		for (ParticlesList::iterator pit = it->second.begin(); pit != it->second.end(); ++pit)
			delete_debug(*pit, M_PLACE);
	}
	particles.clear();
}

void Particles::CheckParticlesTick() {
	LOCKCLASS lockClass(lockParticles);

	// Finished particles leave through the iterator at hand: a search per particle
	// would hold the lock for seconds over a large list.
	for (ParticlesMap::iterator it = particles.begin(); it != particles.end(); ++it) {
		ParticlesList& list = it->second;
		for (ParticlesList::iterator pit = list.begin(); pit != list.end(); ) {
			if ((*pit)->CheckParticle()) {
				delete_debug(*pit, M_PLACE);
				// Erasing returns the next element, which is why the loop header does not advance
				// the iterator.
				pit = list.erase(pit);
			}
			else
				++pit;
		}
	}
}

// The 25 ms interval matches the 25 that CheckParticle adds to the age; changing only one alters
// how long particles last.
void Particles::CheckParticles(std::function<uint8_t()> gameState, const std::atomic<bool>* stop) {
	// One loop at a time: a second start ends at once.
	RunWhileLoggedIn(threads, std::chrono::milliseconds(25), gameState, CheckParticlesTick, ClearParticles, stop);
}

// Returns copies, so the result can be used after the lock is released.
std::vector<ParticleSprite> Particles::GetParticleSprites(Position pos, uint8_t z, float x, float y, float zoom) {
	LOCKCLASS lockClass(lockParticles);

	std::vector<ParticleSprite> sprites;
	ParticlesMap::iterator it = particles.find(z);
	if (it == particles.end())
		return sprites;

	sprites.reserve(it->second.size());
	for (ParticlesList::iterator pit = it->second.begin(); pit != it->second.end(); ++pit) {
		Particle* particle = *pit;
		// Each floor of difference moves the sprite one tile diagonally: a particle on floor 7
		// seen from floor 5 is drawn two tiles further right and down.
		int shift = (int)particle->pos.z - (int)pos.z;
		int column = particle->pos.x - pos.x + shift;
		int row = particle->pos.y - pos.y + shift;

		// A particle without lifetime is invisible rather than a division by zero.
		float fade = 0.0f;
		// Opacity falls evenly with age: at 25 of 100 the factor is 0.75.
		if (particle->maxLiveTime > 0 && particle->liveTime < particle->maxLiveTime)
			fade = (float)(particle->maxLiveTime - particle->liveTime) / (float)particle->maxLiveTime;

		ParticleSprite sprite;
		sprite.lookType = particle->lookType;
		// Tiles are 32 pixels and 16 reaches the middle. With posX -8, column 3, zoom 2 and x 100
		// this gives (-8 + 96 + 16) * 2 + 100 = 308.
		sprite.x = (particle->posX + column * 32 + 16) * zoom + x;
		sprite.y = (particle->posY + row * 32 + 16) * zoom + y;
		sprite.direction = particle->direction;
		sprite.zoom = zoom;
		sprite.color = COLOR(particle->color.r, particle->color.g, particle->color.b, particle->color.a * fade);
		sprites.push_back(sprite);
	}
	return sprites;
}

void Particles::PrintParticles(AD2D_Window* gfx, Position pos, uint8_t z, float x, float y, float zoom) {
	// Held through the whole drawing, so that ReleaseParticles or a reload cannot delete an image
	// between its lookup and its use.
	LOCKCLASS lockClass(lockParticles);

	if (!gfx || particles.find(z) == particles.end())
		return;

	std::vector<ParticleSprite> sprites = GetParticleSprites(pos, z, x, y, zoom);

	// The drawing colour is shared state, so it is saved here and put back after the loop.
	COLOR previous = AD2D_Window::GetColor();
	for (size_t i = 0; i < sprites.size(); i++) {
		const ParticleSprite& sprite = sprites[i];
		AD2D_Window::SetColor(sprite.color.r, sprite.color.g, sprite.color.b, sprite.color.a);
		AD2D_Image* image = GetParticleImage(sprite.lookType);
		if (image)
			gfx->RotImage(sprite.x, sprite.y, sprite.direction, sprite.zoom, *image, 0);
	}
	AD2D_Window::SetColor(previous.r, previous.g, previous.b, previous.a);
}
