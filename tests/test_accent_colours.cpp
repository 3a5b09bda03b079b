// The accent colours, on the offscreen platform: kept as declared on a light
// palette, lightened to a readable shade of the same hue on a dark one, and
// the readable shade and contrast ratio for any background.
#include <QStyle>

#include "ui/accent_colours.h"
#include "window_fixture.h"

using torvil::testing::WindowFixture;

namespace {

// What a dark theme such as qt6ct's "darker" scheme gives.
QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2e, 0x2f, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xdd, 0xdd, 0xdd));
    dark.setColor(QPalette::Base, QColor(0x1b, 0x1c, 0x1d));
    dark.setColor(QPalette::Text, QColor(0xdd, 0xdd, 0xdd));
    dark.setColor(QPalette::Button, QColor(0x35, 0x36, 0x37));
    dark.setColor(QPalette::ButtonText, QColor(0xdd, 0xdd, 0xdd));
    return dark;
}

// The application's palette reaches the widgets through posted events.
void SwitchPalette(const QPalette& palette) {
    QApplication::setPalette(palette);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QPalette LightPalette() {
    return QApplication::style()->standardPalette();
}

}  // namespace

class TestAccentColours : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(fixture.start()); }
    void cleanup() {
        SwitchPalette(LightPalette());
        QVERIFY2(fixture.finish(), "an unexpected modal dialog opened");
    }
    void lightPaletteKeepsDeclaredColours();
    void darkPaletteLightensAccents();
    void highContrastTakesTheThemesText();
    void readableColours_data();
    void readableColours();

private:
    void checkAccents(bool dark);
    WindowFixture fixture;
};

void TestAccentColours::checkAccents(bool dark) {
    const QColor background = fixture.window->palette().color(QPalette::Window);
    const QColor text = fixture.window->palette().color(QPalette::WindowText);
    struct Accent {
        const char* widget;
        QColor declared;
    };
    for (const Accent& accent : {Accent{"Label2", Qt::blue}, Accent{"Label4", Qt::blue},
                                 Accent{"Frame11", Qt::red}, Accent{"Frame12", Qt::red}}) {
        const QColor shown = fixture.widget(accent.widget)->palette().color(QPalette::WindowText);
        if (!dark) {
            QCOMPARE(shown, accent.declared);
            continue;
        }
        QCOMPARE(shown.hslHue(), accent.declared.hslHue());
        const double contrast = torvil::ContrastRatio(shown, background);
        QVERIFY2(contrast >= 4.5,
                 qPrintable(QString("%1: %2 on %3, %4:1")
                                .arg(accent.widget, shown.name(), background.name())
                                .arg(contrast)));
    }
    // The notice inside the red-captioned group keeps the normal text colour.
    QCOMPARE(fixture.widget("Label3")->palette().color(QPalette::WindowText), text);
    QCOMPARE(fixture.widget("Label5")->palette().color(QPalette::WindowText), text);
}

void TestAccentColours::lightPaletteKeepsDeclaredColours() {
    checkAccents(false);
}

void TestAccentColours::darkPaletteLightensAccents() {
    // Switched while the window is open, and back again.
    SwitchPalette(DarkPalette());
    QCOMPARE(fixture.window->palette().color(QPalette::Window), QColor(0x2e, 0x2f, 0x30));
    checkAccents(true);
    SwitchPalette(LightPalette());
    checkAccents(false);
    // A window opened under a dark palette starts with readable accents.
    SwitchPalette(DarkPalette());
    QVERIFY(fixture.finish());
    QVERIFY(fixture.start());
    checkAccents(true);
}

// A High Contrast theme: every accent, and what lies inside one, takes the
// theme's text colour, on a light theme and a dark one alike.
void TestAccentColours::highContrastTakesTheThemesText() {
    for (const QPalette& theme : {LightPalette(), DarkPalette()}) {
        SwitchPalette(theme);
        torvil::ApplyAccentColours(fixture.window.get(), true);
        const QColor text = fixture.window->palette().color(QPalette::WindowText);
        for (const char* name : {"Label2", "Label4", "Frame11", "Frame12", "Label3"})
            QCOMPARE(fixture.widget(name)->palette().color(QPalette::WindowText), text);
    }
    // Out of it again, the declared colours come back.
    SwitchPalette(LightPalette());
    torvil::ApplyAccentColours(fixture.window.get(), false);
    checkAccents(false);
}

void TestAccentColours::readableColours_data() {
    QTest::addColumn<QColor>("declared");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("kept");          // the declared colour reads there already
    const QColor midGrey(0x7f, 0x7f, 0x7f);  // lightness just under a half
    QTest::newRow("blue on black") << QColor(Qt::blue) << QColor(Qt::black) << false;
    QTest::newRow("red on Adwaita dark") << QColor(Qt::red) << QColor(0x24, 0x24, 0x24) << false;
    QTest::newRow("blue on a dim grey") << QColor(Qt::blue) << QColor(0x60, 0x60, 0x60) << false;
    QTest::newRow("red on a dark blue") << QColor(Qt::red) << QColor(0x10, 0x20, 0x40) << false;
    QTest::newRow("purple on black") << QColor(0x80, 0x00, 0x80) << QColor(Qt::black) << false;
    QTest::newRow("green on a dark theme")
        << QColor(0x00, 0x80, 0x00) << QColor(0x2e, 0x2f, 0x30) << false;
    // Backgrounds just under half lightness, where the accent may well be
    // the darker colour of the two.
    QTest::newRow("dark green on amber")
        << QColor(0x00, 0x64, 0x00) << QColor(0xfd, 0xd0, 0x00) << true;
    QTest::newRow("navy on a mid grey") << QColor(0x00, 0x00, 0x50) << midGrey << true;
    QTest::newRow("blue on a mid grey, where no lighter blue reads")
        << QColor(Qt::blue) << midGrey << false;
    QTest::newRow("teal on a mid grey")
        << QColor(0x00, 0x4d, 0x40) << QColor(0x7e, 0x7e, 0x7e) << false;
    QTest::newRow("black on white, the widest contrast")
        << QColor(Qt::black) << QColor(Qt::white) << true;
}

void TestAccentColours::readableColours() {
    QFETCH(QColor, declared);
    QFETCH(QColor, background);
    QFETCH(bool, kept);
    const QColor readable = torvil::ReadableOn(declared, background);
    if (kept) QCOMPARE(readable, declared);
    QVERIFY2(torvil::ContrastRatio(readable, background) >= 4.5, qPrintable(readable.name()));
    QCOMPARE(readable.hslHue(), declared.hslHue());
    QCOMPARE(torvil::ReadableOn(declared, QColor(0xef, 0xef, 0xef)), declared);
    // The ratio does not depend on which colour is the lighter one.
    for (const QColor& colour : {declared, readable}) {
        const double ratio = torvil::ContrastRatio(colour, background);
        QCOMPARE(torvil::ContrastRatio(background, colour), ratio);
        QVERIFY2(ratio >= 1 && ratio <= 21, qPrintable(QString::number(ratio)));
    }
}

int main(int argc, char** argv) {
    return torvil::testing::RunWindowTest<TestAccentColours>(argc, argv);
}
#include "test_accent_colours.moc"
