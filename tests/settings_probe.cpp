// A test tool for the look check under Wine: tells every window that the
// user's colour setting changed, as Windows does when apps are switched
// between light and dark (WM_SETTINGCHANGE with "ImmersiveColorSet"), once
// the check has written the new setting into the registry.
//   torvil_settings_probe    exit 0 when told, 1 when a window did not answer
#include <windows.h>

#include <cstdio>

int main() {
    DWORD_PTR answer = 0;
    const LRESULT told = SendMessageTimeoutW(
        HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
        SMTO_ABORTIFHUNG, 5000, &answer);
    if (!told) {
        std::fprintf(stderr, "settings_probe: the broadcast failed (%lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
