// The declared window: every control's place, caption, font, colour, limits
// and tooltip, the stacking, the tab order and the window itself.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <limits>

#include "ui_FormMain.h"
#include "window_fixture.h"

using torvil::testing::WindowFixture;

namespace {

// Places in twips, as declared; 15 twips make a pixel at 96 dpi.
QRect Twips(int left, int top, int width, int height) {
    // Whole-number division, exact for the values used here, which are multiples of 15. Frame1 at
    // 240, 1080 with a size of 2055 by 975 becomes 16, 72 with 137 by 65 pixels.
    return {left / 15, top / 15, width / 15, height / 15};
}

// The three kinds of widget keep their caption under different properties. Other kinds give an
// empty string.
QString Caption(QWidget* widget) {
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) return frame->title();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
    return {};
}

// Whether the widget's own painting has pure red in it (the frame captions).
bool PaintsRed(QWidget* widget) {
    // grab() draws the widget together with its visible children. The input and result fields are
    // siblings of the frames, not children, so they do not get into a frame's picture.
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The thresholds leave room for smoothed letter edges. White fails on green and blue,
            // and the blue of the headings fails on red.
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
        }
    return false;
}

}  // namespace

// The controls test runs once for each row, with init and cleanup around each run, so no row sees
// what another one did to the window.
class TestWindowLayout : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { QVERIFY2(fixture.finish(), "an unexpected modal dialog opened"); }
    void controls_data();
    void controls();
    void windowOpensCentredAndEmpty();
    void fieldsLieOverTheirFrames();
    void hiddenButtonLiesUnderTheResult();
    void tabOrder();
    void resizeMovesNothing();

private:
    WindowFixture fixture;
};

// One table serves frames, fields, labels and the button. Where a column does not apply to a kind
// it holds a filler that controls() does not compare, such as a maxLength of 0 for a frame or an
// empty caption for a field.
void TestWindowLayout::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    // The number is also the index into the sizes array in controls(), so the two must change
    // together. Kinds 2 and 3 share a size and differ in that only the notice is bold.
    QTest::addColumn<int>("fontKind");  // 0 window, 1 field, 2 notice, 3 heading
    QTest::addColumn<int>("colour");    // 0 default, 1 red caption, 2 blue text
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("toolTip");

    const int none = std::numeric_limits<int>::max();  // no limit, not Qt's default 32767
    struct Frame {
        const char* name;
        const char* caption;
        int l, t, w, h;
        bool red;
    };
    // The ten small frames are 137 pixels wide and the two group frames, the ones with red
    // captions, 457. The search for a field's frame in controls() depends on that gap.
    const Frame frames[] = {
        {"Frame1", "ТЕРМОМЕТР   [град.]", 240, 1080, 2055, 975, false},
        {"Frame2", "СПИРТОМЕТР  [%]", 2520, 1080, 2055, 975, false},
        {"Frame3", "РЕЗУЛЬТАТ  [%]", 4800, 1080, 2055, 975, false},
        {"Frame4", "ОБЪЁМ СПИРТА  [мл.]", 240, 2880, 2055, 975, false},
        {"Frame5", "ГРАДУС СОРТИРОВКИ", 2520, 2880, 2055, 975, false},
        {"Frame8", "ОБЪЁМ СОРТИРОВКИ", 4800, 2880, 2055, 975, false},
        {"Frame6", "ОБЪЁМ ВОДЫ   [мл.]", 240, 4320, 2055, 975, false},
        {"Frame7", "ОБЪЁМ СОРТИРОВКИ", 240, 5520, 2055, 975, false},
        {"Frame9", "ОБЪЁМ ВОДЫ", 4800, 4320, 2055, 975, false},
        {"Frame10", "ОБЪЁМ СПИРТА", 4800, 5520, 2055, 975, false},
        {"Frame11", "ИСХОДНЫЕ ДАННЫЕ", 120, 2640, 6855, 1335, true},
        {"Frame12", "РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ", 120, 4080, 6855, 2535, true},
    };
    for (const Frame& f : frames)
        QTest::newRow(f.name) << f.name << Twips(f.l, f.t, f.w, f.h) << f.caption << 0
                              << (f.red ? 1 : 0) << 0 << false << "";

    // Size is not stored, because the fields share one, 1935 by 615 twips or 129 by 41 pixels. The
    // tip serves twice, as the tooltip and as the description for screen readers.
    struct Field {
        const char* name;
        int l, t, maxLength;
        bool readOnly;
        const char* tip;
    };
    const Field fields[] = {
        {"Text1", 360, 1320, 3, false, "от -20 до 40"},
        {"Text2", 2640, 1320, 4, false, "от 0,5 до 100 через 0,5"},
        {"Text5", 360, 3120, none, false, "любой объём >0"},
        {"Text6", 2640, 3120, 2, false, "от 0 до 99 через 1"},
        {"Text10", 4920, 3120, none, false, "любой объём >0"},
        {"Text3", 4920, 1320, none, true, ""},
        {"Text7", 360, 4560, none, true, "охладите перед добавлением"},
        {"Text8", 360, 5760, none, true, ""},
        {"Text11", 4920, 4560, none, false, ""},
        {"Text12", 4920, 5760, none, false, ""},
    };
    for (const Field& f : fields)
        QTest::newRow(f.name) << f.name << Twips(f.l, f.t, 1935, 615) << "" << 1 << 0 << f.maxLength
                              << f.readOnly << f.tip;

    // Captions are compared character by character, so the two spaces at the end of this one
    // count.
    QTest::newRow("Label2")
        << "Label2" << Twips(600, 0, 6135, 735)
        << "Относительное содержание спирта (по объему) в зависимости от показания "
           "стеклянного спиртометра и температуры раствора.  "
        << 3 << 2 << 0 << false << "";
    QTest::newRow("Label4")
        << "Label4" << Twips(360, 2040, 6015, 495)
        << "Величина сжатия объема жидкости при смешении спирта с водой при температуре 20 град"
        << 0 << 2 << 0 << false << "";
    // This place is relative to Frame12, the label's parent. In the window it lies at 120 + 2520 =
    // 2640 and 4080 + 960 = 5040 twips, which is pixel 176, 336.
    QTest::newRow("Label3") << "Label3" << Twips(2520, 960, 1935, 855)
                            << "Необходима дополнительная перегонка" << 2 << 0 << 0 << false << "";
    QTest::newRow("Label1")
        << "Label1" << Twips(240, 6720, 6495, 855)
        << "Проверте правильность ввода : Термометр от -20 до 40 через 1 Спиртометр  от 0,5 "
           "до 100 через 0,5 Объём спирта >0  Градус сортировки от 0 до 99"
        << 2 << 0 << 0 << false << "";
    QTest::newRow("Label5") << "Label5" << Twips(240, 7560, 6495, 255)
                            << "для набора дробных чисел используйте в качестве разделителя точку"
                            << 0 << 0 << 0 << false << "";
    QTest::newRow("Command1") << "Command1" << Twips(5400, 1320, 1215, 495) << "расчитать" << 0 << 0
                              << 0 << false << "";
}

// Runs the common checks on each control first, then those for its kind. Fields are checked for
// limits, alignment and accessible names, other controls for their caption, and labels and frames
// also for colour.
void TestWindowLayout::controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(int, fontKind);
    QFETCH(int, colour);
    QFETCH(int, maxLength);
    QFETCH(bool, readOnly);
    QFETCH(QString, toolTip);

    QWidget* widget = fixture.widget(name.toLatin1().constData());
    QVERIFY(widget);
    // Some labels are still hidden and may not have been given their final font and palette. This
    // forces that step before they are read.
    widget->ensurePolished();
    QCOMPARE(widget->geometry(), geometry);
    // Label3 is the only control here that does not sit directly on the window. The cast gives
    // both branches the same type, which the conditional needs.
    QCOMPARE(widget->parentWidget(), name == "Label3"
                                         ? fixture.widget("Frame12")
                                         : static_cast<QWidget*>(fixture.window.get()));
    QCOMPARE(widget->toolTip(), toolTip);

    const QFont font = widget->font();
    // family() returns the name that was asked for, even where that font is not installed. The
    // face really used comes from QFontInfo, which the message below prints.
    QCOMPARE(font.family(), QString("MS Sans Serif"));
    const double sizes[] = {8, 24, 9.75, 9.75};
    QCOMPARE(font.pointSizeF(), sizes[fontKind]);
    QCOMPARE(font.bold(), fontKind == 1 || fontKind == 2);
    QVERIFY(!font.italic() && !font.underline() && !font.strikeOut());
    // Whatever face stands in, it draws the captions' Cyrillic letters.
    QVERIFY2(QFontMetrics(font).inFont(QChar(0x0416)), qPrintable(QFontInfo(font).family()));

    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        const bool input = QStringList{"Text1", "Text2", "Text5", "Text6", "Text10"}.contains(name);
        QCOMPARE(field->maxLength(), maxLength);
        QCOMPARE(field->isReadOnly(), readOnly);
        // Alignment follows the role and not the read-only flag: Text11 and Text12 accept typing
        // but are centred like the other results.
        QCOMPARE(field->alignment(), input ? (Qt::AlignRight | Qt::AlignVCenter)
                                           : (Qt::AlignHCenter | Qt::AlignVCenter));
        QVERIFY(field->hasFrame());
        QVERIFY(field->text().isEmpty());
        // A screen reader announces the field by the caption of its frame
        // (and its group, where captions repeat: see test_screen_reader).
        const auto frames = fixture.window->findChildren<QGroupBox*>();
        // A field in the lower part lies inside both its own frame and a group frame. The width
        // limit of 200 leaves out the group, which is 457 pixels wide.
        const auto frame = std::find_if(frames.begin(), frames.end(), [&](QGroupBox* box) {
            return box->geometry().contains(field->geometry()) && box->width() < 200;
        });
        // Must come before the iterator is used, since a field without a frame would leave it at
        // the end of the list.
        QVERIFY(frame != frames.end());
        QVERIFY2(field->accessibleName().startsWith((*frame)->title()),
                 qPrintable(field->accessibleName()));
        QCOMPARE(field->accessibleDescription(), toolTip);
    } else {
        QCOMPARE(Caption(widget), caption);
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QVERIFY(label->wordWrap());
        // The mask leaves the vertical alignment out of the comparison.
        QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        const QColor text = label->palette().color(QPalette::WindowText);
        // Labels without a colour of their own are compared with the application's palette and not
        // with black, so the test also holds under a dark theme.
        if (colour == 2)
            QCOMPARE(text, QColor(0, 0, 255));
        else
            QCOMPARE(text, QApplication::palette(label).color(QPalette::WindowText));
    }
    // Checked in both directions: the two group frames must paint red and the ten small ones must
    // not.
    if (qobject_cast<QGroupBox*>(widget)) QCOMPARE(PaintsRed(widget), colour == 1);
}

void TestWindowLayout::windowOpensCentredAndEmpty() {
    QWidget* window = fixture.window.get();
    QCOMPARE(window->windowTitle(), QString("ТОРВИЛ_" TORVIL_VERSION));
    // The size the form declares, and every control inside it.
    QDialog declared;
    // Builds the same form on a plain dialog to learn its declared size, so the test holds no size
    // of its own that could go stale.
    Ui::FormMain form;
    form.setupUi(&declared);
    QCOMPARE(window->size(), declared.size());
    // Direct children only, because geometry is relative to the parent. Label3 inside Frame12
    // would be measured against the wrong origin.
    for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        QVERIFY2(window->rect().contains(control->geometry()), qPrintable(control->objectName()));
    const QRect screen = window->screen()->availableGeometry();
    // The whole window with its title bar is measured against the screen area that panels leave
    // free. One pixel of difference is allowed for rounding when the sizes are odd.
    QVERIFY2(std::abs(window->frameGeometry().center().x() - screen.center().x()) <= 1 &&
                 std::abs(window->frameGeometry().center().y() - screen.center().y()) <= 1,
             "window not centred");
    QVERIFY(!fixture.shown("Label1"));
    QVERIFY(!fixture.shown("Label3"));
    QCOMPARE(QApplication::focusWidget(), fixture.widget("Text1"));
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint) &&
            flags.testFlag(Qt::WindowMaximizeButtonHint) &&
            flags.testFlag(Qt::WindowCloseButtonHint));
    const QImage icon = window->windowIcon().pixmap(142, 142).toImage();
    QCOMPARE(icon.size(), QSize(142, 142));
    QVERIFY(icon.hasAlphaChannel());
}

void TestWindowLayout::fieldsLieOverTheirFrames() {
    QWidget* window = fixture.window.get();
    for (const char* name : {"Text1", "Text2", "Text3", "Text5", "Text6", "Text10", "Text7",
                             "Text8", "Text11", "Text12"}) {
        QWidget* field = fixture.widget(name);
        // childAt returns the topmost visible child at a point. Frame and field overlap here, so
        // the answer shows which of them is stacked on top.
        QCOMPARE(window->childAt(field->geometry().center()), field);
    }
    // Below each field, inside its small frame: the small frame, not the group.
    for (const char* name :
         {"Frame4", "Frame5", "Frame8", "Frame6", "Frame7", "Frame9", "Frame10"}) {
        QWidget* frame = fixture.widget(name);
        // The point has to miss the field. For Frame4 it is 19, 254, while Text5 starts at x = 24
        // and ends at y = 248. Frame11 also covers the point, so the small frame must be stacked
        // above it.
        const QPoint inside(frame->geometry().left() + 3, frame->geometry().bottom() - 2);
        QCOMPARE(window->childAt(inside), frame);
    }
    QWidget* notice = fixture.widget("Label3");
    // childAt skips hidden widgets, and the notice is hidden at start. Its centre is mapped to the
    // window because its own coordinates start at Frame12.
    notice->show();
    QCOMPARE(window->childAt(notice->mapTo(window, notice->rect().center())), notice);
}

void TestWindowLayout::hiddenButtonLiesUnderTheResult() {
    QWidget* button = fixture.widget("Command1");
    QWidget* result = fixture.widget("Text3");
    // Text3 covers 129 by 41 pixels from 328, 88 and the button 81 by 33 from 360, 88, so no edge
    // of the button sticks out.
    QVERIFY(result->geometry().contains(button->geometry()));
    QCOMPARE(fixture.window->childAt(button->geometry().center()), result);
    // The click goes to the native window, so Qt itself has to find the widget at that point. Sent
    // to the button directly, it would bypass the stacking that is being tested.
    QTest::mouseClick(fixture.window->windowHandle(), Qt::LeftButton, {},
                      button->geometry().center());
    QTRY_COMPARE(QApplication::focusWidget(), result);
    // A press on the button would have moved the cycle on to step 1.
    QCOMPARE(fixture.window->focusStep(), 0);
}

void TestWindowLayout::tabOrder() {
    // Starts from Text1 and leads back to it after eleven stops. The covered button keeps its
    // place in the order, straight after the field that lies over it.
    const QStringList order = {"Text2", "Text3",  "Command1", "Text5",  "Text6", "Text7",
                               "Text8", "Text10", "Text11",   "Text12", "Text1"};
    QStringList visited;
    for (int i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, order);
    // Going back from Text1 must wrap round to the last field, so the order is closed in both
    // directions.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("Text12"));
    QCOMPARE(fixture.window->focusStep(), 0);  // Tab does not move the Enter cycle
}

void TestWindowLayout::resizeMovesNothing() {
    QHash<QWidget*, QRect> before;
    // The search is recursive, so Label3 and the inner parts of widgets are recorded too, each in
    // its parent's coordinates.
    for (QWidget* child : fixture.window->findChildren<QWidget*>())
        before[child] = child->geometry();
    fixture.window->resize(900, 800);
    // A window manager may apply the new size later, so the test waits for it. Comparing at once
    // could pass before the resize has had any effect.
    QTRY_COMPARE(fixture.window->size(), QSize(900, 800));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(it.key()->geometry(), it.value());
}

// Hands the class to the shared runner and returns its result as the exit code. As in the
// behaviour test, the .moc file has to be included after the class.
int main(int argc, char** argv) {
    return torvil::testing::RunWindowTest<TestWindowLayout>(argc, argv);
}
#include "test_window_layout.moc"
