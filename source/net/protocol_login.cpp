// The log-in packets the client sends to the login and the game server, and the game
// server's greeting read before the game log-in.

#include "net/protocol.h"

#include <cstdlib>

#include "game/game.h"
#include "core/logger.h"
#include "core/tools.h"
#include "gui/window.h"

// ---- Log-in packets ----

void Protocol::AddAccount(NetworkMessage& msg, std::string account, bool asString) {
	if (asString) {
		msg.AddString(account);
		return;
	}
	// The leading digits as a decimal number, taken modulo 2^32: a text that does not begin
	// with a digit is 0 (no blank or sign is skipped).
	uint32_t number = 0;
	for (char c : account) {
		if (c < '0' || c > '9')
			break;
		number = number * 10u + (uint32_t)(c - '0');
	}
	msg.AddU32(number);
}

// Everything after the RSA position must fit the block behind its leading zero byte; what
// does not is not sent, and the player is told.
static bool FitsRSABlock(NetworkMessage& msg, uint32_t pos, std::string function) {
	if (msg.GetSize() > pos + 127) {
		Logger::AddLog(function, "Account, character or password too long!", LOG_WARNING);
		Game::ShowMessage("ERROR_MESSAGE_18");
		return false;
	}
	return true;
}

bool Protocol::LoginServerPacket(bool accountAsString) {
	LOCKCLASS lockClass(lockProtocol);

	if (!CheckKey("Protocol::LoginServer()"))
		return false;
	Host host = (game ? game->GetHost() : Host());

	Reconnect(host.host, host.port);
	if (!client.Connected()) {
		Game::ShowMessage("ERROR_MESSAGE_2");
		return false;
	}

	NetworkMessage msg(GetVersion());
	msg.SetRSA(&rsa);
	msg.AddU8(0x01);
	msg.AddU16(100);
	msg.AddU16(GetVersion());
	msg.AddU32(0);
	msg.AddU32(0);
	msg.AddU32(0);
	RandomizeXTEA();
	for (int i = 0; i < 4; i++)
		msg.AddU32(XTEAkey[i]);
	AddAccount(msg, host.account, accountAsString);
	msg.AddString(host.password);

	if (!FitsRSABlock(msg, 17, "Protocol::LoginServer()") || !msg.RSA_encrypt(17)) {
		CloseConnection();
		return false;
	}
	msg.SendMessageA(&client, true);
	return true;
}

bool Protocol::ReadGreeting(uint32_t& timestamp, uint8_t& random) {
	NetworkMessage greeting(GetVersion());
	if (!greeting.ReceiveMessage(&client, greetingTimeout.load())) {
		Logger::AddLog("Protocol::LoginGame()", "No greeting from the game server!", LOG_WARNING);
		return false;
	}
	// Inner length, the greeting's opcode, the timestamp and the random byte.
	uint32_t left = greeting.GetSize() - greeting.GetReadPos();
	uint16_t inner = (left >= 2 ? greeting.GetU16() : 0);
	if (inner < 6 || inner > left - 2 || greeting.GetU8() != 0x1F) {
		Logger::AddLog("Protocol::LoginGame()", "The game server's first frame is no greeting!", LOG_WARNING, &greeting);
		return false;
	}
	timestamp = greeting.GetU32();
	random = greeting.GetU8();
	return true;
}

bool Protocol::LoginGamePacket(bool accountAsString, bool greeting) {
	LOCKCLASS lockClass(lockProtocol);

	Host host = (game ? game->GetHost() : Host());
	Character character = (game ? game->GetCharacter() : Character());

	if (!CheckKey("Protocol::LoginGame()"))
		return false;
	Reconnect(ConvertIP(character.servIP), value2str(character.servPort));
	gameLoginConnection = connection.load();
	if (!client.Connected()) {
		Windows* wnds = (game ? game->GetWindows() : NULL);
		if (wnds)
			wnds->CloseWindows(WND_MESSAGE, true);
		Game::ShowMessage("ERROR_MESSAGE_3");
		return false;
	}

	// The wait is bounded, and a close from any thread (a logout, the program ending) ends it:
	// CloseConnection takes no lock.
	uint32_t timestamp = 0;
	uint8_t random = 0;
	if (greeting && !ReadGreeting(timestamp, random)) {
		CloseConnection();
		Game::ShowMessage("ERROR_MESSAGE_3");
		return false;
	}

	NetworkMessage msg(GetVersion());
	msg.SetRSA(&rsa);
	msg.AddU8(0x0A);
	msg.AddU16(100);
	msg.AddU16(GetVersion());
	RandomizeXTEA();
	for (int i = 0; i < 4; i++)
		msg.AddU32(XTEAkey[i]);
	msg.AddU8(0);
	AddAccount(msg, host.account, accountAsString);
	msg.AddString(character.name);
	msg.AddString(host.password);
	// The servers that greet check that the client answers their greeting.
	if (greeting) {
		msg.AddU32(timestamp);
		msg.AddU8(random);
	}

	if (!FitsRSABlock(msg, 5, "Protocol::LoginGame()") || !msg.RSA_encrypt(5)) {
		CloseConnection();
		return false;
	}
	msg.SendMessageA(&client, true);
	return true;
}

bool Protocol::LoginServer() {
	return LoginServerPacket(false);
}

bool Protocol::LoginGame() {
	return LoginGamePacket(false, false);
}
