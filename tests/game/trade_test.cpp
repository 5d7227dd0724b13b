/*
 * Checks how a trade model lays out two offers in a window: the own offer in the two left columns,
 * the partner's in the two right ones, with the titles above. The fixture builds a window with a
 * content area and a hidden button and hands both to the model. A test then sets one or both
 * offers and calls UpdateContainer, which does the building; the setters alone are not relied on
 * to redraw. The helpers find the result by walking the content area's elements.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/allocator.h"
#include "world/container.h"
#include "game/trade.h"
#include "gui/window.h"

namespace {

// A content area 200 wide with no skin frames, so inner sizes are the sizes.
class TradeTest : public ::testing::Test {
protected:
	Trade trade;
	WindowTemplate tpl;
	Window* wnd;
	WindowElementContainer* content;
	WindowElementButton* button;
	// The model is only lent these containers. Each one a test creates must be listed here,
	// because TearDown deletes what the list holds.
	std::vector<Container*> offers;

	void SetUp() override {
		wnd = new(M_PLACE) Window(WND_CUSTOM, 0, 0, &tpl);
		content = new(M_PLACE) WindowElementContainer;
		content->Create(0, 0, 0, 200, 150, false, false, &tpl);
		wnd->AddElement(content);
		button = new(M_PLACE) WindowElementButton;
		button->Create(0, 0, 0, 0, 50, 20, &tpl);
		// Starting hidden means that a visible button later can only be the model's doing.
		button->SetVisible(false);
		wnd->AddElement(button);
		trade.SetContainer(content);
		trade.SetButton(button);
	}

	void TearDown() override {
		// The model is a member of the fixture and outlives the window, so it has to let go of
		// both views before they are deleted.
		trade.SetContainer(NULL);
		trade.SetButton(NULL);
		delete_debug(wnd, M_PLACE);
		for (Container* offer : offers)
			delete_debug(offer, M_PLACE);
	}

	Container* Offer(uint16_t places) {
		Container* offer = new(M_PLACE) Container(CONTAINER_TRADE, 0, "", places, false);
		offers.push_back(offer);
		return offer;
	}

	WindowElementContainer* Items() {
		// Titles are text elements, so the cast finds the one nested container, which holds the
		// slots of both offers. The result is NULL until the model has built something.
		for (WindowElement* element : content->elements)
			if (WindowElementContainer* items = dynamic_cast<WindowElementContainer*>(element))
				return items;
		return NULL;
	}

	std::vector<WindowElementItemContainer*> Slots(Container* offer) {
		std::vector<WindowElementItemContainer*> slots;
		WindowElementContainer* items = Items();
		if (!items)
			return slots;
		for (WindowElement* element : items->elements) {
			WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element);
			// Both offers share one area, so a slot is told apart by the container it points to,
			// not by its position.
			if (slot && slot->GetContainer() == offer)
				slots.push_back(slot);
		}
		return slots;
	}
};

}

TEST(TradeHeight, OfferHeightCountsRowsOfTwo) {
	// Two slots fit in a row of 32 pixels, and 10 pixels of margin are added. Three items need two
	// rows: 2 * 32 + 10 = 74.
	const int cases[][2] = { { 0, 10 }, { 1, 42 }, { 2, 42 }, { 3, 74 }, { 4, 74 }, { 10, 170 } };
	for (const auto& c : cases)
		EXPECT_EQ(Trade::GetOfferHeight(c[0]), c[1]) << c[0];
}

TEST_F(TradeTest, OwnOfferFillsTheLeftColumns) {
	Container* own = Offer(3);
	trade.SetContainerP1(own);
	EXPECT_EQ(trade.GetContainerP1(), own);
	trade.UpdateContainer();

	WindowElementContainer* items = Items();
	ASSERT_NE(items, nullptr);
	// The slots begin below two title lines of 14 pixels each, and take the rest of the 150 pixel
	// height.
	EXPECT_EQ(items->posY, 28);
	EXPECT_EQ(items->height, 150 - 28);
	EXPECT_TRUE(items->scroll);
	EXPECT_TRUE(items->vAlwaysVisible);
	EXPECT_FALSE(items->hAlwaysVisible);
	EXPECT_TRUE(items->lockHeight);
	EXPECT_EQ(items->intWidth, 0);
	EXPECT_EQ(items->intHeight, 74);

	std::vector<WindowElementItemContainer*> slots = Slots(own);
	ASSERT_EQ(slots.size(), 3u);
	// The third slot wraps to a second row: x returns to 5 and y moves down by 32 to 37.
	const int places[][2] = { { 5, 5 }, { 37, 5 }, { 5, 37 } };
	for (size_t i = 0; i < slots.size(); i++) {
		EXPECT_EQ(slots[i]->posX, places[i][0]);
		EXPECT_EQ(slots[i]->posY, places[i][1]);
		EXPECT_EQ(slots[i]->GetSlot(), i);
		EXPECT_EQ(slots[i]->width, 32);
	}
	EXPECT_FALSE(button->visible);
}

TEST_F(TradeTest, PartnerOfferAloneGoesRightWithoutTheButton) {
	Container* partner = Offer(2);
	trade.SetContainerP2(partner);
	trade.UpdateContainer();

	WindowElementContainer* items = Items();
	ASSERT_NE(items, nullptr);
	// The right columns are measured back from the inner width of the area: 69 is two slots and a
	// margin of 5, and 37 is one slot and the same margin.
	int cw = items->GetIntSize().x;
	std::vector<WindowElementItemContainer*> slots = Slots(partner);
	ASSERT_EQ(slots.size(), 2u);
	EXPECT_EQ(slots[0]->posX, cw - 69);
	EXPECT_EQ(slots[1]->posX, cw - 37);
	EXPECT_EQ(slots[1]->posY, 5);
	EXPECT_EQ(items->intHeight, 42);
	EXPECT_FALSE(button->visible);

	// The partner's title stands right-aligned on the second line.
	int titles = 0;
	for (WindowElement* element : content->elements)
		if (WindowElementText* title = dynamic_cast<WindowElementText*>(element)) {
			titles++;
			EXPECT_EQ(title->posY, 14);
			EXPECT_EQ(title->posX, 200 - 5);
		}
	EXPECT_EQ(titles, 1);
}

TEST_F(TradeTest, BothOffersShowTheButtonAndTheLongerOfferSetsTheHeight) {
	Container* own = Offer(10);
	Container* partner = Offer(2);
	trade.SetContainerP1(own);
	trade.SetContainerP2(partner);
	trade.UpdateContainer();
	EXPECT_TRUE(button->visible);
	// Ten items make five rows, 5 * 32 + 10 = 170, while the partner's two would need only 42.
	EXPECT_EQ(Items()->intHeight, 170);
	EXPECT_EQ(Slots(own).size(), 10u);
	EXPECT_EQ(Slots(partner).size(), 2u);

	// A new own offer replaces the whole content.
	Container* second = Offer(1);
	trade.SetContainerP1(second);
	trade.SetContainerP2(NULL);
	trade.UpdateContainer();
	EXPECT_TRUE(Slots(own).empty());
	EXPECT_TRUE(Slots(partner).empty());
	EXPECT_EQ(Slots(second).size(), 1u);
	// One title and one slot area remain, so nothing of the two earlier offers was left behind by
	// the rebuild.
	EXPECT_EQ(content->elements.size(), 2u);
	EXPECT_EQ(Items()->intHeight, 42);
	// Never hidden here: the window created it hidden.
	EXPECT_TRUE(button->visible);
}

TEST_F(TradeTest, WithoutContentAreaOrButtonNothingHappens) {
	trade.SetContainer(NULL);
	trade.SetButton(NULL);
	trade.SetContainerP1(Offer(2));
	trade.SetContainerP2(Offer(2));
	trade.UpdateContainer();
	trade.SetButtonVisibility(true);
	// The window and its elements still exist here. They stay untouched because the model no
	// longer points to them.
	EXPECT_TRUE(content->elements.empty());
	EXPECT_FALSE(button->visible);
}

// Each offer is titled with the name the server gave its container.
TEST_F(TradeTest, OffersAreTitledWithTheirContainersNames) {
	// Built by hand because Offer gives its containers an empty name.
	Container* own = new(M_PLACE) Container(CONTAINER_TRADE, 0, "backpack", 2, false);
	Container* partner = new(M_PLACE) Container(CONTAINER_TRADE, 0, "bag", 1, false);
	offers.push_back(own);
	offers.push_back(partner);
	trade.SetContainerP1(own);
	trade.SetContainerP2(partner);
	trade.UpdateContainer();

	std::vector<std::string> titles;
	for (WindowElement* element : content->elements)
		if (WindowElementText* title = dynamic_cast<WindowElementText*>(element))
			titles.push_back(title->GetText().text);
	EXPECT_EQ(titles, std::vector<std::string>({ "backpack", "bag" }));
}
