// The user's and the operator's settings files ("velmora.ini", "velmora_admin.ini"):
// reading them at start and writing the user's back, and the per-server folder check.

#include "game/game.h"

#include <algorithm>

#include "core/iniloader.h"
#include "core/logger.h"
#include "core/tools.h"
#include "game/game_files.h"
#include "media/sound.h"

// Whatever ReadNumber() made of the text is returned even when it was not a plain number, so a
// malformed value costs a warning and not the load. The callers narrow the result to the width of
// their own field.
long OptionNumber(const std::string& text, const char* function, const std::string& key) {
	NumberRead read = ReadNumber(text);
	// An empty text is not reported, and a caller that passes NULL as the function gets its number
	// without a log entry.
	if (function && !text.empty() && !read.Plain())
		Logger::AddLog(function, "Value \"" + text + "\" of " + key + " is not a number", LOG_WARNING);
	return (long)read.value;
}

// Looks the choice up in the file itself and stores nothing; without the file, or with an empty
// value, it answers with the setting in memory.
uint8_t Game::ChosenGraphicsAPI() {
	INILoader iniOptions;
	std::string value;
	if (iniOptions.OpenFile("velmora.ini"))
		value = iniOptions.GetValue("GRAPHICSAPI");
	return value != "" ? (uint8_t)OptionNumber(value) : Options().graphicsAPI;
}

// Takes just the graphics API and the language from the file and leaves the other options as they
// are; LoadOptions() reads both keys again with the rest.
void Game::PreLoadOptions() {
	LOCKCLASS lockClass(lockGame);

	INILoader iniOptions;
	if (!iniOptions.OpenFile("velmora.ini"))
		return;

	std::string value = iniOptions.GetValue("GRAPHICSAPI");
	if (value != "")
		options.graphicsAPI = (uint8_t)OptionNumber(value, "Game::PreLoadOptions()", "GRAPHICSAPI");

	value = iniOptions.GetValue("LANGUAGE");
	if (value != "")
		options.language = (uint8_t)OptionNumber(value, "Game::PreLoadOptions()", "LANGUAGE");
}

namespace {

// Value 0 of a key; an empty or absent value leaves the field as it was.
void ReadOption(INILoader& ini, const char* key, uint8_t& field, const char* function = "Game::LoadOptions()") {
	std::string value = ini.GetValue(key);
	if (value != "")
		field = (uint8_t)OptionNumber(value, function, key);
}

// A number other than 0 turns the flag on, so 2 reads as true.
void ReadOption(INILoader& ini, const char* key, bool& field, const char* function = "Game::LoadOptions()") {
	std::string value = ini.GetValue(key);
	if (value != "")
		field = (OptionNumber(value, function, key) != 0);
}

// The text is taken as it stands, so there is no number to warn about and the last parameter goes
// unused. An empty value in the file cannot clear a field that already holds text.
void ReadOption(INILoader& ini, const char* key, std::string& field, const char* = NULL) {
	std::string value = ini.GetValue(key);
	if (value != "")
		field = value;
}

}

// A file that cannot be opened ends the load at once: options, channels and sound gains stay as
// they were.
void Game::LoadOptions() {
	LOCKCLASS lockClass(lockGame);

	INILoader ini;
	if (!ini.OpenFile("velmora.ini"))
		return;

	// The type of the field picks the ReadOption() overload, so changing that type also changes
	// how the text is read.
	ReadOption(ini, "GRAPHICSAPI", options.graphicsAPI);
	ReadOption(ini, "FPSLIMIT", options.limitFPS);
	ReadOption(ini, "AMBIENT", options.ambientLight);
	ReadOption(ini, "FIGHTMODES", options.fightModes);
	ReadOption(ini, "LANGUAGE", options.language);
	ReadOption(ini, "SHOWNAMES", options.showNames);
	ReadOption(ini, "SHOWBARS", options.showBars);
	ReadOption(ini, "DONTSTRECH", options.dontStrech);
	ReadOption(ini, "PRINTPARTICLES", options.printParticles);
	ReadOption(ini, "PRINTONELEVEL", options.printOneLevel);
	ReadOption(ini, "RENDERTOTEXTURE", options.renderToTexture);
	ReadOption(ini, "CLASSICCONTROLS", options.classicControls);
	ReadOption(ini, "AUTOUPDATE", options.autoUpdate);
	ReadOption(ini, "TEXTSIZE", options.textSize);
	ReadOption(ini, "FLYINGSPEED", options.flyingSpeed);
	ReadOption(ini, "DISAPPEARINGSPEED", options.disappearingSpeed);
	ReadOption(ini, "FIXEDPOSITIONS", options.fixedPositions);
	ReadOption(ini, "FADEOUTINACTIVE", options.fadeOutInactive);
	ReadOption(ini, "MUSIC", options.musicGain);
	ReadOption(ini, "SOUND", options.soundGain);
	ReadOption(ini, "ACCOUNT", host.account);
	ReadOption(ini, "HOST", host.host);
	ReadOption(ini, "PORT", host.port);
	ReadOption(ini, "UPDATEURL_DATA", host.update);
	// The older name first, so that the newer one wins when a file has both.
	ReadOption(ini, "UPDATEURL", options.updateURL);
	ReadOption(ini, "UPDATEURL_ENGINE", options.updateURL);
	ReadOption(ini, "NAME", host.name);
	ReadOption(ini, "PROTOCOL", host.protocol);
	ReadOption(ini, "WEBSITE", host.website);
	ReadOption(ini, "CREATEACC", host.createacc);
	ReadOption(ini, "TEMPLATESGROUP", options.templatesGroup);

	// Ambient light is capped at 50, so a stored 80 becomes 50 in memory.
	if (options.ambientLight > 50)
		options.ambientLight = 50;

	// The number is derived from the text, so this must follow the reading of PROTOCOL; the text
	// is what SaveOptions() writes back.
	options.protocol = (uint16_t)OptionNumber(host.protocol);

	openChannels.clear();
	// The values of CHANNELS come in pairs: the entry with i = 3 has its id at index 6 and its
	// second text at index 7. The first empty id ends the list, and the bound on i keeps 2 * i + 1
	// within 32 bits.
	for (int32_t i = 0; i < INT32_MAX / 2; i++) {
		std::string id = ini.GetValue("CHANNELS", 2 * i);
		if (id == "")
			break;
		openChannels.push_back(std::make_pair(id, ini.GetValue("CHANNELS", 2 * i + 1)));
	}

	// Hands the gains just read to the sound output; the handler ignores both window arguments.
	onSounds(NULL, NULL);
}

// SaveOptions() writes none of these values back. The function name is passed along so that a
// warning names this method and not the default, LoadOptions().
void Game::LoadAdminOptions() {
	LOCKCLASS lockClass(lockGame);

	INILoader ini;
	if (!ini.OpenFile("velmora_admin.ini"))
		return;

	ReadOption(ini, "DISABLEBOT", adminOptions.disableBot, "Game::LoadAdminOptions()");
	ReadOption(ini, "HIDELEVELS", adminOptions.hideLevels, "Game::LoadAdminOptions()");
	ReadOption(ini, "FULLLIGHT", adminOptions.fullLight, "Game::LoadAdminOptions()");
	ReadOption(ini, "SIMPLELOGIN", adminOptions.simpleLogin, "Game::LoadAdminOptions()");
	ReadOption(ini, "RSA_P", adminOptions.rsa_p);
	ReadOption(ini, "RSA_Q", adminOptions.rsa_q);
	ReadOption(ini, "RSA_D", adminOptions.rsa_d);
}

// A key that LoadOptions() reads must be written here too, or the next save drops it from the
// file. UPDATEURL is the exception: its value is saved as UPDATEURL_ENGINE.
void Game::SaveOptions() {
	LOCKCLASS lockClass(lockGame);

	// A new document: keys this list does not hold are not carried over, and the
	// password has no key at all.
	INILoader ini;
	ini.SetValue("GRAPHICSAPI", value2str(options.graphicsAPI));
	ini.SetValue("FPSLIMIT", value2str(options.limitFPS));
	ini.SetValue("AMBIENT", value2str(options.ambientLight));
	ini.SetValue("FIGHTMODES", value2str(options.fightModes));
	ini.SetValue("LANGUAGE", value2str(options.language));
	ini.SetValue("SHOWNAMES", value2str(options.showNames));
	ini.SetValue("SHOWBARS", value2str(options.showBars));
	ini.SetValue("DONTSTRECH", value2str(options.dontStrech));
	ini.SetValue("PRINTPARTICLES", value2str(options.printParticles));
	ini.SetValue("PRINTONELEVEL", value2str(options.printOneLevel));
	ini.SetValue("RENDERTOTEXTURE", value2str(options.renderToTexture));
	ini.SetValue("CLASSICCONTROLS", value2str(options.classicControls));
	ini.SetValue("AUTOUPDATE", value2str(options.autoUpdate));
	ini.SetValue("TEXTSIZE", value2str(options.textSize));
	ini.SetValue("FLYINGSPEED", value2str(options.flyingSpeed));
	ini.SetValue("DISAPPEARINGSPEED", value2str(options.disappearingSpeed));
	ini.SetValue("FIXEDPOSITIONS", value2str(options.fixedPositions));
	ini.SetValue("FADEOUTINACTIVE", value2str(options.fadeOutInactive));
	ini.SetValue("MUSIC", value2str(options.musicGain));
	ini.SetValue("SOUND", value2str(options.soundGain));
	ini.SetValue("ACCOUNT", host.account);
	ini.SetValue("HOST", host.host);
	ini.SetValue("PORT", host.port);
	ini.SetValue("UPDATEURL_DATA", host.update);
	ini.SetValue("UPDATEURL_ENGINE", options.updateURL);
	ini.SetValue("NAME", host.name);
	ini.SetValue("PROTOCOL", host.protocol);
	ini.SetValue("WEBSITE", host.website);
	ini.SetValue("CREATEACC", host.createacc);
	ini.SetValue("TEMPLATESGROUP", options.templatesGroup);

	int32_t i = 0;
	// Keeps the pair layout that LoadOptions() expects: the second channel goes to indexes 2 and
	// 3.
	for (std::list<std::pair<std::string, std::string> >::iterator it = openChannels.begin(); it != openChannels.end() && i < INT32_MAX / 2; ++it, i++) {
		ini.SetValue("CHANNELS", it->first, 2 * i);
		ini.SetValue("CHANNELS", it->second, 2 * i + 1);
	}

	ini.SaveFile("velmora.ini");
}

// The cap applies to what is sent, not to the option: a musicGain of 150 gives 1.0 but stays 150
// and is saved so, while 40 gives 0.4.
void Game::onSounds(Windows*, Window*) {
	// A volume above full would amplify: the file may say anything.
	if (sfx)
		sfx->SetGains((float)std::min<int>(options.musicGain, 100) / 100.0f, (float)std::min<int>(options.soundGain, 100) / 100.0f);
}

// Checks that a folder is set, not that it exists on disk; the caller passes its own name for the
// warning.
bool HasFilesLocation(const char* function) {
	if (!Game::filesLocation.empty())
		return true;
	Logger::AddLog(function, "No server folder is set", LOG_WARNING);
	return false;
}
