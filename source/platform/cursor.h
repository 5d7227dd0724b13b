#ifndef __PLATFORM_CURSOR_H_
#define __PLATFORM_CURSOR_H_

#include "platform/window.h"

// The system cursors the program uses, by their resource numbers.
#define IDC_ARROW 32512
#define IDC_CROSS 32515
#define IDC_SIZENWSE 32642
#define IDC_SIZENESW 32643
#define IDC_SIZEWE 32644
#define IDC_SIZENS 32645
#define IDC_SIZEALL 32646

// The cursor of a system resource number; null for a number the layer does not
// know. A handle stays valid for the whole run. Without a display there are no
// shapes to show: handles still exist and setting one changes nothing on screen.
HCURSOR LoadCursor(HINSTANCE hInstance, int cursorName);
// Makes the cursor current and returns the one that was; null hides nothing.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

#endif
