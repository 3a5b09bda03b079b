// Shared set-up for the tests that drive the real window on the offscreen
// platform: the window loaded from the shipped tables, shown and active, and
// a guard that fails (never hangs) when an unexpected modal dialog opens.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <iostream>
#include <memory>

#include "ui/fonts.h"
#include "ui/startup.h"

namespace torvil::testing {

class WindowFixture {
public:
    // Closes whatever modal dialog turns up, so a test fails instead of hanging.
    WindowFixture() {
        modalGuard.setInterval(50);
        QObject::connect(&modalGuard, &QTimer::timeout, &modalGuard, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modalSeen = true;
                modal->close();
            }
        });
    }

    // From init(): the window open on the shipped tables, and the guard on.
    bool start() {
        modalSeen = false;
        modalGuard.start();
        window = OpenCalculator(TORVIL_DATA_DIR, std::cerr);
        if (!window) return false;
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }
    // From cleanup(): closes the window; false if a modal dialog turned up.
    bool finish() {
        window.reset();
        return !modalSeen;
    }

    QLineEdit* field(const char* name) const { return window->findChild<QLineEdit*>(name); }
    QWidget* widget(const char* name) const { return window->findChild<QWidget*>(name); }
    QString text(const char* name) const { return field(name)->text(); }
    bool shown(const char* name) const { return widget(name)->isVisible(); }

    // Replaces a field's text by typing it, key by key.
    void type(const char* name, const QString& text) {
        QLineEdit* target = field(name);
        target->selectAll();
        if (text.isEmpty())
            QTest::keyClick(target, Qt::Key_Backspace);
        else
            QTest::keyClicks(target, text);
    }

    std::unique_ptr<FormMain> window;
    QTimer modalGuard;
    bool modalSeen = false;
};

// A main for QtTest classes that need a QApplication with the offscreen
// platform unless another is asked for.
template <typename Test>
int RunWindowTest(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterFontSubstitutes();
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace torvil::testing
