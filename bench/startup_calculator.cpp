// The calculator's own start-up, from process start to the first painted
// frame, on the platform the program takes for the session and with its look
// following the desktop's mode, as the program's does.
#include <QApplication>
#include <iostream>

#include "startup_probe.h"
#include "ui/desktop_look.h"
#include "ui/fonts.h"
#include "ui/session_platform.h"
#include "ui/startup.h"
#include "ui/title_bar.h"

int main(int argc, char** argv) {
    torvil::ChooseSessionPlatform(argc, argv);
    QApplication app(argc, argv);
    QObject* const look = torvil::FollowDesktopLook(app);
    torvil::FollowPaletteInTitleBars(app);
    torvil::RegisterFontSubstitutes();
    const auto window = torvil::OpenCalculator(TORVIL_DATA_DIR, std::cerr);
    if (!window) return 1;
    torvil::AwaitDesktopLook(look);
    return RunToFirstFrame(*window);
}
