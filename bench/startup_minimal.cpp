// The baselines: a minimal Qt Widgets program showing an empty window of the
// calculator's size; with --text, the same window with one line of text in
// the calculator's field font, which shows what drawing any text costs.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

#include "startup_probe.h"

int main(int argc, char** argv) {
    const bool withText = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.resize(474, 522);
    if (withText) {
        auto* label = new QLabel(QStringLiteral("ТОРВИЛ 96,5"), &window);
        label->setFont(QFont(QStringLiteral("Liberation Sans"), 24, QFont::Bold));
        label->setGeometry(24, 88, 300, 41);
    }
    return RunToFirstFrame(window);
}
