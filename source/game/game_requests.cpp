// What the player asks the game server to do, the prediction of the player's own
// steps, and the per-frame steps of walking things.

#include "game/game.h"

#include "core/allocator.h"
#include "core/text.h"
#include "core/tools.h"
#include "game/channel.h"
#include "game/trade.h"
#include "game/viplist.h"
#include "net/protocol.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/outfit.h"
#include "world/player.h"
#include "world/tile.h"

namespace {

// Gives the square one step away on the same floor; z is never touched. North lowers y and west
// lowers x, so NORTHEAST from (100, 100) gives (101, 99). NONE or an unknown value returns pos
// unchanged, which PlayerMove detects with its test of to against from.
Position StepDestination(Position pos, Direction direction) {
	switch (direction) {
		case NORTH: pos.y -= 1; break;
		case SOUTH: pos.y += 1; break;
		case WEST: pos.x -= 1; break;
		case EAST: pos.x += 1; break;
		case NORTHWEST: pos.x -= 1; pos.y -= 1; break;
		case NORTHEAST: pos.x += 1; pos.y -= 1; break;
		case SOUTHEAST: pos.x += 1; pos.y += 1; break;
		case SOUTHWEST: pos.x -= 1; pos.y += 1; break;
		default: break;
	}
	return pos;
}

}

// The requests that only hand their arguments to the protocol.
#define FORWARD_REQUEST(Name, Params, Args) \
	void Game::Player##Name Params { \
		LOCKCLASS lockClass(lockGame); \
		if (protocol) \
			protocol->Send##Name Args; \
	}

// The name is pasted into both sides: Logout defines Game::PlayerLogout, which calls
// protocol->SendLogout. Parameters and arguments each sit in their own parentheses so that their
// commas do not split the macro's arguments. While protocol is null the request is dropped
// silently.
FORWARD_REQUEST(Logout, (), ())
FORWARD_REQUEST(Turn, (Direction direction), (direction))
FORWARD_REQUEST(LookAt, (Position pos, uint16_t itemId, uint8_t stackPos), (pos, itemId, stackPos))
FORWARD_REQUEST(MoveThing, (Position fromPos, uint16_t itemId, uint8_t stackPos, Position toPos, uint8_t count),
	(fromPos, itemId, stackPos, toPos, count))
FORWARD_REQUEST(UseThing, (Position fromPos, uint16_t itemId, uint8_t stackPos, uint8_t index), (fromPos, itemId, stackPos, index))
FORWARD_REQUEST(UseWithThing, (Position fromPos, uint16_t fromItemId, uint8_t fromStackPos, Position toPos, uint16_t toItemId, uint8_t toStackPos),
	(fromPos, fromItemId, fromStackPos, toPos, toItemId, toStackPos))
FORWARD_REQUEST(UseBattleThing, (Position fromPos, uint16_t itemId, uint8_t stackPos, uint32_t creatureID),
	(fromPos, itemId, stackPos, creatureID))
FORWARD_REQUEST(RotateItem, (Position pos, uint16_t itemId, uint8_t stackPos), (pos, itemId, stackPos))
FORWARD_REQUEST(RequestTrade, (Position pos, uint16_t itemId, uint8_t stackPos, uint32_t creatureID), (pos, itemId, stackPos, creatureID))
FORWARD_REQUEST(LookInTrade, (uint8_t counterOffer, uint8_t index), (counterOffer, index))
FORWARD_REQUEST(AcceptTrade, (), ())
FORWARD_REQUEST(LookInShop, (uint16_t itemID, uint8_t type), (itemID, type))
FORWARD_REQUEST(PurchaseShop, (uint16_t itemID, uint8_t type, uint8_t count, bool ignoreCap, bool inBackpack),
	(itemID, type, count, ignoreCap, inBackpack))
FORWARD_REQUEST(SaleShop, (uint16_t itemID, uint8_t type, uint8_t count), (itemID, type, count))
FORWARD_REQUEST(CloseShop, (), ())
FORWARD_REQUEST(ContainerClose, (uint8_t index), (index))
FORWARD_REQUEST(ContainerMoveUp, (uint8_t index), (index))
FORWARD_REQUEST(ToggleMount, (bool mount), (mount))
FORWARD_REQUEST(RequestChannels, (), ())
FORWARD_REQUEST(CloseChannel, (uint16_t channelID), (channelID))
FORWARD_REQUEST(ProcessRuleViolation, (std::string reporter), (reporter))
FORWARD_REQUEST(CloseRuleViolation, (std::string reporter), (reporter))
FORWARD_REQUEST(CancelRuleViolation, (), ())
FORWARD_REQUEST(AddVIP, (std::string creatureName), (creatureName))
FORWARD_REQUEST(TextWindow, (uint32_t textID, std::string text), (textID, text))
FORWARD_REQUEST(HouseWindow, (uint8_t listID, uint32_t textID, std::string text), (listID, textID, text))
FORWARD_REQUEST(RequestOutfit, (), ())
FORWARD_REQUEST(SetOutfit, (Outfit outfit), (outfit))
FORWARD_REQUEST(PartyInvite, (uint32_t creatureID), (creatureID))
FORWARD_REQUEST(PartyJoin, (uint32_t creatureID), (creatureID))
FORWARD_REQUEST(PartyRevoke, (uint32_t creatureID), (creatureID))
FORWARD_REQUEST(PartyPassLeadership, (uint32_t creatureID), (creatureID))
FORWARD_REQUEST(PartyLeave, (), ())
FORWARD_REQUEST(PartyEnableShared, (uint8_t active), (active))
FORWARD_REQUEST(RequestQuestLog, (), ())
FORWARD_REQUEST(RequestQuestLine, (uint16_t questID), (questID))
FORWARD_REQUEST(CloseNPC, (), ())
FORWARD_REQUEST(RequestSpells, (), ())

#undef FORWARD_REQUEST

void Game::PlayerStopAutoWalk() {
	LOCKCLASS lockClass(lockGame);
	if (!protocol)
		return;
	// The walk counts as over at once, without waiting for an answer. The target square is cleared
	// too, otherwise CheckPlayer would see a target with no walk under way and search a new path
	// to it.
	Player::walking = false;
	Player::requestStop = false;
	if (player)
		player->SetTargetPos(Position(0, 0, 0));
	protocol->SendStopWalk();
}

void Game::PlayerStopWalk() {
	LOCKCLASS lockClass(lockGame);
	if (!protocol)
		return;
	// Unlike PlayerStopAutoWalk, this only notes that a stop was asked for: walking and the target
	// square keep their values.
	Player::requestStop = true;
	protocol->SendStopWalk();
}

void Game::PlayerSendSay(uint8_t speakClass, Channel* channel, std::string message) {
	LOCKCLASS lockClass(lockGame);
	if (!protocol)
		return;
	// The number of a speak class depends on the protocol version in use, so it is converted just
	// before sending; callers pass the client's own value.
	protocol->SendSay(ConvertSpeakClasses(speakClass, (uint16_t)protocol->GetVersion()), channel, message);
}

void Game::PlayerCancelTrade() {
	LOCKCLASS lockClass(lockGame);
	if (!protocol)
		return;
	// Both offers are released here at once, before the server has answered the cancel.
	if (trade)
		trade->FreeOffers();
	protocol->SendCancelTrade();
}

// Unpacks one byte of flags into the three values the protocol sends. For example 50 (32 + 16 + 2)
// gives fight 2, follow 1 and attack 1, while 0 falls back to fight 1, follow 0 and attack 0.
void Game::PlayerSetFightModes(uint8_t fightModes) {
	LOCKCLASS lockClass(lockGame);
	if (!protocol)
		return;
	// The lowest fight bit set wins; follow bit 3 before bit 4.
	uint8_t fight = 1;
	if (fightModes & 1)
		fight = 1;
	else if (fightModes & 2)
		fight = 2;
	else if (fightModes & 4)
		fight = 3;
	uint8_t follow = 0;
	if (fightModes & 8)
		follow = 0;
	else if (fightModes & 16)
		follow = 1;
	uint8_t attack = (fightModes & 32 ? 1 : 0);
	protocol->SendFightModes(fight, follow, attack);
}

void Game::PlayerAttack(uint32_t creatureID) {
	LOCKCLASS lockClass(lockGame);
	if (!protocol)
		return;
	// Asking again for the same creature ends the attack.
	if (player) {
		// Zero stands for no creature, both in the stored ID and in the request. Without a player
		// there is no stored ID to compare with, and the given ID is sent as it is.
		if (Player::GetAttackID() == creatureID)
			creatureID = 0;
		Player::SetAttackID(creatureID);
	}
	protocol->SendAttack(creatureID);
}

void Game::PlayerFollow(uint32_t creatureID) {
	LOCKCLASS lockClass(lockGame);
	if (!protocol)
		return;
	if (player) {
		// Works as in PlayerAttack: following the creature already followed sends 0 and so ends
		// it.
		if (Player::GetFollowID() == creatureID)
			creatureID = 0;
		Player::SetFollowID(creatureID);
	}
	protocol->SendFollow(creatureID);
}

void Game::PlayerOpenChannel(uint16_t channelID, std::string channelName) {
	LOCKCLASS lockClass(lockGame);
	if (!protocol)
		return;
	// A private channel is opened by the name of the other player and ignores the ID; any other
	// channel is opened by its ID and ignores the name.
	if (channelID == CHANNEL_PRIVATE)
		protocol->SendOpenPrivateChannel(channelName);
	else
		protocol->SendOpenChannel(channelID);
}

void Game::PlayerRemoveVIP(uint32_t creatureID) {
	LOCKCLASS lockClass(lockGame);
	if (!protocol)
		return;
	protocol->SendRemoveVIP(creatureID);
	if (viplist) {
		// The local list is changed and redrawn straight after the request, with no wait for a
		// reply.
		viplist->RemoveCreature(creatureID);
		viplist->UpdateContainer();
	}
}

void Game::PlayerAutoWalk(std::list<Direction>& list) {
	LOCKCLASS lockClass(lockGame);
	if (!protocol)
		return;
	// Only paths of 1 to 255 steps are sent. An empty path and one of 256 steps both end below,
	// each with its own message.
	if (!list.empty() && list.size() <= 255) {
		Player::walking = true;
		Player::requestStop = false;
		protocol->SendAutoWalk(list);
		if (player)
			player->SetAutoPath(list);
		return;
	}
	// The target is dropped along with the walk; if it stayed, CheckPlayer would search the same
	// failing path and repeat the message on its next call.
	Player::walking = false;
	Player::requestStop = false;
	if (player)
		player->SetTargetPos(Position(0, 0, 0));
	SendSystemMessage(Text::GetText(list.empty() ? "SYSTEM_MESSAGE_0" : "SYSTEM_MESSAGE_1", options.language));
}

// Starts a step on screen before the server has confirmed it, or queues the direction while
// another step runs. CheckPlayer later feeds the queued direction back in here. The locks are
// taken in the order game, map, tile, as in CheckPlayer; another order could deadlock. The calls
// between these methods also need lockGame to be re-entrant.
void Game::PlayerMove(Direction direction) {
	LOCKCLASS lockClass(lockGame);
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	if (!protocol || !player)
		return;
	Creature* creature = player->GetCreature();
	if (!creature)
		return;

	// At rest means step is 0 and newPos is (0, 0, 0). Repeating the current direction at step 0.8
	// is dropped, while at 0.3 it is queued; a different direction is queued at either point.
	if (creature->step != 0.0f || creature->newPos != Position(0, 0, 0)) {
		// A step under way: a turn, or a step past its middle, waits as the next move.
		if (direction != creature->GetDirection() || (creature->step > -0.5f && creature->step < 0.5f))
			player->SetNextMove(direction);
		return;
	}

	Position from = creature->pos;
	Position to = StepDestination(from, direction);
	// Having no map counts the same as a square outside it: tile is null and the choice is left to
	// the server.
	Tile* tile = (map ? map->GetTile(to) : NULL);
	bool free = (tile && !tile->IsBlocking(!creature->GetBlocking(), true));
	if (tile && free && to != from) {
		creature->SetDirection(direction);
		creature->ClearStepSquares(map, creature->oldPos);

		// Setting newPos marks the step as under way, so further moves are queued until it is
		// cleared. The creature's pos is not changed here.
		creature->newPos = to;
		map->AddTempCreature(to, creature);
		// These two diagonals also register the creature on a neighbouring square. From (100,
		// 100), SOUTHWEST leads to (99, 101) and adds (100, 101); NORTHEAST leads to (101, 99) and
		// adds (101, 100).
		if (direction == SOUTHWEST)
			map->AddTempCreature(Position(to.x + 1, to.y, to.z), creature);
		else if (direction == NORTHEAST)
			map->AddTempCreature(Position(to.x, to.y + 1, to.z), creature);
		creature->step = 1.0f;
		protocol->SendWalk(direction);
		Player::walking = true;
	}
	else {
		// Off the window the server decides; a blocked square is not asked for at all.
		if (!tile)
			protocol->SendWalk(direction);
		creature->newPos = Position(0, 0, 0);
		if (Player::walking)
			PlayerStopWalk();
	}
	// Reached whether or not the step began: a manual move replaces a walk to a target and ends
	// following. The queued move is removed even when refused, or CheckPlayer would try it again
	// on each call.
	player->SetTargetPos(Position(0, 0, 0));
	Player::SetFollowID(0);
	player->PopNextMove();
}

void Game::CheckCreatures(float factor) {
	Map* current = GetMap();
	if (current)
		Creature::CheckCreatures(current, factor);
}

void Game::CheckMovingItems(float factor) {
	Item::CheckMovingItems(factor);
}

// Continues the player's movement: first a queued step, then a path to the target square.
void Game::CheckPlayer() {
	LOCKCLASS lockClass(lockGame);
	if (!player)
		return;
	Direction next = NONE;
	bool atRest = false;
	{
		// The map and tile locks cover only this reading of the creature's state and are released
		// before PlayerMove or the path search runs.
		LOCKCLASS lockClassMap(Map::lockMap);
		LOCKCLASS lockClassTile(Tile::lockTile);
		Creature* creature = player->GetCreature();
		if (!creature)
			return;
		next = player->GetNextMove();
		atRest = (creature->step == 0.0f && creature->newPos == Position(0, 0, 0));
	}
	if (atRest && next != NONE)
		PlayerMove(next);

	// Read after PlayerMove on purpose: a queued step that was carried out has cleared the target,
	// so no path is searched in the same call.
	Position target = player->GetTargetPos();
	if (!Player::walking && target != Position(0, 0, 0) && map) {
		player->ClearMoves();
		std::list<Direction> path;
		map->FindWay(player, target, path);
		// An unreachable target leaves path empty, and PlayerAutoWalk then clears the target and
		// tells the player. A usable path sets walking, which keeps this branch from running again
		// meanwhile.
		PlayerAutoWalk(path);
	}
}

void Game::SendSystemMessage(std::string message) {
	LOCKCLASS lockClass(lockGame);
	// Without a server log channel the text is still shown on screen.
	Channel* channel = Channel::GetChannel(CHANNEL_SERVER_LOG);
	if (channel)
		channel->AddMessage(0, "", TextString(message, 215));
	// Longer texts stay longer, and a higher disappearingSpeed lengthens the time rather than
	// shortening it: 20 characters at 50 give 1500 + 5000 = 6500, at 0 only 1500.
	int32_t lifetime = 75 * (int32_t)message.length() + 100 * options.disappearingSpeed;
	Messages::AddMessage(new(M_PLACE) SystemMessage(TextString(message, 215), lifetime, 0.0f, 1.0f));
}
