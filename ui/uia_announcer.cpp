#include "uia_announcer.h"

#include <windows.h>

#include <QAccessible>
#include <QEvent>
#include <QLabel>
#include <QString>

// Qt 6.8 and later raise QAccessibleAnnouncementEvent as a UI Automation
// notification (and as an AT-SPI announcement on Linux): once the Windows
// build's Qt has it, sending one with the notice's text and assertive
// politeness as the notice appears replaces this file.

namespace torvil {

namespace {

// What uiautomationcore.dll exports and MinGW-w64's headers do not declare.
// The provider is an IRawElementProviderSimple, used here only as an IUnknown.
using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND window, IUnknown** provider);
using RaiseNotificationEvent = HRESULT(WINAPI*)(IUnknown* provider, int kind, int processing,
                                                BSTR displayString, BSTR activityId);

// The notice is neither an item added or removed nor the end of an action:
// NotificationKind_Other. It tells the user that the input is wrong, which
// must not be lost, and one notice may appear a keystroke after the other,
// while that one is still being spoken: NotificationProcessing_ImportantAll
// has each delivered as soon as possible, none superseding another. One
// appearance makes one notification, so there is no flood to fear.
constexpr int kNotificationKindOther = 4;
constexpr int kNotificationProcessingImportantAll = 0;

struct Notifications {
    HostProviderFromHwnd hostProvider = nullptr;
    RaiseNotificationEvent raise = nullptr;
};

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
    // Through the generic function type, which converts to any other.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Looked up at run time, and only in the system's own folder (a file of that
// name beside the program is never loaded), so that a system without them,
// or with the library missing or broken, still runs the program.
const Notifications& SystemNotifications() {
    static const Notifications found = [] {
        Notifications functions;
        HMODULE library =
            LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library) return functions;
        functions.hostProvider = Lookup<HostProviderFromHwnd>(library, "UiaHostProviderFromHwnd");
        functions.raise = Lookup<RaiseNotificationEvent>(library, "UiaRaiseNotificationEvent");
        if (!functions.hostProvider || !functions.raise) functions = {};
        return functions;
    }();
    return found;
}

class Bstr {
public:
    explicit Bstr(const QString& text)
        : value_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()),
                                   static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return value_; }

private:
    BSTR value_;
};

// The notification is raised for the window's own element: Windows screen
// readers speak notifications of the foreground program's window.
void Announce(QLabel* notice) {
    const Notifications& uia = SystemNotifications();
    if (!uia.raise) return;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(notice);
    const QString text = accessible ? accessible->text(QAccessible::Name) : notice->text();
    const QString activity =
        notice->window()->objectName() + QLatin1Char('.') + notice->objectName();
    IUnknown* provider = nullptr;
    const auto window = reinterpret_cast<HWND>(notice->window()->effectiveWinId());
    if (!window || FAILED(uia.hostProvider(window, &provider)) || !provider) return;
    const Bstr displayString(text);
    const Bstr activityId(activity);
    if (displayString.get() && activityId.get())
        uia.raise(provider, kNotificationKindOther, kNotificationProcessingImportantAll,
                  displayString.get(), activityId.get());
    provider->Release();
}

// A notice appears when it is shown by the program; a spontaneous show event
// is its window coming back (restored, say), with the notice still shown.
class AppearanceFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous())
            Announce(static_cast<QLabel*>(watched));
        return false;
    }
};

}  // namespace

void AnnounceThroughUiAutomation(QLabel* notice) {
    notice->installEventFilter(new AppearanceFilter(notice));
}

}  // namespace torvil
