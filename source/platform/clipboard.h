#ifndef __PLATFORM_CLIPBOARD_H_
#define __PLATFORM_CLIPBOARD_H_

#include <string>

// The desktop's clipboard text, in the client's code page (Windows-1252).

// Empty when the clipboard holds no text or no display is open.
std::string PlatformGetClipboardText();
// False when no display is open or the desktop refused the text.
bool PlatformSetClipboardText(const std::string& text);

#endif
