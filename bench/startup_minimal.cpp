// For scale: a minimal Qt Widgets program showing an empty window of the
// calculator's size.
#include <QApplication>
#include <QWidget>

#include "startup_probe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(474, 522);
    return RunToFirstFrame(window);
}
