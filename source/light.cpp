/*
 * Keeps the world light's colour and level and two lists of the light objects that exist, one for
 * static and one for dynamic lights. The constructors of the concrete lights enter them in the
 * matching list and their destructors take them out, so other code need not register anything. The
 * lists hold bare pointers and do not own the lights.
 */
#include "light.h"

#include <algorithm>

#include "logger.h"

uint8_t Lights::globalColor = 0;
uint8_t Lights::globalLevel = 0;

LightsList Lights::staticLights;
LightsList Lights::dynamicLights;

// One lock guards both lists and the two global values; code that touches them directly, not
// through the methods, has to take it too.
MUTEX Lights::lockLights;


Light::Light(uint8_t color, uint8_t level) : color(color), level(level) { }

Light::~Light() { }


// The base is built first, so colour and level are set before the light can be found in the list.
StaticItemLight::StaticItemLight(Item* item, uint8_t color, uint8_t level) : Light(color, level), item(item) {
	Lights::AddStaticLight(this);
}

// Leaving the list here keeps it from holding a pointer to freed memory. It must be the same list
// the constructor used.
StaticItemLight::~StaticItemLight() {
	Lights::RemoveStaticLight(this);
}


StaticMagicEffectLight::StaticMagicEffectLight(MagicEffect* magicEffect, uint8_t color, uint8_t level) :
	Light(color, level), magicEffect(magicEffect) {
	Lights::AddStaticLight(this);
}

StaticMagicEffectLight::~StaticMagicEffectLight() {
	Lights::RemoveStaticLight(this);
}


DynamicCreatureLight::DynamicCreatureLight(Creature* creature, uint8_t color, uint8_t level) :
	Light(color, level), creature(creature) {
	Lights::AddDynamicLight(this);
}

DynamicCreatureLight::~DynamicCreatureLight() {
	Lights::RemoveDynamicLight(this);
}


DynamicDistanceLight::DynamicDistanceLight(Distance* distance, uint8_t color, uint8_t level) :
	Light(color, level), distance(distance) {
	Lights::AddDynamicLight(this);
}

DynamicDistanceLight::~DynamicDistanceLight() {
	Lights::RemoveDynamicLight(this);
}


void Lights::SetGlobalColor(uint8_t color) {
	LOCKCLASS lockClass(lockLights);
	globalColor = color;
}

void Lights::SetGlobalLevel(uint8_t level) {
	LOCKCLASS lockClass(lockLights);
	globalLevel = level;
}

uint8_t Lights::GetGlobalColor() {
	LOCKCLASS lockClass(lockLights);
	return globalColor;
}

uint8_t Lights::GetGlobalLevel() {
	LOCKCLASS lockClass(lockLights);
	return globalLevel;
}

// A light listed twice would leave one stale pointer behind, since removal erases a single entry.
// A repeat is therefore logged and ignored.
void Lights::AddStaticLight(Light* light) {
	LOCKCLASS lockClass(lockLights);
	if (std::find(staticLights.begin(), staticLights.end(), light) != staticLights.end()) {
		Logger::AddLog("Lights::AddStaticLight()", "Static light already on list!", LOG_ERROR);
		return;
	}
	staticLights.push_back(light);
}

void Lights::AddDynamicLight(Light* light) {
	LOCKCLASS lockClass(lockLights);
	if (std::find(dynamicLights.begin(), dynamicLights.end(), light) != dynamicLights.end()) {
		Logger::AddLog("Lights::AddDynamicLight()", "Dynamic light already on list!", LOG_ERROR);
		return;
	}
	dynamicLights.push_back(light);
}

// Looks for the pointer itself and never reads the light, so it can be called while the light is
// being destroyed. A light that is not found is logged and the list stays as it is.
void Lights::RemoveStaticLight(Light* light) {
	LOCKCLASS lockClass(lockLights);
	LightsList::iterator it = std::find(staticLights.begin(), staticLights.end(), light);
	if (it == staticLights.end()) {
		Logger::AddLog("Lights::RemoveStaticLight()", "Static light not on list!", LOG_ERROR);
		return;
	}
	staticLights.erase(it);
}

void Lights::RemoveDynamicLight(Light* light) {
	LOCKCLASS lockClass(lockLights);
	LightsList::iterator it = std::find(dynamicLights.begin(), dynamicLights.end(), light);
	if (it == dynamicLights.end()) {
		Logger::AddLog("Lights::RemoveDynamicLight()", "Dynamic light not on list!", LOG_ERROR);
		return;
	}
	dynamicLights.erase(it);
}

// The count holds for the moment of the call; another thread may change the list right after the
// lock is released.
size_t Lights::GetStaticLightsCount() {
	LOCKCLASS lockClass(lockLights);
	return staticLights.size();
}

size_t Lights::GetDynamicLightsCount() {
	LOCKCLASS lockClass(lockLights);
	return dynamicLights.size();
}
