#ifndef __GUIMANAGER_H_
#define __GUIMANAGER_H_

class Keyboard;

// The links between docked windows, and the GUI keys of the client.
class GUIManager {
public:
	GUIManager();
	~GUIManager();

	static bool CheckGUIKey(Keyboard* keyboard);
};

#endif
