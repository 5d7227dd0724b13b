/*
 * Remembers one container by address and number, and Get checks that pair before the pointer is
 * used, so a destroyed view counts as none. Attach empties a different old view before it records
 * the new one, and Clean empties the current view for refilling.
 */
#include "gui/model_view.h"

#include "gui/guiobjects.h"
#include "gui/window_elements.h"
#include "gui/windows_list.h"

void ModelView::Attach(WindowElementContainer* container) {
	if (!container) {
		Clear();
		return;
	}
	WindowElementContainer* old = Get();
	// Attaching the current view again leaves its rows alone.
	if (old && old != container)
		old->ClearView();
	this->container = container;
	id = GUIObjects::GetID(container);
}

void ModelView::AttachLocked(MUTEX& modelLock, WindowElementContainer* container) {
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	LOCKCLASS lockClass(modelLock);
	Attach(container);
}

void ModelView::ReleaseLocked(MUTEX& modelLock, uint32_t id) {
	LOCKCLASS lockClass(modelLock);
	Release(id);
}

void ModelView::Release(uint32_t id) {
	if (id != 0 && this->id == id)
		Clear();
}

void ModelView::Clear() {
	container = 0;
	id = 0;
}

WindowElementContainer* ModelView::Get() const {
	// The address serves only as a key here; a stale one is not dereferenced.
	return (container && id != 0 && GUIObjects::GetID(container) == id ? container : 0);
}

WindowElementContainer* ModelView::Clean(Window*& window, WindowTemplate*& wndTemplate) const {
	WindowElementContainer* container = Get();
	if (!container)
		return NULL;
	container->ClearView();
	window = container->GetWindow();
	wndTemplate = window ? window->GetWindowTemplate() : container->GetWindowTemplate();
	return container;
}
