// The outfit window's start values and the rules of its parts, colours, addons and OK;
// the craft box's grid; the quest log, quest line and spell list built from what the
// server sent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/craftbox.h"
#include "game/questlog.h"
#include "media/input.h"
#include "core/allocator.h"
#include "core/realtime.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/outfit.h"
#include "support/catalogue_tree.h"
#include "support/recording_protocol.h"

namespace {

// Opens dialogs through the window manager, works their elements by changing their state and
// running their action, and compares what the elements and the models then hold, mostly as short
// texts. The fixture registers a recording protocol, a quest log and a craft box with the game
// before a test opens a window, and takes them away again after killing the windows. For the
// outfit window, Open gathers the elements into Parts, Click, Tick, Slide and Pick stand in for
// the user, and the result is read from the preview creatures or from the lines the protocol
// recorded.
typedef std::vector<std::string> Lines;

// Turns the two requests these dialogs make into text lines in sent. Tests fetch them with Take(),
// which also empties the record, so each check sees just the requests made since the previous one.
class DialogsProtocol : public RecordingProtocol {
public:
	DialogsProtocol(Game* game) : RecordingProtocol(game) { }

	void SendSetOutfit(Outfit o) override {
		sent.push_back("outfit " + std::to_string(o.lookType) + " " + std::to_string(o.lookHead) + "/" +
			std::to_string(o.lookBody) + "/" + std::to_string(o.lookLegs) + "/" + std::to_string(o.lookFeet) +
			" addons " + std::to_string(o.lookAddons) + " mount " + std::to_string(o.lookMount));
	}
	void SendRequestQuestLine(unsigned short id) override { sent.push_back("questline " + std::to_string(id)); }
};

// The addons argument is a bit mask with one bit per addon box: 3 (1 + 2) offers the first and
// second, 4 the third, 0 none.
OutfitType Offered(uint16_t lookType, const std::string& name, uint8_t addons) {
	OutfitType type;
	type.lookType = lookType;
	type.name = name;
	type.lookAddons = addons;
	return type;
}

class OutfitWindowTest : public CatalogueTest {
protected:
	// The texts are appended before the base set-up runs, while game is used only after it. Each
	// entry has two values, and the tests here expect the first, such as "(done)" and not
	// "(erledigt)".
	void SetUp() override {
		texts += "CHANGEOUTFIT_T = \"Outfit\", \"A\"\nCHANGEOUTFIT_0 = \"No outfit\", \"K\"\nCHANGEOUTFIT_1 = \"No mount\", \"K\"\n"
			"CRAFTBOX_T = \"Crafting\", \"H\"\nQUESTS_T = \"Quest log\", \"Q\"\nQUESTS_0 = \"(done)\", \"(erledigt)\"\n"
			"QUESTS_1 = \"(open)\", \"(offen)\"\nMISSIONS_T = \"Quest line\", \"Q\"\nSPELLS_T = \"Spells\", \"Z\"\n";
		CatalogueTest::SetUp();
		// Allocated with the tagged new, so TearDown has to release it with the matching
		// delete_debug.
		protocol = new(M_PLACE) DialogsProtocol(game);
		game->SetProtocol(protocol);
		// The game gets plain pointers to fixture members, which is why TearDown sets them back to
		// NULL.
		game->SetQuestLog(&questlog);
		game->SetCraftBox(&craftbox);
	}

	void TearDown() override {
		// Windows go first, while the quest log and craft box they were built on are still
		// registered; closing a craft box window, for one, changes the craft box's container.
		for (Window* wnd : wnds->GetWindowsList())
			wnds->KillWindow(wnd);
		game->SetQuestLog(NULL);
		game->SetCraftBox(NULL);
		CatalogueTest::TearDown();
		// Deleted after the base tear-down, because the game was given this pointer in SetUp.
		delete_debug(protocol, M_PLACE);
		// Item::items is static, so the item types that the craft box tests put there would
		// otherwise still be present in the next test.
		Item::ReleaseItems();
	}

	static Outfit Look(uint16_t lookType, uint8_t head, uint8_t body, uint8_t legs, uint8_t feet, uint8_t addons,
		uint16_t mount)
	{
		Outfit outfit;
		outfit.lookType = lookType;
		outfit.lookHead = head;
		outfit.lookBody = body;
		outfit.lookLegs = legs;
		outfit.lookFeet = feet;
		outfit.lookAddons = addons;
		outfit.lookMount = mount;
		return outfit;
	}

	// Same layout as the line DialogsProtocol records, without the leading "outfit ", so previews
	// and sent looks can be compared by eye.
	static std::string Text(const Outfit& o) {
		return std::to_string(o.lookType) + " " + std::to_string(o.lookHead) + "/" + std::to_string(o.lookBody) + "/" +
			std::to_string(o.lookLegs) + "/" + std::to_string(o.lookFeet) + " addons " + std::to_string(o.lookAddons) +
			" mount " + std::to_string(o.lookMount);
	}

	// The outfit window's parts, in the order they were added.
	struct Parts {
		Window* wnd = nullptr;
		WindowElementItemContainer* outfitPreview = nullptr;
		WindowElementItemContainer* mountPreview = nullptr;
		WindowElementScrollBar* outfitBar = nullptr;
		WindowElementScrollBar* mountBar = nullptr;
		WindowElementText* outfitText = nullptr;
		WindowElementText* mountText = nullptr;
		// The four part switches in the order head, body, legs, feet. The tests address them by
		// index, so parts[3] is the feet.
		std::vector<WindowElementButton*> parts;
		WindowElementButton* ok = nullptr;
		WindowElementColorMap* colors = nullptr;
		std::vector<WindowElementCheckBox*> addons;

		// Returns a copy of the preview's look at this moment; call it again after each change
		// instead of keeping the result.
		Outfit Figure() { return outfitPreview->GetCreature()->GetOutfit(); }
		Outfit Mount() { return mountPreview->GetCreature()->GetOutfit(); }
		// One digit per switch in the order of parts: "1000" means that the head switch is down
		// and the other three are up.
		std::string Pressed() {
			std::string text;
			for (WindowElementButton* button : parts)
				text += button->GetPressed() ? "1" : "0";
			return text;
		}
		// Shows two independent things per box: on or off for whether it can be used, + or - for
		// whether it is ticked. "off+ " is therefore a ticked box that is disabled. Each entry
		// ends in a space, the last one too.
		std::string Addons() {
			std::string text;
			for (WindowElementCheckBox* box : addons)
				text += std::string(box->enabled ? "on" : "off") + (box->GetState() ? "+" : "-") + " ";
			return text;
		}
	};

	// Opens the outfit window with its own heap copies of the lists and looks up its elements. The
	// window gets the address of the parameter current, which is valid only until this function
	// returns. On failure the Parts come back with a null wnd and null elements, so tests check
	// wnd before using the rest.
	Parts Open(Outfit current, std::vector<OutfitType> outfits, std::vector<OutfitType> mounts) {
		Parts p;
		std::vector<OutfitType>* outfitList = new(M_PLACE) std::vector<OutfitType>(outfits);
		std::vector<OutfitType>* mountList = new(M_PLACE) std::vector<OutfitType>(mounts);
		p.wnd = wnds->OpenWindow(WND_CHANGEOUTFIT, game, &current, outfitList, mountList);
		// Ownership of the lists passes to the window only if one was opened. Without a window
		// they still belong to this function and must be freed here.
		if (!p.wnd) {
			delete_debug(outfitList, M_PLACE);
			delete_debug(mountList, M_PLACE);
			return p;
		}
		// Elements are told apart by type and position alone: the outfit's slot, bar and text come
		// before the mount's. A change to the order in which the window adds them has to be
		// followed here.
		std::vector<WindowElementItemContainer*> slots = ElementsOf<WindowElementItemContainer>(p.wnd);
		p.outfitPreview = slots[0];
		p.mountPreview = slots[1];
		std::vector<WindowElementScrollBar*> bars = ElementsOf<WindowElementScrollBar>(p.wnd);
		p.outfitBar = bars[0];
		p.mountBar = bars[1];
		std::vector<WindowElementText*> names = ElementsOf<WindowElementText>(p.wnd);
		p.outfitText = names[0];
		p.mountText = names[1];
		std::vector<WindowElementButton*> buttons = ElementsOf<WindowElementButton>(p.wnd);
		// Needs at least five buttons: the first four are the part switches and the fifth is OK.
		p.parts.assign(buttons.begin(), buttons.begin() + 4);
		p.ok = buttons[4];
		// The colour map sits inside the window's first container, so it is searched for there and
		// not among the window's own elements.
		p.colors = ElementsOf<WindowElementContainer>(p.wnd)[0]->Find<WindowElementColorMap>();
		p.addons = ElementsOf<WindowElementCheckBox>(p.wnd);
		return p;
	}

	// Runs the element's action directly, without mouse or keyboard input. An element without an
	// action is skipped.
	static void Fire(WindowElement* element) {
		if (element->func.IsExecutable())
			element->func.Execute(false);
	}
	// A click flips a switch or a box before its action runs.
	static void Click(WindowElementButton* button) {
		// Buttons of another type, such as OK, have no lasting state to flip and just run their
		// action.
		if (button->type == BUTTON_SWITCH)
			button->pressed = !button->pressed;
		Fire(button);
	}
	// Does not look at enabled, so a test must itself choose a box that the current outfit offers.
	static void Tick(WindowElementCheckBox* box) {
		box->SetState(!box->GetState());
		Fire(box);
	}
	// Sets the value first, because the action reads the new position from the bar.
	static void Slide(WindowElementScrollBar* bar, int value) {
		bar->SetValue((float)value);
		Fire(bar);
	}
	static void Pick(WindowElementColorMap* colors, int index) {
		colors->SetIndex((unsigned char)index);
		Fire(colors);
	}

	// Created in SetUp and deleted in TearDown; the game only borrows it.
	DialogsProtocol* protocol = nullptr;
	// Googletest builds a new fixture object for each test, so the quest log and the craft box
	// start out fresh every time.
	QuestLog questlog;
	CraftBox craftbox;
};

// The masks 3, 0 and 4 give an outfit with the first two addons, one with none and one with just
// the third, so switching between them changes which boxes are usable.
const std::vector<OutfitType> OUTFITS = { Offered(128, "Citizen", 3), Offered(130, "Mage", 0), Offered(136, "Knight", 4) };
const std::vector<OutfitType> MOUNTS = { Offered(368, "Horse", 0), Offered(369, "Bear", 0) };

}

TEST_F(OutfitWindowTest, StartsAtTheCurrentLook) {
	// 136 is the entry at index 2 of OUTFITS and 369 the one at index 1 of MOUNTS, which is where
	// the bars are expected to stand. A bar's maximum is the list size less one.
	Parts p = Open(Look(136, 10, 20, 30, 40, 4, 369), OUTFITS, MOUNTS);
	ASSERT_NE(p.wnd, nullptr);
	EXPECT_EQ(TextOf(p.outfitText), "Knight");
	EXPECT_EQ(TextOf(p.mountText), "Bear");
	EXPECT_EQ(p.outfitBar->GetValue(), 2);
	EXPECT_EQ(p.outfitBar->GetMaxValue(), 2);
	EXPECT_EQ(p.mountBar->GetValue(), 1);
	EXPECT_EQ(p.mountBar->GetMaxValue(), 1);
	// The outfit figure without its mount; the mount in the outfit's colours, without addons.
	EXPECT_EQ(Text(p.Figure()), "136 10/20/30/40 addons 4 mount 0");
	// The mount is previewed as a creature of its own: its number, 369, becomes the lookType, and
	// the mount field stays 0.
	EXPECT_EQ(Text(p.Mount()), "369 10/20/30/40 addons 0 mount 0");
	EXPECT_EQ(p.outfitPreview->GetCreature()->GetDirection(), SOUTH);
	// The head switch is down at the start, so the map marks the head colour, 10.
	EXPECT_EQ(p.Pressed(), "1000");
	EXPECT_EQ(p.colors->GetIndex(), 10);
	// Knight offers only the third addon, which is worn.
	EXPECT_EQ(p.Addons(), "off- off- on+ ");
	// Fixed in size, centred by halves in the 800 by 600 area.
	POINT size = p.wnd->GetSize();
	EXPECT_EQ(size.x, 320 + 2 * FRAME);
	EXPECT_EQ(p.wnd->minWidth, p.wnd->maxWidth);
	EXPECT_EQ(p.wnd->GetPosition().x, 400 - size.x / 2);
	EXPECT_EQ(p.wnd->GetPosition().y, 300 - size.y / 2);

	// A look the lists do not have starts at their first entries, with the figure
	// still in the current look; the addon boxes are those of the first outfit.
	Parts q = Open(Look(75, 1, 2, 3, 4, 1, 900), OUTFITS, MOUNTS);
	EXPECT_EQ(TextOf(q.outfitText), "Citizen");
	EXPECT_EQ(q.outfitBar->GetValue(), 0);
	EXPECT_EQ(Text(q.Figure()), "75 1/2/3/4 addons 1 mount 0");
	EXPECT_EQ(Text(q.Mount()), "368 1/2/3/4 addons 0 mount 0");
	// The look's addon value 1 has just the lowest bit set, which ticks the first box. Citizen's
	// mask 3 enables the first two.
	EXPECT_EQ(q.Addons(), "on+ on- off- ");
}

TEST_F(OutfitWindowTest, PartSwitchesChooseTheColourThatTheMapSets) {
	Parts p = Open(Look(128, 10, 20, 30, 40, 0, 0), OUTFITS, MOUNTS);
	ASSERT_NE(p.wnd, nullptr);

	// The switches exclude one another: pressing the body switch releases the head switch and
	// moves the map's mark to the body colour without changing any colour.
	Click(p.parts[1]);
	EXPECT_EQ(p.Pressed(), "0100");
	EXPECT_EQ(p.colors->GetIndex(), 20);
	Pick(p.colors, 77);
	EXPECT_EQ(Text(p.Figure()), "128 10/77/30/40 addons 0 mount 0");

	// The legs switch moves the mark to the legs colour; the pressed one clicked again stays.
	Click(p.parts[2]);
	EXPECT_EQ(p.colors->GetIndex(), 30);
	// Click flips the switch to up before the action runs, so the action has to press it again;
	// otherwise no part would be chosen.
	Click(p.parts[2]);
	EXPECT_EQ(p.Pressed(), "0010");
	Pick(p.colors, 132);
	Click(p.parts[0]);
	// Index 0 is an ordinary colour and must be stored like the others. Together the three picks
	// turn 10/20/30/40 into 0/77/132/40, with the feet untouched.
	Pick(p.colors, 0);
	EXPECT_EQ(Text(p.Figure()), "128 0/77/132/40 addons 0 mount 0");
}

TEST_F(OutfitWindowTest, OnlyTheChosenOutfitsAddonsCanBeWorn) {
	Parts p = Open(Look(128, 1, 2, 3, 4, 0, 0), OUTFITS, MOUNTS);
	ASSERT_NE(p.wnd, nullptr);
	// The first box stands for 1 and the second for 2, so ticking both gives 3.
	Tick(p.addons[0]);
	Tick(p.addons[1]);
	EXPECT_EQ(p.Figure().lookAddons, 3);

	// Mage offers none: every box is off and the figure drops its addons, whatever the boxes show.
	Slide(p.outfitBar, 1);
	EXPECT_EQ(TextOf(p.outfitText), "Mage");
	EXPECT_EQ(p.Addons(), "off+ off+ off- ");
	EXPECT_EQ(Text(p.Figure()), "130 1/2/3/4 addons 0 mount 0");

	// Knight offers the third only: of the ticked boxes none counts until it is ticked.
	Slide(p.outfitBar, 2);
	// The two old ticks survive the change of outfit but sit on disabled boxes, and the enabled
	// third box is not ticked, so the figure's addons come to 0.
	EXPECT_EQ(p.Addons(), "off+ off+ on- ");
	EXPECT_EQ(p.Figure().lookAddons, 0);
	Tick(p.addons[2]);
	EXPECT_EQ(p.Figure().lookType, 136);

	Slide(p.mountBar, 1);
	EXPECT_EQ(TextOf(p.mountText), "Bear");
	EXPECT_EQ(p.Mount().lookType, 369);
}

TEST_F(OutfitWindowTest, OkSendsTheFigureWithTheMountShown) {
	Parts p = Open(Look(128, 1, 2, 3, 4, 0, 368), OUTFITS, MOUNTS);
	ASSERT_NE(p.wnd, nullptr);
	// parts[3] is the feet switch, so the colour 50 replaces the 4 at the end of 1/2/3/4.
	Click(p.parts[3]);
	Pick(p.colors, 50);
	Slide(p.mountBar, 1);
	// Changing colours or the mount stays local to the window; a request goes out only with OK.
	EXPECT_TRUE(protocol->Take().empty());
	Click(p.ok);
	// The figure itself carries mount 0. The 369 comes from the mount preview, which the bar moved
	// on from 368.
	EXPECT_EQ(protocol->Take(), Lines({ "outfit 128 1/2/3/50 addons 0 mount 369" }));
	// OK only queues the closing, so the window still exists here and is killed by hand before the
	// next one opens.
	EXPECT_TRUE(CloseQueued(p.wnd));
	wnds->KillWindow(p.wnd);

	// Closing in another way sends nothing.
	Parts q = Open(Look(128, 1, 2, 3, 4, 0, 0), OUTFITS, MOUNTS);
	wnds->KillWindow(q.wnd);
	EXPECT_TRUE(protocol->Take().empty());
}

TEST_F(OutfitWindowTest, EmptyListsLeaveTheBarsWithoutValue) {
	Parts p = Open(Look(128, 1, 2, 3, 4, 1, 368), {}, {});
	ASSERT_NE(p.wnd, nullptr);
	EXPECT_EQ(TextOf(p.outfitText), "No outfit");
	EXPECT_EQ(TextOf(p.mountText), "No mount");
	// With an empty list there is no entry for a value to stand for, so the bar has a null value
	// pointer. The bar actions fired below must cope with that.
	EXPECT_EQ(p.outfitBar->GetValuePtr().ptr, nullptr);
	EXPECT_EQ(p.mountBar->GetValuePtr().ptr, nullptr);
	EXPECT_EQ(p.Addons(), "off+ off- off- ");
	EXPECT_EQ(p.Mount().lookType, 0);
	Fire(p.outfitBar);
	Fire(p.mountBar);
	Click(p.ok);
	// Without an outfit to choose, the current look stays as it was, including addon 1, although
	// its box is disabled. The mount is taken from the preview, which shows none, so the current
	// 368 is sent as 0.
	EXPECT_EQ(protocol->Take(), Lines({ "outfit 128 1/2/3/4 addons 1 mount 0" }));
}

TEST_F(OutfitWindowTest, WithoutItsLayoutNoWindowTakesTheLists) {
	// An empty layout file makes opening fail. Open then takes its failure path and frees both
	// lists itself.
	WriteLayout("changeoutfit.ini", "");
	Parts p = Open(Look(128, 1, 2, 3, 4, 0, 0), OUTFITS, MOUNTS);
	EXPECT_EQ(p.wnd, nullptr);
	EXPECT_TRUE(Find(WND_CHANGEOUTFIT).empty());
}

TEST_F(OutfitWindowTest, CraftBoxGridHasFourProductsToARow) {
	// The range covers the products 101 to 105 and the ingredient 110 used below, so that each of
	// these ids has an item type.
	for (uint16_t id = 100; id <= 110; id++)
		Item::items[id].reset(new ItemType());
	// Products are added from 105 down to 101, so the ascending grid proves that the order does
	// not come from the order of adding. Product 101 comes last, with n = 4.
	for (uint16_t n = 0; n < 5; n++)
		craftbox.AddCraftElement(CraftElement((uint16_t)(105 - n), 1), { CraftElement(110, (uint8_t)n) });
	Window* wnd = wnds->OpenWindow(WND_CRAFTBOX, game);
	ASSERT_NE(wnd, nullptr);
	std::vector<WindowElementContainer*> containers = ElementsOf<WindowElementContainer>(wnd);
	// The first container is the grid of products, the second the row of ingredients.
	ASSERT_EQ(containers.size(), 2u);
	std::string grid;
	// Slots are 32 apart and four fill a row, so the fifth product, at index 4, starts the second
	// row at 0,32.
	for (WindowElement* element : containers[0]->elements) {
		WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element);
		ASSERT_NE(slot, nullptr);
		grid += std::to_string(slot->GetItem()->GetID()) + "@" + std::to_string(slot->GetPosition().x) + "," +
			std::to_string(slot->GetPosition().y) + " ";
	}
	// In ascending order of the products.
	EXPECT_EQ(grid, "101@0,0 102@32,0 103@64,0 104@96,0 105@0,32 ");
	EXPECT_EQ(craftbox.GetContainer(), containers[1]);
	EXPECT_TRUE(containers[1]->elements.empty());

	// The model shows a product's ingredients in the window's row, and lets go of it on close.
	craftbox.UpdateContainer((WindowElementItemContainer*)containers[0]->elements.front());
	EXPECT_EQ(containers[1]->GetElementsSize(), 1);
	wnds->KillWindow(wnd);
	EXPECT_EQ(craftbox.GetContainer(), nullptr);
}

TEST_F(OutfitWindowTest, QuestLogListsByIdAndShowAsksForTheChosenQuest) {
	Quest quest;
	quest.name = "Dragon";
	quest.completed = true;
	// The same quest object is changed and added again below; the first entry keeps its own name
	// and state. Id 7 goes in before 3, so the rows show the sorting by id.
	questlog.AddQuest(7, quest);
	quest.name = "Rats";
	quest.completed = false;
	questlog.AddQuest(3, quest);
	Window* wnd = wnds->OpenWindow(WND_QUESTS, game);
	ASSERT_NE(wnd, nullptr);
	WindowElementMemo* memo = ElementsOf<WindowElementMemo>(wnd)[0];
	std::vector<std::string> rows;
	for (const auto& row : memo->elements)
		rows.push_back(row.first.text + (row.second ? "" : " (inactive)"));
	EXPECT_EQ(rows, Lines({ "Rats (open)", "Dragon (done)" }));

	std::vector<WindowElementButton*> buttons = ElementsOf<WindowElementButton>(wnd);
	// Row 1 is Dragon. The request must carry its quest id, 7, and not the row number.
	memo->SetOption(1, false);
	Click(buttons[0]);
	EXPECT_EQ(protocol->Take(), Lines({ "questline 7" }));
	EXPECT_FALSE(CloseQueued(wnd));
	// Enter does the same; OK only closes.
	wnd->ExecuteFunction();
	// Take() emptied the record after the click, so this line can only stem from ExecuteFunction.
	EXPECT_EQ(protocol->Take(), Lines({ "questline 7" }));
	Click(buttons[1]);
	EXPECT_TRUE(CloseQueued(wnd));
	EXPECT_TRUE(protocol->Take().empty());

	// An empty log asks for nothing.
	questlog.ClearQuests();
	Window* empty = wnds->OpenWindow(WND_QUESTS, game);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(ElementsOf<WindowElementMemo>(empty)[0]->GetOptionsSize(), 0);
	Click(ElementsOf<WindowElementButton>(empty)[0]);
	EXPECT_TRUE(protocol->Take().empty());
}

TEST_F(OutfitWindowTest, QuestLineShowsTheChosenMissionsDescription) {
	Mission mission;
	mission.name = "Find the key";
	mission.description = "It is under the mat.";
	questlog.AddMission(mission);
	mission.name = "Open the door";
	// An empty description has to clear the text of the mission shown before it, which the switch
	// to row 1 checks.
	mission.description = "";
	questlog.AddMission(mission);
	Window* wnd = wnds->OpenWindow(WND_MISSIONS, game);
	ASSERT_NE(wnd, nullptr);
	WindowElementMemo* memo = ElementsOf<WindowElementMemo>(wnd)[0];
	WindowElementTextarea* description = ElementsOf<WindowElementTextarea>(wnd)[0];
	EXPECT_EQ(memo->GetOptionsSize(), 2);
	EXPECT_EQ(memo->GetOption(), 0);
	EXPECT_EQ(description->GetText(), "It is under the mat.");
	// Passing true makes the memo run its action, which brings the description up to date with the
	// chosen row.
	memo->SetOption(1, true);
	EXPECT_EQ(description->GetText(), "");
	memo->SetOption(0, true);
	EXPECT_EQ(description->GetText(), "It is under the mat.");

	questlog.ClearMissions();
	Window* empty = wnds->OpenWindow(WND_MISSIONS, game);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(ElementsOf<WindowElementMemo>(empty)[0]->GetOptionsSize(), 0);
	EXPECT_EQ(ElementsOf<WindowElementTextarea>(empty)[0]->GetText(), "");
}

TEST_F(OutfitWindowTest, SpellRowsCarryTheSpellAsAHotKey) {
	// The colour is the seventh value of TEXT; the six before it are left blank and must keep
	// their defaults.
	WriteLayout("spells.ini", "TEMPLATE = \"default\"\nSIZE = \"250\", \"200\"\nTEXT = , , , , , , \"0.5 1 0 1\"\n");
	// The ids 1, 9, 4 are deliberately out of order: the rows keep the order of the list, so Heal
	// with id 9 is the second one.
	SpellsList spells = { { 1, { "utevo lux", "Light" } }, { 9, { "exura", "Heal" } }, { 4, { "exori", "Berserk" } } };
	Window* wnd = wnds->OpenWindow(WND_SPELLS, game, &spells);
	ASSERT_NE(wnd, nullptr);
	std::vector<WindowElementItemContainer*> slots = ElementsOf<WindowElementItemContainer>(wnd);
	std::vector<WindowElementText*> names = ElementsOf<WindowElementText>(wnd);
	ASSERT_EQ(slots.size(), 3u);
	ASSERT_EQ(names.size(), 3u);
	// Rows are 32 high and start at 10. Each name stands 9 below the top of its slot and 42 to its
	// right.
	const int ys[] = { 10, 42, 74 };
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(slots[i]->GetPosition().x, 10);
		EXPECT_EQ(slots[i]->GetPosition().y, ys[i]);
		EXPECT_EQ(names[i]->GetPosition().x, 52);
		EXPECT_EQ(names[i]->GetPosition().y, ys[i] + 9);
		// A colour alone changes the colour and leaves the font size.
		EXPECT_FLOAT_EQ(names[i]->color.r, 0.5f);
		EXPECT_FLOAT_EQ(names[i]->color.b, 0.0f);
		EXPECT_EQ(names[i]->fontSize, 14);
	}
	EXPECT_EQ(TextOf(names[1]), "Heal");
	// The slot holds a hot key record in place of an item: the spell's words and id are filled in,
	// item and key stay 0, and itemContainer points back at the slot.
	HotKey* record = slots[1]->GetHotKey();
	ASSERT_NE(record, nullptr);
	EXPECT_EQ(record->text, "exura");
	EXPECT_EQ(record->spellID, 9);
	EXPECT_EQ(record->mode, 1);
	EXPECT_EQ(record->itemID, 0);
	EXPECT_EQ(record->keyChar, 0);
	EXPECT_EQ(record->itemContainer, slots[1]);
	EXPECT_EQ(slots[1]->GetItem(), nullptr);
	// 20 for the margins plus three rows of 32 gives 116; with no rows just the 20 remain.
	EXPECT_EQ(wnd->GetWindowContainer()->intHeight, 116);

	// A second list opens a second window; an empty one is 20 high inside.
	SpellsList none;
	Window* empty = wnds->OpenWindow(WND_SPELLS, game, &none);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(Find(WND_SPELLS).size(), 2u);
	EXPECT_EQ(empty->GetWindowContainer()->intHeight, 20);
}

TEST_F(OutfitWindowTest, ASpellSlotFreesItsOwnRecordWhateverAScriptMadeItShow) {
	// The spell records that the spells window made and still holds.
	auto records = []() {
		// Held for the whole walk, since the allocator's map is shared and must not change while
		// it is iterated.
		LOCKCLASS lockClass(Allocator::lockAllocator);
		int held = 0;
		// A record is recognised by the source path stored with its block and by its size. If the
		// records were allocated in another source file, this count would miss them.
		for (auto& block : Allocator::memoryMap)
			if (std::string(block.second.first).find("windows/quests.cpp") != std::string::npos &&
				block.second.bytes == sizeof(HotKey))
				held++;
		return held;
	};
	// Other blocks may match the same path and size, so the tests compare against this count and
	// not against zero.
	const int before = records();
	SpellsList spells = { { 1, { "utevo lux", "Light" } }, { 9, { "exura", "Heal" } }, { 4, { "exori", "Berserk" } } };
	Window* wnd = wnds->OpenWindow(WND_SPELLS, game, &spells);
	ASSERT_NE(wnd, nullptr);
	std::vector<WindowElementItemContainer*> slots = ElementsOf<WindowElementItemContainer>(wnd);
	ASSERT_EQ(slots.size(), 3u);
	EXPECT_EQ(records(), before + 3);

	// What a script may do: show one of the controller's hot keys in a slot, or none.
	HotKey* controllers = game->GetHotKey(2);
	slots[0]->SetHotKey(controllers);
	// Slots 0 and 1 no longer show their own records, so closing cannot find those through
	// GetHotKey(); it must still free them, and must not free the controller's key.
	slots[1]->SetHotKey(NULL);
	EXPECT_EQ(controllers->itemContainer, slots[0]);
	EXPECT_EQ(slots[2]->GetHotKey()->itemContainer, slots[2]);

	wnds->CloseWindows(WND_SPELLS, true);
	EXPECT_EQ(wnds->FindWindowA(WND_SPELLS), nullptr);
	// Back at the starting count, all three records are gone, including the two that had been
	// replaced in their slots.
	EXPECT_EQ(records(), before);
	// The controller's hot key outlives the slot and no longer names it.
	EXPECT_EQ(controllers->itemContainer, nullptr);
}

TEST_F(OutfitWindowTest, CraftBoxShowsTheIngredientsOfTheProductUnderTheMouse) {
	for (uint16_t id = 100; id <= 110; id++)
		Item::items[id].reset(new ItemType());
	// The second ingredient has the count 0 and still gets a slot, hence the 2 expected below.
	craftbox.AddCraftElement(CraftElement(101, 1), { CraftElement(103, 2), CraftElement(104, 0) });
	Window* wnd = wnds->OpenWindow(WND_CRAFTBOX, game);
	ASSERT_NE(wnd, nullptr);
	std::vector<WindowElementContainer*> containers = ElementsOf<WindowElementContainer>(wnd);
	ASSERT_EQ(containers.size(), 2u);
	// These positions are read once and reused, which holds as long as the window is not moved or
	// resized during the test.
	POINT product = containers[0]->elements.front()->GetAbsolutePosition(true);
	POINT grid = containers[0]->GetAbsolutePosition(true);
	POINT row = containers[1]->GetAbsolutePosition(true);

	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;
	// The window manager now points at a local variable. Nothing before SetMouse(NULL) at the end
	// may leave the test early, or that pointer would outlive the mouse.
	wnds->SetMouse(&mouse);
	// Moves the mouse as one input step: the last position becomes the old one, the new one is
	// set, and Check lets the windows react. Returns the number of ingredients then shown.
	auto pointAt = [&](int x, int y) {
		mouse.oldCurX = mouse.curX;
		mouse.oldCurY = mouse.curY;
		mouse.curX = x;
		mouse.curY = y;
		wnds->Check(mouse, keyboard, realTime);
		return containers[1]->GetElementsSize();
	};
	EXPECT_EQ(pointAt(product.x + 5, product.y + 5), 2);
	// An empty part of the grid, the ingredients row itself and no window at all clear it.
	EXPECT_EQ(pointAt(grid.x + containers[0]->width - 5, grid.y + containers[0]->height - 5), 0);
	// The product is pointed at again before each further place, so that every 0 is a row being
	// emptied and not one left empty from before.
	EXPECT_EQ(pointAt(product.x + 5, product.y + 5), 2);
	EXPECT_EQ(pointAt(row.x + 10, row.y + 10), 0);
	EXPECT_EQ(pointAt(product.x + 5, product.y + 5), 2);
	EXPECT_EQ(pointAt(2, 2), 0);
	wnds->SetMouse(NULL);
}

// A second craft box takes the ingredients over whole: the first's row is emptied, closing
// the first leaves the model with the second, and closing the second detaches it.
TEST_F(OutfitWindowTest, ASecondCraftBoxTakesTheIngredientsOverWhole) {
	for (uint16_t id = 100; id <= 110; id++)
		Item::items[id].reset(new ItemType());
	craftbox.AddCraftElement(CraftElement(101, 1), { CraftElement(103, 2), CraftElement(104, 0) });
	auto ingredients = [](Window* wnd) { return ElementsOf<WindowElementContainer>(wnd)[1]->GetElementsSize(); };
	auto product = [](Window* wnd) {
		return dynamic_cast<WindowElementItemContainer*>(ElementsOf<WindowElementContainer>(wnd)[0]->elements.front());
	};

	Window* first = wnds->OpenWindow(WND_CRAFTBOX, game);
	ASSERT_NE(first, nullptr);
	// Called directly with the product's slot, so this test needs no mouse.
	craftbox.UpdateContainer(product(first));
	EXPECT_EQ(ingredients(first), 2);

	Window* second = wnds->OpenWindow(WND_CRAFTBOX, game);
	ASSERT_NE(second, nullptr);
	// Opening alone empties the first row, before the second window has shown a product.
	EXPECT_EQ(ingredients(first), 0);
	craftbox.UpdateContainer(product(second));
	EXPECT_EQ(ingredients(second), 2);

	wnds->KillWindow(first);
	// The first window closes after it has lost the model, so it must leave the container alone;
	// it may detach only a container that is its own.
	EXPECT_EQ(craftbox.GetContainer(), ElementsOf<WindowElementContainer>(second)[1]);
	wnds->KillWindow(second);
	EXPECT_EQ(craftbox.GetContainer(), nullptr);
}
