#include "qt_glue.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <QValidator>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace torvil {

char DecimalSeparatorOf(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    if (point.size() == 1 && point.at(0).unicode() < 0x80)
        return static_cast<char>(point.at(0).unicode());
    return '.';
}

void RegisterFontSubstitutes() {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                                QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
}

void KeepToScalableFaces(QWidget* window) {
#ifndef Q_OS_WIN
    // Elsewhere the face is missing or scalable, and setting each font again
    // costs the start-up about 5 % of its instructions.
    Q_UNUSED(window);
#else
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        if (!widget->testAttribute(Qt::WA_SetFont)) continue;
        QFont font = widget->font();
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::ForceOutline));
        widget->setFont(font);
    }
#endif
}

void ApplyDeclaredPointSizes(QWidget* window) {
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const QVariant size = widget->property("pointSizeF");
        if (!size.isValid()) continue;
        QFont font = widget->font();
        font.setPointSizeF(size.toDouble());
        widget->setFont(font);
    }
}

namespace {

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const QColor& colour) {
    return 0.2126 * Linear(colour.redF()) + 0.7152 * Linear(colour.greenF()) +
           0.0722 * Linear(colour.blueF());
}

constexpr double kReadableContrast = 4.5;

}  // namespace

double ContrastRatio(const QColor& first, const QColor& second) {
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QColor& declared, const QColor& background) {
    if (background.lightnessF() >= 0.5 || ContrastRatio(declared, background) >= kReadableContrast)
        return declared;
    // Same hue and saturation, lighter step by step. On a mid grey even white
    // stays under 4.5:1, while a darker shade reads: then darker step by step.
    const float hue = declared.hslHueF();
    const float saturation = declared.hslSaturationF();
    for (float lightness = declared.lightnessF(); lightness < 1.0f; lightness += 0.01f) {
        const QColor candidate = QColor::fromHslF(hue, saturation, lightness);
        if (ContrastRatio(candidate, background) >= kReadableContrast) return candidate;
    }
    for (float lightness = declared.lightnessF(); lightness > 0.0f; lightness -= 0.01f) {
        const QColor candidate = QColor::fromHslF(hue, saturation, lightness);
        if (ContrastRatio(candidate, background) >= kReadableContrast) return candidate;
    }
    const QColor white(Qt::white), black(Qt::black);
    return ContrastRatio(white, background) >= ContrastRatio(black, background) ? white : black;
}

void ApplyAccentColours(QWidget* window) {
    const QColor background = window->palette().color(QPalette::Window);
    const QColor text = window->palette().color(QPalette::WindowText);
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const QVariant declared = widget->property("accentColor");
        if (!declared.isValid()) continue;
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, ReadableOn(declared.value<QColor>(), background));
        widget->setPalette(palette);
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            if (child->property("accentColor").isValid()) continue;
            QPalette own = child->palette();
            own.setColor(QPalette::WindowText, text);
            child->setPalette(own);
        }
    }
}

namespace {

// A notice label: spoken by a screen reader when it appears. Orca 43 speaks a
// label that becomes visible only if its role is "notification".
class NoticeInterface : public QAccessibleWidget {
public:
    explicit NoticeInterface(QLabel* label) : QAccessibleWidget(label, QAccessible::Notification) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// A single-line field as the toolkit's own interface presents it (a private
// class, so this one is built on the public API), apart from the text
// attribute runs, the word at the end and where each character is drawn.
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
        QString shown = kind == QAccessible::Value ? field()->displayText() : QString();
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
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The field's text has one look throughout: one run over the whole text.
    // Works around Qt 6.4.2: an empty run at each offset, and Orca drops the last character.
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

    QString text(int startOffset, int endOffset) const override {
        if (startOffset > endOffset) return QString();
        return field()->displayText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(field()->displayText().size()); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override {
        return QAccessibleTextInterface::textBeforeOffset(Resolved(offset), boundary, startOffset,
                                                          endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override {
        return QAccessibleTextInterface::textAfterOffset(Resolved(offset), boundary, startOffset,
                                                         endOffset);
    }
    // The word or sentence at an offset, as the toolkit finds it where it returns.
    // Works around Qt 6.4.2: its search never returns at the end or at a leading "-".
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override {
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
    QLineEdit* field() const { return static_cast<QLineEdit*>(widget()); }
    // -2 stands for the caret.
    int Resolved(int offset) const { return offset == -2 ? cursorPosition() : offset; }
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
    for (QWidget* child : window->findChildren<QWidget*>())
        if (IsNotice(child) || IsField(child)) ours.append(child);
    for (QObject* object : ours) {
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object);
        if (made && !MadeByOurFactory(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

bool KeypadPointFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!(key->modifiers() & Qt::KeypadModifier) || key->text() != QStringLiteral(","))
        return false;
    QKeyEvent point(QEvent::KeyPress, Qt::Key_Period, key->modifiers(), QStringLiteral("."),
                    key->isAutoRepeat(), static_cast<quint16>(key->count()));
    QCoreApplication::sendEvent(watched, &point);
    return true;
}

}  // namespace torvil
