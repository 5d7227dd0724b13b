#ifndef __WINDOW_H_
#define __WINDOW_H_

// The window module: windows, their elements and skins, and the window manager.
// Each family of elements has a header of its own; callers include this one.
#include "gui/window_templates.h"
#include "gui/window_elements.h"
#include "gui/windows_list.h"
#include "gui/window_buttons.h"
#include "gui/window_timer.h"
#include "gui/window_tabs.h"
#include "gui/window_text.h"
#include "gui/window_textarea.h"
#include "gui/window_dropdown.h"
#include "gui/window_world.h"

#endif
