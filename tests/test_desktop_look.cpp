// The look in the desktop's mode, on the offscreen platform: what a portal's
// answer says, when the dark palette is taken over the theme's, and that it
// reads.
#include <QTest>

#include "ui/accent_colours.h"
#include "ui/desktop_look.h"

#ifdef TORVIL_FREEDESKTOP_LOOK
#include <QDBusVariant>
#endif

using torvil::ColourScheme;

// Registers the enum with QVariant, which the data columns and QFETCH are built on. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(ColourScheme)

class TestDesktopLook : public QObject {
    Q_OBJECT
private slots:
    void portalAnswers_data();
    void portalAnswers();
    void paletteTakenOnlyOverALightOne_data();
    void paletteTakenOnlyOverALightOne();
    void darkPaletteReads();
};

// The portal's numbers are 0 for no preference, 1 for dark and 2 for light. Anything else falls
// back to no preference.
void TestDesktopLook::portalAnswers_data() {
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<ColourScheme>("scheme");
    QTest::newRow("dark") << QVariant(1u) << ColourScheme::Dark;
    QTest::newRow("light") << QVariant(2u) << ColourScheme::Light;
    QTest::newRow("no preference") << QVariant(0u) << ColourScheme::NoPreference;
    QTest::newRow("signed") << QVariant(1) << ColourScheme::Dark;
    QTest::newRow("out of range") << QVariant(7u) << ColourScheme::NoPreference;
    // QVariant could convert this text to the number 1, so the row pins down that the type of the
    // answer counts and not only its value.
    QTest::newRow("a text") << QVariant(QStringLiteral("1")) << ColourScheme::NoPreference;
    QTest::newRow("nothing") << QVariant() << ColourScheme::NoPreference;
#ifdef TORVIL_FREEDESKTOP_LOOK
    // ReadOne gives the number in a variant, Read in a variant in a variant.
    const QVariant once = QVariant::fromValue(QDBusVariant(1u));
    // The D-Bus wrapping has to be removed at either depth before the number can be read.
    QTest::newRow("ReadOne") << once << ColourScheme::Dark;
    QTest::newRow("Read") << QVariant::fromValue(QDBusVariant(once)) << ColourScheme::Dark;
#endif
}

void TestDesktopLook::portalAnswers() {
    QFETCH(QVariant, answer);
    QFETCH(ColourScheme, scheme);
    QCOMPARE(torvil::ColourSchemeFrom(answer), scheme);
}

void TestDesktopLook::paletteTakenOnlyOverALightOne_data() {
    QTest::addColumn<ColourScheme>("scheme");
    QTest::addColumn<QColor>("window");
    QTest::addColumn<bool>("taken");
    // The window colour tells a light theme from a dark one: the lightness of these two is about
    // 0.98 and 0.14.
    const QColor light(0xfa, 0xf9, 0xf8), dark(0x20, 0x23, 0x26);
    QTest::newRow("dark over a light theme") << ColourScheme::Dark << light << true;
    // KDE's Breeze Dark, a dark GTK theme: their own colours stay.
    QTest::newRow("dark over a dark theme") << ColourScheme::Dark << dark << false;
    QTest::newRow("light") << ColourScheme::Light << light << false;
    QTest::newRow("light over a dark theme") << ColourScheme::Light << dark << false;
    QTest::newRow("no preference") << ColourScheme::NoPreference << light << false;
}

void TestDesktopLook::paletteTakenOnlyOverALightOne() {
    QFETCH(ColourScheme, scheme);
    QFETCH(QColor, window);
    QFETCH(bool, taken);
    QPalette theme;
    // Only the Window role is set, since it is what the rows vary.
    theme.setColor(QPalette::Window, window);
    const std::optional<QPalette> palette = torvil::PaletteFor(scheme, theme);
    // An empty optional means the theme's own palette stays in use.
    QCOMPARE(palette.has_value(), taken);
    if (taken) QCOMPARE(*palette, torvil::DarkPalette());
}

void TestDesktopLook::darkPaletteReads() {
    const QPalette dark = torvil::DarkPalette();
    // Window and Base are the large surfaces, so both must be dark. lightnessF runs from 0 to 1.
    QVERIFY(dark.color(QPalette::Window).lightnessF() < 0.25);
    QVERIFY(dark.color(QPalette::Base).lightnessF() < 0.25);
    // Each text role is paired with the background it is drawn on. A role added to the dark
    // palette is checked only if its pair is added here.
    const struct {
        QPalette::ColorRole text, ground;
    } pairs[] = {{QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base},
                 {QPalette::ButtonText, QPalette::Button},
                 {QPalette::HighlightedText, QPalette::Highlight},
                 {QPalette::ToolTipText, QPalette::ToolTipBase}, {QPalette::Link, QPalette::Base}};
    for (const auto& pair : pairs) {
        const double ratio =
            torvil::ContrastRatio(dark.color(pair.text), dark.color(pair.ground));
        // 4.5:1 is the WCAG AA minimum for normal text. The message names both roles by their enum
        // numbers.
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2 reads at %3:1")
                                              .arg(pair.text)
                                              .arg(pair.ground)
                                              .arg(ratio)));
    }
}

// Creates a QCoreApplication only. Colours and palettes are handled as plain values, and no window
// is opened.
QTEST_GUILESS_MAIN(TestDesktopLook)
#include "test_desktop_look.moc"
