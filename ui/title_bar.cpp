#include "title_bar.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

namespace torvil {

namespace {

class TitleBarPalette : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange &&
            watched == QCoreApplication::instance()) {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (!window->isVisible() || !window->handle()) continue;
                // Qt's Wayland window makes its decoration anew when a frame
                // is taken away and given back; both land in one commit.
                const Qt::WindowFlags flags = window->flags();
                window->setFlags(flags | Qt::FramelessWindowHint);
                window->setFlags(flags);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void FollowPaletteInTitleBars(QApplication& app) {
    if (QGuiApplication::platformName() != QLatin1String("wayland")) return;
    app.installEventFilter(new TitleBarPalette(&app));
}

}  // namespace torvil
