// Links between windows: how moves and resizes travel, and the manager's lists.

#include <gtest/gtest.h>

#include <vector>

#include "allocator.h"
#include "guimanager.h"
#include "window.h"

namespace {

// Windows of 100 by 100 without a skin in a 2000 by 2000 client area, so that
// clamping stays out of the way.
class LinksTest : public ::testing::Test {
protected:
	// The windows stand in a row at x = 500, 700 and 900, all at y = 500; expected positions are
	// these plus the changes. They are given to the manager but not to the window list, so the
	// fixture keeps ownership.
	void SetUp() override {
		gfx._ResX = 2000;
		gfx._ResY = 2000;
		wnds = new Windows(NULL, &gfx, NULL);
		manager = wnds->GetGUIManager();
		for (int i = 0; i < 3; i++) {
			w[i] = new Window(WND_CUSTOM, 0, 0, NULL);
			w[i]->SetSize(100, 100);
			w[i]->SetPosition(500 + 200 * i, 500);
			manager->AddWindow(w[i]);
		}
	}
	void TearDown() override {
		// The window list goes first, while the windows its manager still refers to are alive.
		delete wnds;
		for (int i = 0; i < 3; i++)
			delete w[i];
	}

	Window* A() { return w[0]; }
	Window* B() { return w[1]; }
	Window* C() { return w[2]; }

	AD2D_Window gfx;
	Windows* wnds = nullptr;
	GUIManager* manager = nullptr;
	Window* w[3];
};

}

TEST_F(LinksTest, MovesFireOnlyTheTriggersOfTheirDirection) {
	GUIConnection* link = manager->AddConnection(A(), B());
	link->SetAction(A(), GUIACTION_MOVE_RIGHT, GUIACTION_MOVE_RIGHT);
	link->SetAction(A(), GUIACTION_MOVE_TOP, GUIACTION_MOVE_TOP);
	link->SetAction(A(), GUIACTION_MOVE_LEFT, GUIACTION_MOVE_LEFT);

	// The link passes on the change, not the position: A moves 30 to the right, so B goes from 700
	// to 730 and keeps its own y.
	A()->SetPosition(530, 500);
	EXPECT_EQ(B()->GetPosition(), doPOINT(730, 500));

	// A diagonal move counts as one change per axis. A goes 10 left and 10 up, so two triggers
	// fire and B follows on both axes.
	A()->SetPosition(520, 490);
	EXPECT_EQ(B()->GetPosition(), doPOINT(720, 490));

	// A trigger whose reaction points the other way does nothing.
	link->SetAction(A(), GUIACTION_MOVE_TOP, GUIACTION_MOVE_BOTTOM);
	A()->SetPosition(520, 480);
	EXPECT_EQ(B()->GetPosition(), doPOINT(720, 490));

	// Reactions of the other window belong to it, not to A.
	link->SetAction(B(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);
	A()->SetPosition(520, 500);
	EXPECT_EQ(B()->GetPosition(), doPOINT(720, 490));
}

TEST_F(LinksTest, ResizesMoveTheOtherEdge) {
	GUIConnection* link = manager->AddConnection(A(), B());
	link->SetAction(A(), GUIACTION_RESIZE_RIGHT, GUIACTION_RESIZE_LEFT);
	// Puts B flush against A's right edge, 500 + 100 = 600. Only A has actions on the link, so
	// this move changes nothing else.
	B()->SetPosition(600, 500);

	// A's right edge moves right by 20: B loses 20 at its left, its right edge stays.
	A()->SetSize(120, 100);
	EXPECT_EQ(B()->GetPosition(), doPOINT(620, 500));
	EXPECT_EQ(B()->GetSize(), doPOINT(80, 100));

	link->SetAction(A(), GUIACTION_RESIZE_TOP, GUIACTION_MOVE_TOP);
	// Grown at the top by 30 (the caller moves the window itself) and shrunk again.
	A()->SetSize(120, -130);
	// A negative height means that the top edge moved. From 100 to 130 is 30 of growth, which
	// lifts B from 500 to 470; going back to 110 returns 20 of it.
	EXPECT_EQ(B()->GetPosition(), doPOINT(620, 470));
	A()->SetSize(120, -110);
	EXPECT_EQ(B()->GetPosition(), doPOINT(620, 490));

	// A resize from the bottom is not a top trigger.
	A()->SetSize(120, 150);
	EXPECT_EQ(B()->GetPosition(), doPOINT(620, 490));
}

TEST_F(LinksTest, NegativeSizeReportsTheNegatedChange) {
	GUIConnection* link = manager->AddConnection(A(), B());
	link->SetAction(A(), GUIACTION_RESIZE_LEFT, GUIACTION_MOVE_LEFT);
	link->SetAction(A(), GUIACTION_RESIZE_TOP, GUIACTION_MOVE_TOP);
	// Gives A its starting size of 200 by 150. B has to be still at (700, 500) afterwards for the
	// sums below to hold.
	A()->SetSize(200, 150, NULL, true);

	// One negative value turns the whole resize into one from the left and top. The height is
	// passed as a positive 200, yet its growth of 50 moves B up, just as the 100 of width moves it
	// left. The stored size carries no sign.
	A()->SetSize(-300, 200);
	EXPECT_EQ(A()->GetSize(), doPOINT(300, 200));
	EXPECT_EQ(B()->GetPosition(), doPOINT(700 - 100, 500 - 50));
}

TEST_F(LinksTest, ChangesTravelAlongAChainButNotBack) {
	GUIConnection* ab = manager->AddConnection(A(), B());
	GUIConnection* bc = manager->AddConnection(B(), C());
	ab->SetAction(A(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);
	bc->SetAction(B(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);
	// Would bounce the change back to B if it travelled back through the link it came by.
	bc->SetAction(C(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);

	// Positions alone could hide a second move that cancels out, so B's moves are counted as well.
	// A change coming back from C would make it two.
	int bMoves = 0;
	manager->AddActionOnSetPosition(B(), [&] { bMoves++; });
	A()->SetPosition(500, 510);
	EXPECT_EQ(B()->GetPosition(), doPOINT(700, 510));
	EXPECT_EQ(C()->GetPosition(), doPOINT(900, 510));
	EXPECT_EQ(bMoves, 1);
}

TEST_F(LinksTest, ACycleOfLinksStopsWhereTheChangeBegan) {
	GUIConnection* ab = manager->AddConnection(A(), B());
	GUIConnection* bc = manager->AddConnection(B(), C());
	GUIConnection* ca = manager->AddConnection(C(), A());
	ab->SetAction(A(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);
	bc->SetAction(B(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);
	ca->SetAction(C(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);

	// The change runs from A over B to C, whose link leads to A again. A must stay at 510; taking
	// the change once more would put it at 520 and start another round.
	A()->SetPosition(500, 510);
	EXPECT_EQ(A()->GetPosition(), doPOINT(500, 510));
	EXPECT_EQ(B()->GetPosition(), doPOINT(700, 510));
	EXPECT_EQ(C()->GetPosition(), doPOINT(900, 510));
}

TEST_F(LinksTest, UnmanagedWindowsMakeNothingReact) {
	GUIConnection* link = manager->AddConnection(A(), B());
	link->SetAction(A(), GUIACTION_MOVE_RIGHT, GUIACTION_MOVE_RIGHT);
	manager->RemoveWindow(A());
	// Removing A destroyed its link, so the old pointer is dead and must be replaced before it is
	// used. Linking a window the manager does not hold is still possible.
	link = manager->AddConnection(A(), B());
	link->SetAction(A(), GUIACTION_MOVE_RIGHT, GUIACTION_MOVE_RIGHT);
	A()->SetPosition(550, 500);
	EXPECT_EQ(B()->GetPosition(), doPOINT(700, 500));

	int runs = 0;
	manager->AddActionOnSetPosition(A(), [&] { runs++; });
	// The result tells whether anything was run; for a window outside the manager it is false,
	// even with an action just added.
	EXPECT_FALSE(manager->ExecuteOnSetPosition(A()));
	EXPECT_EQ(runs, 0);
}

TEST_F(LinksTest, ConnectionsAreFoundEitherWayAndReleasedWithTheirWindow) {
	GUIConnection* ba = manager->AddConnection(B(), A());
	// Two windows share one link whatever the order of the arguments, so asking again returns the
	// existing object.
	EXPECT_EQ(manager->AddConnection(A(), B()), ba);
	EXPECT_EQ(ba->GetOtherWindow(A()), B());
	EXPECT_EQ(ba->GetOtherWindow(C()), nullptr);
	GUIConnection* bc = manager->AddConnection(B(), C());
	EXPECT_EQ(manager->GetConnections(B()).size(), 2u);

	int runs = 0;
	manager->AddActionOnSetPosition(A(), [&] { runs++; });
	manager->AddActionOnSetSize(A(), [&] { runs++; });
	manager->RemoveWindow(A());
	EXPECT_FALSE(manager->ContainWindow(A()));
	// The link is already freed here; only its address is looked up, and it is not followed.
	EXPECT_FALSE(Allocator::IsRegistered(ba));
	EXPECT_TRUE(manager->GetConnections(A()).empty());
	// B loses its link to A alone; the one to C stays.
	EXPECT_EQ(manager->GetConnections(B()), GUIConnectionsSet({ bc }));

	// Adding A again starts it afresh: the actions went away with its removal and do not come
	// back.
	manager->AddWindow(A());
	EXPECT_FALSE(manager->ExecuteOnSetPosition(A()));
	EXPECT_FALSE(manager->ExecuteOnSetSize(A()));
	EXPECT_EQ(runs, 0);

	// A link is known to both of its windows, so removing it must empty both sets.
	manager->RemoveConnection(bc);
	EXPECT_TRUE(manager->GetConnections(B()).empty());
	EXPECT_TRUE(manager->GetConnections(C()).empty());
}

TEST_F(LinksTest, ActionListsAndClearing) {
	// With no actions the run reports false, which lets a caller tell it from a run that did
	// something.
	EXPECT_FALSE(manager->ExecuteOnResizeMainWindow());
	std::vector<int> order;
	manager->AddActionOnResizeMainWindow([&] { order.push_back(1); });
	manager->AddActionOnResizeMainWindow([&] { order.push_back(2); });
	EXPECT_TRUE(manager->ExecuteOnResizeMainWindow());
	EXPECT_EQ(order, std::vector<int>({ 1, 2 }));

	int sized = 0;
	manager->AddActionOnSetSize(A(), [&] { sized++; });
	A()->SetSize(150, 150);
	EXPECT_EQ(sized, 1);
	// Clearing takes effect at once: the next resize leaves the count at 1.
	manager->ClearActionsOnSetSize(A());
	A()->SetSize(160, 150);
	EXPECT_EQ(sized, 1);

	manager->AddConnection(A(), B());
	manager->ClearWindows();
	EXPECT_TRUE(manager->GetWindows().empty());
	EXPECT_TRUE(manager->GetConnections(B()).empty());
	// The main-window actions outlive the windows.
	EXPECT_TRUE(manager->ExecuteOnResizeMainWindow());
	manager->ClearActionsOnResizeMainWindow();
	EXPECT_FALSE(manager->ExecuteOnResizeMainWindow());
}

TEST_F(LinksTest, KillingAManagedWindowTakesItOut) {
	// Not one of the fixture's windows: KillWindow ends this one's life, and TearDown would delete
	// it a second time.
	Window* d = new(M_PLACE) Window(WND_CUSTOM, 0, 0, NULL);
	wnds->AddWindow(d);
	manager->AddWindow(d);
	manager->AddConnection(d, A());
	wnds->KillWindow(d);
	EXPECT_FALSE(manager->ContainWindow(d));
	EXPECT_TRUE(manager->GetConnections(A()).empty());
}
