// The callbacks of the game's dialogs, seen by what reaches the protocol and what the
// dialog's elements show: add VIP, text and house text, trade, outfit and quest log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/allocator.h"
#include "game/game.h"
#include "game/questlog.h"
#include "game/trade.h"
#include "gui/window.h"
#include "support/recording_protocol.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/outfit.h"

namespace {

// Calls the game's dialog callbacks directly and checks two outcomes: the requests that reach the
// protocol and the state left in the dialog's elements. A recording protocol turns each overridden
// send into one line of text, and the tests compare those lines through Take(), which hands back
// what was recorded since the previous call. The fixture wires a game to that protocol, a trade
// model, a quest log and a bare window whose action queue shows whether a callback asked to close
// it. Outfit tests pass their elements as lists of untyped pointers together with a numeric code
// that selects the operation.
class DialogProtocol : public RecordingProtocol {
public:
	DialogProtocol(Game* game) : RecordingProtocol(game) { }

	void SendAddVIP(std::string name) override { sent.push_back("vip " + name); }
	void SendTextWindow(unsigned int id, std::string text) override { sent.push_back("text " + std::to_string(id) + " " + text); }
	void SendHouseWindow(unsigned char list, unsigned int id, std::string text) override {
		// to_string promotes the unsigned char to int, so list 3 is recorded as the digit "3" and
		// not as a control character.
		sent.push_back("house " + std::to_string(list) + " " + std::to_string(id) + " " + text);
	}
	void SendAcceptTrade() override { sent.push_back("accept"); }
	void SendCancelTrade() override { sent.push_back("cancel"); }
	void SendSetOutfit(Outfit o) override {
		// Recorded as type, then head/body/legs/feet, then addons and mount, so a swapped colour
		// shows up as a changed position in the line.
		sent.push_back("outfit " + std::to_string(o.lookType) + " " + std::to_string(o.lookHead) + "/" +
			std::to_string(o.lookBody) + "/" + std::to_string(o.lookLegs) + "/" + std::to_string(o.lookFeet) +
			" addons " + std::to_string(o.lookAddons) + " mount " + std::to_string(o.lookMount));
	}
	void SendRequestQuestLine(unsigned short id) override { sent.push_back("questline " + std::to_string(id)); }
};

typedef std::vector<std::string> Lines;

class GameDialogsTest : public ::testing::Test {
protected:
	void SetUp() override {
		game = new Game();
		protocol = new(M_PLACE) DialogProtocol(game);
		game->SetProtocol(protocol);
		game->SetTrade(&trade);
		game->SetQuestLog(&questlog);
		dialog = new(M_PLACE) Window(WND_CUSTOM, 0, 0, &tpl);
	}

	void TearDown() override {
		// TearDown runs after the test body has returned, so a button declared in the body is
		// already destroyed; the trade model, a fixture member, must not keep pointing to it.
		trade.SetButton(NULL);
		// The game lets go of the protocol before it is deleted, so that deleting the game later
		// cannot reach a dead object.
		game->SetProtocol(NULL);
		delete_debug(protocol, M_PLACE);
		delete_debug(dialog, M_PLACE);
		trade.SetContainerP1(NULL);
		trade.SetContainerP2(NULL);
		delete game;
	}

	// Tells whether the first queued action is a close, then empties the queue. Because of the
	// clearing, a second call reports only what happened after the first; actions queued behind
	// the first one are dropped unseen.
	bool Closing() {
		bool closing = !dialog->actions.empty() && dialog->actions.front() == ACT_CLOSE;
		dialog->actions.clear();
		return closing;
	}

	Game* game = nullptr;
	DialogProtocol* protocol = nullptr;
	Trade trade;
	QuestLog questlog;
	WindowTemplate tpl;
	Window* dialog = nullptr;
};

}

TEST_F(GameDialogsTest, TextDialogsCloseAndSendWhatWasTyped) {
	std::string name = "";
	game->onAddVIP(NULL, dialog, &name);
	EXPECT_TRUE(Closing());
	std::string text = "Hello, \"world\"";
	game->onTextWindow(NULL, dialog, 77, &text);
	EXPECT_TRUE(Closing());
	std::string list = "Anna\nBert";
	// The id has four different bytes, so a lost or reordered one would change the number:
	// 0x01020304 is 16777216 + 131072 + 768 + 4 = 16909060.
	game->onHouseWindow(NULL, dialog, 3, 0x01020304, &list);
	EXPECT_TRUE(Closing());
	// An empty name goes to the server as it stands.
	EXPECT_EQ(protocol->Take(), Lines({ "vip ", "text 77 Hello, \"world\"", "house 3 16909060 Anna\nBert" }));

	// Without a window the request is sent and nothing closes.
	name = "Mira";
	game->onAddVIP(NULL, NULL, &name);
	EXPECT_EQ(protocol->Take(), Lines({ "vip Mira" }));
}

TEST_F(GameDialogsTest, AcceptStaysPressedAndIsSentOnce) {
	WindowElementButton accept;
	accept.Create(0, BUTTON_SWITCH, 0, 0, 60, 20, &tpl);

	// The switch button flips itself before its action runs.
	accept.SetPressed(true);
	game->onTrade(NULL, NULL, &accept, false);
	EXPECT_TRUE(accept.GetPressed());
	// Imitates a second click, which flips the pressed switch back up. The callback has to press
	// it again without sending another "accept", hence the single line expected below.
	accept.SetPressed(false);
	game->onTrade(NULL, NULL, &accept, false);
	EXPECT_TRUE(accept.GetPressed());
	EXPECT_EQ(protocol->Take(), Lines({ "accept" }));
	EXPECT_TRUE(dialog->actions.empty());
}

TEST_F(GameDialogsTest, RejectCancelsOnceThoughTheCloseHookRunsAfterIt) {
	WindowElementButton accept;
	trade.SetButton(&accept);
	// The container makes this a running trade. The first reject sends the cancel and drops the
	// container, which is how the following call from the close hook finds nothing left to cancel.
	trade.SetContainerP1(new(M_PLACE) Container(CONTAINER_TRADE, 0, "", 2, false));

	// The reject button, then the window's close hook.
	game->onTrade(NULL, dialog, &accept, true);
	EXPECT_TRUE(Closing());
	game->onTrade(NULL, NULL, &accept, true);
	EXPECT_EQ(protocol->Take(), Lines({ "cancel" }));
	EXPECT_EQ(trade.GetContainerP1(), nullptr);

	// The server ended the trade already: the dialog only closes.
	trade.SetButton(&accept);
	game->onTrade(NULL, dialog, &accept, true);
	EXPECT_TRUE(Closing());
	EXPECT_TRUE(protocol->Take().empty());

	// Without a trade model nothing is sent either.
	game->SetTrade(NULL);
	accept.SetPressed(true);
	game->onTrade(NULL, NULL, &accept, false);
	EXPECT_TRUE(protocol->Take().empty());
}

namespace {

// The outfit dialog's elements, as its window would own them.
struct OutfitDialog {
	WindowTemplate tpl;
	WindowElementScrollBar outfitBar, mountBar;
	WindowElementText outfitText, mountText;
	Creature outfitCreature, mountCreature;
	WindowElementCheckBox addon[3];
	WindowElementButton part[4];
	WindowElementColorMap grid;
	// These two cells and the two lists below are raw allocations that the struct does not free,
	// as it has no destructor. A test using it has to call onChangeOutfit with code 255 once,
	// which releases all four.
	uint8_t* outfitIndex;
	uint8_t* mountIndex;
	std::vector<OutfitType>* outfits;
	std::vector<OutfitType>* mounts;

	OutfitDialog() {
		outfitIndex = new(M_PLACE) uint8_t(0);
		mountIndex = new(M_PLACE) uint8_t(0);
		outfits = new(M_PLACE) std::vector<OutfitType>(2);
		mounts = new(M_PLACE) std::vector<OutfitType>(1);
		(*outfits)[0].lookType = 128;
		(*outfits)[0].lookAddons = 0;
		(*outfits)[0].name = "Citizen";
		(*outfits)[1].lookType = 130;
		(*outfits)[1].lookAddons = 1 | 4;
		(*outfits)[1].name = "Mage";
		(*mounts)[0].lookType = 368;
		(*mounts)[0].lookAddons = 2;
		(*mounts)[0].name = "Widow";
		// The bar works on the cell itself, so the tests choose an outfit by writing to
		// *outfitIndex instead of moving the bar.
		outfitBar.SetValuePtr(TypePointer("uint8", outfitIndex));
		outfitBar.SetMaxValue(1);
		mountBar.SetValuePtr(TypePointer("uint8", mountIndex));
		for (WindowElementButton& button : part)
			button.Create(0, BUTTON_SWITCH, 0, 0, 20, 20, &tpl);
	}

	std::vector<void*> OutfitChoice() {
		// The pointers are untyped, so position alone tells the callback what each one is.
		// Reordering the list would make it treat one element as another.
		return { &outfitBar, &outfitText, &outfitCreature, outfits, &addon[0], &addon[1], &addon[2] };
	}
	// The four buttons stand in the order head, body, legs, feet. The codes used below follow it:
	// 18 is part[1], the body, and 19 is part[2], the legs.
	std::vector<void*> Colours() { return { &grid, &part[0], &part[1], &part[2], &part[3], &outfitCreature }; }
};

}

TEST_F(GameDialogsTest, OutfitChoiceAllowsOnlyItsAddons) {
	OutfitDialog d;
	// All boxes start checked, so the addons that come out are limited by the chosen outfit and
	// not by the boxes.
	for (WindowElementCheckBox& box : d.addon)
		box.SetState(true);

	*d.outfitIndex = 0;
	game->onChangeOutfit(NULL, NULL, 0, d.OutfitChoice());
	EXPECT_EQ(d.outfitCreature.GetOutfit().lookType, 128);
	EXPECT_EQ(d.outfitCreature.GetOutfit().lookAddons, 0);
	EXPECT_EQ(d.outfitText.GetText().text, "Citizen");
	for (WindowElementCheckBox& box : d.addon)
		EXPECT_FALSE(box.enabled);

	*d.outfitIndex = 1;
	game->onChangeOutfit(NULL, NULL, 0, d.OutfitChoice());
	// The second outfit allows 1 | 4 = 5, so of the three checked boxes the first and third count
	// and the middle one is disabled.
	EXPECT_EQ(d.outfitCreature.GetOutfit().lookAddons, 1 | 4);
	EXPECT_TRUE(d.addon[0].enabled);
	EXPECT_FALSE(d.addon[1].enabled);
	EXPECT_TRUE(d.addon[2].enabled);

	// An index past the list chooses nothing.
	*d.outfitIndex = 2;
	// Two outfits make 0 and 1 the valid indexes. Index 2 must leave the creature as it was, with
	// type 130 from the previous choice.
	game->onChangeOutfit(NULL, NULL, 0, d.OutfitChoice());
	EXPECT_EQ(d.outfitCreature.GetOutfit().lookType, 130);

	// The addon boxes alone: the bits of the checked ones.
	d.addon[2].SetState(false);
	// Code 2 gets no outfit list and so applies no limit: the first two boxes are still checked,
	// giving 1 | 2 = 3, although the second one is disabled for this outfit.
	game->onChangeOutfit(NULL, NULL, 2, { &d.addon[0], &d.addon[1], &d.addon[2], &d.outfitCreature });
	EXPECT_EQ(d.outfitCreature.GetOutfit().lookAddons, 1 | 2);

	game->onChangeOutfit(NULL, NULL, 1, { &d.mountBar, &d.mountText, &d.mountCreature, d.mounts });
	EXPECT_EQ(d.mountCreature.GetOutfit().lookType, 368);
	EXPECT_EQ(d.mountText.GetText().text, "Widow");
	game->onChangeOutfit(NULL, NULL, 255, { &d.outfitBar, &d.mountBar, d.outfits, d.mounts });
}

TEST_F(GameDialogsTest, PartButtonsActAsOneChoiceForTheColourGrid) {
	OutfitDialog d;
	Outfit outfit;
	outfit.lookHead = 10;
	outfit.lookBody = 20;
	outfit.lookLegs = 30;
	outfit.lookFeet = 40;
	d.outfitCreature.SetOutfit(outfit);

	// The body button: whatever its click did to the switch, it is the one pressed.
	d.part[0].SetPressed(true);
	d.part[1].SetPressed(false);
	game->onChangeOutfit(NULL, NULL, 18, d.Colours());
	EXPECT_FALSE(d.part[0].GetPressed());
	EXPECT_TRUE(d.part[1].GetPressed());
	EXPECT_EQ(d.grid.GetIndex(), 20);

	// Code 16 carries the grid's colour to the part whose button is pressed. The body goes from 20
	// to 99, while head and legs keep 10 and 30.
	d.grid.SetIndex(99);
	game->onChangeOutfit(NULL, NULL, 16, d.Colours());
	Outfit now = d.outfitCreature.GetOutfit();
	EXPECT_EQ(now.lookHead, 10);
	EXPECT_EQ(now.lookBody, 99);
	EXPECT_EQ(now.lookLegs, 30);

	game->onChangeOutfit(NULL, NULL, 19, d.Colours());
	// Changing the part loads that part's own colour into the grid; the 99 just picked for the
	// body must not carry over to the legs.
	EXPECT_EQ(d.grid.GetIndex(), 30);
	EXPECT_TRUE(d.part[2].GetPressed());
	EXPECT_FALSE(d.part[1].GetPressed());
	game->onChangeOutfit(NULL, NULL, 255, { &d.outfitBar, &d.mountBar, d.outfits, d.mounts });
}

TEST_F(GameDialogsTest, OkSendsTheOutfitWithTheMountAndReleaseFreesTheDialogsCells) {
	OutfitDialog d;
	Outfit outfit;
	outfit.lookType = 130;
	outfit.lookBody = 7;
	outfit.lookAddons = 3;
	d.outfitCreature.SetOutfit(outfit);
	Outfit mount;
	mount.lookType = 368;
	d.mountCreature.SetOutfit(mount);

	// Closing the window by its icon runs only the release: nothing is sent.
	uint8_t* cell = d.outfitIndex;
	std::vector<OutfitType>* list = d.outfits;
	game->onChangeOutfit(NULL, NULL, 255, { &d.outfitBar, &d.mountBar, d.outfits, d.mounts });
	EXPECT_FALSE(Allocator::IsRegistered(cell));
	EXPECT_FALSE(Allocator::IsRegistered(list));
	// The bar outlives its cell here, so the release also has to clear the bar's pointer or it
	// would dangle.
	EXPECT_EQ(d.outfitBar.GetValuePtr().ptr, nullptr);
	EXPECT_TRUE(protocol->Take().empty());

	// Code 254 needs just the two creatures, so it still works after the release. The mount
	// creature's lookType, 368, becomes the lookMount of the outfit that is sent.
	game->onChangeOutfit(NULL, dialog, 254, { &d.outfitCreature, &d.mountCreature });
	EXPECT_TRUE(Closing());
	EXPECT_EQ(protocol->Take(), Lines({ "outfit 130 0/7/0/0 addons 3 mount 368" }));

	// Codes the dialog does not use do nothing.
	game->onChangeOutfit(NULL, dialog, 3, { &d.outfitCreature, &d.mountCreature });
	EXPECT_FALSE(Closing());
	EXPECT_TRUE(protocol->Take().empty());
}

TEST_F(GameDialogsTest, QuestLogAsksForTheChosenQuestLineAndShowsTheChosenMission) {
	WindowElementMemo quests, missions;
	quests.Create(0, 0, 0, 100, 100, &tpl);
	missions.Create(0, 0, 0, 100, 100, &tpl);
	WindowElementTextarea description;
	description.Create(0, 0, 0, 100, 40, false, true, &tpl);

	// An empty list shows nothing and asks for nothing.
	game->onQuestLog(NULL, NULL, &quests, NULL, NULL);
	EXPECT_TRUE(protocol->Take().empty());

	Quest quest;
	quest.name = "Late";
	// Added with the higher id first on purpose. The model numbers quests by id, so 7 is number 0
	// and 40 is number 1, matching the order of the entries put in the list below.
	questlog.AddQuest(40, quest);
	quest.name = "Early";
	questlog.AddQuest(7, quest);
	quests.AddElement(TextString("Early", (unsigned char)215), true, false);
	quests.AddElement(TextString("Late", (unsigned char)215), true, false);
	// Options count from zero: 1 selects "Late", and the callback turns that row number into quest
	// id 40 through the model.
	quests.SetOption(1, false);
	game->onQuestLog(NULL, NULL, &quests, NULL, NULL);
	EXPECT_EQ(protocol->Take(), Lines({ "questline 40" }));

	Mission mission;
	mission.description = "Find the key.";
	questlog.AddMission(mission);
	mission.description = "Open the door.";
	questlog.AddMission(mission);
	missions.AddElement(TextString("One", (unsigned char)215), true, false);
	missions.AddElement(TextString("Two", (unsigned char)215), true, false);
	missions.SetOption(1, false);
	// Missions have no id and keep the order they were added in, so option 1 gives the second
	// description.
	game->onQuestLog(NULL, NULL, NULL, &missions, &description);
	EXPECT_EQ(description.GetText(), "Open the door.");

	// OK only closes.
	game->onQuestLog(NULL, dialog, &quests, NULL, NULL);
	EXPECT_TRUE(Closing());
	EXPECT_TRUE(protocol->Take().empty());

	// The model's lookups past the end.
	EXPECT_EQ(questlog.GetQuestByNumber(5).first, 0);
	EXPECT_EQ(questlog.GetQuestByNumber(0).second.name, "Early");
	EXPECT_EQ(questlog.GetMissionByNumber(-1).description, "");
}
