#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "desktop_look.h"
#include "fonts.h"
#include "running_mark.h"
#include "session_platform.h"
#include "startup.h"
#include "title_bar.h"

namespace {

// Qt 6.4.2's Wayland client now and then never returns from closing its
// connection once the window has gone: the display's destructor waits for
// its event thread, which waits for a read that never comes. Nothing is left
// to save by then, so on Wayland the program ends without that teardown.
int Ended(int status) {
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(status);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The program is one file and needs no library beside it. Windows takes
    // its imports from the system's folder only, as its load configuration
    // says (cmake/load_config.cpp), and what it imports at start Windows
    // keeps there anyway. Every other library is delay-loaded, on its first
    // call, after this line: from here on every library loaded by name
    // (those, and uiautomationcore.dll, which Qt loads so) comes from the
    // system's folder too, never from the program's or the current folder,
    // where anyone could have put one of that name.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
#endif
    // First of all, so that no installer replaces the files while they are read.
    const torvil::RunningMark running;
    // Before the application, which takes its platform as it is made.
    torvil::ChooseSessionPlatform(argc, argv);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(torvil::kApplicationId));
    // Before the window exists, so that it is made in the style it keeps,
    // and so that the desktop's colour scheme is asked for early.
    QObject* const look = torvil::FollowDesktopLook(app);
    torvil::FollowPaletteInTitleBars(app);
    torvil::RegisterFontSubstitutes();

    // The tables are read from the current directory, not the program's folder.
    std::error_code cwdError;
    std::filesystem::path folder = std::filesystem::current_path(cwdError);
    if (cwdError) folder = ".";

    const auto window = torvil::OpenCalculator(folder, std::cerr);
    if (!window) return Ended(1);
    // The window is made in the meantime; the first frame is in the desktop's mode.
    torvil::AwaitDesktopLook(look);
    window->show();
    return Ended(app.exec());
}
