#include "gui/model_view.h"

#include "gui/guiobjects.h"
#include "gui/window_elements.h"

void ModelView::Attach(WindowElementContainer* container) {
	if (!container) {
		Clear();
		return;
	}
	WindowElementContainer* old = Get();
	if (old && old != container)
		old->ClearView();
	this->container = container;
	id = GUIObjects::GetID(container);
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
	return (container && id != 0 && GUIObjects::GetID(container) == id ? container : 0);
}
