// The platform the window takes on a desktop session, chosen before the
// application exists. GNOME's Wayland session draws no title bar for a
// Wayland window: Qt 6.8 then draws one in GNOME's look (its Adwaita
// decoration), but Qt 6.4, of Debian 12 and Ubuntu 24.04, only its own
// "bradient" bar, with buttons that GNOME does not show. There the window
// takes X11 through Xwayland, whose title bar GNOME draws itself, in its
// look and mode, wherever GNOME draws X11 windows at the monitors' own
// scale. Where it would enlarge them instead, blurred (at a fractional
// scale, and at any scale above 1 once fractional scaling is on, before
// GNOME 47's native scaling), the window stays a crisp Wayland window.
#pragma once

#include <QtGlobal>

namespace torvil {

// What the choice depends on, as the session and the running Qt tell it.
struct SessionFacts {
    bool platformChosen = false;     // QT_QPA_PLATFORM, -platform or QT_WAYLAND_DECORATION
    bool gnome = false;              // XDG_CURRENT_DESKTOP names GNOME
    bool wayland = false;            // a Wayland session (WAYLAND_DISPLAY, XDG_SESSION_TYPE)
    bool xwayland = false;           // an X display beside it (DISPLAY)
    bool adwaitaDecoration = false;  // this Qt has the Adwaita decoration plugin
    // As GNOME's display configuration tells them, 0 where it tells nothing:
    // the largest scale of its monitors, and the scale at which it draws
    // X11 windows (its legacy UI scaling factor, which its X settings give
    // X11 programs as Xft.dpi).
    double monitorScale = 0;
    double x11Scale = 0;
};

// Whether the window takes X11 through Xwayland: on GNOME's Wayland session
// with Xwayland there, when this Qt draws no title bar in GNOME's look and
// GNOME draws X11 windows at every monitor's scale, and never when the user
// has chosen a platform or a decoration.
bool PrefersXwayland(const SessionFacts& facts);

// The facts of this process: its environment, its arguments, and the
// plugins of the Qt it runs on.
SessionFacts ReadSessionFacts(int argc, char** argv);

// Takes X11 (QT_QPA_PLATFORM=xcb) where PrefersXwayland says so; call it
// before the application is made. On GNOME's Wayland session with a Qt that
// lacks the Adwaita decoration it first asks the shell for GNOME's scales on
// the session bus (one call of a few milliseconds, bounded). Elsewhere, and
// on Windows, nothing changes.
void ChooseSessionPlatform(int argc, char** argv);

}  // namespace torvil
