#include "world/thing.h"

#include "core/luascript.h"

Thing::Thing() : light(NULL), step(0.0f), kind(KIND_OTHER) { }

// Scripts get things as numbers (an item, or a part of a mouse holder): a number
// of a thing that is gone must find nothing, whatever kind it was handed out as.
Thing::~Thing() {
	LuaScript::UnregisterHandle(this);
}


// The remaining fields are zeroed too: a record read before the GUI fills it
// must not carry stack garbage into a packet.
ThingData::ThingData() : fromStackPos(0), itemId(0), count(0), scroll(NULL) { }

ThingData::ThingData(const ThingData& thingData) :
	fromPos(thingData.fromPos), toPos(thingData.toPos),
	fromStackPos(thingData.fromStackPos), itemId(thingData.itemId),
	count(thingData.count), scroll(thingData.scroll) { }
