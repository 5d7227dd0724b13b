// The crash report: the marker and the cleaned copy of the log that a fatal error
// leaves, sent by the next start, and the report the error dialog sends to the server.

#include "game/game.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include "core/le_read.h"
#include "core/logger.h"
#include "core/realtime.h"
#include "core/tools.h"
#include "gui/window.h"
#include "net/protocol.h"
#include "services/updater.h"

namespace {

bool WriteField(FILE* file, const void* data, size_t size) {
	return size == 0 || fwrite(data, 1, size, file) == size;
}

bool WriteMarkerText(FILE* file, std::string text) {
	// The marker keeps lengths in 16 bits.
	if (text.length() > 0xFFFF)
		text.resize(0xFFFF);
	unsigned char length[2] = { (unsigned char)(text.length() & 0xFF), (unsigned char)(text.length() >> 8) };
	return WriteField(file, length, 2) && WriteField(file, text.data(), text.length());
}

// The longest name the reader keeps; longer ones are cut.
const size_t maxMarkerText = 4095;

// False when the marker ends before the text does.
bool ReadMarkerText(FILE* file, std::string& text) {
	text.clear();
	unsigned char length[2];
	if (fread(length, 1, 2, file) != 2)
		return false;
	size_t size = ReadLE16(length);
	std::string bytes(size, '\0');
	if (size && fread(&bytes[0], 1, size, file) != size)
		return false;
	text = bytes.substr(0, maxMarkerText);
	return true;
}

// The last bytes of a log, at most limit of them.
std::string ReadLogTail(FILE* file, size_t limit) {
	std::string text;
	if (fseek(file, 0, SEEK_END) == 0) {
		long size = ftell(file);
		if (size > 0 && (size_t)size > limit)
			fseek(file, size - (long)limit, SEEK_SET);
		else
			fseek(file, 0, SEEK_SET);
	}
	char buffer[4096];
	size_t n;
	while (text.size() < limit && (n = fread(buffer, 1, std::min(sizeof(buffer), limit - text.size()), file)) > 0)
		text.append(buffer, n);
	return text;
}

}

void Game::SaveErrorLog(std::string filename) {
	FILE* log = fopen(filename.c_str(), "rb");
	if (!log)
		return;

	FILE* marker = fopen("velmora.err", "wb");
	if (!marker) {
		fclose(log);
		return;
	}

	Host host = GetHost();
	Character character = GetCharacter();
	unsigned char address[6] = {
		(unsigned char)(character.servIP & 0xFF), (unsigned char)((character.servIP >> 8) & 0xFF),
		(unsigned char)((character.servIP >> 16) & 0xFF), (unsigned char)(character.servIP >> 24),
		(unsigned char)(character.servPort & 0xFF), (unsigned char)(character.servPort >> 8) };
	if (WriteMarkerText(marker, character.name) && WriteMarkerText(marker, host.name))
		WriteField(marker, address, sizeof(address));
	fclose(marker);

	// The copy is what the next start sends away: the secrets this run knows (the
	// password above all, which no later run knows) are taken out here.
	std::string text = ReadLogTail(log, ERROR_REPORT_LIMIT * 4);
	fclose(log);

	CreateDirectoryExA("logs");
	FILE* copy = fopen("logs/error.log", "wb");
	if (!copy)
		return;
	text = CleanReport(text);
	fwrite(text.data(), 1, text.size(), copy);
	fclose(copy);
}

bool Game::ReadErrorLog(std::string& player, std::string& description) {
	player.clear();
	description.clear();

	FILE* marker = fopen("velmora.err", "rb");
	if (!marker)
		return false;

	std::string name;
	std::string server;
	bool whole = ReadMarkerText(marker, name) && ReadMarkerText(marker, server);
	unsigned char address[6];
	if (whole && fread(address, 1, sizeof(address), marker) != sizeof(address))
		whole = false;
	fclose(marker);
	// A damaged marker still tells of a crash: the log is what the report is for.
	if (!whole)
		Logger::AddLog("Game::LoadErrorLog()", "The crash marker \"velmora.err\" is truncated", LOG_WARNING);

	if (name.empty())
		name = "undefined";
	if (server.empty())
		server = "undefined";

	FILE* log = fopen("logs/error.log", "rb");
	if (!log)
		return false;

	// Whatever the file holds, only its end is read: that is where the fatal error stands.
	std::string text = ReadLogTail(log, ERROR_REPORT_LIMIT);
	fclose(log);
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == '\t')
			description += "  ";
		else
			description.push_back(text[i]);
	}

	player = name + "/" + server;
	return true;
}

std::string Game::CleanReport(std::string text) {
	std::vector<std::string> secrets = { adminOptions.rsa_p, adminOptions.rsa_q, adminOptions.rsa_d };
	if (game)
		secrets.push_back(game->GetHost().password);
	for (const std::string& secret : secrets) {
		if (secret.empty())
			continue;
		for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3))
			text.replace(pos, secret.size(), "***");
	}
	// The end is kept: the fatal error is the last thing a log holds.
	if (text.size() > ERROR_REPORT_LIMIT)
		text = "[...]\n" + text.substr(text.size() - ERROR_REPORT_LIMIT);
	return text;
}

std::string Game::GetErrorReportTitle() {
	return std::string("Debug Assertion: ") + APP_NAME + " " + APP_VERSION;
}

void Game::LoadErrorLog() {
	std::string player;
	std::string description;
	if (!ReadErrorLog(player, description))
		return;

	// Deleted before sending: a report that fails is not repeated at every start.
	unlink("velmora.err");

	if (updater) {
		std::string title = GetErrorReportTitle();
		updater->SendErrorReport(Updater::interactAddress, player, &title, &description);
	}
}

void Game::onError(Windows*, Window* wnd, Host host, Character character, std::string error_log, std::string* comment) {
	LOCKCLASS lockClass(lockGame);

	if (wnd)
		wnd->SetAction(ACT_CLOSE);

	if (!protocol || error_log.empty())
		return;

	Host oldHost = GetHost();
	Character oldCharacter = GetCharacter();
	SetHost(host);
	SetCharacter(character);

	std::string debug = GetErrorReportTitle();
	std::string date = time2str((time_t)(RealTime::getTime() / 1000), true, true, true, false, false, false, "-");
	std::string commentText = "Comment: " + (comment ? *comment : std::string());
	// Whether the game server took the log-in or not, the report is handed over.
	protocol->LoginGame();
	protocol->SendError(debug, date, CleanReport(error_log), commentText);
	protocol->CloseConnection();

	SetHost(oldHost);
	SetCharacter(oldCharacter);
}
