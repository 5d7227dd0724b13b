#ifndef __TRADE_H_
#define __TRADE_H_

#include "core/const.h"
#include "gui/model_view.h"

class Container;
class WindowElementButton;
class WindowElementContainer;

// A trade with another player: the two offers and the trade window's content.
// The offers belong to whoever ends the trade, never to this model.
class Trade {
private:
	ModelView view;
	WindowElementButton* button;
	Container* tradeP1;
	Container* tradeP2;

	MUTEX lockTrade;

public:
	Trade();
	~Trade();

	void SetContainerP1(Container* container);
	Container* GetContainerP1();
	void SetContainerP2(Container* container);
	Container* GetContainerP2();

	void SetButton(WindowElementButton* button);
	WindowElementButton* GetButton();
	// The window's container takes the offers over, the one before is emptied.
	void SetContainer(WindowElementContainer* container);
	// Whether a trade window that is not closing shows the model.
	bool IsShown();

	void SetButtonVisibility(bool state);

	void UpdateContainer();
	// Ends the trade's offers for whoever ends the trade: the model lets both go, the window
	// (which may still be drawn before its queued close) is emptied of their slots, then the
	// offers are freed.
	void FreeOffers();

	// The scrollable height one offer of that many slots needs.
	static int GetOfferHeight(int places);
};

#endif
