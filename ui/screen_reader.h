// What a screen reader is given for the window beyond the toolkit's own
// interfaces: notices, the main window's role, whole field values and one
// announcement per focus change.
#pragma once

class QWidget;

namespace torvil {

// What a screen reader is given for the window, once it is complete:
// - labels declared with `accessibleNotice` are notifications (AT-SPI role
//   "notification"), named by their caption, so that a screen reader speaks
//   each one when it appears, with no focus change; on the windows platform
//   they are text, and each appearance sends one announcement of the text,
//   assertive, which Qt's bridge raises as a UI Automation notification;
// - a window that is a dialog only for its default button, with the flags of a
//   main window, is an application window (AT-SPI "frame"), not a dialog;
// - every single-line field reports one run of text attributes over its whole
//   text, so that its value is read whole, and reads the text that editing
//   through it changes;
// - a field that takes the focus is reported once, as it takes it: what the
//   focus change selects or deselects is read with the focus, not told apart.
void ExposeToScreenReaders(QWidget* window);

}  // namespace torvil
