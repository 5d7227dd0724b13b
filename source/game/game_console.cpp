// The console: the tabs of the chat channels, the channels dialog, the saved channels,
// the command line and its commands.

#include "game/game.h"

#include <cstdio>
#include <cstdlib>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "core/paths.h"
#include "core/realtime.h"
#include "core/text.h"
#include "core/tools.h"
#include "game/bot.h"
#include "game/channel.h"
#include "gui/window.h"
#include "platform/whole_file.h"
#include "world/creature.h"
#include "world/player.h"

// channelsList is shared state, so this method, AddChannel and GetChannels each take lockGame.
// onOpenChannel already holds that lock when it calls GetChannels, so the lock has to stay
// re-entrant.
void Game::ClearChannelsList() {
	LOCKCLASS lockClass(lockGame);
	channelsList.clear();
}

// Entries are appended without a check for duplicates. Their order matters, because onOpenChannel
// picks an entry by its position in this list and not by its id.
void Game::AddChannel(Channel channel) {
	LOCKCLASS lockClass(lockGame);
	channelsList.push_back(channel);
}

// Returns a copy, so a caller can walk it without being disturbed by a later ClearChannelsList or
// AddChannel.
std::list<Channel> Game::GetChannels() {
	LOCKCLASS lockClass(lockGame);
	return channelsList;
}

namespace {

// A server channel's tab has a users panel; the reserved ids have none.
bool HasUsersPanel(uint16_t channelID) {
	// The same bound decides in onOpenChannel whether a channel is requested from the server or
	// simply opened here; the two have to change together.
	return channelID <= 0xFEFF;
}

// Puts each name both in the channel's own lists and in the visible memo, which must stay in step.
// It only appends, so a panel that is being refreshed has to be cleared first.
void FillUsersPanel(Channel* channel, WindowElementMemo* memo, const ChatUsers& users, const ChatUsers& invited) {
	for (ChatUsers::const_iterator it = users.begin(); it != users.end(); ++it) {
		channel->AddUser(*it);
		memo->AddElement(TextString(*it, 215), true, false);
	}
	for (ChatUsers::const_iterator it = invited.begin(); it != invited.end(); ++it) {
		channel->AddInvited(*it);
		memo->AddElement(TextString(*it, 215), false, false);
	}
}

}

void Game::OpenChannel(uint16_t channelID, std::string channelName, const std::list<std::string>& users,
	const std::list<std::string>& invited, bool closeable)
{
	// All private channels share one id, so only the name tells them apart; every other channel is
	// found by its id.
	Channel* channel = (channelID == CHANNEL_PRIVATE ? Channel::GetChannel(channelName) : Channel::GetChannel(channelID));

	if (!wndConsole) {
		Logger::AddLog("Game::OpenChannel", "Console window not found!", LOG_WARNING);
		return;
	}
	WindowElementTab* tabs = GetConsoleTab();
	if (!tabs) {
		Logger::AddLog("Game::OpenChannel", "Console tab not found!", LOG_WARNING);
		return;
	}

	// Opening a channel that already exists refreshes it instead of adding a second tab: the tab
	// is renamed and the user lists are replaced. Only the NPC channel is also brought to the
	// front.
	if (channel) {
		WindowElementButton* button = channel->GetButton();
		if (channelID == CHANNEL_NPC && button)
			tabs->SetActiveTab(button);
		if (button)
			tabs->RenameTab(button, channelName);
		channel->SetName(channelName);
		WindowElementMemo* memo = (WindowElementMemo*)channel->GetMemo();
		if (memo) {
			// The memo and both lists of the channel are emptied together, so names from the
			// earlier opening neither stay nor appear twice.
			memo->Clear();
			channel->ClearUsers();
			channel->ClearInvited();
			FillUsersPanel(channel, memo, users, invited);
		}
		return;
	}

	TabElement tab = tabs->AddTab(channelName, closeable);
	// Checked before anything is allocated, so leaving here has nothing to release.
	if (!tab.first || !tab.second) {
		Logger::AddLog("Game::OpenChannel", "The console holds no more tabs: the channel is not opened!", LOG_WARNING);
		return;
	}
	WindowElementContainer* content = tab.second;
	WindowTemplate* wndTemplate = tabs->GetWindowTemplate();
	int w = content->width;
	int h = content->height;
	int usersListWidth = (HasUsersPanel(channelID) ? 16 : 0);

	WindowElementTextarea* text = new(M_PLACE) WindowElementTextarea;
	// The text leaves 16 pixels free for the slider: a content width of 500 gives 484. Without the
	// clamp to 0, a width of 10 would give -6, which turns into 65530 as a uint16_t.
	text->Create(0, 0, 0, (uint16_t)std::max(0, w - usersListWidth), (uint16_t)h, false, true, wndTemplate);
	text->SetFontSize(options.textSize);
	text->SetOffset(16);
	text->SetBorder(1);
	text->SetLocks(true, true);
	content->AddElement(text);

	channel = new(M_PLACE) Channel(channelID, channelName);
	// onConsoleEnter finds the channel through this text area, and CloseChannel finds the tab
	// through the button, so both are set before the channel is registered.
	channel->SetTextarea(text);
	channel->SetButton(tab.first);
	Channel::AddChannel(channel, channelID == CHANNEL_PRIVATE);

	if (usersListWidth == 16) {
		WindowElementMemo* memo = new(M_PLACE) WindowElementMemo;
		// The panel starts with width 0, which is the closed state onSlideChannelUsers tests for;
		// the slider's "<" matches it.
		memo->Create(ALIGN_H_RIGHT, w - 16, 0, 0, (uint16_t)h, wndTemplate);
		memo->SetBorder(1);

		WindowElementButton* slider = new(M_PLACE) WindowElementButton;
		slider->Create(ALIGN_H_RIGHT, BUTTON_NORMAL, w - 16, 0, 16, (uint16_t)h, wndTemplate);
		slider->SetText("<");
		slider->SetLocks(false, true);
		slider->SetAction(boost::bind(&Game::onSlideChannelUsers, this, slider, text, memo));

		content->AddElement(slider);
		content->AddElement(memo);
		channel->SetMemo(memo);
		FillUsersPanel(channel, memo, users, invited);
	}
}

void Game::CloseChannel(uint16_t channelID) {
	Channel* channel = Channel::GetChannel(channelID);
	WindowElementTab* tabs = GetConsoleTab();
	if (channel && wndConsole && tabs)
		tabs->RemoveTab(channel->GetButton());
	else if (!channel)
		Logger::AddLog("Game::CloseChannel", "Console channel not found!", LOG_WARNING);
	else if (!wndConsole)
		Logger::AddLog("Game::CloseChannel", "Console window not found!", LOG_WARNING);
	else
		Logger::AddLog("Game::CloseChannel", "Console tab not found!", LOG_WARNING);
	// Runs whether or not a tab could be removed, so a missing window doesn't keep the channel
	// registered. It comes last because the tab's button is read from the channel.
	Channel::RemoveChannel(channelID);
}

// Works as the overload by id does, except that an unknown name is not logged.
void Game::CloseChannel(std::string channelName) {
	Channel* channel = Channel::GetChannel(channelName);
	WindowElementTab* tabs = GetConsoleTab();
	if (channel && wndConsole && tabs)
		tabs->RemoveTab(channel->GetButton());
	else if (channel && !wndConsole)
		Logger::AddLog("Game::CloseChannel", "Console window not found!", LOG_WARNING);
	else if (channel)
		Logger::AddLog("Game::CloseChannel", "Console tab not found!", LOG_WARNING);
	Channel::RemoveChannel(channelName);
}

void Game::onOpenChannel(Windows*, Window* wnd, uint16_t* number, std::string* name) {
	LOCKCLASS lockClass(lockGame);

	if (wnd)
		wnd->SetAction(ACT_CLOSE);

	// A typed name wins over the selection in the list and is requested as a private channel.
	if (name && !name->empty()) {
		PlayerOpenChannel(CHANNEL_PRIVATE, *name);
		return;
	}

	std::list<Channel> channels = GetChannels();
	// The number is a position in the list. With three channels, 2 picks the third, while 3 runs
	// to the end and shows the error, as a missing number does.
	uint32_t index = (number ? *number : 0xFFFFFFFF);
	std::list<Channel>::iterator it = channels.begin();
	for (uint32_t i = 0; it != channels.end() && i < index; i++)
		++it;
	if (!number || it == channels.end()) {
		ShowMessage("ERROR_MESSAGE_1");
		return;
	}

	uint16_t id = it->GetID();
	// A server channel is only requested here and gets no tab yet. A reserved one is opened at
	// once with no users. The private entry does nothing, since it needs a name.
	if (id <= 0xFEFF)
		PlayerOpenChannel(id, it->GetName());
	else if (id != CHANNEL_PRIVATE)
		OpenChannel(id, it->GetName(), ChatUsers(), ChatUsers(), true);
}

void Game::onSlideChannelUsers(WindowElementButton* slider, WindowElementTextarea* textarea, WindowElementMemo* memo) {
	LOCKCLASS lockClass(lockGame);
	if (!slider || !textarea || !memo)
		return;

	POINT pos = memo->GetPosition();
	// The memo's width is the only record of whether the panel is open. Opening it turns a text
	// width of 484 into 379 and moves the memo 100 to the left; closing applies the same steps
	// backwards.
	if (memo->width == 0) {
		slider->SetText(">");
		textarea->SetSize((uint16_t)std::max(0, (int)textarea->width - 105), textarea->height);
		memo->SetPosition(pos.x - 100, pos.y);
		memo->SetSize(100, memo->height);
	}
	else {
		slider->SetText("<");
		textarea->SetSize((uint16_t)(textarea->width + 105), textarea->height);
		memo->SetPosition(pos.x + 100, pos.y);
		memo->SetSize(0, memo->height);
	}
}

std::string Game::GetChannelTextFileName(std::string channelName) {
	return Paths::MakeFileName(channelName) + ".txt";
}

void Game::SaveChannelText(Channel* channel) {
	LOCKCLASS lockClass(lockGame);
	if (!channel)
		return;
	WindowElementTextarea* textarea = (WindowElementTextarea*)channel->GetTextarea();
	// A channel without a text area still writes its file, with no content.
	std::string text = (textarea ? textarea->GetText() : std::string());

	// Written whole or not at all: a text saved before stays until the new one is on disk.
	// The player asked for the file, so a text that is not written is told.
	std::string fileName = GetChannelTextFileName(channel->GetName());
	if (!WriteWholeFile(fileName, text.data(), text.size())) {
		Logger::AddLog("Game::SaveChannelText()", "Cannot write \"" + fileName + "\".", LOG_WARNING);
		ShowMessage("ERROR_MESSAGE_20");
	}
}

void Game::SaveChannels() {
	LOCKCLASS lockClass(lockGame);

	// The list is rebuilt from the channels open now, so closed ones drop out. Ids are stored as
	// decimal text, which LoadChannels parses back.
	openChannels.clear();
	ChannelsMap channels = Channel::GetChannels();
	for (ChannelsMap::iterator it = channels.begin(); it != channels.end(); ++it) {
		if (it->first <= 0xFFFB)
			openChannels.push_back(std::make_pair(value2str(it->first), it->second->GetName()));
	}
}

void Game::LoadChannels() {
	LOCKCLASS lockClass(lockGame);

	// Walks a copy, so the loop does not depend on openChannels staying unchanged while channels
	// are opened.
	std::list<std::pair<std::string, std::string> > saved = openChannels;
	for (std::list<std::pair<std::string, std::string> >::iterator it = saved.begin(); it != saved.end(); ++it) {
		// The leading decimal number of the text; an options file may hold anything.
		uint32_t value = 0;
		// Masking at each digit keeps the value within 16 bits, so a long number cannot overflow:
		// "65537" becomes 1. Reading stops at the first other character, so "12abc" gives 12 and a
		// text without leading digits gives 0.
		for (size_t i = 0; i < it->first.length() && isdigit((unsigned char)it->first[i]); i++)
			value = (value * 10 + (uint32_t)(it->first[i] - '0')) & 0xFFFF;
		uint16_t id = (uint16_t)value;
		PlayerOpenChannel(id, it->second);
		// The tab is opened right away with empty user lists; a later OpenChannel for the same id
		// fills this tab rather than adding another.
		OpenChannel(id, it->second, ChatUsers(), ChatUsers(), true);
	}

	Channel* serverLog = Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG);
	WindowElementTab* tabs = GetConsoleTab();
	if (serverLog && tabs && serverLog->GetButton())
		tabs->SetActiveTab(serverLog->GetButton());
}

// ---- Command line ----

void Game::CheckCommand(std::string& text, uint8_t& speakClass, LuaScript* caller) {
	// Both text and speakClass are changed in place. Text left empty tells onConsoleEnter that
	// there is nothing to say; a line without a known command passes unchanged.
	LOCKCLASS lockClass(lockGame);

	// The whole first word is compared, so "#which" is not taken for "#w".
	size_t blank = text.find(' ');
	std::string word = (blank == std::string::npos ? text : text.substr(0, blank));

	if (word == "#w" || word == "#y" || word == "#b") {
		speakClass = (word == "#w" ? SPEAK_WHISPER : (word == "#y" ? SPEAK_YELL : SPEAK_BROADCAST));
		// Drops the two characters of the command and the blank: "#y hello" becomes "hello", and
		// "#y" alone becomes empty.
		text = (text.length() > 3 ? text.substr(3) : std::string());
	}
	else if (word == "#script") {
		std::string execution = (text.length() > 8 ? text.substr(8) : std::string());
		// Cleared before any of the checks below, so the command is not spoken aloud even when it
		// is refused.
		text.clear();
		if (execution.empty())
			return;
		// A script of the scripts folder is what the bot runs: none starts while the
		// server or the operator forbids the bot.
		if (!Bot::enabled || adminOptions.disableBot) {
			Logger::AddLog("Game::CheckCommand()", "\"#script\" refused: the bot is forbidden", LOG_WARNING);
			// Typed by the player, the refusal is shown as the bot's own is.
			if (!caller)
				ShowMessage("ERROR_MESSAGE_6");
			return;
		}
		// What a restricted script starts is restricted to the same data folder.
		if (caller && caller->IsRestricted()) {
			std::string folder = caller->GetDataFolder();
			LuaScript::RunScript(execution, true, false, NULL, &folder);
		}
		else
			LuaScript::RunScript(execution, true, false);
	}
	// "#error" is said as it stands: a player's line never ends the program.
}

void Game::BindCommandLine(Windows* wnds, WindowElementTextarea* line, WindowElementTab* tabs) {
	if (!line)
		return;
	// The tabs may be gone by the time the action runs, so they are looked up again on each call.
	// If they are, onConsoleEnter gets a null element, empties the line and sends nothing.
	CheckedElement<WindowElementTab> checked(tabs);
	line->SetAction([this, wnds, line, checked]() {
		WindowElementTab* live = checked.Get();
		onConsoleEnter(wnds, line, live ? live->GetActiveTabPtr() : NULL);
	});
}

void Game::onConsoleEnter(Windows*, WindowElementTextarea* from_textarea, TabElement* element) {
	LOCKCLASS lockClass(lockGame);
	if (!from_textarea)
		return;

	std::string text = from_textarea->GetText();
	// Emptied before the checks below, so the typed text is gone from the line even when no
	// channel takes it.
	from_textarea->SetText("");

	if (!element || !element->second)
		return;
	// The way from tab to channel goes through the text area in the tab's content; a tab whose
	// text area belongs to no channel sends nothing.
	WindowElementTextarea* textarea = element->second->Find<WindowElementTextarea>();
	Channel* channel = (textarea ? Channel::GetChannel((void*)textarea, NULL, NULL) : NULL);
	if (!channel)
		return;

	uint8_t speakClass = SPEAK_SAY;
	CheckCommand(text, speakClass);
	if (text.empty())
		return;

	uint16_t id = channel->GetID();
	// Only these two channels use the class chosen by CheckCommand. Elsewhere the command is still
	// cut off but the channel sets the class: "#y hi" in a private channel goes out as "hi" with
	// SPEAK_PRIVATE.
	if (id == CHANNEL_DEFAULT || id == CHANNEL_SERVER_LOG)
		PlayerSendSay(speakClass, channel, text);
	else if (id == CHANNEL_NPC || id == CHANNEL_PRIVATE) {
		PlayerSendSay(id == CHANNEL_NPC ? SPEAK_PRIVATE_PN : SPEAK_PRIVATE, channel, text);

		std::string speaker;
		{
			// The name is copied inside this block, so the creature lock is released before the
			// message is built and added.
			LOCKCLASS lockCreatures(Creature::lockCreature);
			Creature* creature = (player ? player->GetCreature() : NULL);
			if (creature)
				speaker = creature->GetName();
		}
		uint16_t level = 0;
		Statistics* statistics = (player ? player->GetStatistics() : NULL);
		if (statistics)
			level = statistics->level;

		time_t now = (time_t)(RealTime::getTime() / 1000);
		std::string line = time2str(now, false, false, false, true, true, false, ":") + " ";
		// Without a known own creature there is no name and no level to show.
		if (!speaker.empty())
			line += speaker + " (" + value2str(level) + "): ";
		line += text;
		// The player's own line is added here for NPC and private channels. It reads, after the
		// time, "Name (20): hi", or just "hi" when the creature is unknown; the level shows as 0
		// without statistics.
		channel->AddMessage(now, speaker, TextString(line, 131));
	}
	else
		PlayerSendSay(SPEAK_CHANNEL_Y, channel, text);
}

void Game::onAddVIP(Windows*, Window* wnd, std::string* name) {
	LOCKCLASS lockClass(lockGame);
	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	// A null name only closes the dialog; an empty one is still passed on.
	if (name)
		PlayerAddVIP(*name);
}
