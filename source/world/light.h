#ifndef __LIGHT_H_
#define __LIGHT_H_

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>

#include "core/const.h"
#include "core/position.h"

class Item;
class MagicEffect;
class Creature;
class Distance;
class Map;
class AD2D_Window;

// One light source. The thing that owns it places it; the light never deletes
// its thing, and the grid code tells the kinds apart by their run-time type.
class Light {
public:
	uint8_t color;
	uint8_t level;

public:
	Light(uint8_t color, uint8_t level);
	virtual ~Light();

	Light(const Light&) = delete;
	Light& operator=(const Light&) = delete;
};

class StaticItemLight : public Light {
public:
	Item* item;

public:
	StaticItemLight(Item* item, uint8_t color, uint8_t level);
	virtual ~StaticItemLight();
};

class StaticMagicEffectLight : public Light {
public:
	MagicEffect* magicEffect;

public:
	StaticMagicEffectLight(MagicEffect* magicEffect, uint8_t color, uint8_t level);
	virtual ~StaticMagicEffectLight();
};

class DynamicCreatureLight : public Light {
public:
	Creature* creature;

public:
	DynamicCreatureLight(Creature* creature, uint8_t color, uint8_t level);
	virtual ~DynamicCreatureLight();
};

class DynamicDistanceLight : public Light {
public:
	Distance* distance;

public:
	DynamicDistanceLight(Distance* distance, uint8_t color, uint8_t level);
	virtual ~DynamicDistanceLight();
};

typedef std::list<Light*> LightsList;
// Where each light stands in its list.
typedef std::unordered_map<Light*, LightsList::iterator> LightPlaces;

#define LIGHTMAP_WIDTH 19
#define LIGHTMAP_HEIGHT 15

// [column][row][red, green, blue]. Cell (i, j) is the light at the centre of
// map-window tile (i - 1, j - 1), so column 0 and row 0 are a border.
typedef uint8_t LightMap[LIGHTMAP_WIDTH][LIGHTMAP_HEIGHT][3];

// The world light and the lists of live lights. A light joins its list when it
// is made and leaves it when it is destroyed, so the lists hold exactly the live ones.
class Lights {
public:
	static uint8_t globalColor;
	static uint8_t globalLevel;

	static LightMap staticMap;
	static LightMap dynamicMap;

	static LightsList staticLights;
	static LightsList dynamicLights;
	// A light is looked up in these, not in its list: a frame of things in view makes and
	// destroys thousands of lights, one at a time.
	static LightPlaces staticPlaces;
	static LightPlaces dynamicPlaces;

	static MUTEX lockLights;

	// Where the user's ambient light (0 to 100) and the full-light switch are
	// read; the game hands over its options, until then 0 and off.
	static std::function<uint8_t()> ambientLight;
	static std::function<bool()> fullLight;

public:
	static void SetGlobalColor(uint8_t color);
	static void SetGlobalLevel(uint8_t level);
	static uint8_t GetGlobalColor();
	static uint8_t GetGlobalLevel();

	static void AddStaticLight(Light* light);
	static void AddDynamicLight(Light* light);
	static void RemoveStaticLight(Light* light);
	static void RemoveDynamicLight(Light* light);

	static size_t GetStaticLightsCount();
	static size_t GetDynamicLightsCount();

	static void UpdateStaticLightMap(Map* map);
	static void UpdateDynamicLightMap(Map* map);

	// The grid PrintLightMap draws for floor z: per cell and channel the largest
	// of the world or ambient light and the two grids.
	static void GetPrintMap(uint8_t z, LightMap& printMap);
	// Multiplies the scene by the grid; (x, y) is the top-left corner of window
	// tile (0, 0) on the screen and width by height the size of a tile.
	static void PrintLightMap(AD2D_Window* gfx, uint8_t z, float x, float y, float width, float height);

private:
	static uint8_t GetAmbientLight();
	static bool IsFullLight();
	static void UpdateLightMap(Map* map, bool dynamic);
	// Where a listed light stands and, for a moving one, how far it has come
	// from there in tiles; false when it is not to be drawn at all.
	static bool GetLightPlace(Light* light, Position& pos, float& ox, float& oy);
	static void PrintLightMapGL(const LightMap& printMap, float x, float y, float width, float height);
	static void PrintLightMapD3D(AD2D_Window* gfx, const LightMap& printMap, float x, float y, float width, float height);
};

#endif
