#ifndef __TRADE_H_
#define __TRADE_H_

// The trade model.
class Trade {
public:
	Trade();
	~Trade();
};

#endif
