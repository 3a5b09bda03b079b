// The window's scale, set again by the page when its width changes (a
// phone turned, a browser narrowed): the window keeps its declared size in
// its own pixels, drawn at the page's width.
#include "scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <emscripten/bind.h>
#include <private/qhighdpiscaling_p.h>

#include "page_accessibility.h"

namespace {

void SetScale(double scale) {
    QScreen* const screen = QGuiApplication::primaryScreen();
    if (!screen || !(scale > 0.0)) return;
    // What QT_SCREEN_SCALE_FACTORS sets, but below 1 too: a page
    // narrower than the window draws it smaller.
    QHighDpiScaling::setScreenFactor(screen, scale);
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->windowStates() & Qt::WindowFullScreen)
            window->setGeometry(screen->geometry());
    torvil::RefreshPage();
}

}  // namespace

void torvil::TakePageScale() {
    bool given = false;
    const double scale = qEnvironmentVariable("TORVIL_PAGE_SCALE").toDouble(&given);
    if (given) SetScale(scale);
}

EMSCRIPTEN_BINDINGS(torvil_scale) {
    emscripten::function("torvilSetScale", &SetScale);
}
