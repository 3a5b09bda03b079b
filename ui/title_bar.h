// The title bar that Qt's Wayland platform draws itself where the
// compositor draws none (GNOME's Wayland session). Qt 6.4's "bradient"
// decoration takes the application palette's colours once, when it is made,
// so a bar made light stays light under a window that turns dark, and the
// other way round.
#pragma once

class QApplication;

namespace torvil {

// Makes the Wayland title bar of every shown window anew whenever the
// application palette changes, so that it is drawn in the window's mode.
// Elsewhere (X11, Windows, the offscreen platform) nothing happens.
void FollowPaletteInTitleBars(QApplication& app);

}  // namespace torvil
