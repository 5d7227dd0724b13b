#ifndef __MAGICEFFECT_H_
#define __MAGICEFFECT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "core/const.h"
#include "core/position.h"
#include "world/thing.h"

class AD2D_Window;
class ItemType;
class Map;

// One sprite of a drawn thing and the rectangle it is stretched to.
struct SpritePart {
	uint16_t spriteId;
	float x1, y1, x2, y2;
};

// The sprite parts of a thing type in one pattern and frame, layer outermost and
// row innermost, placed for the tile whose top-left corner is (x, y): a part
// of column c and row r extends c tiles left and r tiles up. Parts past the
// type's sprite count have no picture and are left out.
std::vector<SpritePart> GetTypeSpriteParts(ItemType* type, int xPattern, int yPattern, int frame,
	float x, float y, float width, float height);

// Draws the parts with their sprites, tinted by the current colour.
void PrintSpriteParts(AD2D_Window* gfx, const std::vector<SpritePart>& parts);

class MagicEffect;
typedef std::list<MagicEffect*> MagicEffectsList;

// A short animation on one tile, a frame each tick, gone after its last one.
class MagicEffect : public Thing {
public:
	ItemType* iType;
	uint16_t anim;

	static MagicEffectsList magicEffects;
	static std::atomic<int> threads;
	static MUTEX lockMagicEffect;

public:
	MagicEffect();
	virtual ~MagicEffect();

	MagicEffect(const MagicEffect&) = delete;
	MagicEffect& operator=(const MagicEffect&) = delete;

	// False when the same effect already starts on that tile; the caller then
	// deletes this one.
	bool Create(uint16_t lookType, Position pos);

	ItemType* GetItemType();
	Position GetPosition();

	std::vector<SpritePart> GetSpriteParts(Position pos, float x, float y, float width, float height);
	void PrintMagicEffect(AD2D_Window* gfx, Position pos, float x, float y, float width, float height);

	static void RemoveMagicEffect(MagicEffect* me);
	static void ClearMagicEffects();

	// One tick: every effect a frame further, the finished ones removed, and the
	// static light map rebuilt when the list changed since the last tick, whose
	// count is last. The count after the tick.
	static size_t CheckMagicEffectsTick(Map* map, size_t last);
	// The worker loop: a tick every 100 ms while gameState gives
	// GAME_LOGGEDTOGAME, then every effect deleted. gameMap gives the map to light.
	// A loop given `stop` also ends once it is set (its session ended).
	static void CheckMagicEffects(std::function<uint8_t()> gameState, std::function<Map*()> gameMap,
		const std::atomic<bool>* stop = NULL);

	// What PrintMagicEffects draws on the tile at pos: the parts of each effect
	// there, in the order the effects arrived.
	static std::vector<SpritePart> GetMagicEffectsSpriteParts(Position pos, float x, float y, float width, float height);
	static void PrintMagicEffects(AD2D_Window* gfx, Position pos, float x, float y, float width, float height);
	// Sets marks[x * height + y] for every cell of the width by height area from (x0, y0)
	// on floor z that holds an effect now, so that a scene asks only those cells.
	static void MarkPositions(int x0, int y0, uint8_t z, int width, int height, uint8_t* marks);
};

#endif
