#ifndef __MODEL_VIEW_H_
#define __MODEL_VIEW_H_

#include <cstdint>

#include "core/const.h"

class Window;
class WindowElementContainer;
class WindowTemplate;

// The one container that shows a model (the battle list, a trade's offers, the
// condition icons, a craft's ingredients). A model has one live view at a time: a
// window that takes it over empties the old view whole, since the old rows point
// into what only the model keeps alive, and the old window's close then detaches
// nothing. The view is kept by its number: one that went with its window reads as
// none. The model guards it with its own lock.
class ModelView {
public:
	ModelView() : container(0), id(0) { }

	// Makes the container the view, emptying the one before (none: lets go of it). The
	// caller holds Windows::lockWindows. Its number is what the window's close hands to
	// Release.
	void Attach(WindowElementContainer* container);
	// Lets go of the view only while it is still the one of that number.
	void Release(uint32_t id);
	// Attach and Release for a model whose lock is modelLock: Attach takes
	// Windows::lockWindows and then the model's lock, Release the model's lock alone.
	void AttachLocked(MUTEX& modelLock, WindowElementContainer* container);
	void ReleaseLocked(MUTEX& modelLock, uint32_t id);
	// Lets go of whatever view there is.
	void Clear();

	WindowElementContainer* Get() const;
	// The view emptied for the model to fill anew, with its window (none: null) and the
	// template its rows are drawn with, the window's or else the view's own; null, with
	// nothing set, when there is no view.
	WindowElementContainer* Clean(Window*& window, WindowTemplate*& wndTemplate) const;

private:
	WindowElementContainer* container;
	uint32_t id;
};

#endif
