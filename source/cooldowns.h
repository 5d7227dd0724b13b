#ifndef __COOLDOWNS_H_
#define __COOLDOWNS_H_

// The cooldowns of spell groups and spells.
class Cooldowns {
public:
	Cooldowns();
	~Cooldowns();
};

#endif
