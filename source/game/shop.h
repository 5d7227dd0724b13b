#ifndef __SHOP_H_
#define __SHOP_H_

// The shop model.
class Shop {
public:
	Shop();
	~Shop();
};

#endif
