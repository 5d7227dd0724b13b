#ifndef __SERVERS_H_
#define __SERVERS_H_

// The server lists: promoted, favourite and web-site entries.
class Servers {
public:
	Servers();
	~Servers();

	void LoadFavorites();
	void LoadWebsites();
};

#endif
