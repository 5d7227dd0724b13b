/*
 * Turns each overridden request into one line of text, a keyword followed by its arguments, and
 * appends it to one vector in call order. The code under test is given this object as its protocol
 * and acts on it; the test then fetches the lines with Take, which empties the vector for the next
 * step. Positions go through one helper, so they read alike in all the lines that have one. A
 * request without an override here still runs the code of Protocol870. The words and spaces are
 * what tests compare against, so changing one changes the expected lines.
 */
#ifndef __TESTS_SUPPORT_RECORDING_PROTOCOL_H_
#define __TESTS_SUPPORT_RECORDING_PROTOCOL_H_

// A protocol of version 870 that writes the requests it is given as lines, in place of
// sending them, so that a test sees what the controller asked for.

#include <list>
#include <string>
#include <vector>

#include "core/position.h"
#include "game/channel.h"
#include "net/protocol870.h"

class RecordingProtocol : public Protocol870 {
public:
	// Public, so a test can also look at the lines without taking them. Nothing here locks it:
	// recording and reading belong on one thread, or the caller has to order them.
	std::vector<std::string> sent;

	RecordingProtocol(Game* game) : Protocol870(game) { }
	// Stops the loop while this class is still whole: after this body the vector is destroyed, and
	// virtual calls reach Protocol870's versions instead of the overrides.
	~RecordingProtocol() { StopReceiveLoop(); }

	// Joins the coordinates with slashes: x 100, y 200, z 7 gives "100/200/7".
	static std::string Text(Position pos) {
		return std::to_string(pos.x) + "/" + std::to_string(pos.y) + "/" + std::to_string((int)pos.z);
	}

	// The direction is written as its number, so the expected lines depend on the values of
	// Direction.
	void SendWalk(Direction direction) override { sent.push_back("walk " + std::to_string((int)direction)); }
	void SendTurn(Direction direction) override { sent.push_back("turn " + std::to_string((int)direction)); }
	void SendStopWalk() override { sent.push_back("stop"); }
	// Keeps only the number of steps: a path of three gives "auto 3" whatever their directions.
	// The list comes by reference and is left as it was.
	void SendAutoWalk(std::list<Direction>& list) override { sent.push_back("auto " + std::to_string(list.size())); }
	void SendAttack(unsigned int id) override { sent.push_back("attack " + std::to_string(id)); }
	void SendFollow(unsigned int id) override { sent.push_back("follow " + std::to_string(id)); }
	// to_string promotes an unsigned char to int, so 1, 0, 1 gives "modes 1 0 1" and not raw
	// bytes.
	void SendFightModes(unsigned char fight, unsigned char follow, unsigned char attack) override {
		sent.push_back("modes " + std::to_string(fight) + " " + std::to_string(follow) + " " + std::to_string(attack));
	}
	void SendOpenChannel(unsigned short id) override { sent.push_back("channel " + std::to_string(id)); }
	void SendOpenPrivateChannel(std::string name) override { sent.push_back("private " + name); }
	// A thing is written as position:stack and then its id, so stack 1, id 3031 and count 5 give
	// "move 100/200/7:1 3031 to 101/200/7 x5".
	void SendMoveThing(Position from, unsigned short id, unsigned char stack, Position to, unsigned char count) override {
		sent.push_back("move " + Text(from) + ":" + std::to_string(stack) + " " + std::to_string(id) + " to " + Text(to) +
			" x" + std::to_string(count));
	}
	void SendLookAt(Position pos, unsigned short id, unsigned char stack) override {
		sent.push_back("look " + Text(pos) + ":" + std::to_string(stack) + " " + std::to_string(id));
	}
	// Three requests begin with "use"; the word after the thing tells them apart: "in" before an
	// index, "with" before a second thing, "on" before a creature's id.
	void SendUseThing(Position pos, unsigned short id, unsigned char stack, unsigned char index) override {
		sent.push_back("use " + Text(pos) + ":" + std::to_string(stack) + " " + std::to_string(id) + " in " + std::to_string(index));
	}
	void SendUseWithThing(Position from, unsigned short fromId, unsigned char fromStack, Position to, unsigned short toId,
		unsigned char toStack) override {
		sent.push_back("use " + Text(from) + ":" + std::to_string(fromStack) + " " + std::to_string(fromId) + " with " +
			Text(to) + ":" + std::to_string(toStack) + " " + std::to_string(toId));
	}
	void SendUseBattleThing(Position pos, unsigned short id, unsigned char stack, unsigned int creatureID) override {
		sent.push_back("use " + Text(pos) + ":" + std::to_string(stack) + " " + std::to_string(id) + " on " + std::to_string(creatureID));
	}
	void SendRequestTrade(Position pos, unsigned short id, unsigned char stack, unsigned int creatureID) override {
		sent.push_back("trade " + Text(pos) + ":" + std::to_string(stack) + " " + std::to_string(id) + " with " + std::to_string(creatureID));
	}
	void SendContainerMoveUp(unsigned char index) override { sent.push_back("up " + std::to_string(index)); }
	// The body stands below the class and is marked inline there, so that several sources can
	// include this header.
	void SendSay(unsigned char speakClass, Channel* channel, std::string message) override;
	void SendCloseChannel(unsigned short id) override { sent.push_back("close channel " + std::to_string(id)); }
	void SendCloseNPC() override { sent.push_back("close npc"); }
	void SendRequestChannels() override { sent.push_back("channels"); }
	void SendAddVIP(std::string name) override { sent.push_back("add vip " + name); }
	void SendRemoveVIP(unsigned int id) override { sent.push_back("remove vip " + std::to_string(id)); }
	void SendRotateItem(Position pos, unsigned short id, unsigned char stack) override {
		sent.push_back("rotate " + Text(pos) + ":" + std::to_string(stack) + " " + std::to_string(id));
	}
	void SendLookInTrade(unsigned char counterOffer, unsigned char index) override {
		sent.push_back("look trade " + std::to_string(counterOffer) + " " + std::to_string(index));
	}
	void SendLookInShop(unsigned short id, unsigned char type) override {
		sent.push_back("look shop " + std::to_string(id) + " " + std::to_string(type));
	}
	void SendRequestOutfit() override { sent.push_back("outfit"); }
	// The std::string is needed for the +, since two character pointers cannot be added.
	void SendToggleMount(bool mount) override { sent.push_back(std::string("mount ") + (mount ? "1" : "0")); }
	void SendPartyInvite(unsigned int id) override { sent.push_back("party invite " + std::to_string(id)); }
	void SendPartyJoin(unsigned int id) override { sent.push_back("party join " + std::to_string(id)); }
	void SendPartyRevoke(unsigned int id) override { sent.push_back("party revoke " + std::to_string(id)); }
	void SendPartyPassLeadership(unsigned int id) override { sent.push_back("party pass " + std::to_string(id)); }
	void SendPartyLeave() override { sent.push_back("party leave"); }
	void SendPartyEnableShared(unsigned char active) override { sent.push_back("party shared " + std::to_string(active)); }
	void SendRequestSpells() override { sent.push_back("spells"); }
	void SendAcceptTrade() override { sent.push_back("accept trade"); }
	void SendCancelTrade() override { sent.push_back("cancel trade"); }
	// A flag leaves a word only when it is set: id 300, type 0, count 5 with inBackpack alone
	// gives "buy 300/0 x5 backpack".
	void SendPurchaseShop(unsigned short id, unsigned char type, unsigned char count, bool ignoreCap, bool inBackpack) override {
		sent.push_back("buy " + std::to_string(id) + "/" + std::to_string(type) + " x" + std::to_string(count) +
			(ignoreCap ? " ignorecap" : "") + (inBackpack ? " backpack" : ""));
	}
	void SendSaleShop(unsigned short id, unsigned char type, unsigned char count) override {
		sent.push_back("sell " + std::to_string(id) + "/" + std::to_string(type) + " x" + std::to_string(count));
	}
	void SendCloseShop() override { sent.push_back("close shop"); }
	// The quotes show where the text begins and ends, so an empty one is still visible. Quotes and
	// line breaks inside the text are written as they are.
	void SendTextWindow(unsigned int textID, std::string text) override {
		sent.push_back("text " + std::to_string(textID) + " \"" + text + "\"");
	}
	void SendHouseWindow(unsigned char listID, unsigned int textID, std::string text) override {
		sent.push_back("house " + std::to_string(listID) + " " + std::to_string(textID) + " \"" + text + "\"");
	}
	// A bare "close 2" means a container; the channel, NPC and shop requests put a word of their
	// own after "close".
	void SendContainerClose(unsigned char index) override { sent.push_back("close " + std::to_string(index)); }
	void SendRequestQuestLog() override { sent.push_back("quests"); }
	void SendLogout() override { sent.push_back("logout"); }

	// Copies before clearing, so the lines belong to the caller and the next call returns only
	// what was recorded since, or an empty vector.
	std::vector<std::string> Take() {
		std::vector<std::string> lines = sent;
		sent.clear();
		return lines;
	}
};

// "say", the class on the wire, the channel's id (none without a channel) and the text.
inline void RecordingProtocol::SendSay(unsigned char speakClass, Channel* channel, std::string message) {
	// The null test guards GetID: class 1, no channel and the text "hi" give "say 1 none hi". The
	// message stands last, so spaces in it do not blur the fields before it.
	sent.push_back("say " + std::to_string(speakClass) + " " + (channel ? std::to_string(channel->GetID()) : std::string("none")) +
		" " + message);
}

#endif
