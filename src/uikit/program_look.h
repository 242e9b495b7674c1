#pragma once
// What makes every window of the program look like the program's, in each of its processes (the
// program and its browser): the desktop entry the windows belong to, their icon, their font.

class QApplication;

namespace uikit {

// Call once the application exists, before any window is made. The icon is read from the
// executable's resources (:/hicolor/<size>/apps/<application ID>.png).
void apply_program_look(QApplication& application);

} // namespace uikit
