/*
 * Keeps the client's view of its player: the creature id, the attack, follow and select ids, the
 * waiting steps, the fight mode bits, the statistics and the inventory. The ids are static and so
 * shared by every Player object, while the queues, modes and containers belong to one object.
 * Position and step offset are not stored here but looked up through the creature id on each call.
 * Only the automatic path and the waiting steps are guarded by lockPlayer.
 */
#include "player.h"

#include <cstring>

#include "creature.h"

uint32_t Player::creatureID = 0;
uint32_t Player::attackID = 0;
uint32_t Player::followID = 0;
uint32_t Player::selectID = 0;
bool Player::requestStop = false;
bool Player::walking = false;


Statistics::Statistics() :
	health(0), maxHealth(0), mana(0), maxMana(0), capacity(0.0), experience(0),
	level(0), level_p(0), magicLevel(0), magicLevel_p(0), soul(0), stamina(0) {
	memset(skill, 0, sizeof(skill));
	memset(skill_p, 0, sizeof(skill_p));
}


// 41 is binary 00101001, so bits 0, 3 and 5 are set at the start.
Player::Player() : fightModes(41), inventory(CONTAINER_INVENTORY, 0, "Inventory", 10, false),
	directionPos(0, 0, 0), targetPos(0, 0, 0) {
	for (int i = 0; i < 10; i++)
		inventory.AddItem(NULL, true);
}

Player::~Player() { }

// A new creature drops the three target ids, so none chosen under the former id survives. Id 0
// stands for no creature and makes GetCreature return NULL.
void Player::SetCreatureID(uint32_t id) {
	creatureID = id;
	attackID = 0;
	followID = 0;
	selectID = 0;
}

uint32_t Player::GetCreatureID() { return creatureID; }
void Player::SetAttackID(uint32_t id) { attackID = id; }
uint32_t Player::GetAttackID() { return attackID; }
void Player::SetFollowID(uint32_t id) { followID = id; }
uint32_t Player::GetFollowID() { return followID; }
void Player::SetSelectID(uint32_t id) { selectID = id; }
uint32_t Player::GetSelectID() { return selectID; }

Creature* Player::GetCreature() {
	if (creatureID == 0)
		return NULL;
	return Creature::GetFromKnown(creatureID);
}

Position Player::GetPosition() {
	Creature* creature = GetCreature();
	if (!creature)
		return Position(0, 0, 0);
	return creature->pos;
}

void Player::GetStepOffset(float& x, float& y) {
	// Zeroed first, so that the caller gets a defined offset when there is no creature.
	x = 0.0f;
	y = 0.0f;
	Creature* creature = GetCreature();
	if (creature)
		creature->GetStepOffset(x, y);
}

void Player::SetAutoPath(DirectionsList path) {
	LOCKCLASS lockClass(lockPlayer);
	autoPath = path;
}

DirectionsList Player::GetAutoPath() {
	// The copy is made under the lock, so the caller can go through it while another thread
	// changes the path.
	LOCKCLASS lockClass(lockPlayer);
	return autoPath;
}

void Player::PopAutoPath() {
	LOCKCLASS lockClass(lockPlayer);
	if (!autoPath.empty())
		autoPath.pop_front();
}

size_t Player::GetAutoPathSize() {
	LOCKCLASS lockClass(lockPlayer);
	return autoPath.size();
}

// At most two steps wait, and the same step twice in a row is one step.
void Player::SetNextMove(Direction direction) {
	LOCKCLASS lockClass(lockPlayer);
	// With north waiting, north again changes nothing and east gives north, east. A further step,
	// whatever its direction, then drops both and waits alone.
	if (nextMove.empty())
		nextMove.push_back(direction);
	else if (nextMove.size() >= 2) {
		nextMove.clear();
		nextMove.push_back(direction);
	}
	else if (nextMove.front() != direction)
		nextMove.push_back(direction);
}

Direction Player::GetNextMove() {
	LOCKCLASS lockClass(lockPlayer);
	if (nextMove.empty())
		return NONE;
	return nextMove.front();
}

Direction Player::PopNextMove() {
	// Reading and removing under one lock keeps another thread from changing the front step in
	// between.
	LOCKCLASS lockClass(lockPlayer);
	if (nextMove.empty())
		return NONE;
	Direction direction = nextMove.front();
	nextMove.pop_front();
	return direction;
}

void Player::ClearMoves() {
	LOCKCLASS lockClass(lockPlayer);
	nextMove.clear();
}

void Player::SetFightMode(bool state, uint8_t bit) {
	if (bit >= 8)
		return;
	// Starting from 41, setting bit 1 gives 43 and clearing bit 0 gives 40.
	if (state)
		fightModes |= (uint8_t)(1 << bit);
	else
		fightModes &= (uint8_t)~(1 << bit);
}

bool Player::GetFightMode(uint8_t bit) {
	if (bit >= 8)
		return false;
	return (fightModes & (1 << bit)) != 0;
}

void Player::SetFightModes(uint8_t fightModes) { this->fightModes = fightModes; }
uint8_t Player::GetFightModes() { return fightModes; }

Statistics* Player::GetStatistics() { return &statistics; }
Container* Player::GetInventory() { return &inventory; }

void Player::SetDirectionPos(Position pos) { directionPos = pos; }
Position Player::GetDirectionPos() { return directionPos; }
void Player::SetTargetPos(Position pos) { targetPos = pos; }
Position Player::GetTargetPos() { return targetPos; }
