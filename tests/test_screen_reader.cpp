// What a screen reader is given for the window, on the offscreen platform:
// roles, names, descriptions, notices, the fields' text interfaces against
// the toolkit's own, and the focus reports a screen reader is sent.

// The focus reports' bridge is a plugin of this program's own.
#define QT_STATICPLUGIN
#include <QAccessible>
#include <QAccessibleBridge>
#include <QAccessibleWidget>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <algorithm>
#include <limits>
#include <memory>
#include <typeinfo>

#include "ui/screen_reader.h"
#include "window_fixture.h"

using torvil::testing::WindowFixture;

namespace {

QAccessibleInterface* Accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

QAccessibleTextInterface* TextOf(QWidget* widget) {
    return Accessible(widget)->textInterface();
}

struct Run {
    int start;
    int end;
    QString attributes;
    bool operator==(const Run&) const = default;
};

Run AttributesAt(QAccessibleTextInterface* text, int offset) {
    Run run{-7, -7, {}};
    run.attributes = text->attributes(offset, &run.start, &run.end);
    return run;
}

using Boundary = QAccessible::TextBoundaryType;
constexpr Boundary kBoundaries[] = {QAccessible::CharBoundary,     QAccessible::WordBoundary,
                                    QAccessible::SentenceBoundary, QAccessible::ParagraphBoundary,
                                    QAccessible::LineBoundary,     QAccessible::NoBoundary};

bool ItemBoundary(Boundary boundary) {
    return boundary == QAccessible::WordBoundary || boundary == QAccessible::SentenceBoundary;
}

// What a screen reader reads when it assembles a line from attribute runs
// (Orca walks them from the start, each run from where the last ended).
QString JoinedRuns(QAccessibleTextInterface* text) {
    QString joined;
    int offset = 0;
    while (offset < text->characterCount()) {
        const Run run = AttributesAt(text, offset);
        joined += text->text(std::max(run.start, offset), run.end);
        offset = std::max(run.end, offset + 1);
    }
    return joined;
}

// A bridge as a screen reader's is loaded: every event reaches it, and it
// passes on those of a valid interface only (an event gives no other). It
// keeps the objects named by the focus reports it would pass on while a
// FocusReports lives.
class FocusReportBridge : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface*) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent* event) override {
        if (!event->accessibleInterface()) return;
        if (heard && event->type() == QAccessible::Focus)
            heard->append(event->object()->objectName());
        if (written && event->type() == QAccessible::TextUpdated)
            written->append(event->object()->objectName());
    }
    static inline QStringList* heard = nullptr;
    static inline QStringList* written = nullptr;  // the fields told their text was rewritten
};

class FocusReports {
public:
    FocusReports() { FocusReportBridge::heard = &reports_; }
    ~FocusReports() { FocusReportBridge::heard = nullptr; }
    FocusReports(const FocusReports&) = delete;
    FocusReports& operator=(const FocusReports&) = delete;
    const QStringList& heard() const { return reports_; }

private:
    QStringList reports_;
};

}  // namespace

class FocusReportBridgePlugin : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "focus_report_bridge.json")
public:
    // The toolkit keeps the bridges it loads to its end, and deletes none.
    QAccessibleBridge* create(const QString&) override { return &bridge_; }

private:
    FocusReportBridge bridge_;
};
Q_IMPORT_PLUGIN(FocusReportBridgePlugin)

Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(QLineEdit::EchoMode)

class TestScreenReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { QVERIFY2(fixture.finish(), "an unexpected modal dialog opened"); }
    void fieldNames_data();
    void fieldNames();
    void fieldNamesAreUnique();
    void noticesAreNotifications_data();
    void noticesAreNotifications();
    void noticesAnnounceThemselves();
    void earlierInterfacesAreReplaced();
    void windowIsAnApplicationWindow();
    void buttonSaysWhatItDoes();
    void fieldValuesAreOneRun_data();
    void fieldValuesAreOneRun();
    void fieldTextAsTheToolkitGivesIt_data();
    void fieldTextAsTheToolkitGivesIt();
    void fieldWordAtTheEnd_data();
    void fieldWordAtTheEnd();
    void fieldSelectionAndCaretThroughTheInterface();
    void fieldEditsThroughTheInterface();
    void fieldEditsInsideTheText_data();
    void fieldEditsInsideTheText();
    void focusChangeToldOnce_data();
    void focusChangeToldOnce();
    void resultsThatStayTellNothing();
    void characterPlacesMatchPoints_data();
    void characterPlacesMatchPoints();

private:
    WindowFixture fixture;
    // A field with the toolkit's own interface, made before any window
    // installed ours: what every other part of the text interface must match.
    std::unique_ptr<QLineEdit> stockField;
};

void TestScreenReader::initTestCase() {
    stockField = std::make_unique<QLineEdit>();
    QAccessibleInterface* stock = Accessible(stockField.get());
    QVERIFY(stock && stock->textInterface());
}

void TestScreenReader::fieldNames_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::newRow("Text1") << "Text1"
                           << "ТЕРМОМЕТР   [град.]"
                           << "от -20 до 40";
    QTest::newRow("Text2") << "Text2"
                           << "СПИРТОМЕТР  [%]"
                           << "от 0,5 до 100 через 0,5";
    QTest::newRow("Text3") << "Text3"
                           << "РЕЗУЛЬТАТ  [%]"
                           << "";
    QTest::newRow("Text5") << "Text5"
                           << "ОБЪЁМ СПИРТА  [мл.] — ИСХОДНЫЕ ДАННЫЕ"
                           << "любой объём >0";
    QTest::newRow("Text6") << "Text6"
                           << "ГРАДУС СОРТИРОВКИ — ИСХОДНЫЕ ДАННЫЕ"
                           << "от 0 до 99 через 1";
    QTest::newRow("Text10") << "Text10"
                            << "ОБЪЁМ СОРТИРОВКИ — ИСХОДНЫЕ ДАННЫЕ"
                            << "любой объём >0";
    QTest::newRow("Text7") << "Text7"
                           << "ОБЪЁМ ВОДЫ   [мл.] — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ"
                           << "охладите перед добавлением";
    QTest::newRow("Text8") << "Text8"
                           << "ОБЪЁМ СОРТИРОВКИ — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ"
                           << "";
    QTest::newRow("Text11") << "Text11"
                            << "ОБЪЁМ ВОДЫ — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ"
                            << "";
    QTest::newRow("Text12") << "Text12"
                            << "ОБЪЁМ СПИРТА — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ"
                            << "";
}

void TestScreenReader::fieldNames() {
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QAccessibleInterface* iface = Accessible(fixture.widget(field.toLatin1().constData()));
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Description), description);
}

void TestScreenReader::fieldNamesAreUnique() {
    QSet<QString> names;
    const auto fields = fixture.window->findChildren<QLineEdit*>();
    for (QLineEdit* field : fields) names.insert(Accessible(field)->text(QAccessible::Name));
    QCOMPARE(fields.size(), 10);
    QCOMPARE(names.size(), 10);
}

void TestScreenReader::noticesAreNotifications_data() {
    QTest::addColumn<QString>("label");
    QTest::newRow("range message") << "Label1";
    QTest::newRow("distillation notice") << "Label3";
}

// Orca speaks a label that appears only if it is a notification.
void TestScreenReader::noticesAreNotifications() {
    QFETCH(QString, label);
    auto* widget = fixture.window->findChild<QLabel*>(label);
    QAccessibleInterface* iface = Accessible(widget);
    QCOMPARE(iface->role(), QAccessible::Notification);
    QCOMPARE(iface->text(QAccessible::Name), widget->text());
    QVERIFY(iface->state().invisible);
    // The other labels stay plain text.
    QCOMPARE(Accessible(fixture.widget("Label5"))->role(), QAccessible::StaticText);
}

// Shown, each notice is still the same notification, now visible to a screen reader.
void TestScreenReader::noticesAnnounceThemselves() {
    fixture.type("Text1", "20");  // no reading yet: the range message shows
    fixture.type("Text2", "96");
    fixture.type("Text6", "97");  // stronger than the spirit: the notice shows
    fixture.type("Text5", "100");
    for (const char* name : {"Label3", "Label1"}) {
        QAccessibleInterface* iface = Accessible(fixture.widget(name));
        QCOMPARE(iface->role(), QAccessible::Notification);
        QCOMPARE(iface->state().invisible, name == QLatin1String("Label1"));
    }
    fixture.type("Text2", "");
    QVERIFY(!Accessible(fixture.widget("Label1"))->state().invisible);
}

// Interfaces made before the window was complete (Qt caches one per object)
// must not stay: a plain label, a dialog, a field with the toolkit's runs.
void TestScreenReader::earlierInterfacesAreReplaced() {
    QDialog window;
    auto* label = new QLabel(QStringLiteral("уведомление"), &window);
    auto* field = new QLineEdit(QStringLiteral("1000"), &window);
    // A notice inside a group box, as the distillation notice lies.
    auto* group = new QGroupBox(QStringLiteral("РЕЗУЛЬТАТЫ"), &window);
    auto* nested = new QLabel(QStringLiteral("перегонка"), group);
    QVERIFY(qobject_cast<QGroupBox*>(fixture.widget("Label3")->parentWidget()));
    QCOMPARE(Accessible(nested)->role(), QAccessible::StaticText);
    QCOMPARE(Accessible(label)->role(), QAccessible::StaticText);
    QCOMPARE(Accessible(&window)->role(), QAccessible::Dialog);
    // As the toolkit makes one for a field before our factory is installed.
    auto* earlierField = new QAccessibleWidget(field, QAccessible::EditableText);
    QAccessible::registerAccessibleInterface(earlierField);
    QCOMPARE(Accessible(field), earlierField);
    label->setProperty("accessibleNotice", true);
    nested->setProperty("accessibleNotice", true);
    window.setWindowFlags(Qt::Window);
    torvil::ExposeToScreenReaders(&window);
    QCOMPARE(Accessible(label)->role(), QAccessible::Notification);
    QCOMPARE(Accessible(label)->text(QAccessible::Name), QStringLiteral("уведомление"));
    QCOMPARE(Accessible(nested)->role(), QAccessible::Notification);
    QCOMPARE(Accessible(nested)->text(QAccessible::Name), QStringLiteral("перегонка"));
    QCOMPARE(Accessible(&window)->role(), QAccessible::Window);
    // The field's interface is the factory's now, with one run over "1000".
    QAccessibleTextInterface* fieldText = TextOf(field);
    QVERIFY(fieldText);
    QCOMPARE(AttributesAt(fieldText, 0), (Run{0, 4, {}}));
}

// The program's main window, not a dialog: AT-SPI "frame".
void TestScreenReader::windowIsAnApplicationWindow() {
    QAccessibleInterface* iface = Accessible(fixture.window.get());
    QCOMPARE(iface->role(), QAccessible::Window);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("ТОРВИЛ_" TORVIL_VERSION));
    QCOMPARE(iface->childCount(),
             fixture.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
    // A dialog that stays a dialog keeps the toolkit's role.
    QDialog dialog(fixture.window.get());
    QCOMPARE(Accessible(&dialog)->role(), QAccessible::Dialog);
}

void TestScreenReader::buttonSaysWhatItDoes() {
    QAccessibleInterface* iface = Accessible(fixture.widget("Command1"));
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), QString("расчитать"));
    QCOMPARE(iface->text(QAccessible::Description), QString("Переходит к следующему полю ввода"));
}

void TestScreenReader::fieldValuesAreOneRun_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    for (const char* field : {"Text1", "Text2", "Text3", "Text5", "Text6", "Text7", "Text8",
                              "Text10", "Text11", "Text12"})
        QTest::newRow(field) << field << "12.5";
    // Values that Orca read short by their last character.
    QTest::newRow("Text5 1000") << "Text5"
                                << "1000";
    QTest::newRow("Text1 20") << "Text1"
                              << "20";
    QTest::newRow("Text7 -343") << "Text7"
                                << "-343";
    QTest::newRow("Text2 one character") << "Text2"
                                         << "9";
    QTest::newRow("Text3 placeholder") << "Text3"
                                       << "~~~~~";
}

// Every field reports one run of text attributes over its whole text, so
// that a screen reader joining the runs reads the whole value.
void TestScreenReader::fieldValuesAreOneRun() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QLineEdit* edit = fixture.field(field.toLatin1().constData());
    edit->setText(value);
    value = edit->text();  // as much as the field's length limit takes
    edit->setCursorPosition(1);
    QAccessibleTextInterface* text = TextOf(edit);
    QVERIFY(text);
    const int length = static_cast<int>(value.size());
    for (int offset = 0; offset <= length; ++offset)
        QCOMPARE(AttributesAt(text, offset), (Run{0, length, {}}));
    QCOMPARE(JoinedRuns(text), value);
    // The caret (-2) and the end (-1) lie in the run too; outside the text is no run.
    QCOMPARE(AttributesAt(text, -2), (Run{0, length, {}}));
    QCOMPARE(AttributesAt(text, -1), (Run{0, length, {}}));
    QCOMPARE(AttributesAt(text, length + 1), (Run{-1, -1, {}}));
    QCOMPARE(AttributesAt(text, -3), (Run{-1, -1, {}}));
    edit->clear();
    QCOMPARE(AttributesAt(text, 0), (Run{0, 0, {}}));
    QCOMPARE(JoinedRuns(text), QString());
}

void TestScreenReader::fieldTextAsTheToolkitGivesIt_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionLength");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QLineEdit::EchoMode>("echo");
    QTest::addColumn<QString>("mask");
    const QLineEdit::EchoMode plain = QLineEdit::Normal;
    QTest::newRow("leading digits selected") << "Text5"
                                             << "1000" << 0 << 3 << -1 << plain << "";
    QTest::newRow("caret inside") << "Text1"
                                  << "-20" << -1 << 0 << 2 << plain << "";
    QTest::newRow("caret at the end") << "Text2"
                                      << "96.5" << -1 << 0 << 4 << plain << "";
    QTest::newRow("empty") << "Text6"
                           << "" << -1 << 0 << 0 << plain << "";
    QTest::newRow("read-only, all selected") << "Text3"
                                             << "96" << 0 << 2 << -1 << plain << "";
    QTest::newRow("words") << "Text11"
                           << "12 мл. воды, 3 л." << 3 << 5 << -1 << plain << "";
    QTest::newRow("placeholder") << "Text7"
                                 << "~~~~~" << -1 << 0 << 1 << plain << "";
    // Fields that do not show their text plainly read as the toolkit reads them.
    QTest::newRow("password") << "Text5"
                              << "1000" << 0 << 2 << -1 << QLineEdit::Password << "";
    QTest::newRow("no echo") << "Text10"
                             << "500" << -1 << 0 << 1 << QLineEdit::NoEcho << "";
    QTest::newRow("password shown while edited")
        << "Text11"
        << "-6" << -1 << 0 << 2 << QLineEdit::PasswordEchoOnEdit << "";
    QTest::newRow("mask with blanks left") << "Text5"
                                           << "12" << -1 << 0 << 1 << plain << "99-99;_";
    QTest::newRow("mask filled, selected") << "Text12"
                                           << "1234" << 1 << 3 << -1 << plain << "99-99";
}

// Characters, caret, selection, boundaries and states are the toolkit's own;
// only the attribute runs differ (and the items where the toolkit hangs).
void TestScreenReader::fieldTextAsTheToolkitGivesIt() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    QFETCH(int, caret);
    QFETCH(QLineEdit::EchoMode, echo);
    QFETCH(QString, mask);
    QLineEdit* edit = fixture.field(field.toLatin1().constData());
    QLineEdit* stock = stockField.get();
    stock->setReadOnly(edit->isReadOnly());
    for (QLineEdit* target : {edit, stock}) {
        target->setEchoMode(echo);
        target->setInputMask(mask);
        target->setText(value);
        if (selectionStart >= 0) target->setSelection(selectionStart, selectionLength);
        if (caret >= 0) target->setCursorPosition(caret);
    }
    QAccessibleInterface* oursInterface = Accessible(edit);
    QAccessibleInterface* stockInterface = Accessible(stock);
    QVERIFY(typeid(*oursInterface) != typeid(*stockInterface));
    QAccessibleTextInterface* ours = oursInterface->textInterface();
    QAccessibleTextInterface* toolkit = stockInterface->textInterface();

    QCOMPARE(oursInterface->role(), stockInterface->role());
    QCOMPARE(oursInterface->text(QAccessible::Value), stockInterface->text(QAccessible::Value));
    QVERIFY(oursInterface->editableTextInterface());
    const QAccessible::State mine = oursInterface->state();
    const QAccessible::State theirs = stockInterface->state();
    QCOMPARE(mine.editable, theirs.editable);
    QCOMPARE(mine.readOnly, theirs.readOnly);
    QCOMPARE(mine.selectableText, theirs.selectableText);
    QCOMPARE(mine.passwordEdit, theirs.passwordEdit);
    QCOMPARE(mine.multiLine, theirs.multiLine);
    QCOMPARE(mine.focusable, theirs.focusable);

    const int length = toolkit->characterCount();
    QCOMPARE(ours->characterCount(), length);
    QCOMPARE(ours->cursorPosition(), toolkit->cursorPosition());
    QCOMPARE(ours->selectionCount(), toolkit->selectionCount());
    for (int index : {0, 1}) {
        int start = -7, end = -7, stockStart = -7, stockEnd = -7;
        ours->selection(index, &start, &end);
        toolkit->selection(index, &stockStart, &stockEnd);
        QCOMPARE(start, stockStart);
        QCOMPARE(end, stockEnd);
    }
    for (int start = 0; start <= length + 1; ++start)
        for (int end = 0; end <= length + 1; ++end)
            QCOMPARE(ours->text(start, end), toolkit->text(start, end));

    using Query = QString (QAccessibleTextInterface::*)(int, Boundary, int*, int*) const;
    for (Query query :
         {&QAccessibleTextInterface::textAtOffset, &QAccessibleTextInterface::textBeforeOffset,
          &QAccessibleTextInterface::textAfterOffset})
        for (Boundary boundary : kBoundaries)
            for (int offset = -2; offset <= length + 1; ++offset) {
                if (query == &QAccessibleTextInterface::textAtOffset && ItemBoundary(boundary) &&
                    (offset <= 0 || offset >= length))
                    continue;  // where the toolkit never returns: see below
                int start = -7, end = -7, stockStart = -7, stockEnd = -7;
                const QString mineText = (ours->*query)(offset, boundary, &start, &end);
                const QString stockText =
                    (toolkit->*query)(offset, boundary, &stockStart, &stockEnd);
                const QByteArray where =
                    QString("boundary %1, offset %2").arg(boundary).arg(offset).toUtf8();
                QVERIFY2(mineText == stockText, where.constData());
                QVERIFY2(start == stockStart && end == stockEnd, where.constData());
            }
}

void TestScreenReader::fieldWordAtTheEnd_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    const int word = QAccessible::WordBoundary;
    const int sentence = QAccessible::SentenceBoundary;
    QTest::newRow("word after 1000") << "1000" << word << 4 << "" << 4 << 4;
    QTest::newRow("word at the caret, at the end") << "1000" << word << -2 << "" << 4 << 4;
    QTest::newRow("word at the end, -1") << "1000" << word << -1 << "" << 4 << 4;
    QTest::newRow("word at a leading minus") << "-20" << word << 0 << "-" << 0 << 1;
    QTest::newRow("word inside") << "-20" << word << 1 << "20" << 1 << 3;
    QTest::newRow("word after -20") << "-20" << word << 3 << "" << 3 << 3;
    QTest::newRow("word at the start") << "1000" << word << 0 << "1000" << 0 << 4;
    QTest::newRow("sentence at the end") << "96.5" << sentence << 4 << "" << 4 << 4;
    QTest::newRow("sentence at the start") << "96.5" << sentence << 0 << "96.5" << 0 << 4;
    QTest::newRow("placeholder") << "~~~~~" << word << 0 << "~~~~~" << 0 << 5;
}

// Qt 6.4.2's own search never returns for these (a screen reader asking for
// the word at the caret after typing froze the window); the field answers.
void TestScreenReader::fieldWordAtTheEnd() {
    QFETCH(QString, value);
    QFETCH(int, boundary);
    QFETCH(int, offset);
    QLineEdit* edit = fixture.field("Text11");
    edit->setText(value);
    QAccessibleTextInterface* text = TextOf(edit);
    int start = -7, end = -7;
    const QString item = text->textAtOffset(
        offset, static_cast<QAccessible::TextBoundaryType>(boundary), &start, &end);
    QTEST(item, "item");
    QTEST(start, "start");
    QTEST(end, "end");
    // Every item at every offset is a piece of the text around the offset.
    const int length = static_cast<int>(value.size());
    for (Boundary kind : kBoundaries)
        for (int at = -2; at <= length + 1; ++at) {
            const QString piece = text->textAtOffset(at, kind, &start, &end);
            if (start == -1) {
                QVERIFY(piece.isEmpty());
                continue;
            }
            const int resolved = at == -2 ? edit->cursorPosition() : at == -1 ? length : at;
            QVERIFY(start <= resolved && resolved <= end);
            QCOMPARE(piece, value.mid(start, end - start));
        }
}

// A screen reader moves the caret and the selection through the interface.
void TestScreenReader::fieldSelectionAndCaretThroughTheInterface() {
    QLineEdit* edit = fixture.field("Text5");
    edit->setText(QStringLiteral("12345"));
    QAccessibleTextInterface* text = TextOf(edit);
    text->setSelection(0, 1, 4);
    QCOMPARE(edit->selectedText(), QStringLiteral("234"));
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 4);
    text->removeSelection(0);
    QVERIFY(!edit->hasSelectedText());
    QCOMPARE(text->selectionCount(), 0);
    text->addSelection(2, 5);
    QCOMPARE(edit->selectedText(), QStringLiteral("345"));
    text->setCursorPosition(3);
    QCOMPARE(edit->cursorPosition(), 3);
    QCOMPARE(text->cursorPosition(), 3);
    text->setSelection(1, 0, 2);  // only one selection exists
    QVERIFY(!edit->hasSelectedText());
    QCOMPARE(edit->text(), QStringLiteral("12345"));
}

// Edits through the interface are edits of the field: the inputs recalculate,
// a read-only result field takes no edit from the user's side either way.
void TestScreenReader::fieldEditsThroughTheInterface() {
    fixture.type("Text1", "20");
    fixture.type("Text2", "96");
    fixture.type("Text6", "40");
    QLineEdit* volume = fixture.field("Text5");
    QAccessibleInterface* iface = Accessible(volume);
    QAccessibleEditableTextInterface* editable = iface->editableTextInterface();
    QSignalSpy changes(volume, &QLineEdit::textChanged);
    editable->insertText(0, QStringLiteral("1000"));
    QCOMPARE(volume->text(), QStringLiteral("1000"));
    editable->replaceText(1, 4, QStringLiteral("500"));
    QCOMPARE(volume->text(), QStringLiteral("1500"));
    editable->deleteText(0, 1);
    QCOMPARE(volume->text(), QStringLiteral("500"));
    QCOMPARE(changes.size(), 3);
    const QString blend = fixture.text("Text8");
    iface->setText(QAccessible::Value, QStringLiteral("1000"));
    QCOMPARE(volume->text(), QStringLiteral("1000"));
    QVERIFY(fixture.text("Text8") != blend);
    // The length limit still holds: the thermometer takes three characters.
    Accessible(fixture.field("Text1"))->editableTextInterface()->insertText(0, "1234");
    QCOMPARE(fixture.text("Text1"), QStringLiteral("123"));
}

void TestScreenReader::fieldEditsInsideTheText_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Each edit starts after the first character and ends before the last,
    // so that an end taken for a length, or a start for 0, shows.
    QTest::newRow("replace 1 to 2") << ""
                                    << "1000"
                                    << "replace" << 1 << 2 << "5"
                                    << "1500";
    QTest::newRow("replace 1 to 3, longer") << ""
                                            << "12345"
                                            << "replace" << 1 << 3 << "678"
                                            << "167845";
    QTest::newRow("delete 1 to 3") << ""
                                   << "12345"
                                   << "delete" << 1 << 3 << ""
                                   << "145";
    QTest::newRow("delete 2 to 3") << ""
                                   << "-343"
                                   << "delete" << 2 << 3 << ""
                                   << "-33";
    QTest::newRow("insert at 2") << ""
                                 << "1000"
                                 << "insert" << 2 << 2 << "5"
                                 << "10500";
    // Under a mask the offsets count the text that reading gives, blanks not included.
    QTest::newRow("masked, replace 3 to 4") << "99-99;_"
                                            << "12-34"
                                            << "replace" << 3 << 4 << "7"
                                            << "12-74";
    QTest::newRow("masked, delete 1 to 2") << "9999;_"
                                           << "123"
                                           << "delete" << 1 << 2 << ""
                                           << "13";
}

// Delete, insert and replace take a start and an end in the text that the
// field's reading side gives, and the reading side gives the result.
void TestScreenReader::fieldEditsInsideTheText() {
    QFETCH(QString, mask);
    QFETCH(QString, value);
    QFETCH(QString, edit);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QLineEdit* field = fixture.field("Text5");
    field->setInputMask(mask);
    field->setText(value);
    QAccessibleInterface* iface = Accessible(field);
    QAccessibleTextInterface* reading = iface->textInterface();
    QCOMPARE(reading->text(0, reading->characterCount()), value);
    QCOMPARE(reading->text(start, end), value.mid(start, end - start));
    QAccessibleEditableTextInterface* editing = iface->editableTextInterface();
    if (edit == QLatin1String("replace"))
        editing->replaceText(start, end, text);
    else if (edit == QLatin1String("delete"))
        editing->deleteText(start, end);
    else
        editing->insertText(start, text);
    QCOMPARE(field->text(), expected);
    QCOMPARE(reading->characterCount(), static_cast<int>(expected.size()));
    QCOMPARE(reading->text(0, reading->characterCount()), expected);
}

void TestScreenReader::focusChangeToldOnce_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("to");
    const QStringList order = {"Text1", "Text2", "Text3",  "Command1", "Text5", "Text6",
                               "Text7", "Text8", "Text10", "Text11",   "Text12"};
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString& next = order[(i + 1) % order.size()];
        QTest::addRow("Tab %s to %s", qPrintable(order[i]), qPrintable(next))
            << order[i] << Qt::Key_Tab << next;
        QTest::addRow("Shift+Tab %s to %s", qPrintable(next), qPrintable(order[i]))
            << next << Qt::Key_Backtab << order[i];
    }
    const QStringList cycle = {"Text1", "Text2", "Text5", "Text6", "Text10"};
    for (qsizetype i = 0; i < cycle.size(); ++i) {
        const QString& next = cycle[(i + 1) % cycle.size()];
        QTest::addRow("Enter %s to %s", qPrintable(cycle[i]), qPrintable(next))
            << cycle[i] << Qt::Key_Return << next;
    }
}

// A screen reader is told a focus change once, with the focus, when the
// window is done with the key: the control entered reports the focus, once,
// and nothing else is told: nothing about the control left (its text
// deselected), nothing about the one entered before its focus (its text
// selected by Tab or by the Enter step). An event reaches a screen reader
// only for a valid interface, so each of these changes must find the field's
// interface invalid, and both valid again afterwards. The selections stay.
void TestScreenReader::focusChangeToldOnce() {
    QFETCH(QString, from);
    QFETCH(Qt::Key, key);
    QFETCH(QString, to);
    // Every field holds a value, so that each one left has text to deselect.
    for (const char* name : {"Text1", "Text2", "Text5", "Text6", "Text10", "Text11", "Text12"})
        fixture.type(name, QStringLiteral("40"));
    fixture.type("Text5", QStringLiteral("12500"));  // longer than the Enter step selects
    QWidget* left = fixture.widget(from.toLatin1().constData());
    QWidget* entered = fixture.widget(to.toLatin1().constData());
    if (key == Qt::Key_Return) {
        // The Enter step's counter comes round to the field after `from`.
        do {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } while (QApplication::focusWidget() != left);
    } else {
        entered->setFocus(Qt::OtherFocusReason);
        left->setFocus(Qt::TabFocusReason);  // as Tab leaves it: its text selected
    }
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), left);
    if (auto* field = qobject_cast<QLineEdit*>(left)) QVERIFY(field->hasSelectedText());

    QStringList heard;  // the changes a screen reader would have been told of
    int changes = 0;
    for (QWidget* widget : {left, entered}) {
        auto* field = qobject_cast<QLineEdit*>(widget);
        if (!field) continue;
        const auto told = [&heard, &changes, field](const char* what) {
            ++changes;
            if (Accessible(field)->isValid())
                heard << field->objectName() + QLatin1Char(' ') + what;
        };
        connect(field, &QLineEdit::selectionChanged, this, [told] { told("selection"); });
        connect(field, &QLineEdit::cursorPositionChanged, this, [told] { told("caret"); });
    }
    QStringList focused;
    {
        const FocusReports reports;
        QTest::keyClick(left, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), entered);
        QCoreApplication::processEvents();  // the window is done with the key
        focused = reports.heard();
    }
    for (QWidget* widget : {left, entered}) widget->disconnect(this);
    QCOMPARE(focused, QStringList{to});
    QVERIFY(changes > 0);
    QVERIFY2(heard.isEmpty(), qPrintable(heard.join(QStringLiteral(", "))));
    QVERIFY(Accessible(left)->isValid());
    QVERIFY(Accessible(entered)->isValid());
    // What the window selects stays: all of the field by Tab, the leading
    // characters by the Enter step; the field left keeps nothing selected.
    if (auto* field = qobject_cast<QLineEdit*>(entered)) {
        QVERIFY(field->hasSelectedText());
        QCOMPARE(field->selectionStart(), 0);
        if (key != Qt::Key_Return) QCOMPARE(field->selectedText(), field->text());
    }
    if (auto* field = qobject_cast<QLineEdit*>(left)) QVERIFY(!field->hasSelectedText());
}

void TestScreenReader::characterPlacesMatchPoints_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("right-aligned input") << "Text1"
                                         << "-20";
    QTest::newRow("centred result") << "Text3"
                                    << "96.5";
    QTest::newRow("scrolled, longer than the field") << "Text5"
                                                     << "123456789012345678901234";
}

// Where a screen reader is told a character lies is where the field has it:
// on screen, inside the field, left to right, and the point there gives it back.
void TestScreenReader::characterPlacesMatchPoints() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QLineEdit* edit = fixture.field(field.toLatin1().constData());
    edit->setText(value);
    edit->setCursorPosition(static_cast<int>(value.size()));
    edit->repaint();  // the field places its text as it paints it
    QAccessibleTextInterface* text = TextOf(edit);
    const QRect fieldOnScreen(edit->mapToGlobal(QPoint(0, 0)), edit->size());
    int visible = 0;
    int previousRight = std::numeric_limits<int>::min() / 2;
    for (int offset = 0; offset < value.size(); ++offset) {
        const QRect place = text->characterRect(offset);
        QVERIFY(!place.isEmpty());
        QVERIFY2(place.left() >= previousRight - 1, qPrintable(QString::number(offset)));
        previousRight = place.right();
        if (!fieldOnScreen.contains(place)) continue;  // scrolled out of sight
        ++visible;
        const QPoint inside(place.left() + place.width() / 4, place.center().y());
        QCOMPARE(text->offsetAtPoint(inside), offset);
    }
    // The caret is at the end, so the end is in sight, and a short value whole.
    const int length = static_cast<int>(value.size());
    QVERIFY(fieldOnScreen.contains(text->characterRect(length - 1)));
    QVERIFY(visible >= std::min(length, 5));
    QCOMPARE(visible == length, fieldOnScreen.contains(text->characterRect(0)));
    QCOMPARE(text->characterRect(static_cast<int>(value.size())), QRect());
    QCOMPARE(text->characterRect(-1), QRect());
}

// Each result written is told as its whole text deleted and typed anew, and
// a screen reader that hears it late, for a field the focus has reached, may
// speak it as the user's selection deleted. So a pass that leaves a result
// as it was does not write it again.
void TestScreenReader::resultsThatStayTellNothing() {
    fixture.type("Text1", QStringLiteral("20"));
    fixture.type("Text2", QStringLiteral("96"));
    fixture.type("Text5", QStringLiteral("1000"));
    fixture.type("Text6", QStringLiteral("40"));
    fixture.type("Text10", QStringLiteral("50"));
    QStringList written;
    FocusReportBridge::written = &written;
    QTest::keyClick(fixture.field("Text10"), Qt::Key_0);  // only the blend's two results change
    FocusReportBridge::written = nullptr;
    written.removeAll(QStringLiteral("Text10"));
    written.sort();
    QCOMPARE(written, (QStringList{QStringLiteral("Text11"), QStringLiteral("Text12")}));
}

int main(int argc, char** argv) {
    // A text search that never returns fails within a minute, not five.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "60000");
    return torvil::testing::RunWindowTest<TestScreenReader>(argc, argv);
}
#include "test_screen_reader.moc"

