#include <QApplication>
#include <iostream>
#include <system_error>

#include "platform/qt_glue.h"
#include "running_mark.h"
#include "startup.h"

int main(int argc, char** argv) {
    // First of all, so that no installer replaces the files while they are read.
    const torvil::RunningMark running;
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(torvil::kApplicationId));
    torvil::RegisterFontSubstitutes();

    // The tables are read from the current directory, not the program's folder.
    std::error_code cwdError;
    std::filesystem::path folder = std::filesystem::current_path(cwdError);
    if (cwdError) folder = ".";

    const auto window = torvil::OpenCalculator(folder, std::cerr);
    if (!window) return 1;
    window->show();
    return app.exec();
}
