#ifndef __PROTOCOL_H_
#define __PROTOCOL_H_

// The game protocol; one class per version implements it.
class Protocol {
public:
	Protocol();
	virtual ~Protocol();

	void CloseConnection();
	virtual void SendLogout();
};

#endif
