// The window's look in the mode that the user has set on the desktop: on
// Windows the system's style, light or dark; on Linux and other free
// desktops the freedesktop colour scheme, light or dark.
#pragma once

#include <QPalette>
#include <QString>
#include <optional>

class QApplication;

namespace torvil {

// The mode of Windows' apps: light, dark, or a High Contrast theme.
enum class WindowsMode { Light, Dark, HighContrast };

// The style for a system and mode: Qt's Windows 11 style on Windows 11, in
// every mode; on Windows 10 the Vista style, which draws light only, so
// Fusion, which draws the system's dark palette, while apps are dark.
QString WindowsStyleFor(bool windows11, WindowsMode mode);

// The freedesktop colour scheme (org.freedesktop.appearance color-scheme):
// 0 no preference, 1 dark, 2 light.
enum class ColourScheme { NoPreference = 0, Dark = 1, Light = 2 };

// What a portal's answer says: its number, in a variant or a variant within
// one (Settings.Read wraps the value once more than ReadOne). Anything else
// says nothing.
ColourScheme ColourSchemeFrom(const QVariant& answer);

// The palette the window takes for a colour scheme over the one that the
// platform theme gives: none, so that the theme's stays, unless the desktop
// says dark and the theme's palette is light. A dark GTK theme or KDE's
// colour scheme keeps its own colours.
std::optional<QPalette> PaletteFor(ColourScheme scheme, const QPalette& theme);

// The dark palette taken over a light one: dark fields and window, light
// text, every text at 4.5:1 at least on what it stands on.
QPalette DarkPalette();

// How long the window waits before it first shows for a portal's first
// answer: a portal started on demand, as at a session's first start,
// answered 130 to 150 ms after it was asked (xdg-desktop-portal 1.20), while
// a running one answers within a few.
constexpr int kFirstAnswerBound = 150;  // ms

// Makes the application follow the user's mode, now and whenever it
// changes: on the windows platform the style for the system and the mode;
// elsewhere, where a session bus is there, the colour scheme that the
// desktop portal publishes, asked without waiting for its answer. With no
// bus or no portal the application stays as it is. Nothing is stored.
// Gives what follows the portal (owned by `app`), or nullptr.
QObject* FollowDesktopLook(QApplication& app);

// Waits, before the window first shows, for the portal's first answer to
// what `follower` (of FollowDesktopLook) asked, so that a dark desktop never
// sees a light first frame: at most until kFirstAnswerBound after it asked,
// and not at all with no bus, no portal or the answer already there.
void AwaitDesktopLook(QObject* follower);

// Whether Windows shows a High Contrast theme; false elsewhere.
bool SystemHighContrast();

}  // namespace torvil
