#ifndef __PARTICLE_H_
#define __PARTICLE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/const.h"
#include "core/position.h"

class AD2D_Window;
class AD2D_Image;

// One particle kind, read from "particle<n>.ini".
class ParticleCondition {
public:
	uint16_t count;
	uint16_t lookType;
	uint16_t liveTime;
	uint16_t speed;
	uint8_t colorR;
	uint8_t colorG;
	uint8_t colorB;
	uint8_t colorA;

public:
	ParticleCondition();
};

// One live particle: an offset from the centre of its tile in a 32-pixel frame.
class Particle {
public:
	uint16_t lookType;
	Position pos;
	uint16_t maxLiveTime;
	uint16_t liveTime;
	float speed;
	float posX;
	float posY;
	float direction;
	COLOR color;

public:
	Particle(ParticleCondition* condition, Position pos);

	void SetPosition(float x, float y);
	// One 25 ms step; true when the particle is finished.
	bool CheckParticle();
};

// Where one particle is drawn: the centre in screen pixels, the turn in degrees,
// the scale and the colour with the fade applied.
struct ParticleSprite {
	uint16_t lookType;
	float x;
	float y;
	float direction;
	float zoom;
	COLOR color;
};

typedef std::map<uint16_t, AD2D_Image*> ParticleImagesMap;
typedef std::map<uint16_t, ParticleCondition*> ParticleConditionsMap;
typedef std::list<Particle*> ParticlesList;
typedef std::map<uint8_t, ParticlesList> ParticlesMap;

class Particles {
public:
	static ParticleImagesMap images;
	static ParticleConditionsMap conditions;
	static ParticlesMap particles;
	static std::atomic<int> threads;
	static MUTEX lockParticles;

	// A definition from a server's data may ask for 65,535 particles per effect; one
	// effect makes at most this many, and no effect adds to more live ones than maxLive.
	static constexpr int maxPerEffect = 512;
	static constexpr size_t maxLive = 16384;

public:
	Particles();
	~Particles();

	static void LoadParticles(std::string path, int count);
	static void ReleaseParticles();

	static AD2D_Image* GetParticleImage(uint16_t lookType);
	static ParticleCondition* GetParticleCondition(uint16_t type);

	// Spawns the particles of a magic effect of type effectType (definition
	// effectType - 1) on a tile whose items lift what lies on them by downHeight.
	// The number of particles made, within the limits above.
	static int CreateParticles(uint16_t effectType, Position pos, int downHeight);

	static void AddParticle(Particle* particle);
	static void RemoveParticle(Particle* particle);
	static void ClearParticles();

	// One tick of every particle: moves and ages them and removes the finished ones.
	static void CheckParticlesTick();
	// The worker loop: a tick every 25 ms while gameState gives GAME_LOGGEDTOGAME.
	// A loop given `stop` also ends once it is set (its session ended).
	static void CheckParticles(std::function<uint8_t()> gameState, const std::atomic<bool>* stop = NULL);

	// The places PrintParticles draws the particles of floor z at, in list order.
	static std::vector<ParticleSprite> GetParticleSprites(Position pos, uint8_t z, float x, float y, float zoom);
	static void PrintParticles(AD2D_Window* gfx, Position pos, uint8_t z, float x, float y, float zoom);
};

#endif
