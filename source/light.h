#ifndef __LIGHT_H_
#define __LIGHT_H_

#include <cstdint>
#include <list>

#include "const.h"

class Item;
class MagicEffect;
class Creature;
class Distance;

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

// The world light and the lists of live lights. A light joins its list when it
// is made and leaves it when it is destroyed, so the lists hold exactly the live ones.
class Lights {
public:
	static uint8_t globalColor;
	static uint8_t globalLevel;

	static LightsList staticLights;
	static LightsList dynamicLights;

	static MUTEX lockLights;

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
};

#endif
