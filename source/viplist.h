#ifndef __VIPLIST_H_
#define __VIPLIST_H_

// The VIP list model.
class VIPList {
public:
	VIPList();
	~VIPList();
};

#endif
