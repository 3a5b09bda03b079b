// Every frame's caption whole under every installed style, light and dark:
// drawn inside its frame, cut at none of its edges, and under none of the
// fields stacked above the frame. The style is switched while the window is
// open, as a desktop switches it, and followed when it is switched after the
// window was drawn. Run once more at scale 2 (tests/CMakeLists.txt).
#include <QGroupBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyle>
#include <QStyleFactory>
#include <cstdlib>

#include "ui/frame_captions.h"
#include "window_fixture.h"

using torvil::testing::WindowFixture;

namespace {

QPalette DarkPalette() {
    QPalette palette(QColor(0x31, 0x36, 0x3b), QColor(0x2a, 0x2e, 0x32));
    palette.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
    palette.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
    palette.setColor(QPalette::ButtonText, QColor(0xfc, 0xfc, 0xfc));
    palette.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    return palette;
}

// The frame as it paints itself with its text in one colour.
QImage PaintedWithText(QGroupBox* frame, const QColor& text) {
    QPalette palette = frame->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    frame->setPalette(palette);
    return frame->grab().toImage();
}

int Distance(QRgb first, QRgb second) {
    return std::abs(qRed(first) - qRed(second)) + std::abs(qGreen(first) - qGreen(second)) +
           std::abs(qBlue(first) - qBlue(second));
}

// Whether each pixel differs between the two by more than `least`.
QList<bool> Changed(const QImage& first, const QImage& second, int least) {
    QList<bool> changed(qsizetype(first.width()) * first.height());
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            changed[qsizetype(y) * first.width() + x] =
                Distance(first.pixel(x, y), second.pixel(x, y)) > least;
    return changed;
}

// The pixels of the frame's caption, found whatever the style draws: those
// that the caption adds to the frame and that change with the colour of the
// text alone, by more than half of red's distance from blue, as the text's
// whole ink is counted. Either alone takes in more: a frame's line moves
// with its caption under Qt's own styles, and Breeze and Windows 11 mix the
// text's colour into the frame. Kvantum writes captions in its theme's
// colour whatever the palette: there, the first alone. In device pixels.
QRect CaptionInk(QGroupBox* frame) {
    const QPalette own = frame->palette();
    const QString title = frame->title();
    const QImage red = PaintedWithText(frame, Qt::red);
    const QImage blue = PaintedWithText(frame, Qt::blue);
    frame->setTitle({});
    const QImage bare = PaintedWithText(frame, Qt::red);
    frame->setTitle(title);
    frame->setPalette(own);
    const QList<bool> added = Changed(red, bare, 128);
    QList<bool> recoloured = Changed(red, blue, 255);
    if (!recoloured.contains(true)) recoloured.fill(true);
    QRect ink;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x) {
            const qsizetype at = qsizetype(y) * red.width() + x;
            if (added[at] && recoloured[at]) ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

// The size of the caption's ink when nothing cuts it: its text in the
// frame's font, alone on a canvas, counted as the caption's ink is. In device
// pixels.
QSize WholeInk(const QGroupBox* frame, qreal ratio) {
    const QFontMetrics metrics(frame->font());
    const QSize room = metrics.size(Qt::TextShowMnemonic, frame->title()) + QSize(20, 20);
    QImage canvas(room * ratio, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.setFont(frame->font());
        painter.setPen(Qt::black);
        painter.drawText(QRect(QPoint(10, 10), room), Qt::TextShowMnemonic, frame->title());
    }
    QRect ink;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qGray(canvas.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
    return ink.size();
}

// Sets a group box's caption inside its frame, as Breeze and Oxygen do.
class CaptionInsideStyle : public QProxyStyle {
public:
    CaptionInsideStyle() : QProxyStyle(QStringLiteral("fusion")) {}
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl part, const QWidget* widget) const override {
        const QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        if (control != CC_GroupBox) return rect;
        if (part == SC_GroupBoxFrame) return option->rect;
        return part == SC_GroupBoxLabel ? rect.translated(0, 12) : rect;
    }
};

// What is wrong with the window's frames' captions: drawn anew under one of
// Qt's own styles (`qtOwn`), cut, or covered.
QStringList CaptionFaults(QWidget* window, bool qtOwn) {
    const qreal ratio = window->devicePixelRatioF();
    const QObjectList& stacked = window->children();
    QStringList faults;
    for (QGroupBox* frame : window->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        const QString name = frame->objectName();
        if (qtOwn && !torvil::StyleSetsCaptionIntoTheEdge(frame))
            faults << name + QStringLiteral(": caption drawn anew though the style sets it into the edge");
        const QRect ink = CaptionInk(frame);
        if (ink.isEmpty()) {
            faults << name + QStringLiteral(": no caption drawn");
            continue;
        }
        // A caption cut at the frame's edge leaves less ink than its text.
        const QSize whole = WholeInk(frame, ratio);
        if (ink.width() < whole.width() - 1 || ink.height() < whole.height() - 1)
            faults << QStringLiteral("%1: caption cut (ink %2x%3 device pixels at %4,%5, its text "
                                     "alone %6x%7)")
                          .arg(name)
                          .arg(ink.width())
                          .arg(ink.height())
                          .arg(ink.x())
                          .arg(ink.y())
                          .arg(whole.width())
                          .arg(whole.height());
        const QRectF inWindow(QPointF(ink.topLeft()) / ratio + QPointF(frame->pos()),
                              QSizeF(ink.size()) / ratio);
        for (qsizetype i = stacked.indexOf(frame) + 1; i < stacked.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(stacked[i]);
            if (!above || !above->isVisible()) continue;
            // Ink on the pixel next to a field runs into its edge.
            if (QRectF(above->geometry()).adjusted(-1, -1, 1, 1).intersects(inWindow))
                faults << QStringLiteral("%1: caption (%2,%3 %4x%5) covered by %6, or touching it")
                              .arg(name)
                              .arg(inWindow.x())
                              .arg(inWindow.y())
                              .arg(inWindow.width())
                              .arg(inWindow.height())
                              .arg(above->objectName());
        }
    }
    return faults;
}

}  // namespace

class TestFrameCaptions : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { QVERIFY2(fixture.finish(), "an unexpected modal dialog opened"); }
    void captionsWhole_data();
    void captionsWhole();
    void styleSwitchedWhileOpenIsFollowed();

private:
    WindowFixture fixture;
};

void TestFrameCaptions::captionsWhole_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("dark");
    for (const QString& style : QStyleFactory::keys())
        for (const bool dark : {false, true})
            QTest::addRow("%s %s", qPrintable(style), dark ? "dark" : "light") << style << dark;
}

void TestFrameCaptions::captionsWhole() {
    QFETCH(QString, style);
    QFETCH(bool, dark);
    QApplication::setStyle(style);
    QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
    QCoreApplication::processEvents();

    QWidget* window = fixture.window.get();
    // Qt's own styles, whose look the Windows checks hold, draw as they are.
    const bool qtOwn =
        QStringList{"windows", "windowsvista", "windows11", "fusion"}.contains(style.toLower());
    const QStringList faults = CaptionFaults(window, qtOwn);
    const qreal ratio = window->devicePixelRatioF();
    const QString where = QStringLiteral("%1, %2, scale %3:\n")
                              .arg(style, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                              .arg(ratio);
    QVERIFY2(faults.isEmpty(), qPrintable(where + faults.join(u'\n')));
}

void TestFrameCaptions::styleSwitchedWhileOpenIsFollowed() {
    // Painted first under a style that sets captions into the edge, then
    // under one that would set them under the fields.
    QApplication::setStyle(QStringLiteral("fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
    QCoreApplication::processEvents();
    fixture.window->grab();
    QApplication::setStyle(new CaptionInsideStyle);
    QCoreApplication::processEvents();
    const QStringList faults = CaptionFaults(fixture.window.get(), false);
    QApplication::setStyle(QStringLiteral("fusion"));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

int main(int argc, char** argv) {
    return torvil::testing::RunWindowTest<TestFrameCaptions>(argc, argv);
}
#include "test_frame_captions.moc"
