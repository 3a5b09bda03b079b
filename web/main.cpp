// The calculator as a web page. The page sizes the window's container to
// the declared window (scaled to fit a narrow screen, through the scale it
// passes in TORVIL_PAGE_SCALE and later to scale.cpp), and puts the tables
// lying beside it into the current folder before this runs, so that the
// window is the page and the tables are read as on the desktop.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "fonts.h"
#include "page_accessibility.h"
#include "scale.h"
#include "startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    torvil::RegisterFontSubstitutes();
    torvil::ExposeToPage();
    torvil::TakePageScale();

    std::error_code cwdError;
    std::filesystem::path folder = std::filesystem::current_path(cwdError);
    if (cwdError) folder = ".";

    // exec() hands the page back to the browser and never returns, and the
    // stack, with these, stays as it is.
    auto window = std::make_unique<torvil::FormMain>();
    std::unique_ptr<QMessageBox> failure;
    if (const std::optional<torvil::LoadError> error = window->Load(folder)) {
        // The page shows no window's title bar but a dialog's, which shows this.
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/torvil.png")));
        // A page has no nested event loop to wait in: the box is opened,
        // and stays the page's only window.
        failure = torvil::LoadFailureBox(*window, folder, *error, std::cerr);
        failure->open();
    } else {
        // Full screen on the web: the window fills its container. With no
        // frame, Qt leaves the window's element clear rather than grey, so
        // that where its canvas is a fraction of a pixel taller than the
        // window drawn at a scale below 1, the page's own colour (the
        // window's) is there.
        window->setWindowFlag(Qt::FramelessWindowHint);
        // Nor a title bar for the icon, which Qt would otherwise decode and
        // encode again for one as the window is made (about 5 ms).
        window->setWindowIcon(QIcon());
        window->show();
    }
    return app.exec();
}
