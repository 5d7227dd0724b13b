// The marker and waypoint editors with their icon grids, the save and load dialogs of
// named waypoint lists, and the player's error report to the update server.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "media/icons.h"
#include "services/updater.h"
#include "support/catalogue_tree.h"
#include "support/http_server.h"
#include "windows/catalogue.h"
#include "world/map.h"
#include "world/minimap.h"

namespace {

class MarksTest : public CatalogueTest {
protected:
	void SetUp() override {
		texts +=
			"EDITMARKER_T = \"Mark\", \"M\"\nEDITMARKER_0 = \"Comment:\", \"K\"\nEDITMARKER_1 = \"OK\", \"O\"\n"
			"EDITWAYPOINT_T = \"Waypoint\", \"W\"\nEDITWAYPOINT_0 = \"Note:\", \"N\"\nEDITWAYPOINT_1 = \"Done\", \"D\"\n"
			"COMMENT_7 = \"Script here\", \"S\"\nCOMMENT_8 = \"Label here\", \"L\"\n"
			"SAVEWAYPOINTS_T = \"Save list\", \"S\"\nSAVEWAYPOINTS_0 = \"Save\", \"S\"\n"
			"LOADWAYPOINTS_T = \"Load list\", \"L\"\nLOADWAYPOINTS_0 = \"Load\", \"L\"\n"
			"REPORTERROR_T = \"Report\", \"R\"\nREPORTERROR_0 = \"Title:\", \"T\"\nREPORTERROR_1 = \"Description:\", \"B\"\n"
			"REPORTERROR_2 = \"Send\", \"S\"\nREPORTERROR_FAILED = \"Not sent\", \"N\"\nREPORTERROR_SENT = \"Sent\", \"S\"\n";
		CatalogueTest::SetUp();
		for (int i = 0; i < 256; i++) {
			savedMinimap[i] = Icons::minimapIcons[i];
			savedWaypoint[i] = Icons::waypointIcons[i];
			Icons::minimapIcons[i] = Icons::waypointIcons[i] = nullptr;
		}
		SetIcons(8);
		map.SetMiniMap(&minimap);
		game->SetMap(&map);
		Game::filesLocation = "data/host.7171";
	}
	void TearDown() override {
		for (int i = 0; i < 256; i++) {
			Icons::minimapIcons[i] = savedMinimap[i];
			Icons::waypointIcons[i] = savedWaypoint[i];
		}
		Game::filesLocation = "";
		game->SetMap(NULL);
		CatalogueTest::TearDown();
	}

	// Icons 1 to count in both sets (icon n is the set's picture n - 1).
	void SetIcons(int count) {
		for (int i = 0; i < 256; i++)
			Icons::minimapIcons[i] = Icons::waypointIcons[i] = (i < count ? &images[i + 1] : nullptr);
	}

	WindowTemplate* Skin() {
		return wnds->GetWindowTemplate("classic", "default");
	}

	static std::vector<WindowElementButton*> Icons(Window* wnd) {
		std::vector<WindowElementButton*> found;
		for (WindowElementContainer* grid : ElementsOf<WindowElementContainer>(wnd))
			for (WindowElement* element : grid->elements)
				found.push_back(dynamic_cast<WindowElementButton*>(element));
		return found;
	}

	// The pressed icons' numbers.
	static std::string Pressed(Window* wnd) {
		std::string numbers;
		std::vector<WindowElementButton*> icons = Icons(wnd);
		for (size_t i = 0; i < icons.size(); i++)
			if (icons[i]->GetPressed())
				numbers += (numbers.empty() ? "" : ",") + std::to_string(i + 1);
		return numbers;
	}

	// A click on a switch: it turns itself over, then runs its actions.
	static void Click(WindowElementButton* button) {
		button->SetPressed(!button->GetPressed());
		button->func.Execute(false);
	}

	Window* OpenEditor(WINDOW_TYPE type, Position pos, Marker* mark) {
		return wnds->OpenWindow(type, game, &pos, mark);
	}

	std::string Waypoints() {
		std::string text;
		for (auto& waypoint : minimap.GetWaypoints())
			text += std::to_string(waypoint.first.x) + ":" + std::to_string((int)waypoint.second.first) + ":" +
				waypoint.second.second + " ";
		return text;
	}

	// The editors' lists of buttons that are still held.
	static int HeldLists() {
		LOCKCLASS lockClass(Allocator::lockAllocator);
		int held = 0;
		for (auto& block : Allocator::memoryMap)
			if (std::string(block.second.first).find("windows/marks.cpp") != std::string::npos &&
				block.second.bytes == sizeof(std::list<void*>))
				held++;
		return held;
	}

	AD2D_Image images[256];
	AD2D_Image* savedMinimap[256];
	AD2D_Image* savedWaypoint[256];
	Map map;
	MiniMap minimap;
};

}

// U is the container's width less its skin's side frames and the scroll skin's h; the
// cells are 16 pixels, the rest of a row split as the margin on both sides.
TEST_F(MarksTest, IconGridFillsRowsOfCells) {
	struct Case { int width, left, right, scroll, columns, margin; };
	const Case cases[] = {
		{ 100, 4, 4, 12, 5, 0 },
		{ 110, 4, 4, 12, 5, 5 },
		{ 16, 0, 0, 0, 1, 0 },
		// Narrower than a cell: still one column, against the edge.
		{ 20, 4, 4, 12, 1, 0 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.width);
		WindowTemplate skin;
		skin.tempContainer.l_width = c.left;
		skin.tempContainer.r_width = c.right;
		skin.tempScroll.h = c.scroll;
		skin.tempScroll.w = 99;
		MarkGrid grid = MarkGrid::Compute(c.width, &skin);
		EXPECT_EQ(grid.columns, c.columns);
		EXPECT_EQ(grid.margin, c.margin);
	}

	// In the editor: U = 90 gives five columns with a margin of 5; eight icons fill a row
	// of five and one of three, and the content is as tall as both rows and the margins.
	Skin()->tempContainer.l_width = Skin()->tempContainer.r_width = 4;
	Skin()->tempScroll.h = 12;
	WriteLayout("editmarker.ini", ReadTestFile("templates/classic/windows/editmarker.ini") +
		"\nCONTAINER_MARKERS = \"5\", \"5\", \"110\", \"70\"\n");
	Window* wnd = OpenEditor(WND_EDITMARKER, Position(100, 200, 7), nullptr);
	ASSERT_NE(wnd, nullptr);
	std::vector<WindowElementButton*> icons = Icons(wnd);
	ASSERT_EQ(icons.size(), 8u);
	EXPECT_EQ(icons[0]->GetPosition(), doPOINT(5, 5));
	EXPECT_EQ(icons[4]->GetPosition(), doPOINT(69, 5));
	EXPECT_EQ(icons[5]->GetPosition(), doPOINT(5, 21));
	EXPECT_EQ(icons[0]->GetSize(), doPOINT(16, 16));
	EXPECT_EQ(icons[2]->image, &images[3]);
	WindowElementContainer* grid = ElementsOf<WindowElementContainer>(wnd)[0];
	EXPECT_EQ(grid->intHeight, 21 + 2 * 5 + 16);
	EXPECT_EQ(grid->intWidth, 0);
	EXPECT_TRUE(grid->vAlwaysVisible);
	EXPECT_FALSE(grid->hAlwaysVisible);
}

// The set ends at its first gap; a mark whose icon is not shown starts with none chosen,
// and OK then stores the number one past the last shown.
TEST_F(MarksTest, IconSetEndsAtItsFirstGap) {
	SetIcons(3);
	Icons::minimapIcons[4] = &images[5];
	Marker none(0, "old");
	Window* wnd = OpenEditor(WND_EDITMARKER, Position(10, 20, 7), &none);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(Icons(wnd).size(), 3u);
	EXPECT_EQ(Pressed(wnd), "");
	ElementsOf<WindowElementButton>(wnd).back()->func.Execute(false);
	EXPECT_EQ(minimap.GetMarker(Position(10, 20, 7)), Marker(4, "old"));
}

// Icons act as one choice; nothing is stored before OK, which stores the chosen icon with
// the comment and closes; however the editor goes, its list of buttons goes with it.
TEST_F(MarksTest, MarkerEditorChoosesOneIconAndStoresOnOK) {
	int held = HeldLists();
	Marker depot(1, "depot");
	Window* wnd = OpenEditor(WND_EDITMARKER, Position(100, 200, 7), &depot);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Mark");
	EXPECT_EQ(HeldLists(), held + 1);
	// Fixed in size, centred by difference.
	EXPECT_EQ(wnd->minWidth, wnd->maxWidth);
	EXPECT_EQ(wnd->GetPosition(), doPOINT((800 - wnd->GetSize().x) / 2, (600 - wnd->GetSize().y) / 2));

	std::vector<WindowElement*> elements = Elements(wnd);
	ASSERT_EQ(elements.size(), 4u);
	EXPECT_NE(dynamic_cast<WindowElementContainer*>(elements[0]), nullptr);
	EXPECT_EQ(TextOf(elements[1]), "Comment:");
	WindowElementTextarea* comment = dynamic_cast<WindowElementTextarea*>(elements[2]);
	ASSERT_NE(comment, nullptr);
	EXPECT_EQ(comment->GetText(), "depot");
	EXPECT_EQ(wnd->GetActiveElement(), comment);
	EXPECT_EQ(TextOf(elements[3]), "OK");

	EXPECT_EQ(Pressed(wnd), "1");
	Click(Icons(wnd)[2]);
	EXPECT_EQ(Pressed(wnd), "3");
	Click(Icons(wnd)[2]);
	EXPECT_EQ(Pressed(wnd), "3");
	EXPECT_TRUE(minimap.GetMarkers().empty());
	EXPECT_FALSE(CloseQueued(wnd));

	comment->SetText("stairs");
	elements[3]->func.Execute(false);
	EXPECT_EQ(minimap.GetMarker(Position(100, 200, 7)), Marker(3, "stairs"));
	EXPECT_TRUE(CloseQueued(wnd));
	wnds->KillWindow(wnd);
	EXPECT_EQ(HeldLists(), held);

	// Enter in the comment field stores too; a new marker starts with icon 1.
	wnd = OpenEditor(WND_EDITMARKER, Position(50, 300, 6), nullptr);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(Pressed(wnd), "1");
	comment = ElementsOf<WindowElementTextarea>(wnd)[0];
	EXPECT_EQ(comment->GetText(), "");
	comment->func.Execute(false);
	EXPECT_EQ(minimap.GetMarker(Position(50, 300, 6)), Marker(1, ""));
	wnds->KillWindow(wnd);
	EXPECT_EQ(HeldLists(), held);
}

// The second and third waypoint icons put their hints on the comment field, the first
// clears it, later ones leave it; OK changes a waypoint in place or appends a new one.
TEST_F(MarksTest, WaypointEditorHintsAndStoresInPlaceOrAtTheEnd) {
	minimap.AddWaypoint(Position(1, 0, 7), Waypoint(1, "a"), 0xFFFF);
	minimap.AddWaypoint(Position(2, 0, 7), Waypoint(2, "b"), 0xFFFF);
	Waypoint second(2, "b");
	Window* wnd = OpenEditor(WND_EDITWAYPOINT, Position(2, 0, 7), &second);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Waypoint");
	std::vector<WindowElement*> elements = Elements(wnd);
	ASSERT_EQ(elements.size(), 4u);
	EXPECT_NE(dynamic_cast<WindowElementContainer*>(elements[0]), nullptr);
	EXPECT_EQ(TextOf(elements[1]), "Note:");
	WindowElementTextarea* comment = dynamic_cast<WindowElementTextarea*>(elements[2]);
	ASSERT_NE(comment, nullptr);
	EXPECT_EQ(TextOf(elements[3]), "Done");

	EXPECT_EQ(Pressed(wnd), "2");
	EXPECT_EQ(comment->GetComment(), "Script here");
	Click(Icons(wnd)[3]);
	EXPECT_EQ(comment->GetComment(), "Script here");
	Click(Icons(wnd)[2]);
	EXPECT_EQ(comment->GetComment(), "Label here");
	Click(Icons(wnd)[0]);
	EXPECT_EQ(comment->GetComment(), "");
	EXPECT_EQ(Pressed(wnd), "1");

	comment->SetText("back");
	elements[3]->func.Execute(false);
	EXPECT_EQ(Waypoints(), "1:1:a 2:1:back ");
	wnds->KillWindow(wnd);

	wnd = OpenEditor(WND_EDITWAYPOINT, Position(3, 0, 7), nullptr);
	ASSERT_NE(wnd, nullptr);
	Click(Icons(wnd)[1]);
	Elements(wnd)[3]->func.Execute(false);
	EXPECT_EQ(Waypoints(), "1:1:a 2:1:back 3:2: ");
	wnds->KillWindow(wnd);
}

// The editors need their place: opened by kind alone, or without a position, they are refused.
TEST_F(MarksTest, EditorsNeedAPosition) {
	for (WINDOW_TYPE type : { WND_EDITMARKER, WND_EDITWAYPOINT }) {
		EXPECT_EQ(wnds->OpenWindow(type, game), nullptr);
		EXPECT_EQ(wnds->OpenWindow(type, game, (Position*)nullptr, (Marker*)nullptr), nullptr);
	}
	EXPECT_TRUE(wnds->GetWindowsList().empty());

	// Without a minimap, OK only closes.
	game->SetMap(NULL);
	Window* wnd = OpenEditor(WND_EDITMARKER, Position(1, 1, 7), nullptr);
	ASSERT_NE(wnd, nullptr);
	Elements(wnd)[3]->func.Execute(false);
	EXPECT_TRUE(CloseQueued(wnd));
	EXPECT_TRUE(minimap.GetMarkers().empty());
}

// A list saved under a name is listed by the load dialog the next time, in byte order
// with folders left out, and loading it replaces the waypoints; an empty name is the
// default list, and a name that would leave the folder is refused.
TEST_F(MarksTest, NamedWaypointListsThroughTheDialogs) {
	minimap.AddWaypoint(Position(10, 10, 7), Waypoint(2, "start"), 0xFFFF);
	minimap.AddWaypoint(Position(11, 10, 7), Waypoint(3, "end"), 0xFFFF);

	// No folder yet: the load dialog is empty, and loading takes the default list.
	Window* load = wnds->OpenWindow(WND_LOADWAYPOINTS, game);
	ASSERT_NE(load, nullptr);
	EXPECT_EQ(ElementsOf<WindowElementMemo>(load)[0]->GetOptionsSize(), 0);
	wnds->KillWindow(load);

	Window* save = wnds->OpenWindow(WND_SAVEWAYPOINTS, game);
	ASSERT_NE(save, nullptr);
	EXPECT_EQ(save->title, "Save list");
	EXPECT_EQ(save->minWidth, save->maxWidth);
	EXPECT_EQ(save->GetPosition(), doPOINT(400 - save->GetSize().x / 2, 300 - save->GetSize().y / 2));
	std::vector<WindowElement*> elements = Elements(save);
	ASSERT_EQ(elements.size(), 2u);
	WindowElementTextarea* name = dynamic_cast<WindowElementTextarea*>(elements[0]);
	ASSERT_NE(name, nullptr);
	EXPECT_EQ(save->GetActiveElement(), name);
	EXPECT_EQ(TextOf(elements[1]), "Save");
	EXPECT_EQ(elements[1]->align, ALIGN_H_RIGHT);
	name->SetText("route1");
	elements[1]->func.Execute(false);
	EXPECT_TRUE(CloseQueued(save));
	std::string route = ReadTestFile("data/host.7171/minimap/waypoints/route1");
	EXPECT_EQ(route, "WAYPOINT0 = \"10\", \"10\", \"7\", \"2\", \"start\"\nWAYPOINT1 = \"11\", \"10\", \"7\", \"3\", \"end\"");
	wnds->KillWindow(save);

	// Enter in the field with no name writes the default list; a name with a path is refused.
	for (const char* typed : { "", "../escape" }) {
		save = wnds->OpenWindow(WND_SAVEWAYPOINTS, game);
		ASSERT_NE(save, nullptr);
		ElementsOf<WindowElementTextarea>(save)[0]->SetText(typed);
		ElementsOf<WindowElementTextarea>(save)[0]->func.Execute(false);
		wnds->KillWindow(save);
	}
	EXPECT_EQ(ReadTestFile("data/host.7171/minimap/waypoints.ini"), route);
	EXPECT_FALSE(TestFileExists("data/host.7171/minimap/escape"));

	WriteTestFile("data/host.7171/minimap/waypoints/b", "WAYPOINT0 = \"5\", \"5\", \"7\", \"0\", \"bee\"");
	WriteTestFile("data/host.7171/minimap/waypoints/C", "");
	WriteTestFile("data/host.7171/minimap/waypoints/sub/inner", "");
	minimap.ClearWaypoints();

	load = wnds->OpenWindow(WND_LOADWAYPOINTS, game);
	ASSERT_NE(load, nullptr);
	EXPECT_EQ(load->title, "Load list");
	WindowElementMemo* memo = ElementsOf<WindowElementMemo>(load)[0];
	std::string rows;
	for (const TextString& row : memo->GetElements())
		rows += row.text + " ";
	EXPECT_EQ(rows, "C b route1 ");
	EXPECT_EQ(TextOf(Elements(load)[1]), "Load");
	memo->SetOption(2, false);
	Elements(load)[1]->func.Execute(false);
	EXPECT_TRUE(CloseQueued(load));
	EXPECT_EQ(Waypoints(), "10:2:start 11:3:end ");
	wnds->KillWindow(load);

	// A double click loads the row; an icon 0 in a file is read as the first icon.
	load = wnds->OpenWindow(WND_LOADWAYPOINTS, game);
	ASSERT_NE(load, nullptr);
	memo = ElementsOf<WindowElementMemo>(load)[0];
	memo->SetOption(1, false);
	memo->GetDblAction()->Execute(false);
	EXPECT_EQ(Waypoints(), "5:1:bee ");
	wnds->KillWindow(load);
}

// The report names the character and world of the moment it opened; its labels take no
// focus; Send hands the texts over and closes, and a report that cannot go says so.
TEST_F(MarksTest, ReportWindowTextsAndItsFailure) {
	Character character;
	character.name = "Knight";
	character.serv = "Nerx";
	game->SetCharacter(character);
	Updater updater;
	game->SetUpdater(&updater);

	Window* wnd = wnds->OpenWindow(WND_REPORTERROR, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Report");
	EXPECT_EQ(wnd->GetPosition(), doPOINT((800 - wnd->GetSize().x) / 2, (600 - wnd->GetSize().y) / 2));
	// Resizable: no limits of its own.
	EXPECT_EQ(wnd->maxWidth, 0);
	std::vector<WindowElement*> elements = Elements(wnd);
	ASSERT_EQ(elements.size(), 5u);
	EXPECT_EQ(TextOf(elements[0]), "Title:");
	EXPECT_EQ(TextOf(elements[2]), "Description:");
	EXPECT_EQ(TextOf(elements[4]), "Send");
	EXPECT_FALSE(elements[0]->enabled);
	EXPECT_FALSE(elements[2]->enabled);
	WindowElementTextarea* title = dynamic_cast<WindowElementTextarea*>(elements[1]);
	WindowElementTextarea* description = dynamic_cast<WindowElementTextarea*>(elements[3]);
	ASSERT_TRUE(title && description);
	EXPECT_EQ(wnd->GetActiveElement(), title);
	EXPECT_TRUE(title->IsEditable());
	EXPECT_TRUE(description->IsEditable());
	EXPECT_TRUE(title->lockWidth && !title->lockHeight);
	EXPECT_TRUE(description->lockWidth && description->lockHeight);
	EXPECT_EQ(elements[4]->align, ALIGN_H_RIGHT | ALIGN_V_BOTTOM);

	// The update server of this build cannot be reached from a test.
	title->SetText("Stuck");
	elements[4]->func.Execute(false);
	EXPECT_TRUE(CloseQueued(wnd));
	std::vector<Window*> messages = Find(WND_MESSAGE);
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(TextOf(Elements(messages[0])[0]), "Not sent");
	wnds->KillWindow(wnd);
	wnds->KillWindow(messages[0]);

	// Without an updater the report cannot go either.
	game->SetUpdater(NULL);
	wnd = wnds->OpenWindow(WND_REPORTERROR, game);
	ASSERT_NE(wnd, nullptr);
	Elements(wnd)[4]->func.Execute(false);
	EXPECT_TRUE(CloseQueued(wnd));
	messages = Find(WND_MESSAGE);
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(TextOf(Elements(messages[0])[0]), "Not sent");
}

// Send against a local update server: the report leaves as one POST with the character,
// world and both texts as they stand at the click (empty ones too), the player is told
// it went, and the window closes.
TEST_F(MarksTest, ReportWindowSendsTheTexts) {
	FakeHTTPServer server;
	Updater updater;
	// The update server and the controller's updater are put back however the test ends.
	struct Restore {
		Game* game;
		std::string address = Updater::interactAddress;
		std::string port = Updater::httpPort;
		~Restore() {
			game->SetUpdater(NULL);
			Updater::interactAddress = address;
			Updater::httpPort = port;
		}
	} restore { game };
	Updater::interactAddress = "127.0.0.1/update";
	Updater::httpPort = std::to_string(server.port);
	game->SetUpdater(&updater);
	Character character;
	character.name = "Knight";
	character.serv = "Nerx";
	game->SetCharacter(character);

	struct Case { const char* title; const char* description; const char* body; } cases[] = {
		{ "Stuck", "At the gate\nfor good",
			"player=%4b%6e%69%67%68%74%2f%4e%65%72%78&title=%53%74%75%63%6b"
			"&desc=%41%74%20%74%68%65%20%67%61%74%65%0a%66%6f%72%20%67%6f%6f%64" },
		{ "", "", "player=%4b%6e%69%67%68%74%2f%4e%65%72%78&title=&desc=" },
	};
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		SCOPED_TRACE(i);
		Window* wnd = wnds->OpenWindow(WND_REPORTERROR, game);
		ASSERT_NE(wnd, nullptr);
		std::vector<WindowElement*> elements = Elements(wnd);
		ASSERT_EQ(elements.size(), 5u);
		static_cast<WindowElementTextarea*>(elements[1])->SetText(cases[i].title);
		static_cast<WindowElementTextarea*>(elements[3])->SetText(cases[i].description);
		elements[4]->func.Execute(false);

		std::vector<std::string> requests = server.Requests(i + 1);
		ASSERT_EQ(requests.size(), i + 1);
		const std::string& request = requests[i];
		EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST /update/reporter.php HTTP/1.1");
		EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), cases[i].body);
		EXPECT_TRUE(CloseQueued(wnd));
		std::vector<Window*> messages = Find(WND_MESSAGE);
		ASSERT_EQ(messages.size(), 1u);
		EXPECT_EQ(TextOf(Elements(messages[0])[0]), "Sent");
		wnds->KillWindow(wnd);
		wnds->KillWindow(messages[0]);
	}
}

// The inventory's report button toggles the window; Tab goes from the title to the
// description and the button, never to a label.
TEST_F(MarksTest, ReportWindowTogglesAndTabSkipsTheLabels) {
	game->onMakeAction(wnds, NULL, ACTION_OPENWINDOW, (void*)(uintptr_t)WND_REPORTERROR);
	std::vector<Window*> open = Find(WND_REPORTERROR);
	ASSERT_EQ(open.size(), 1u);
	Window* wnd = open[0];
	std::vector<WindowElement*> elements = Elements(wnd);
	ASSERT_EQ(elements.size(), 5u);
	const size_t order[] = { 3, 4, 1 };
	for (size_t next : order) {
		wnd->SkipActiveElement();
		EXPECT_EQ(wnd->GetActiveElement(), elements[next]) << next;
	}

	game->onMakeAction(wnds, NULL, ACTION_OPENWINDOW, (void*)(uintptr_t)WND_REPORTERROR);
	EXPECT_EQ(Find(WND_REPORTERROR).size(), 1u);
	EXPECT_TRUE(CloseQueued(wnd));
}
