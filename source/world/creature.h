#ifndef __CREATURE_H_
#define __CREATURE_H_

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "core/allocator.h"
#include "core/const.h"
#include "world/outfit.h"
#include "world/thing.h"

class AD2D_Font;
class AD2D_Image;
class AD2D_Window;
class Container;
class ItemType;
class Map;
class Tile;
struct lua_State;

// The icon images the map and its creatures draw.
enum DrawIcon {
	DRAWICON_SKULL = 0,
	DRAWICON_SHIELD = 1,
	DRAWICON_ATTACK = 2,
	DRAWICON_FOLLOW = 3,
	DRAWICON_SELECT = 4,
	DRAWICON_POSARROW = 5,
	DRAWICON_DIRARROW = 6,
};

// Where the name, bars and marks over a creature go, in screen pixels.
struct CreatureDetails {
	float nameTop;
	float barLeft;
	float barWidth;
	float hpTop;
	float manaTop;
	float pulse;
};

enum Shields {
	SHIELD_NONE = 0,
	SHIELD_WHITEYELLOW = 1,
	SHIELD_WHITEBLUE = 2,
	SHIELD_BLUE = 3,
	SHIELD_YELLOW = 4,
	SHIELD_BLUE_SHAREDEXP = 5,
	SHIELD_YELLOW_SHAREDEXP = 6,
	SHIELD_BLUE_NOSHAREDEXP_BLINK = 7,
	SHIELD_YELLOW_NOSHAREDEXP_BLINK = 8,
	SHIELD_BLUE_NOSHAREDEXP = 9,
	SHIELD_YELLOW_NOSHAREDEXP = 10,
};

class Creature;

// The known creatures by id, guarded by Creature::lockCreature. Looked up by id for
// every creature a packet names (several times for each new one), so the table is
// open-addressed: a power of two of slots, at most half of them used, one probe on
// nearly every look-up and no node per creature. Nothing walks it in an order of its
// own; an erase may move other entries, so it invalidates every iterator.
class KnownCreatures {
public:
	typedef std::pair<uint32_t, Creature*> Entry;

	// The entries in no set order; a slot without a creature is empty.
	class iterator {
	public:
		iterator() : at(NULL), last(NULL) { }
		iterator(Entry* at, Entry* last) : at(at), last(last) { Skip(); }
		Entry& operator*() const { return *at; }
		Entry* operator->() const { return at; }
		iterator& operator++() { at++; Skip(); return *this; }
		bool operator==(const iterator& other) const { return at == other.at; }
		bool operator!=(const iterator& other) const { return at != other.at; }
	private:
		friend class KnownCreatures;
		void Skip() { while (at != last && !at->second) at++; }
		Entry* at;
		Entry* last;
	};

	KnownCreatures() : slots(MIN_SLOTS), used(0), shift(32 - MIN_BITS) { }

	size_t size() const { return used; }
	bool empty() const { return used == 0; }

	iterator begin() { return iterator(slots.data(), slots.data() + slots.size()); }
	iterator end() { return iterator(slots.data() + slots.size(), slots.data() + slots.size()); }

	iterator find(uint32_t id) {
		Entry* slot = &slots[Slot(id)];
		return slot->second ? iterator(slot, slots.data() + slots.size()) : end();
	}

	// Enters creature (never null) under id; the entry already held under id and
	// false when there is one.
	std::pair<iterator, bool> emplace(uint32_t id, Creature* creature) {
		size_t index = Slot(id);
		if (slots[index].second)
			return std::make_pair(iterator(&slots[index], slots.data() + slots.size()), false);
		slots[index] = Entry(id, creature);
		// At most half the slots in use keeps the runs of taken slots short.
		if (++used * 2 > slots.size()) {
			Grow();
			index = Slot(id);
		}
		return std::make_pair(iterator(&slots[index], slots.data() + slots.size()), true);
	}

	void erase(iterator it);
	void swap(KnownCreatures& other) {
		slots.swap(other.slots);
		std::swap(used, other.used);
		std::swap(shift, other.shift);
	}

private:
	static const unsigned MIN_BITS = 6;
	static const size_t MIN_SLOTS = (size_t)1 << MIN_BITS;

	// The top bits of a multiplicative hash: ids given out in a row spread evenly.
	size_t Home(uint32_t id) const { return (size_t)((id * 0x9E3779B9u) >> shift); }
	// The slot that holds id, or the empty slot where it would go.
	size_t Slot(uint32_t id) const {
		size_t mask = slots.size() - 1;
		size_t index = Home(id);
		while (slots[index].second && slots[index].first != id)
			index = (index + 1) & mask;
		return index;
	}
	void Grow();

	std::vector<Entry> slots;
	size_t used;
	// 32 less the number of bits of a slot's index.
	unsigned shift;
};

typedef std::map<std::string, int> IgnoredCreatures;
typedef std::set<uint16_t> LoadedLooktypes;
typedef std::list<Creature*> CreaturesList;

class Creature : public Thing {
private:
	friend class Tile;

	// The tiles that hold this very object on their stack or as passing by (a tile
	// once per place), so that forgetting it visits those alone. A copy of the
	// creature is on no tile: it starts with none. A creature stands on one square and
	// passes by a few, which fit in the object itself.
	typedef boost::container::small_vector<Tile*, 4> HolderTiles;
	struct Holders {
		HolderTiles tiles;
		Holders() { }
		Holders(const Holders&) { }
		Holders& operator=(const Holders&) { return *this; }
	};
	Holders holders;

	uint32_t id;
	std::string name;
	uint8_t health;
	Direction direction;
	Direction lastMove;
	Outfit outfit;
	uint8_t lightLevel;
	uint8_t lightColor;
	uint16_t speed;
	uint8_t skull;
	uint8_t shield;
	uint8_t war;
	uint32_t shine;
	bool blocking;
	bool ignored;
	time_lt squareTime;
	uint8_t squareColor;
	time_lt equipmentTime;
	Container* equipment;

public:
	// The creature a thing is, or null; nothing derives from Creature (see Item::Of).
	static Creature* Of(Thing* thing) {
		return (thing && thing->kind == KIND_CREATURE) ? static_cast<Creature*>(thing) : NULL;
	}

	static KnownCreatures knownCreatures;
	static IgnoredCreatures ignoredCreatures;
	static LoadedLooktypes loadedLooktypes;
	static MUTEX lockCreature;

	// The map whose tiles, temporary lists and battle list a forgotten creature is
	// taken off; a map sets itself here when it is made.
	static Map* worldMap;

public:
	Creature();
	Creature(Creature* other);
	virtual ~Creature();

	// Two objects owning one light or equipment would free it twice: only
	// Creature(Creature*) copies, and it leaves both behind.
	Creature(const Creature&) = delete;
	Creature& operator=(const Creature& creature) = default;

	void Clear();

	void SetID(uint32_t id);
	uint32_t GetID();
	void SetShine(uint32_t shine);
	uint32_t GetShine();

	bool IsPlayer();
	bool IsNPC();
	bool IsMonster();

	void SetName(std::string name);
	// The same from bytes, into the memory the name has already.
	void SetName(const char* text, size_t length);
	std::string GetName();
	std::string* GetNamePtr();

	void SetHealth(uint8_t health);
	uint8_t GetHealth();
	uint8_t* GetHealthPtr();

	void SetDirection(Direction direction);
	Direction GetDirection();
	void SetLastMove(Direction lastMove);
	Direction GetLastMove();
	// Takes the creature off the squares its last step drew it on, from prev: that square
	// and, after a diagonal step, the square beside it that the step passed.
	void ClearStepSquares(Map* map, Position prev);

	void SetOutfit(Outfit outfit);
	Outfit GetOutfit();

	void SetLight(uint8_t lightColor, uint8_t lightLevel);
	uint8_t GetLightLevel();
	uint8_t GetLightColor();

	void SetSpeed(uint16_t speed);
	uint16_t GetSpeed();
	void SetSkull(uint8_t skull);
	uint8_t GetSkull();
	void SetShield(uint8_t shield);
	uint8_t GetShield();
	void SetWar(uint8_t war);
	uint8_t GetWar();
	void SetBlocking(bool blocking);
	bool GetBlocking();
	void SetStep(float step);
	float GetStep();

	void SetSquare(time_lt time, uint8_t color);
	time_lt GetSquareTime();
	uint8_t GetSquareColor();

	void SetEquipment(time_lt time, Container* container);
	time_lt GetEquipmentTime();
	Container* GetEquipment();

	ItemType* operator()();

	void GetStepOffset(float& x, float& y);

	static void AddToKnown(Creature* creature);
	static Creature* GetFromKnown(uint32_t id);
	static CreaturesList GetCreaturesList();
	static void RemoveFromKnown(uint32_t id);
	// The same two for a caller that holds Map::lockMap, Tile::lockTile and lockCreature
	// (the protocol reading a creature record, many in a frame).
	static Creature* GetFromKnownLocked(uint32_t id) {
		KnownCreatures::iterator it = knownCreatures.find(id);
		return it == knownCreatures.end() ? NULL : it->second;
	}
	static void RemoveFromKnownLocked(uint32_t id);
	// The same for the entry a caller has looked up already.
	static void RemoveFromKnownLocked(KnownCreatures::iterator known);
	// The same, but the object is not freed: it is made what a new Creature() is and
	// handed to the caller, who may enter it in the cache as a creature of its own.
	static Creature* ReuseFromKnownLocked(KnownCreatures::iterator known);
	static void DeleteKnown();

	static void SetMap(Map* map);

	// Drawing into a cell whose top left corner is (x, y); the caller adds the
	// walk offset for the outfit, the details, icons and equipment add their own.
	void PrintCreature(AD2D_Window* gfx, Position pos, float x, float y, float width, float height, bool ignoreColors);
	void PrintCreatureShine(AD2D_Window* gfx, Position pos, float x, float y, float width, float height, uint32_t shine);
	void PrintDetails(AD2D_Window* gfx, AD2D_Font* font, Position pos, float x, float y, float width, float height,
		int name, int hp, int mana, bool attacked, bool followed, bool selected);
	void PrintIcons(AD2D_Window* gfx, Position pos, float x, float y, float width, float height);
	void PrintEquipment(AD2D_Window* gfx, Position pos, float x, float y, float width, float height);

	// Whether the creature is still in the known-creature cache: a pointer kept
	// from an earlier pass is used only then.
	static bool IsKnown(Creature* creature);
	// IsKnown for a creature that was known under id: one look-up when it still is.
	static bool IsKnownAs(Creature* creature, uint32_t id);

	// The pure parts of the drawing.
	static int GetDirectionPattern(Direction direction, int xdiv);
	static int GetWalkFrame(ItemType* type, float step, time_lt time);
	static bool IsAddonDrawn(int addon, uint8_t lookAddons);
	static COLOR GetHealthColor(int percent);
	static CreatureDetails GetDetailsGeometry(float x, float y, float width, float stepX, float stepY,
		float textSize, int name, int hp, int mana, time_lt time);
	// The square mark's alpha, or a negative value when it is not shown.
	static float GetSquareAlpha(time_lt squareTime, time_lt now);
	static void GetEquipmentPlace(int slot, float& ex, float& ey);
	static float GetEquipmentSpread(time_lt elapsed);
	static float GetEquipmentAlpha(time_lt elapsed);
	// The preview's time after the fading rule: without Shift a preview between
	// 500 and 7000 ms old starts fading at once.
	static time_lt GetEquipmentFadeTime(time_lt equipmentTime, time_lt now, bool shiftHeld);

	// What the icon sets and the keyboard give the drawing; the game hands over
	// its own, until then there are no icons and Shift is never held.
	static std::function<AD2D_Image*(DrawIcon, uint8_t)> iconImage;
	static std::function<bool()> shiftHeld;
	// The text height of names, the game's option.
	static std::function<float()> textSize;

	static void Ignore(std::string name);
	static void Unignore(std::string name);
	static bool IsIgnored(std::string name);

	static void CheckCreatures(Map* map, float factor);

	// Lua functions: creatures travel to scripts as their ids, looked up in the
	// known-creature cache at every call.
	static int LuaSetCreatureName(lua_State* L);
	static int LuaGetCreatureID(lua_State* L);
	static int LuaSetCreatureShine(lua_State* L);
	static int LuaGetCreatureShine(lua_State* L);
	static int LuaGetCreatureName(lua_State* L);
	static int LuaGetCreaturePosition(lua_State* L);
	static int LuaGetCreatureHealth(lua_State* L);
	static int LuaGetCreatureSkull(lua_State* L);
	static int LuaGetCreatureShield(lua_State* L);
	static int LuaGetCreatureWar(lua_State* L);
	static int LuaGetCreatureStep(lua_State* L);
	static void LuaRegisterFunctions(lua_State* L);

private:
	// Takes the creature off everything that points to it before it is freed.
	static void Forget(Creature* creature);
	// Makes a forgotten creature what a new Creature() is: whatever the destructor lets go
	// of goes, and every field starts over; the memory of the name is kept.
	void Renew();
	// What the destructor lets go of: the tiles holding it, its light and its equipment.
	void LetGo();
};

#endif
