/*
 * Keeps the running tile animations in one shared list, advances them and turns them into sprites
 * to draw. Create looks up the type and enters the effect in the list, each tick moves the listed
 * effects one frame on and deletes the finished ones, and the drawing methods pick out the effects
 * of one tile. lockMagicEffect guards the list and must be re-entrant, since methods that hold it
 * call others that take it again. A listed effect is deleted through the list, while one that
 * Create refuses stays with the caller.
 */
#include "world/magiceffect.h"

#include <algorithm>
#include <chrono>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "core/worker_loop.h"
#include "world/item.h"
#include "world/light.h"
#include "core/logger.h"
#include "world/sprites.h"
#include "core/tools.h"

MagicEffectsList MagicEffect::magicEffects;
std::atomic<int> MagicEffect::threads(0);
MUTEX MagicEffect::lockMagicEffect;


// The sprite table is flat, with column running fastest, then row, layer, x pattern, y pattern and
// frame. For a type 2 wide and 1 high with one layer, 4 x patterns and 1 y pattern, column 1 of x
// pattern 2 in frame 1 is 1 + 2 * (2 + 4 * 1) = 13. A NULL type gives no parts.
std::vector<SpritePart> GetTypeSpriteParts(ItemType* type, int xPattern, int yPattern, int frame,
	float x, float y, float width, float height) {
	std::vector<SpritePart> parts;
	if (!type)
		return parts;

	for (int l = 0; l < type->m_blend; l++)
		for (int c = 0; c < type->m_width; c++)
			for (int r = 0; r < type->m_height; r++) {
				size_t index = c + (size_t)type->m_width * (r + (size_t)type->m_height * (l + (size_t)type->m_blend *
					(xPattern + (size_t)type->m_xdiv * (yPattern + (size_t)type->m_ydiv * frame))));
				if (index >= type->m_sprNum || !type->m_sprPtr)
					continue;
				float px = x - c * width;
				float py = y - r * height;
				parts.push_back(SpritePart{ type->m_sprPtr[index], px, py, px + width, py + height });
			}
	return parts;
}

void PrintSpriteParts(AD2D_Window* gfx, const std::vector<SpritePart>& parts) {
	if (!gfx)
		return;
	// A sprite that cannot be had is passed over and the remaining parts are still drawn.
	for (const SpritePart& part : parts) {
		AD2D_Image* image = Sprites::GetSprite(part.spriteId);
		if (image)
			gfx->PutImage(part.x1, part.y1, part.x2, part.y2, *image, 0);
	}
}


MagicEffect::MagicEffect() : iType(NULL), anim(0) { }

MagicEffect::~MagicEffect() {
	// The effect owns its light, and deleting it here also takes it off the list of live lights.
	if (light) {
		delete_debug(light, M_PLACE);
		light = NULL;
	}
}

bool MagicEffect::Create(uint16_t lookType, Position pos) {
	LOCKCLASS lockClass(lockMagicEffect);

	this->pos = pos;
	anim = 0;
	// Only a type of the file's effects: the tick removes an effect after its type's
	// last frame, so one without a type would stay for the whole session.
	iType = NULL;
	// Effect types are numbered after the items and the creatures, and look types count from 1:
	// with 5000 items and 300 creatures, look type 3 is type 5303. A number above 0xFFFF is
	// refused, because the cast to 16 bits would wrap it round to some other type.
	int number = Item::GetItemsCount() + Item::GetCreaturesCount() + lookType;
	if (lookType >= 1 && lookType <= Item::GetEffectsCount() && number <= 0xFFFF)
		iType = Item::GetItemType((uint16_t)number);
	if (!iType) {
		Logger::AddLog("MagicEffect::Create()", "Unknown magic effect type " + value2str(lookType), LOG_WARNING);
		return false;
	}

	// The light is made before the duplicate test below, so a refused effect can own one too; it
	// goes when the caller deletes the effect.
	if (!light && iType && iType->light && iType->lightColor != 0 && iType->lightRadius != 0)
		light = new(M_PLACE) StaticMagicEffectLight(this, (uint8_t)iType->lightColor, (uint8_t)iType->lightRadius);

	// The same effect in its first frames is shown once, however often it is sent.
	for (MagicEffect* other : magicEffects)
		if (other->pos == pos && other->iType == iType && other->anim <= 2)
			return false;

	magicEffects.push_back(this);
	return true;
}

ItemType* MagicEffect::GetItemType() {
	return iType;
}

Position MagicEffect::GetPosition() {
	return pos;
}

std::vector<SpritePart> MagicEffect::GetSpriteParts(Position pos, float x, float y, float width, float height) {
	LOCKCLASS lockClass(lockMagicEffect);
	if (!iType)
		return std::vector<SpritePart>();

	int xPattern = 0;
	int yPattern = 0;
	// A file giving no pattern in one direction is read as one pattern.
	int xdiv = std::max<int>(iType->m_xdiv, 1);
	int ydiv = std::max<int>(iType->m_ydiv, 1);
	if (xdiv > 1 || ydiv > 1) {
		// The pattern follows the map position, so neighbouring tiles cycle through the patterns:
		// with 4 of them, x = 1005 takes pattern 1 and x = 1006 pattern 2.
		xPattern = (int)((uint32_t)pos.x % (uint32_t)xdiv);
		yPattern = (int)((uint32_t)pos.y % (uint32_t)ydiv);
	}
	return GetTypeSpriteParts(iType, xPattern, yPattern, anim, x, y, width, height);
}

void MagicEffect::PrintMagicEffect(AD2D_Window* gfx, Position pos, float x, float y, float width, float height) {
	if (!gfx)
		return;
	PrintSpriteParts(gfx, GetSpriteParts(pos, x, y, width, height));
}

// Unlists the effect and then deletes it, so the caller's pointer is dead afterwards. An effect
// that is not in the list is only logged and not deleted.
void MagicEffect::RemoveMagicEffect(MagicEffect* me) {
	LOCKCLASS lockClass(lockMagicEffect);
	if (!me) {
		Logger::AddLog("MagicEffect::RemoveMagicEffect()", "Pointer to magic effect is NULL!", LOG_WARNING);
		return;
	}
	MagicEffectsList::iterator it = std::find(magicEffects.begin(), magicEffects.end(), me);
	if (it == magicEffects.end()) {
		Logger::AddLog("MagicEffect::RemoveMagicEffect()", "Magic effect not in list!", LOG_WARNING);
		return;
	}
	magicEffects.erase(it);
	delete_debug(me, M_PLACE);
}

void MagicEffect::ClearMagicEffects() {
	LOCKCLASS lockClass(lockMagicEffect);
	// Deleting inside the loop is fine because the destructor leaves the list alone; the dead
	// pointers are dropped right after, under the same lock.
	for (MagicEffect* me : magicEffects)
		delete_debug(me, M_PLACE);
	magicEffects.clear();
}

size_t MagicEffect::CheckMagicEffectsTick(Map* map, size_t last) {
	size_t before, after;
	{
		LOCKCLASS lockClass(lockMagicEffect);
		// Both counts are needed to notice a change. With last = 3, one effect added and one
		// finished gives before = 4 and after = 3, which only before shows; one added and none
		// finished gives 4 and 4, which only last shows.
		before = magicEffects.size();

		// Finished effects are gathered first, since RemoveMagicEffect erases from the list this
		// loop is walking. A type with 8 frames shows frames 0 to 7 and goes on the tick that
		// brings anim to 8.
		std::vector<MagicEffect*> finished;
		for (MagicEffect* me : magicEffects) {
			me->anim++;
			if (me->iType && me->anim >= me->iType->m_anim)
				finished.push_back(me);
		}
		for (MagicEffect* me : finished)
			RemoveMagicEffect(me);
		after = magicEffects.size();
	}

	// The effect lock is released first: the light code takes the map and tile locks.
	if (before != after || after != last)
		Lights::UpdateStaticLightMap(map);
	return after;
}

void MagicEffect::CheckMagicEffects(std::function<uint8_t()> gameState, std::function<Map*()> gameMap,
	const std::atomic<bool>* stop)
{
	// Carries the count from one tick to the next; the lambda holds it by reference, so it has to
	// outlive the loop call.
	size_t last = 0;
	RunWhileLoggedIn(threads, std::chrono::milliseconds(100), gameState,
		[&gameMap, &last]() { last = CheckMagicEffectsTick(gameMap ? gameMap() : NULL, last); }, ClearMagicEffects, stop);
}

std::vector<SpritePart> MagicEffect::GetMagicEffectsSpriteParts(Position pos, float x, float y, float width, float height) {
	// Held over the whole walk, so that the worker's tick can neither delete an effect nor change
	// its frame between two parts.
	LOCKCLASS lockClass(lockMagicEffect);
	std::vector<SpritePart> parts;
	for (MagicEffect* me : magicEffects)
		if (me->pos == pos) {
			std::vector<SpritePart> own = me->GetSpriteParts(pos, x, y, width, height);
			parts.insert(parts.end(), own.begin(), own.end());
		}
	return parts;
}

// Cells are only ever set, so the caller clears the width * height bytes beforehand. They run
// column by column: with height 14, cell (2, 3) is marks[31].
void MagicEffect::MarkPositions(int x0, int y0, uint8_t z, int width, int height, uint8_t* marks) {
	LOCKCLASS lockClass(lockMagicEffect);
	for (MagicEffect* me : magicEffects) {
		if (me->pos.z != z)
			continue;
		// Signed arithmetic makes a position left of or above the area negative, and the range
		// test then drops it.
		int x = (int)me->pos.x - x0;
		int y = (int)me->pos.y - y0;
		if (x >= 0 && x < width && y >= 0 && y < height)
			marks[x * height + y] = 1;
	}
}

void MagicEffect::PrintMagicEffects(AD2D_Window* gfx, Position pos, float x, float y, float width, float height) {
	LOCKCLASS lockClass(lockMagicEffect);
	for (MagicEffect* me : magicEffects)
		if (me->pos == pos)
			me->PrintMagicEffect(gfx, pos, x, y, width, height);
}
