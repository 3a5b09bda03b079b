// A test tool for the Windows checks: what a Windows screen reader reads of
// a window through UI Automation, as one JSON object a line (UTF-8).
//   torvil_uia_client TITLE
// finds the top-level window titled TITLE, prints {"ready": true} and then
// answers each line of its standard input:
//   tree   {"tree": [ELEMENT, ...]}: the window and every element under it,
//          depth first, each with its depth
//   quit   ends it
// and prints {"focus": ELEMENT} for each focus change in the window that it
// is told of, as a screen reader is.
// ELEMENT holds the control type, name, AutomationId, Value.IsReadOnly and
// full description (null where the element has none).
//
// The flat UIA functions are looked up in uiautomationcore.dll: MinGW-w64's
// headers declare none of them.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

using HUIANODE = void*;
using HUIAEVENT = void*;

// uiautomationcore.h's values.
constexpr int kNavigateNextSibling = 1;
constexpr int kNavigateFirstChild = 3;
constexpr int kConditionTypeTrue = 0;
constexpr int kTreeScopeElement = 1;
constexpr int kTreeScopeSubtree = 7;
constexpr int kAutomationElementModeFull = 1;
constexpr int kFocusChangedEventId = 20005;

constexpr int kControlTypeProperty = 30003;
constexpr int kNameProperty = 30005;
constexpr int kAutomationIdProperty = 30011;
constexpr int kValueIsReadOnlyProperty = 30046;
constexpr int kFullDescriptionProperty = 30159;

struct UiaCondition {
    int conditionType;
};

struct UiaCacheRequest {
    UiaCondition* viewCondition;
    int scope;
    int* properties;
    int propertyCount;
    int* patterns;
    int patternCount;
    int automationElementMode;
};

struct UiaEventArgs {
    int type;
    int eventId;
};

using EventCallback = void(WINAPI*)(UiaEventArgs* args, SAFEARRAY* requestedData, BSTR tree);

struct Uia {
    HRESULT(WINAPI* nodeFromHandle)(HWND, HUIANODE*) = nullptr;
    HRESULT(WINAPI* navigate)
    (HUIANODE, int, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*) = nullptr;
    HRESULT(WINAPI* getPropertyValue)(HUIANODE, int, VARIANT*) = nullptr;
    HRESULT(WINAPI* nodeFromVariant)(VARIANT*, HUIANODE*) = nullptr;
    BOOL(WINAPI* nodeRelease)(HUIANODE) = nullptr;
    HRESULT(WINAPI* addEvent)
    (HUIANODE, int, EventCallback, int, int*, int, UiaCacheRequest*, HUIAEVENT*) = nullptr;
    HRESULT(WINAPI* removeEvent)(HUIAEVENT) = nullptr;
};

Uia uia;
std::mutex output;  // events come on a thread of their own

template <typename Function>
bool Lookup(HMODULE library, const char* name, Function& function) {
    function =
        reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
    if (!function) std::fprintf(stderr, "uia_client: uiautomationcore.dll has no %s\n", name);
    return function != nullptr;
}

bool LoadUia() {
    HMODULE library = LoadLibraryW(L"uiautomationcore.dll");
    if (!library) {
        std::fprintf(stderr, "uia_client: no uiautomationcore.dll (error %lu)\n", GetLastError());
        return false;
    }
    bool all = Lookup(library, "UiaNodeFromHandle", uia.nodeFromHandle);
    all = Lookup(library, "UiaNavigate", uia.navigate) && all;
    all = Lookup(library, "UiaGetPropertyValue", uia.getPropertyValue) && all;
    all = Lookup(library, "UiaHUiaNodeFromVariant", uia.nodeFromVariant) && all;
    all = Lookup(library, "UiaNodeRelease", uia.nodeRelease) && all;
    all = Lookup(library, "UiaAddEvent", uia.addEvent) && all;
    all = Lookup(library, "UiaRemoveEvent", uia.removeEvent) && all;
    return all;
}

std::string Utf8(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::string Json(std::string_view utf8) {
    std::string quoted = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

// A property as JSON: a string, a number or a truth value, or null where the
// element has none (the reserved "not supported" value, an error, empty).
std::string Property(HUIANODE node, int property) {
    VARIANT value;
    VariantInit(&value);
    std::string shown = "null";
    if (SUCCEEDED(uia.getPropertyValue(node, property, &value))) {
        if (value.vt == VT_BSTR && value.bstrVal)
            shown = Json(Utf8(value.bstrVal, static_cast<int>(SysStringLen(value.bstrVal))));
        else if (value.vt == VT_I4)
            shown = std::to_string(value.lVal);
        else if (value.vt == VT_BOOL)
            shown = value.boolVal ? "true" : "false";
    }
    VariantClear(&value);
    return shown;
}

std::string Element(HUIANODE node) {
    return "{\"controlType\": " + Property(node, kControlTypeProperty) +
           ", \"name\": " + Property(node, kNameProperty) +
           ", \"automationId\": " + Property(node, kAutomationIdProperty) +
           ", \"readOnly\": " + Property(node, kValueIsReadOnlyProperty) +
           ", \"description\": " + Property(node, kFullDescriptionProperty) + "}";
}

void Print(const std::string& line) {
    const std::lock_guard<std::mutex> lock(output);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

UiaCondition everything{kConditionTypeTrue};
UiaCacheRequest justTheNode{&everything, kTreeScopeElement,         nullptr, 0, nullptr,
                            0,           kAutomationElementModeFull};

// The node in the first row of requested data, or null.
HUIANODE RequestedNode(SAFEARRAY* data) {
    if (!data) return nullptr;
    HUIANODE node = nullptr;
    LONG first[2] = {0, 0};
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(SafeArrayGetElement(data, first, &value)) &&
        FAILED(uia.nodeFromVariant(&value, &node)))
        node = nullptr;
    VariantClear(&value);
    return node;
}

HUIANODE Navigate(HUIANODE from, int direction) {
    SAFEARRAY* data = nullptr;
    BSTR structure = nullptr;
    if (FAILED(uia.navigate(from, direction, &everything, &justTheNode, &data, &structure)))
        return nullptr;
    HUIANODE node = RequestedNode(data);
    if (data) SafeArrayDestroy(data);
    SysFreeString(structure);
    return node;
}

void Walk(HUIANODE node, int depth, std::string& list) {
    if (!list.empty()) list += ", ";
    std::string element = Element(node);
    element.insert(1, "\"depth\": " + std::to_string(depth) + ", ");
    list += element;
    for (HUIANODE child = Navigate(node, kNavigateFirstChild); child;) {
        Walk(child, depth + 1, list);
        HUIANODE next = Navigate(child, kNavigateNextSibling);
        uia.nodeRelease(child);
        child = next;
    }
}

void WINAPI FocusChanged(UiaEventArgs* args, SAFEARRAY* data, BSTR) {
    if (!args || args->eventId != kFocusChangedEventId) return;
    HUIANODE node = RequestedNode(data);
    Print("{\"focus\": " + (node ? Element(node) : std::string("null")) + "}");
    if (node) uia.nodeRelease(node);
}

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK Titled(HWND window, LPARAM searching) {
    auto* search = reinterpret_cast<Search*>(searching);
    wchar_t title[512];
    const int length = GetWindowTextW(window, title, 512);
    if (IsWindowVisible(window) &&
        search->title == std::wstring_view(title, static_cast<size_t>(length))) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 2) {
        std::fprintf(stderr, "usage: torvil_uia_client TITLE\n");
        return 2;
    }
    Search search{arguments[1]};
    LocalFree(arguments);
    if (!LoadUia()) return 2;
    EnumWindows(Titled, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
        std::fprintf(stderr, "uia_client: no visible window with that title\n");
        return 2;
    }
    HUIANODE window = nullptr;
    if (FAILED(uia.nodeFromHandle(search.found, &window)) || !window) {
        std::fprintf(stderr, "uia_client: UiaNodeFromHandle failed\n");
        return 2;
    }
    // Registered with the window's own element, so that the program is told
    // that a client listens (Wine tells it of none registered with the desktop).
    HUIAEVENT focusEvents = nullptr;
    if (FAILED(uia.addEvent(window, kFocusChangedEventId, FocusChanged, kTreeScopeSubtree, nullptr,
                            0, &justTheNode, &focusEvents))) {
        std::fprintf(stderr, "uia_client: UiaAddEvent failed\n");
        return 2;
    }
    Print("{\"ready\": true}");

    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        const std::string_view command(line, std::strcspn(line, "\r\n"));
        if (command == "quit") break;
        if (command == "tree") {
            std::string list;
            Walk(window, 0, list);
            Print("{\"tree\": [" + list + "]}");
        } else {
            Print("{\"error\": " + Json(command) + "}");
        }
    }
    uia.removeEvent(focusEvents);
    uia.nodeRelease(window);
    return 0;
}
