#ifndef __CRAFTBOX_H_
#define __CRAFTBOX_H_

// The craft-box window model.
class CraftBox {
public:
	CraftBox();
	~CraftBox();
};

#endif
