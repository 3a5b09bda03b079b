// The calculator's own start-up, from process start to the first painted frame.
#include <QApplication>
#include <iostream>

#include "startup_probe.h"
#include "ui/fonts.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    torvil::RegisterFontSubstitutes();
    const auto window = torvil::OpenCalculator(TORVIL_DATA_DIR, std::cerr);
    if (!window) return 1;
    return RunToFirstFrame(*window);
}
