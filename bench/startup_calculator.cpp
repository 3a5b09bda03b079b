// The calculator's own start-up, from process start to the first painted
// frame, with its look following the desktop's mode as the program's does.
#include <QApplication>
#include <iostream>

#include "startup_probe.h"
#include "ui/desktop_look.h"
#include "ui/fonts.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QObject* const look = torvil::FollowDesktopLook(app);
    torvil::RegisterFontSubstitutes();
    const auto window = torvil::OpenCalculator(TORVIL_DATA_DIR, std::cerr);
    if (!window) return 1;
    torvil::AwaitDesktopLook(look);
    return RunToFirstFrame(*window);
}
