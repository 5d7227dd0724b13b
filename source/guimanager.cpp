#include "guimanager.h"

GUIManager::GUIManager() { }

GUIManager::~GUIManager() { }

// Not built yet.
bool GUIManager::CheckGUIKey(Keyboard*) {
	return false;
}
