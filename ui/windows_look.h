// The window's look on Windows: the style of the system it runs on, in the
// light or dark mode that the user has set there.
#pragma once

#include <QString>

class QApplication;

namespace torvil {

// The mode of Windows' apps: light, dark, or a High Contrast theme.
enum class WindowsMode { Light, Dark, HighContrast };

// The style for a system and mode: Qt's Windows 11 style on Windows 11, in
// every mode; on Windows 10 the Vista style, which draws light only, so
// Fusion, which draws the system's dark palette, while apps are dark.
QString WindowsStyleFor(bool windows11, WindowsMode mode);

// On the windows platform, gives the application the style for the system
// and the mode it reports now, and again whenever the mode changes. The
// palette is the one Qt takes from the system, dark title bar included.
// Elsewhere it leaves the application as it is. Nothing is stored.
void FollowWindowsLook(QApplication& app);

// Whether Windows shows a High Contrast theme; false elsewhere.
bool SystemHighContrast();

}  // namespace torvil
