/*
 * Declares the state kept for one creature, from its id and name to its outfit, light and
 * equipment, together with tables shared by the whole class. The static methods reach known
 * creatures by id, while the instance methods mostly set and read single fields. Other code holds
 * raw pointers to creatures and even to their fields, so a creature has to be taken off those
 * holders before it is freed.
 */
#ifndef __CREATURE_H_
#define __CREATURE_H_

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

#include "const.h"
#include "outfit.h"
#include "thing.h"

class Container;
class ItemType;
class Map;

// The battle list draws no shield icon for 0 and looks one up for other values, so SHIELD_NONE
// must stay 0.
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

// One id holds at most one creature, and erasing an entry does not free the creature it points to.
typedef std::map<uint32_t, Creature*> KnownCreatures;
typedef std::map<std::string, int> IgnoredCreatures;
typedef std::set<uint16_t> LoadedLooktypes;
// Battle stores iterators into such a list, which stay valid when other elements are erased; a
// vector would break them.
typedef std::list<Creature*> CreaturesList;

class Creature : public Thing {
private:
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
	static KnownCreatures knownCreatures;
	static IgnoredCreatures ignoredCreatures;
	static LoadedLooktypes loadedLooktypes;
	static MUTEX lockCreature;

	// The map whose tiles, temporary lists and battle list a forgotten creature is
	// taken off; a map sets itself here when it is made.
	static Map* worldMap;

public:
	Creature();
	// The battle list uses this to get a copy it can turn south and stop without disturbing the
	// creature in play.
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
	std::string GetName();
	std::string* GetNamePtr();

	void SetHealth(uint8_t health);
	uint8_t GetHealth();
	// Health bars keep this pointer and read through it on each draw, so it must not outlive the
	// creature.
	uint8_t* GetHealthPtr();

	void SetDirection(Direction direction);
	Direction GetDirection();
	void SetLastMove(Direction lastMove);
	Direction GetLastMove();

	void SetOutfit(Outfit outfit);
	Outfit GetOutfit();

	// Colour comes before level here, the reverse of the field order; both are bytes, so swapped
	// arguments compile silently.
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
	// The list is returned by value, but its pointers lead to the shared creatures and keep none
	// of them alive.
	static CreaturesList GetCreaturesList();
	static void RemoveFromKnown(uint32_t id);
	static void DeleteKnown();

	static void SetMap(Map* map);

	static void Ignore(std::string name);
	static void Unignore(std::string name);
	static bool IsIgnored(std::string name);

	static void CheckCreatures(Map* map, float factor);

private:
	// Takes the creature off everything that points to it before it is freed.
	static void Forget(Creature* creature);
};

#endif
