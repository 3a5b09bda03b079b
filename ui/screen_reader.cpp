#include "screen_reader.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QValidator>
#include <QWidget>
#include <algorithm>
#include <utility>

#ifdef Q_OS_WIN
#include <QGuiApplication>
#endif

namespace torvil {

namespace {

// A notice's role, for the bridge that presents it. Orca 43 speaks a label
// that becomes visible only if its role is "notification". The windows
// platform's UI Automation bridge has no control type for that role (the
// notice would read as an unknown, Custom control) and presents static text
// as Text; there the notice is spoken through an announcement of its own.
QAccessible::Role NoticeRole() {
#ifdef Q_OS_WIN
    if (QGuiApplication::platformName() == QLatin1String("windows")) return QAccessible::StaticText;
#endif
    return QAccessible::Notification;
}

// A notice label: spoken by a screen reader when it appears.
class NoticeInterface : public QAccessibleWidget {
public:
    explicit NoticeInterface(QLabel* label) : QAccessibleWidget(label, NoticeRole()) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// A notice that is not a notification is announced as it appears: once for
// each time the program shows it, not while it stays shown, nor when its
// window comes back (a spontaneous show). The announcement comes from the
// window, whose element Windows screen readers listen to, and is assertive:
// it tells the user that the input is wrong, which must not be lost, and one
// notice may follow the other while that one is still being spoken. Qt's
// UI Automation bridge raises it as a notification of kind Other,
// processing ImportantAll, so that none supersedes another.
class AppearanceAnnouncer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            auto* notice = static_cast<QLabel*>(watched);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(notice);
            QAccessibleAnnouncementEvent announcement(
                notice->window(), accessible ? accessible->text(QAccessible::Name) : notice->text());
            announcement.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
            QAccessible::updateAccessibility(&announcement);
        }
#else
        Q_UNUSED(watched);
        Q_UNUSED(event);
#endif
        return false;
    }
};

// A single-line field as the toolkit's own interface presents it (a private
// class, so this one is built on the public API), apart from the text
// attribute runs, the word at the end, where each character is drawn and
// what it reports while the focus comes or goes (FocusChangeFilter).
class FieldInterface : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    explicit FieldInterface(QLineEdit* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QString text(QAccessible::Text kind) const override {
        QString shown;
        if (kind == QAccessible::Value) {
            if (Plain())
                shown = field()->text();
            else if (field()->echoMode() != QLineEdit::NoEcho)
                shown = QString(field()->text().size(), QLatin1Char('*'));
        }
        if (shown.isEmpty()) shown = QAccessibleWidget::text(kind);
        if (shown.isEmpty() && kind == QAccessible::Description) shown = field()->placeholderText();
        return shown;
    }
    void setText(QAccessible::Text kind, const QString& text) override {
        if (kind != QAccessible::Value) {
            QAccessibleWidget::setText(kind, text);
            return;
        }
        QString replacement = text;
        int position = 0;
        if (const QValidator* validator = field()->validator();
            validator && validator->validate(replacement, position) != QValidator::Acceptable)
            return;
        field()->setText(replacement);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.readOnly = field()->isReadOnly();
        state.passwordEdit = field()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }
    // A silenced field's events reach no screen reader: an event gives a
    // screen reader only a valid interface.
    bool isValid() const override { return !silenced_ && QAccessibleWidget::isValid(); }
    void Silence(bool silenced) { silenced_ = silenced; }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The field's text has one look throughout: one run over the whole text.
    // Works around Qt 6.4.2 and 6.8.2: an empty run at each offset, and Orca drops the last
    // character.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        const int count = characterCount();
        if (offset == -2) offset = cursorPosition();
        if (offset == -1) offset = count;
        if (offset < 0 || offset > count) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        *startOffset = 0;
        *endOffset = count;
        return QString();
    }

    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (index != 0) return;
        *startOffset = field()->selectionStart();
        *endOffset = *startOffset + static_cast<int>(field()->selectedText().size());
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override {
        if (index == 0) field()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index == 0) field()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }

    // Reading and editing use one text, the field's own: what a mask leaves
    // blank is not part of it. A field that hides its text reads as none,
    // though it counts its characters, as the toolkit's own interface does.
    QString text(int startOffset, int endOffset) const override {
        if (startOffset > endOffset || !Plain()) return QString();
        return field()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(field()->text().size()); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override {
        if (!Plain()) return Nothing(startOffset, endOffset);
        return QAccessibleTextInterface::textBeforeOffset(Resolved(offset), boundary, startOffset,
                                                          endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override {
        if (!Plain()) return Nothing(startOffset, endOffset);
        return QAccessibleTextInterface::textAfterOffset(Resolved(offset), boundary, startOffset,
                                                         endOffset);
    }
    // The word or sentence at an offset, as the toolkit finds it where it returns.
    // Works around Qt 6.4.2 and 6.8.2: their search never returns at the end or at a leading "-".
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override {
        if (!Plain()) return Nothing(startOffset, endOffset);
        offset = Resolved(offset);
        QTextBoundaryFinder::BoundaryType type;
        if (boundary == QAccessible::WordBoundary)
            type = QTextBoundaryFinder::Word;
        else if (boundary == QAccessible::SentenceBoundary)
            type = QTextBoundaryFinder::Sentence;
        else
            return QAccessibleTextInterface::textAtOffset(offset, boundary, startOffset, endOffset);
        const QString shown = text(0, characterCount());
        const int length = static_cast<int>(shown.size());
        if (offset == -1) offset = length;
        *startOffset = *endOffset = -1;
        if (shown.isEmpty() || offset < 0 || offset > length) return QString();
        // As the toolkit counts it: the item starts at the last edge of an item
        // at or before the offset (else at 0) and ends at the next edge, or at
        // the end of the text.
        QTextBoundaryFinder finder(type, shown);
        int start = 0;
        int end = length;
        for (int at = 0; at != -1; at = finder.toNextBoundary()) {
            const bool edge = finder.boundaryReasons() &
                              (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
            if (!edge) continue;
            if (at <= offset) {
                start = at;
            } else {
                end = std::min(at, length);
                break;
            }
        }
        *startOffset = start;
        *endOffset = end;
        return shown.mid(start, end - start);
    }

    // Where the character is drawn, in screen coordinates. The field places
    // its text by alignment and scrolling, which only its own mapping from
    // points to positions knows: the position changes from `offset` to the
    // next in the middle of the character.
    QRect characterRect(int offset) const override {
        const QString character = text(offset, offset + 1);
        if (character.isEmpty()) return QRect();
        QLineEdit* edit = field();
        const QFontMetrics metrics(edit->font());
        // Scrolled out of sight, a character lies beyond the field's edges.
        const int reach = edit->width() + metrics.horizontalAdvance(edit->displayText());
        const int middleY = edit->height() / 2;
        int low = -reach;
        int high = reach;
        while (low < high) {
            const int x = low + (high - low) / 2;
            if (edit->cursorPositionAt(QPoint(x, middleY)) > offset)
                high = x;
            else
                low = x + 1;
        }
        const int width = metrics.horizontalAdvance(character);
        const QRect drawn(low - width / 2, middleY - metrics.height() / 2, width, metrics.height());
        return QRect(edit->mapToGlobal(drawn.topLeft()), drawn.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        field()->setCursorPosition(endIndex);
        field()->setCursorPosition(startIndex);
    }

    void deleteText(int startOffset, int endOffset) override {
        field()->setText(field()->text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString& text) override {
        field()->setText(field()->text().insert(offset, text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        field()->setText(field()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    bool silenced_ = false;
    QLineEdit* field() const { return static_cast<QLineEdit*>(widget()); }
    bool Plain() const { return field()->echoMode() == QLineEdit::Normal; }
    static QString Nothing(int* startOffset, int* endOffset) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    // -2 stands for the caret.
    int Resolved(int offset) const { return offset == -2 ? cursorPosition() : offset; }
};

// One focus change, one announcement: the field's name, role, value and hint.
// Works around Qt 6.4.2 and 6.8.2: they report a focus change's selections before the focus.
// Orca speaks them: "Text unselected" for the field left, the value before the
// new field's name (Tab selects it), and a selection that the Enter step makes
// just after the focus moved if a key comes before Orca reads it. So the focus
// is reported as a field takes it, and the field is then silenced until the
// window is done with the event that moved the focus (the toolkit's own report
// of the focus is among what it drops); the field left is silenced while it
// loses the focus. The screen reader reads the field as it is then, selection
// and all.
class FocusChangeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool taken = event->type() == QEvent::FocusIn;
        if (!taken && event->type() != QEvent::FocusOut) return false;
        FieldInterface* field = Interface(watched);
        if (!field || watched == delivering_) return false;
        if (taken) {
            field->Silence(false);  // taken again before the window was done: reported again
            QAccessibleEvent focus(watched, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
        field->Silence(true);
        QObject* const outer = std::exchange(delivering_, watched);
        QCoreApplication::sendEvent(watched, event);  // the field handles it, silenced
        delivering_ = outer;
        if (!taken) {
            field->Silence(false);
            return true;
        }
        QMetaObject::invokeMethod(
            this,
            [widget = QPointer<QObject>(watched)] {
                if (FieldInterface* taker = widget ? Interface(widget) : nullptr)
                    taker->Silence(false);
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    QObject* delivering_ = nullptr;
    static FieldInterface* Interface(QObject* object) {
        return dynamic_cast<FieldInterface*>(QAccessible::queryAccessibleInterface(object));
    }
};

// The program's main window. A QDialog, for its default button, that carries
// the flags of a main window; the toolkit would present it as a dialog.
class MainWindowInterface : public QAccessibleWidget {
public:
    explicit MainWindowInterface(QWidget* window)
        : QAccessibleWidget(window, QAccessible::Window) {}
};

bool IsMainWindowDialog(const QObject* object) {
    const auto* dialog = qobject_cast<const QDialog*>(object);
    return dialog && dialog->isWindow() && dialog->windowType() == Qt::Window;
}

bool IsNotice(const QObject* object) {
    return qobject_cast<const QLabel*>(object) && object->property("accessibleNotice").toBool();
}

// A spin box presents its editor through its own interface.
bool IsField(const QObject* object) {
    return qobject_cast<const QLineEdit*>(object) &&
           object->objectName() != QLatin1String("qt_spinbox_lineedit");
}

QAccessibleInterface* ScreenReaderFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QLabel") && IsNotice(object))
        return new NoticeInterface(static_cast<QLabel*>(object));
    if (className == QLatin1String("QLineEdit") && IsField(object))
        return new FieldInterface(static_cast<QLineEdit*>(object));
    if (className == QLatin1String("QDialog") && IsMainWindowDialog(object))
        return new MainWindowInterface(static_cast<QWidget*>(object));
    return nullptr;
}

bool MadeByOurFactory(const QAccessibleInterface* made) {
    return dynamic_cast<const NoticeInterface*>(made) ||
           dynamic_cast<const FieldInterface*>(made) ||
           dynamic_cast<const MainWindowInterface*>(made);
}

}  // namespace

void ExposeToScreenReaders(QWidget* window) {
    // Installed now, after the application's own factory, so that ours is
    // asked first. Qt makes a widget's interface as soon as the widget
    // exists; one made before the window was complete (its flags set, its
    // notices marked) is dropped from the cache, and the next query comes to
    // our factory.
    QAccessible::installFactory(ScreenReaderFactory);
    QList<QObject*> ours;
    if (IsMainWindowDialog(window)) ours.append(window);
    auto* focusChanges = new FocusChangeFilter(window);
    // Every notice and field, nested ones too (the distillation notice lies in a group box).
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (IsNotice(child)) {
            ours.append(child);
            if (NoticeRole() != QAccessible::Notification)
                child->installEventFilter(new AppearanceAnnouncer(child));
        }
        if (!IsField(child)) continue;
        ours.append(child);
        child->installEventFilter(focusChanges);
    }
    for (QObject* object : ours) {
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object);
        if (made && !MadeByOurFactory(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

}  // namespace torvil
