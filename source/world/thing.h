#ifndef __THING_H_
#define __THING_H_

#include <cstdint>

#include "core/position.h"

class Light;

// The common base of everything that stands on a tile or flies over it. Kinds
// are told apart by dynamic type tests, so the destructor is the one virtual.
class Thing {
public:
	// Deleted by the derived class, never here: a copy of a thing shares it.
	Light* light;

	Position newPos;
	Position pos;
	Position oldPos;

	// Below 0 while arriving at pos from oldPos, above 0 while leaving pos for newPos.
	float step;

	// The kinds that share a stack, each set by its own constructors: asked for every
	// thing a packet places, where comparing run-time types compares their names.
	enum Kind : uint8_t { KIND_OTHER, KIND_ITEM, KIND_CREATURE };
	Kind kind;

public:
	Thing();
	Thing(const Thing& thing) = default;
	virtual ~Thing();

	Thing& operator=(const Thing& thing) = default;
};

// The thing a GUI action names: on the map or in a container, and where it goes.
class ThingData {
public:
	Position fromPos;
	Position toPos;
	uint8_t fromStackPos;
	uint16_t itemId;
	uint8_t count;
	uint8_t* scroll;

public:
	ThingData();
	ThingData(const ThingData& thingData);

	ThingData& operator=(const ThingData& thingData) = default;
};

#endif
