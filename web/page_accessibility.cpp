// The window's accessibility in the page, from the same interfaces that the
// desktop's bridges read (ui/screen_reader.cpp): each object becomes an
// element of the page's own kind, under the window's canvas, kept as the
// object is, and the page's focus follows the window's.
//
// Qt's own layer for the web does not do this: it starts only once a hidden
// button is pressed, names no field and gives none its value, makes labels
// text boxes and group boxes plain blocks, has no live region, and leaves
// the page's focus on the hidden text field that Qt types through. So it is
// given no events at all, and its button is hidden.
#include "page_accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <emscripten/bind.h>
#include <emscripten/html5.h>
#include <emscripten/val.h>
#include <private/qhighdpiscaling_p.h>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace torvil {

namespace {

using emscripten::val;

val Document() { return val::global("document"); }

std::string Utf8(const QString& text) { return text.toStdString(); }

// One object's element and what was last written into it.
struct Entry {
    val element = val::undefined();
    QPointer<QObject> object;
    QAccessible::Role role = QAccessible::NoRole;
    int id = 0;
    QString name, description, value, shown;
    bool hidden = false, readOnly = false;
    bool readOnlyWritten = false;  // the read-only state and keyboard in the element yet
    QRect geometry;
    double lastKey = -1e9;  // when the element last had a key, in the page's time
};

// The element of a role: a field is a text field, a frame a group, a label
// text, a notice a live region, asserted, as the desktop's announcement is.
val CreateElement(QAccessible::Role role) {
    val document = Document();
    val element = val::undefined();
    switch (role) {
    case QAccessible::EditableText:
        element = document.call<val>("createElement", std::string("input"));
        element.set("type", std::string("text"));
        element.set("autocomplete", std::string("off"));
        element.set("spellcheck", false);
        break;
    case QAccessible::Button:
        element = document.call<val>("createElement", std::string("button"));
        element.set("type", std::string("button"));
        break;
    case QAccessible::Grouping:
        element = document.call<val>("createElement", std::string("div"));
        element.call<void>("setAttribute", std::string("role"), std::string("group"));
        break;
    case QAccessible::Notification:
        element = document.call<val>("createElement", std::string("div"));
        element.call<void>("setAttribute", std::string("role"), std::string("status"));
        element.call<void>("setAttribute", std::string("aria-live"), std::string("assertive"));
        element.call<void>("setAttribute", std::string("aria-atomic"), std::string("true"));
        break;
    case QAccessible::Window:
        element = document.call<val>("createElement", std::string("div"));
        element.call<void>("setAttribute", std::string("role"), std::string("region"));
        break;
    case QAccessible::Dialog:
    case QAccessible::AlertMessage:
        element = document.call<val>("createElement", std::string("div"));
        element.call<void>("setAttribute", std::string("role"),
                           std::string(role == QAccessible::Dialog ? "dialog" : "alertdialog"));
        break;
    default:
        element = document.call<val>("createElement", std::string("div"));
    }
    element["style"].set("position", std::string("absolute"));
    element["style"].set("margin", std::string("0"));
    element["style"].set("padding", std::string("0"));
    element["style"].set("boxSizing", std::string("border-box"));
    // Never seen, only read: under the canvas, and where Qt leaves a strip
    // of it unpainted (its window a fraction of a pixel short of the
    // canvas at a scale below 1), nothing of them shows through.
    element["style"].set("color", std::string("transparent"));
    element["style"].set("background", std::string("transparent"));
    element["style"].set("border", std::string("0"));
    element["style"].set("outline", std::string("none"));
    // Text at a size that a phone does not zoom in to when it takes the focus.
    element["style"].set("fontSize", std::string("16px"));
    return element;
}

// Roles whose element shows the name as its text (a field's is its label).
bool TextShown(QAccessible::Role role) {
    return role == QAccessible::StaticText || role == QAccessible::Button;
}

bool Labelled(QAccessible::Role role) {
    return role == QAccessible::EditableText || role == QAccessible::Grouping ||
           role == QAccessible::Window || role == QAccessible::Dialog ||
           role == QAccessible::AlertMessage;
}

void SetAttribute(val& element, const char* attribute, const QString& text) {
    if (text.isEmpty())
        element.call<void>("removeAttribute", std::string(attribute));
    else
        element.call<void>("setAttribute", std::string(attribute), Utf8(text));
}

class Page {
public:
    static Page& Get() {
        static Page page;
        return page;
    }

    void Install() {
        QAccessible::installUpdateHandler(&Page::Updated);
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [] { Get().Schedule(); });
        Document().call<void>("addEventListener", std::string("focusin"),
                              val::module_property("torvilPageFocusIn"), true);
        // Started once the first frame with a window is drawn, so that
        // neither the widgets' reports as the window is built and shown nor
        // the elements made and laid out delay it; the first pass reads
        // every object as it is by then.
        qApp->installEventFilter(&firstPaint_);
    }

    void Schedule() {
        if (scheduled_ || !started_) return;
        scheduled_ = true;
        QTimer::singleShot(0, qApp, [] { Get().Sync(); });
    }

    static void Updated(QAccessibleEvent* event) {
        Page& page = Get();
        if (event->type() == QAccessible::ObjectShow && event->object())
            page.appeared_.insert(event->object());
        page.Schedule();
    }

    // Qt asks its hidden text field for the page's focus: the field's own
    // element takes it instead, as the window's focus moves, so that each
    // move is one focus change in the page.
    static void HelperFocus() {
        Page& page = Get();
        if (page.FollowFocus()) return;
        val::global("HTMLElement")["prototype"]["focus"].call<void>("call", page.helper_);
    }

    // The page's focus came to an element of the window (a screen reader
    // moved it there): the window's focus goes with it. Elsewhere in the
    // page, once the event is done, it comes back to the window's.
    static void FocusIn(val event) {
        Page& page = Get();
        if (page.focusing_) return;
        // The element itself, not the shadow tree's host that it lies in.
        if (Entry* entry = page.EntryOf(event.call<val>("composedPath")[0])) {
            auto* widget = qobject_cast<QWidget*>(entry->object.data());
            if (widget && widget->focusPolicy() & Qt::TabFocus && !widget->hasFocus())
                widget->setFocus(Qt::OtherFocusReason);
            return;
        }
        page.Schedule();
    }

    // Text put into a field's element not by a key that the window took (a
    // phone's keyboard, a screen reader): given to the field as its value,
    // which the field checks as it checks typing.
    static void Input(val event) {
        Page& page = Get();
        Entry* entry = page.EntryOf(event["target"]);
        if (!entry || !entry->object) return;
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(entry->object))
            iface->setText(QAccessible::Value,
                           QString::fromStdString(entry->element["value"].as<std::string>()));
        // What the field took, not what was put there.
        page.Schedule();
        page.FollowFocus();
    }

    static void Key(val event) {
        if (Entry* entry = Get().EntryOf(event["currentTarget"]))
            entry->lastKey = event["timeStamp"].as<double>();
    }

    // A button pressed through its element (a screen reader's click); a
    // key's own click follows a key that the window has already taken.
    static void Click(val event) {
        Page& page = Get();
        Entry* entry = page.EntryOf(event["currentTarget"]);
        if (!entry || !entry->object) return;
        if (event["timeStamp"].as<double>() - entry->lastKey < 500) return;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(entry->object);
        if (iface && iface->actionInterface())
            iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

private:
    // A window's first paint, in the browser's frame callback: the next
    // frame's callback runs before that frame is drawn, so the start waits
    // for the task after it.
    class FirstPaint : public QObject {
    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->isWindow()) {
                qApp->removeEventFilter(this);
                emscripten_request_animation_frame(
                    [](double, void*) -> EM_BOOL {
                        QTimer::singleShot(0, qApp, [] { Get().Start(); });
                        return EM_FALSE;
                    },
                    nullptr);
            }
            return false;
        }
    };

    void Start() {
        // Qt's widgets report their changes only while an assistive
        // technology is said to be there; in a page one may always be.
        QAccessible::setActive(true);
        started_ = true;
        Schedule();
    }

    FirstPaint firstPaint_;
    std::unordered_map<QObject*, Entry> entries_;
    std::unordered_map<int, QObject*> ids_;
    std::unordered_set<QObject*> appeared_;
    val helper_ = val::undefined();
    int lastId_ = 0;
    bool started_ = false;
    bool scheduled_ = false;
    bool focusing_ = false;

    Entry* EntryOf(val element) {
        if (!element.instanceof(val::global("Element"))) return nullptr;
        val id = element.call<val>("getAttribute", std::string("data-torvil"));
        if (id.isNull()) return nullptr;
        auto found = ids_.find(std::stoi(id.as<std::string>()));
        if (found == ids_.end()) return nullptr;
        auto entry = entries_.find(found->second);
        return entry == entries_.end() ? nullptr : &entry->second;
    }

    // Qt's hidden text field, whose focus the window's elements take, and
    // Qt's button that would start its own layer, hidden.
    void TakeOverQt() {
        val document = Document();
        val screen = document.call<val>("getElementById", std::string("qt-shadow-container"));
        if (!screen.isNull() && !screen["shadowRoot"].isNull()) {
            val buttons = screen["shadowRoot"].call<val>(
                "querySelectorAll", std::string("button.hidden-visually-read-by-screen-reader"));
            for (int i = 0, n = buttons["length"].as<int>(); i < n; ++i)
                buttons[i].set("hidden", true);
        }
        if (!helper_.isUndefined()) return;
        val inputs = document.call<val>("querySelectorAll", std::string("body > input"));
        for (int i = 0, n = inputs["length"].as<int>(); i < n; ++i) {
            if (inputs[i]["data-qinputcontext"].isUndefined()) continue;
            helper_ = inputs[i];
            helper_.set("focus", val::module_property("torvilPageHelperFocus"));
            helper_.call<void>("setAttribute", std::string("aria-hidden"), std::string("true"));
            helper_.set("tabIndex", -1);
        }
    }

    static val ContainerOf(QWidget* window) {
        QWindow* handle = window->windowHandle();
        if (!handle || !handle->handle()) return val::undefined();
        // Qt's windows lie in the shadow tree of its screen's element.
        val screen = Document().call<val>("getElementById", std::string("qt-shadow-container"));
        if (screen.isNull() || screen["shadowRoot"].isNull()) return val::undefined();
        val frame = screen["shadowRoot"].call<val>(
            "getElementById", "qt-window-" + std::to_string(handle->winId()));
        if (frame.isNull()) return val::undefined();
        val container =
            frame.call<val>("querySelector", std::string(".qt-window-a11y-container"));
        return container.isNull() ? val::undefined() : container;
    }

    void Sync() {
        scheduled_ = false;
        TakeOverQt();
        std::unordered_set<QObject*> seen;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            val container = ContainerOf(window);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
            if (container.isUndefined() || !iface) continue;
            const qreal scale = QHighDpiScaling::factor(window->windowHandle());
            Place(iface, container, iface->rect().topLeft(), scale, seen);
        }
        for (auto entry = entries_.begin(); entry != entries_.end();) {
            if (seen.count(entry->first)) {
                ++entry;
                continue;
            }
            entry->second.element.call<void>("remove");
            ids_.erase(entry->second.id);
            entry = entries_.erase(entry);
        }
        appeared_.clear();
        FollowFocus();
    }

    void Place(QAccessibleInterface* iface, val& parent, QPoint origin, qreal scale,
               std::unordered_set<QObject*>& seen) {
        QObject* object = iface->object();
        // A field silenced while it takes the focus (ui/screen_reader.cpp)
        // is still there.
        if (!object || seen.count(object)) return;
        seen.insert(object);
        Entry& entry = Ensure(iface);
        Update(entry, iface, origin, scale);
        if (!entry.element["parentNode"].strictlyEquals(parent))
            parent.call<void>("appendChild", entry.element);
        if (TextShown(entry.role) || entry.role == QAccessible::EditableText ||
            entry.role == QAccessible::Notification)
            return;
        for (int i = 0, n = iface->childCount(); i < n; ++i)
            if (QAccessibleInterface* child = iface->child(i))
                Place(child, entry.element, iface->rect().topLeft(), scale, seen);
    }

    Entry& Ensure(QAccessibleInterface* iface) {
        QObject* object = iface->object();
        auto found = entries_.find(object);
        if (found != entries_.end() && found->second.object && found->second.role == iface->role())
            return found->second;
        if (found != entries_.end()) {
            found->second.element.call<void>("remove");
            ids_.erase(found->second.id);
            entries_.erase(found);
        }
        Entry entry;
        entry.object = object;
        entry.role = iface->role();
        entry.id = ++lastId_;
        entry.element = CreateElement(entry.role);
        entry.element.call<void>("setAttribute", std::string("data-torvil"),
                                 std::to_string(entry.id));
        // The fields and the button take the page's focus, as the window
        // moves its own: never by the page's own Tab, which is the window's.
        if (entry.role == QAccessible::EditableText || entry.role == QAccessible::Button)
            entry.element.set("tabIndex", -1);
        if (entry.role == QAccessible::EditableText)
            entry.element.call<void>("addEventListener", std::string("input"),
                                     val::module_property("torvilPageInput"));
        if (entry.role == QAccessible::Button) {
            for (const char* kind : {"keydown", "keyup"})
                entry.element.call<void>("addEventListener", std::string(kind),
                                         val::module_property("torvilPageKey"), true);
            entry.element.call<void>("addEventListener", std::string("click"),
                                     val::module_property("torvilPageClick"));
        }
        ids_[entry.id] = object;
        return entries_[object] = entry;
    }

    void Update(Entry& entry, QAccessibleInterface* iface, QPoint origin, qreal scale) {
        val& element = entry.element;
        const QAccessible::State state = iface->state();
        const bool hidden = state.invisible && entry.role != QAccessible::Notification;
        if (hidden != entry.hidden) element.set("hidden", entry.hidden = hidden);

        const QRect rect = iface->rect();
        const QRect geometry(qRound((rect.x() - origin.x()) * scale),
                             qRound((rect.y() - origin.y()) * scale),
                             qRound(rect.width() * scale), qRound(rect.height() * scale));
        if (geometry != entry.geometry) {
            entry.geometry = geometry;
            val style = element["style"];
            style.set("left", std::to_string(geometry.x()) + "px");
            style.set("top", std::to_string(geometry.y()) + "px");
            style.set("width", std::to_string(geometry.width()) + "px");
            style.set("height", std::to_string(geometry.height()) + "px");
        }

        const QString name = iface->text(QAccessible::Name);
        if (name != entry.name) {
            entry.name = name;
            if (Labelled(entry.role)) SetAttribute(element, "aria-label", name);
            if (TextShown(entry.role)) element.set("textContent", Utf8(name));
        }
        const QString description = iface->text(QAccessible::Description);
        if (description != entry.description)
            SetAttribute(element, "aria-description", entry.description = description);

        if (entry.role == QAccessible::EditableText) {
            const QString value = iface->text(QAccessible::Value);
            if (value != entry.value) element.set("value", Utf8(entry.value = value));
            if (state.readOnly != entry.readOnly || !entry.readOnlyWritten) {
                element.set("readOnly", entry.readOnly = state.readOnly);
                // Every field typed into takes a number: a phone brings up
                // its keyboard of digits and a decimal point.
                SetAttribute(element, "inputmode",
                             entry.readOnly ? QString() : QStringLiteral("decimal"));
                entry.readOnlyWritten = true;
            }
        }
        if (entry.role == QAccessible::Notification) {
            // Said once as it appears, not while it stays, and again each
            // time it appears anew: a new text in the live region then.
            const bool shown = !state.invisible;
            const bool appeared = appeared_.count(entry.object.data()) > 0;
            if (!shown && !entry.shown.isEmpty()) {
                element.call<void>("replaceChildren");
                entry.shown.clear();
            } else if (shown && (appeared || entry.shown != name)) {
                element.call<void>("replaceChildren",
                                   Document().call<val>("createTextNode", Utf8(name)));
                entry.shown = name;
            }
        }
    }

    // The element of the window's focus takes the page's, once; true if it
    // has it.
    bool FollowFocus() {
        QWidget* widget = QApplication::focusWidget();
        auto found = widget ? entries_.find(widget) : entries_.end();
        if (found == entries_.end()) return false;
        Entry& entry = found->second;
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget)) {
            // Read as it is when it takes the focus.
            const QString value = iface->text(QAccessible::Value);
            if (entry.role == QAccessible::EditableText && value != entry.value)
                entry.element.set("value", Utf8(entry.value = value));
        }
        if (entry.element.strictlyEquals(entry.element.call<val>("getRootNode")["activeElement"]))
            return true;
        val options = val::object();
        options.set("preventScroll", true);
        focusing_ = true;
        entry.element.call<void>("focus", options);
        focusing_ = false;
        return true;
    }
};

}  // namespace

void ExposeToPage() { Page::Get().Install(); }

void RefreshPage() { Page::Get().Schedule(); }

}  // namespace torvil

EMSCRIPTEN_BINDINGS(torvil_page_accessibility) {
    emscripten::function("torvilPageHelperFocus", &torvil::Page::HelperFocus);
    emscripten::function("torvilPageFocusIn", &torvil::Page::FocusIn);
    emscripten::function("torvilPageInput", &torvil::Page::Input);
    emscripten::function("torvilPageKey", &torvil::Page::Key);
    emscripten::function("torvilPageClick", &torvil::Page::Click);
}
