#ifndef __PROTOCOL_H_
#define __PROTOCOL_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "core/const.h"
#include "net/network.h"
#include "core/position.h"
#include "net/rsa.h"
#include "core/signal.h"

class Game;
class Channel;
class Thing;
class Tile;
class Map;
class Creature;
class Item;
class Container;
class Outfit;
class ItemType;
class Windows;
struct Statistics;
struct lua_State;

// Reads the fields of one untrusted packet: the first field that is not there whole marks the
// packet short, and every read from then on gives zero or "" without touching the message.
class PacketReader {
public:
	PacketReader(NetworkMessage* msg) : msg(msg), shortPacket(false) { }

	// A creature's record alone is a dozen of these: the check and the read stay inline.
	__attribute__((always_inline)) uint8_t U8() {
		if (__builtin_expect(!shortPacket && msg->GetReadPos() < msg->GetSize(), 1))
			return msg->GetU8();
		shortPacket = true;
		return 0;
	}
	uint16_t U16() { return (Need(2) ? msg->GetU16() : 0); }
	uint32_t U32() { return (Need(4) ? msg->GetU32() : 0); }
	uint32_t U64();
	std::string String();
	// The same as the bytes of the message, which stay where they are while it is read; none
	// when the packet is short.
	void Text(const char*& text, uint16_t& length);
	void Skip(uint32_t bytes);

	bool Short() { return shortPacket; }
	// The bytes left to read.
	uint32_t Left() {
		uint32_t size = msg->GetSize();
		uint32_t pos = msg->GetReadPos();
		return (pos < size ? size - pos : 0);
	}

private:
	bool Need(uint32_t bytes) {
		if (shortPacket || Left() < bytes) {
			shortPacket = true;
			return false;
		}
		return true;
	}

	NetworkMessage* msg;
	bool shortPacket;
};

// The worker loops of one session in the game (on-map messages, magic effects, particles,
// projectiles, cooldowns, the script reaper and sounds). They belong to the connection whose
// player appeared: when it ends they are told to end and waited for, so that none of them
// outlives its session or runs beside the loops of the next one.
class WorkerLoops {
public:
	explicit WorkerLoops(unsigned int connection);
	~WorkerLoops();

	// Starts the seven loops on a thread of its own, once the loops of the sets in `before`
	// have ended: a loop of the kind still running would make the new one return at once.
	void Start(Game* game, std::vector<std::shared_ptr<WorkerLoops>> before);
	// Tells the loops to end at their next look; returns at once.
	void RequestStop();
	// Tells the loops to end and waits for them. The loops take the game's, the windows' and
	// the models' locks: the caller holds none of them.
	void Stop();
	// Started and neither told to end nor ended by itself.
	bool Live();

	// The connection whose session the loops serve.
	const unsigned int connection;

private:
	std::atomic<bool> stop;
	std::atomic<int> running;
	boost::thread starter;
	// Written by the starter only; read once the starter has been joined.
	std::vector<boost::thread> loops;
	boost::mutex lockJoin;
};

// The game protocol of one login: the connection, the login key, the session key and the
// receive loop. One class per version derives from the one before and overrides only what
// changed in it.
class Protocol {
protected:
	Game* game;
	RSA rsa;
	uint32_t XTEAkey[4];
	Client client;
	boost::thread receiveLoop;
	// Loops of earlier connections that were still busy when the next one began; joined by the
	// destructor.
	std::list<boost::thread> oldLoops;

	// The number of the current connection: each reconnect counts it up, and a loop reads,
	// parses and cleans up only for the connection it was started on.
	std::atomic<unsigned int> connection;
	// A loop holds it shared for each read; a reconnect holds it alone while it counts up, so that
	// no loop of the old connection is left reading when the new socket opens.
	boost::shared_mutex lockConnection;
	// The connection whose player is in the game.
	std::atomic<unsigned int> gameConnection;
	// The last connection made to log in to a game server.
	std::atomic<unsigned int> gameLoginConnection;
	// The connection whose server asked for a new log-in (0: none); the log-in is queued once
	// the loop of that very connection has cleaned up, never by the loop of another one.
	std::atomic<unsigned int> reloginConnection;
	// The last connection this client ended itself (a new character, the server's request for a
	// new log-in, the object going): its end is no loss to tell the player of.
	std::atomic<unsigned int> closedByClient;
	// The connection a logout was asked on, and when (steady clock, ms): the server's close that
	// follows is the logout, not a loss.
	std::atomic<unsigned int> logoutConnection;
	std::atomic<int64_t> logoutTime;

	// The worker loops of the latest session on this object, and the latest set started by
	// any object: one game runs at a time, and a new session's loops wait for the old ones.
	std::shared_ptr<WorkerLoops> workerLoops;
	// The set last taken out to be stopped: another stopper waits for it too.
	std::weak_ptr<WorkerLoops> stoppingLoops;
	// Set once the loops were ended for good.
	bool workerLoopsEnded;
	boost::mutex lockWorkerLoops;
	static std::weak_ptr<WorkerLoops> lastWorkerLoops;
	static boost::mutex lockLastWorkerLoops;

	// Whether the login key could be set from its parts.
	bool keyUsable;

	// Set by a parser that cannot follow the rest of the frame: the dispatch drops what is left
	// of it, so that no later packet is read from the wrong place.
	bool frameBroken;

	// The tile whose description is being read, not in the map yet: a creature forgotten
	// meanwhile must leave it before the cache frees it.
	Tile* tileBeingRead;

	// While an area is read, the window's tiles of the area wait aside in the map
	// (Map::SetAsideMap): the tile that its square had before, when the square is
	// described the same, is kept as it is instead of being made again.
	Map* areaMap;
	// The tile of the square being read as it was before, to be brought up to date.
	Tile* reusableTile;
	// The creatures of this area's records that have already been taken off the old
	// tiles, as deleting those tiles before reading would have done.
	std::vector<Creature*> touchedCreatures;
	// The protocol version the tiles of the area are sorted for.
	uint16_t areaProtocol;
	// The old stack of the reused tile not yet taken back, while one is read.
	std::list<Thing*>* pendingThings;
	// The map whose battle list the work queued for this frame already rebuilds from its
	// tiles: one rebuild after the frame gives what one per creature gave.
	Map* battleQueued;
	// The map whose battle list's window the work queued for this frame already redraws:
	// a frame of property packets redraws it once, not once a packet.
	Map* battleViewQueued;
	// The map whose static light map the work queued for this frame already works out: a frame
	// of lights placed works it out once, not once a packet.
	Map* lightsQueued;
	// The VIP packets of this frame changed the list: its window is redrawn once, after the
	// frame, not once a packet.
	bool vipListChanged;

public:
	MUTEX lockProtocol;
	Signal sig;

	// How long the game login waits for the game server's greeting, in milliseconds.
	static std::atomic<int> greetingTimeout;
	// How long a game log-in waits for the answer that brings the player into the game (or
	// tells why not), and a log-in at the login server for the character list (or a message),
	// in milliseconds; then the connection is given up.
	static std::atomic<int> gameAnswerTimeout;
	// How long after a logout request the end of the connection counts as its answer.
	static constexpr int logoutAnswerTime = 10000;
	// How many frames in a row may arrive broken or empty before the connection is closed.
	static constexpr int maxBrokenFrames = 8;
	// Closes every window and opens those a session returns to when it ends (options bar,
	// start, login and character list), with an empty link manager: no links and no actions
	// of the last session (a resize action per login would pile up).
	static void OpenLoginWindows(Game* game, Windows* wnds);

public:
	Protocol(Game* game);
	virtual ~Protocol();

	virtual int GetVersion() = 0;

	virtual bool LoginServer();
	virtual bool LoginGame();

	virtual void SendLogout();
	virtual void SendAutoWalk(std::list<Direction>& list);
	virtual void SendWalk(Direction direction);
	virtual void SendTurn(Direction direction);
	virtual void SendStopWalk();
	virtual void SendSay(unsigned char speakClass, Channel* channel, std::string message);
	virtual void SendLookAt(Position pos, unsigned short itemId, unsigned char stackPos);
	virtual void SendMoveThing(Position fromPos, unsigned short itemId, unsigned char stackPos, Position toPos, unsigned char count);
	virtual void SendUseThing(Position pos, unsigned short itemId, unsigned char stackPos, unsigned char index);
	virtual void SendUseWithThing(Position fromPos, unsigned short fromItemId, unsigned char fromStackPos, Position toPos, unsigned short toItemId, unsigned char toStackPos);
	virtual void SendUseBattleThing(Position pos, unsigned short itemId, unsigned char stackPos, unsigned int creatureID);
	virtual void SendRotateItem(Position pos, unsigned short itemId, unsigned char stackPos);
	virtual void SendRequestTrade(Position pos, unsigned short itemId, unsigned char stackPos, unsigned int creatureID);
	virtual void SendLookInTrade(unsigned char counterOffer, unsigned char index);
	virtual void SendAcceptTrade();
	virtual void SendCancelTrade();
	virtual void SendLookInShop(unsigned short itemID, unsigned char type);
	virtual void SendPurchaseShop(unsigned short itemID, unsigned char type, unsigned char count, bool ignoreCap, bool inBackpack);
	virtual void SendSaleShop(unsigned short itemID, unsigned char type, unsigned char count);
	virtual void SendCloseShop();
	virtual void SendContainerClose(unsigned char index);
	virtual void SendContainerMoveUp(unsigned char index);
	virtual void SendToggleMount(bool mount);
	virtual void SendFightModes(unsigned char fight, unsigned char follow, unsigned char attack);
	virtual void SendAttack(unsigned int creatureID);
	virtual void SendFollow(unsigned int creatureID);
	virtual void SendCreatePrivateChannel();
	virtual void SendChannelInvite(std::string creatureName);
	virtual void SendChannelExclude(std::string creatureName);
	virtual void SendRequestChannels();
	virtual void SendOpenChannel(unsigned short channelID);
	virtual void SendCloseChannel(unsigned short channelID);
	virtual void SendOpenPrivateChannel(std::string channelName);
	virtual void SendProcessRuleViolation(std::string reporter);
	virtual void SendCloseRuleViolation(std::string reporter);
	virtual void SendCancelRuleViolation();
	virtual void SendAddVIP(std::string creatureName);
	virtual void SendRemoveVIP(unsigned int creatureID);
	virtual void SendTextWindow(unsigned int textID, std::string text);
	virtual void SendHouseWindow(unsigned char listID, unsigned int textID, std::string text);
	virtual void SendRequestOutfit();
	virtual void SendSetOutfit(Outfit outfit);
	virtual void SendPartyInvite(unsigned int creatureID);
	virtual void SendPartyJoin(unsigned int creatureID);
	virtual void SendPartyRevoke(unsigned int creatureID);
	virtual void SendPartyPassLeadership(unsigned int creatureID);
	virtual void SendPartyLeave();
	virtual void SendPartyEnableShared(unsigned char active);
	virtual void SendRequestQuestLog();
	virtual void SendRequestQuestLine(unsigned short questID);
	virtual void SendCloseNPC();
	virtual void SendError(std::string debug, std::string date, std::string description, std::string comment);
	virtual void SendRequestSpells();

	virtual void ParseMessageBox(NetworkMessage* msg);
	virtual void ParseMotd(NetworkMessage* msg);
	virtual void ParseFYIBox(NetworkMessage* msg);
	virtual void ParsePlayerAppear(NetworkMessage* msg);
	virtual void ParseViolation(NetworkMessage* msg);
	virtual void ParsePlacedInQueue(NetworkMessage* msg);
	virtual void ParsePing(NetworkMessage* msg);
	virtual void ParseReLogin(NetworkMessage* msg);
	virtual void ParseCharactersList(NetworkMessage* msg);
	virtual void ParseMapDescriptor(NetworkMessage* msg);
	virtual void ParseMoveMapUp(NetworkMessage* msg);
	virtual void ParseMoveMapRight(NetworkMessage* msg);
	virtual void ParseMoveMapDown(NetworkMessage* msg);
	virtual void ParseMoveMapLeft(NetworkMessage* msg);
	virtual void ParseTileDescription(NetworkMessage* msg);
	virtual void ParseAddThing(NetworkMessage* msg);
	virtual void ParseTransformThing(NetworkMessage* msg);
	virtual void ParseRemoveThing(NetworkMessage* msg);
	virtual void ParseMoveThing(NetworkMessage* msg);
	virtual void ParseOpenContainer(NetworkMessage* msg);
	virtual void ParseCloseContainer(NetworkMessage* msg);
	virtual void ParseAddItemContainer(NetworkMessage* msg);
	virtual void ParseTransformItemContainer(NetworkMessage* msg);
	virtual void ParseRemoveItemContainer(NetworkMessage* msg);
	virtual void ParseUpdateInventoryItem(NetworkMessage* msg);
	virtual void ParseRemoveInventoryItem(NetworkMessage* msg);
	virtual void ParseShop(NetworkMessage* msg);
	virtual void ParseShopSaleItemList(NetworkMessage* msg);
	virtual void ParseCloseShop(NetworkMessage* msg);
	virtual void ParseAcceptTrade(NetworkMessage* msg);
	virtual void ParseRequestTrade(NetworkMessage* msg);
	virtual void ParseCloseTrade(NetworkMessage* msg);
	virtual void ParseWorldLight(NetworkMessage* msg);
	virtual void ParseMagicEffect(NetworkMessage* msg);
	virtual void ParseAnimatedText(NetworkMessage* msg);
	virtual void ParseDistanceShot(NetworkMessage* msg);
	virtual void ParseCreatureSquare(NetworkMessage* msg);
	virtual void ParseCreatureHealth(NetworkMessage* msg);
	virtual void ParseCreatureLight(NetworkMessage* msg);
	virtual void ParseCreatureOutfit(NetworkMessage* msg);
	virtual void ParseCreatureSpeed(NetworkMessage* msg);
	virtual void ParseCreatureSkull(NetworkMessage* msg);
	virtual void ParseCreatureShield(NetworkMessage* msg);
	virtual void ParseCreaturePZSwitch(NetworkMessage* msg);
	virtual void ParseTextWindow(NetworkMessage* msg);
	virtual void ParseHouseWindow(NetworkMessage* msg);
	virtual void ParsePlayerStats(NetworkMessage* msg);
	virtual void ParsePlayerSkills(NetworkMessage* msg);
	virtual void ParsePlayerIcons(NetworkMessage* msg);
	virtual void ParseCancelAttack(NetworkMessage* msg);
	virtual void ParseSpellCooldown(NetworkMessage* msg);
	virtual void ParseSpellGroupCooldown(NetworkMessage* msg);
	virtual void ParseCreatureSpeak(NetworkMessage* msg);
	virtual void ParseChannels(NetworkMessage* msg);
	virtual void ParseOpenChannel(NetworkMessage* msg);
	virtual void ParseOpenPrivate(NetworkMessage* msg);
	virtual void ParseCreatePrivateChannel(NetworkMessage* msg);
	virtual void ParseCloseChannel(NetworkMessage* msg);
	virtual void ParseTextMessage(NetworkMessage* msg);
	virtual void ParseCancelWalk(NetworkMessage* msg);
	virtual void ParseMovePlayerUp(NetworkMessage* msg);
	virtual void ParseMovePlayerDown(NetworkMessage* msg);
	virtual void ParseOutfitWindow(NetworkMessage* msg);
	virtual void ParseVIPList(NetworkMessage* msg);
	virtual void ParseVIPLogin(NetworkMessage* msg);
	virtual void ParseVIPLogout(NetworkMessage* msg);
	virtual void ParseTutorial(NetworkMessage* msg);
	virtual void ParseMarker(NetworkMessage* msg);
	virtual void ParseQuestLog(NetworkMessage* msg);
	virtual void ParseQuestLine(NetworkMessage* msg);
	virtual void ParseStatusPeriods(NetworkMessage* msg);
	virtual void ParseSpellsWindow(NetworkMessage* msg);
	virtual void ParseScreenShot(NetworkMessage* msg);
	virtual void ParseCreatureEquipment(NetworkMessage* msg);
	virtual void ParseSound(NetworkMessage* msg);
	virtual void ParseManageBot(NetworkMessage* msg);
	virtual void ParseDirectionArrow(NetworkMessage* msg);
	virtual void ParsePositionArrow(NetworkMessage* msg);
	virtual void ParseScriptPacket(NetworkMessage* msg);
	virtual void ParsePacketLogin(NetworkMessage* msg);
	virtual void ParsePacketGame(NetworkMessage* msg);
	virtual void GetPosition(NetworkMessage* msg, Position& pos);
	virtual void GetThing(NetworkMessage* msg, Thing*& thing, int& skip);
	// GetThing where the skip count does not matter: false when the frame broke, with
	// thing still what was read.
	bool GetWholeThing(NetworkMessage* msg, Thing*& thing);
	virtual void GetMapDescription(NetworkMessage* msg, int x, int y, int width, int height, Position corner, Map* map);
	virtual void GetFloorDescription(NetworkMessage* msg, int x, int y, int z, int width, int height, Position corner, Map* map, int& skip);
	virtual void GetTileDescription(NetworkMessage* msg, Position pos, Tile*& tile, int& skip);
	// Whether the squares of this version may hold filler entries, which the tile
	// reader passes over (and items that animate carry a phase byte).
	virtual bool FillerEntries();
	virtual void GetCreature(NetworkMessage* msg, Creature*& creature, bool known);
	virtual void GetOutfit(NetworkMessage* msg, Outfit* outfit);

	void RandomizeXTEA();
	void CloseConnection();
	// Closes the connection and refuses every later one: the program ends, and a log-in that
	// looks up or connects on another thread gives up at once.
	void CloseForGood();
	void StartReceiveLoop();
	void ReceiveLoop(NetworkMessage* msg);
	void onReceiveLoopEnd();
	// Ends the worker loops of this object's session and waits for them (see WorkerLoops::Stop),
	// also when another thread (the receive loop at its end) is stopping them already.
	void StopWorkerLoops();
	// The same at the program's end, for good: a frame that the server still sends before the
	// connection goes (the player's appearance) starts no new loops, as what they use goes next.
	void EndWorkerLoops();

	// The session key as the log-in packets hand it to the server.
	void GetXTEAKey(uint32_t key[4]);
	Client* GetClient();

	// Whether the script packet may run a script of this name: a plain file name, with no
	// path, parent reference, drive or argument separator in it.
	static bool IsScriptName(const std::string& name);

	static void LuaRegisterFunctions(lua_State* L);
	static int LuaGetVersion(lua_State* L);
	static int LuaNewNetworkMessage(lua_State* L);
	static int LuaDeleteNetworkMessage(lua_State* L);
	static int LuaClearNetworkMessage(lua_State* L);
	static int LuaGetNetworkMessageSize(lua_State* L);
	static int LuaSendNetworkMessage(lua_State* L);
	static int LuaGetNetworkMessageData(lua_State* L);
	static int LuaAddNetworkMessageData(lua_State* L);
	static int LuaEndNetworkMessage(lua_State* L);

protected:
	// Closes the connection and waits for the receive loop. Each version's destructor calls it
	// first, so that the loop never runs a parser of a class already torn down.
	void StopReceiveLoop();
	// Starts the worker loops of the session in the game on the connection that the player
	// appeared on; a session that has live loops keeps them.
	void StartWorkerLoops();
	// Ends and waits for the worker loops of this object when they serve the given connection.
	void StopWorkerLoopsOf(unsigned int connection);
	// Closes the connection, waits for its loop (short of waiting on the calling thread itself)
	// and connects anew.
	bool Reconnect(const std::string& host, const std::string& port);
	// False, with a warning and a message, when the login key is not usable.
	bool CheckKey(std::string function);
	// On a receive loop: its connection was ended by this client, or by the server answering
	// a logout asked for on it.
	bool EndedByClient();

	// Drops the rest of the frame being parsed, with a log line that names the parser.
	void DropFrame(std::string function, std::string comment);
	// The game's map; without one the rest of the frame is dropped.
	Map* MapOrDropFrame(const std::string& function);
	// The game's windows; without them a log line tells, and the packet shows nothing.
	Windows* WindowsOrLog(const std::string& function);
	// A packet of an opcode this client does not know: nothing tells where the next one starts,
	// and the rest of the frame is dropped.
	void UnknownPacket(const char* function, uint16_t opcode, NetworkMessage* msg);
	// Whether the packet ended inside the fields read so far; the rest of the frame is then
	// dropped. Inline, and the name made a string only then: creature records call it often.
	template<class Name> bool TooShort(PacketReader& r, const Name& function) {
		if (!r.Short())
			return false;
		DropFrame(function, "Packet too short!");
		return true;
	}
	// One item description of a container or inventory packet: the item, or null for an
	// empty slot (a creature or a skip marker where an item belongs is logged and dropped).
	// False when the frame broke while reading it.
	bool ReadItem(NetworkMessage* msg, Item*& item, std::string function);
	// Reads a packet that puts an item into an open container: the container's index, a slot
	// (withSlot) and the item, which `put` then gives to the container. Nothing is put when the
	// frame broke, or when no container is open at the index (the item read is then freed).
	void ReadContainerItem(NetworkMessage* msg, bool withSlot, const std::string& function,
		std::function<void(Container* container, uint8_t slot, Item* item)> put);
	// The square and the stack position that the packets changing one thing of a square begin
	// with; false when the frame broke.
	bool ReadStackPosition(NetworkMessage* msg, Position& pos, uint8_t& stackPos, const std::string& function);
	// The account field of the log-in packets: a number up to 822, a string after it.
	void AddAccount(NetworkMessage& msg, std::string account, bool asString);
	bool LoginServerPacket(bool accountAsString);
	// From 842 on the game server greets first; its timestamp and random byte are echoed in
	// the log-in block.
	bool LoginGamePacket(bool accountAsString, bool greeting);
	// Reads the greeting: false when none came whole in time or it is not one.
	bool ReadGreeting(uint32_t& timestamp, uint8_t& random);

	// What follows the speak class of a say request.
	enum SayPart { SAY_NOTHING, SAY_RECEIVER, SAY_CHANNEL };
	void SendSayParts(unsigned char speakClass, Channel* channel, std::string message, SayPart part, std::string function);
	void AddOutfit(NetworkMessage& msg, Outfit& outfit);
	// An outfit record, with the mount field from 870 on.
	void ReadOutfit(NetworkMessage* msg, Outfit* outfit, bool mount, const char* function);

	// For packets whose fields the game ignores on purpose: reads them whole and drops them.
	// The layout: b u8, w u16, d u32, q u64, s string, p position; "b(...)" and "w(...)" are a
	// count of that width and as many entries of the group. A packet shorter than its layout
	// drops the frame; the result tells whether it was whole.
	bool IgnoreFields(NetworkMessage* msg, std::string layout, std::string function);
	// Sends a game message of the opcode alone.
	void SendOpcode(unsigned char opcode);
	void AddPosition(NetworkMessage& msg, Position pos);

	// The readers of thing entries, creature records and tile descriptions in the layouts of the
	// versions; the version classes pick theirs.
	void ReadThing(NetworkMessage* msg, Thing*& thing, int& skip, bool layout910, const char* function);
	void ReadCreature(NetworkMessage* msg, Creature*& creature, bool known, bool warAndBlocking, bool creatureType, const char* function);
	void ReadTileDescription(NetworkMessage* msg, Position pos, Tile*& tile, int& skip, bool passFiller);

	// A thing entry as read, before an item is made of it: NONE for an entry that
	// yields no thing (ReadThing sets the skip for those).
	struct ThingEntry {
		enum Kind { NONE, ITEM, CREATURE } kind;
		uint16_t id;
		uint8_t count;
		uint32_t shine;
		ItemType* type;
		Creature* creature;
	};
	void ReadEntry(NetworkMessage* msg, ThingEntry& entry, Thing*& thing, int& skip, bool layout910, const char* function);
	// The bytes of one thing entry in a version's layout, decoded without touching the message,
	// the creature cache or the map; a creature record that follows is not part of them.
	// ReadEntry acts on what they say, and KeepSameTile compares them with a square's old stack.
	struct EntryBytes {
		enum Kind {
			SHORT,          // the bytes end inside the entry
			FILLER,         // a filler entry of 910
			SKIP,           // a skip marker
			NEW_CREATURE,   // the record of a creature the client is to learn
			KNOWN_CREATURE, // the record of a creature the cache holds
			TURN,           // a known creature turns
			NOTHING,        // an id below the items' that stands for nothing
			UNKNOWN_ITEM,   // an item id the item types do not have
			ITEM
		} kind;
		// Whether the entry began with the prefix that carries a shine.
		bool prefixed;
		uint16_t id;
		uint32_t shine;
		uint8_t count;
		ItemType* type;
		// The squares a skip marker passes over.
		int skip;
		// The creature that turns, and its new direction.
		uint32_t creatureID;
		uint8_t direction;
		// The bytes the entry takes up to a creature record, or up to the field that did not fit.
		uint32_t length;
	};
	static void DecodeEntry(const unsigned char* data, uint32_t size, bool layout910, EntryBytes& entry);
	static Item* MakeItem(const ThingEntry& entry);
	// Frees a thing that was read and that nothing took, unless it is a creature the cache
	// holds: the cache owns those.
	static void FreeUnlessCached(Thing* thing);
	// The area readers around GetFloorDescription: the rectangle's tiles on the floors
	// read wait aside, and what no square took is deleted at the end.
	void BeginArea(Map* map, int x, int y, int width, int height, int zFrom, int zTo, int readFrom, int readTo);
	void EndArea();
	// A known creature named by a record leaves the old tiles it stood on first.
	void TakeOffOldTiles(Creature* creature);
	bool Touched(Creature* creature);
	// A tile of items whose description in the message names exactly its stack, in order:
	// the description is passed over and the tile kept as the reading would remake it.
	bool KeepSameTile(NetworkMessage* msg, Tile* tile, Position pos, bool layout910, int& skip);
	// KeepSameTile's first look, which tells the common square: the bytes of the message
	// are those the tile's untouched stack was read from.
	bool KeepSameBytes(NetworkMessage* msg, Tile* tile, bool layout910, int& skip);
	// What keeping a tile as it is does beside: as if its things were made anew.
	void KeepTile(Tile* tile);
	// Keeps the bytes of a tile's description of items on the tile (see Tile::described).
	static void RememberDescription(Tile* tile, const unsigned char* bytes, uint32_t length, bool layout910);
	// Whether an entry makes exactly the item that stands at that place of the old stack.
	static bool SameItem(Thing* thing, const ThingEntry& entry, Position pos);
	// Takes what is left of the old stack off a reused tile, as deleting the tile would.
	void DropPending(Tile* tile);
	// A thing of the add-thing packet, with the stack position byte from 842 on.
	void PlaceThing(NetworkMessage* msg, bool stackByte, const char* function);
	// A creature leaves the world but stays in the cache: off every tile, walking square
	// and the battle list, and no longer the attack or follow target.
	void LeaveWorld(Map* map, Creature* creature);
	// Queues work on the map for the end of the frame unless queued names the map already
	// (the work of its kind is queued then), and marks it there.
	void QueueOnce(Map*& queued, Map* map, Callback work);
	// Queues the rebuild of the map's battle list for the end of the frame, once.
	void QueueBattleUpdate(Map* map);
	// Queues the redraw of the battle list's window for the end of the frame, once; a
	// rebuild queued already redraws it.
	void QueueBattleViewUpdate(Map* map);
	// Queues the static light map's update for the end of the frame, once.
	void QueueLightUpdate(Map* map);
	// The window one floor up or down, with the floors that come into view.
	void ChangeFloor(NetworkMessage* msg, bool up, std::string function);
	// Changes a cached creature; an id the cache does not hold changes nothing.
	void SetCreatureProperty(uint32_t id, bool refresh, std::function<void(Creature*)> set);

	// The statistics block: capacity, experience and extra fields differ by version.
	enum StatsLayout { STATS_822, STATS_840, STATS_870, STATS_910 };
	void ReadPlayerStats(NetworkMessage* msg, StatsLayout layout, std::string function);
	// Seven skills of a level and a percent, with an unused byte between them in 910.
	void ReadPlayerSkills(NetworkMessage* msg, bool threeBytes, std::string function);
	// Gives the player what a statistics or skills packet read, once the packet was read
	// whole: the skills alone (skills), or all but the skills, which come in a packet of
	// their own.
	void StorePlayerStats(PacketReader& r, const std::string& function, const Statistics& read, bool skills);
	// The speech packet of every version: the class by the version's codes decides the field
	// that follows and where the line is shown; 910 shows red private lines fixed too.
	void ReadCreatureSpeak(NetworkMessage* msg, uint8_t (*speakClassOf)(uint8_t), bool fixedRed, std::string function);
	// The id and name of an open-channel packet, with the user and invited lists in 910.
	bool ReadChannelHead(NetworkMessage* msg, bool lists, uint16_t& channelID, std::string& channelName,
		std::list<std::string>& users, std::list<std::string>& invited, std::string function);
	// Opens the channel an open-channel packet names, once its head was read whole.
	void OpenChannelOf(NetworkMessage* msg, bool lists, std::string function);
	// The text message of 822 to 870: the kinds in one order, each version's codes for them.
	void ReadTextMessage(NetworkMessage* msg, const uint8_t codes[10], std::string function);
	// A server text: a line of the server log, and a fixed text (1 at the middle, 2 at the
	// lower edge of the game view, 0 none).
	void ShowTextMessage(std::string text, uint8_t color, bool log, int fixed);
	// The server ended the attack: the target, the walking flags and an automatic walk go.
	void EndAttack();

	// The shop's offer list: the shop name comes first in 910, the weight from 840 on.
	void ReadShopOffer(NetworkMessage* msg, bool withName, bool withWeight, std::string function);
	// The player's money and, from 840 on, the stock of each item the shop buys.
	void ReadShopSaleItemList(NetworkMessage* msg, bool withAmounts, std::string windowsFunction);
	// One side of a trade: the player's own (own) or the partner's.
	void ReadTradeOffer(NetworkMessage* msg, bool own, std::string function);

	// The outfit dialog's packet: the current look, the outfits and, from 870 on, the mounts.
	void ReadOutfitWindow(NetworkMessage* msg, bool withMounts, std::string function);

	// Drops a creature from the cache: off the window's tiles and the tile being read, then freed;
	// or, with keep, made as new and returned instead (null when the cache did not hold it).
	// The caller holds Map::lockMap, Tile::lockTile and Creature::lockCreature.
	Creature* ForgetCreature(uint32_t id, bool keep);
	// Moves the window by one square and reads the strip that entered it.
	void MoveMapStrip(NetworkMessage* msg, int offsetX, int offsetY, int x, int y, int width, int height,
		int mx, int my, int mw, int mh, std::string function);
};

// Creates the protocol object of a version: any number but the known ones gives the newest.
Protocol* CreateProtocol(Game* game, int version);

#endif
