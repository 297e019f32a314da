// The cursor position on the screen, for the mouse trap: GetCursorPos on
// Windows; on POSIX the X11 pointer, with the X11 library loaded at run time
// (no display or no library: no position).
#pragma once

namespace platform {

// Loads what reading the pointer needs (the X11 library); nothing on Windows.
void OpenPointer();
// The pointer's screen position; false when there is none to read. On POSIX
// the display is opened at the first read after OpenPointer or RetryPointer.
bool ReadPointer(int* x, int* y);
// Lets the next ReadPointer try to open the display again.
void RetryPointer();
// Closes the display (the library, once loaded, stays).
void ClosePointer();

} // namespace platform
