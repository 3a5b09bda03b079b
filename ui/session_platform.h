// The platform the window takes on a desktop session, chosen before the
// application exists. GNOME's Wayland session draws no title bar for a
// Wayland window: Qt 6.8 then draws one in GNOME's look (its Adwaita
// decoration), but Qt 6.4, of Debian 12 and Ubuntu 24.04, only its own light
// "bradient" bar, with buttons that GNOME does not show and blind to the dark
// style. There the window takes X11 through Xwayland, whose title bar GNOME
// draws itself, in its look and mode.
#pragma once

namespace torvil {

// What the choice depends on, as the session and the running Qt tell it.
struct SessionFacts {
    bool platformChosen = false;     // QT_QPA_PLATFORM, -platform or QT_WAYLAND_DECORATION
    bool gnome = false;              // XDG_CURRENT_DESKTOP names GNOME
    bool wayland = false;            // a Wayland session (WAYLAND_DISPLAY, XDG_SESSION_TYPE)
    bool xwayland = false;           // an X display beside it (DISPLAY)
    bool adwaitaDecoration = false;  // this Qt has the Adwaita decoration plugin
};

// Whether the window takes X11 through Xwayland: on GNOME's Wayland session
// with Xwayland there, when this Qt draws no title bar in GNOME's look, and
// never when the user has chosen a platform or a decoration.
bool PrefersXwayland(const SessionFacts& facts);

// The facts of this process: its environment, its arguments, and the
// plugins of the Qt it runs on.
SessionFacts ReadSessionFacts(int argc, char** argv);

// Takes X11 (QT_QPA_PLATFORM=xcb) where PrefersXwayland says so; call it
// before the application is made. Elsewhere, and on Windows, nothing changes.
void ChooseSessionPlatform(int argc, char** argv);

}  // namespace torvil
