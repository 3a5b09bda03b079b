// A test tool for the installer checks under Wine: whether the calculator's
// running mark exists, and a stand-in program that holds it.
//   torvil_mutex_probe query          exit 0 if either mutex exists, 1 if not
//   torvil_mutex_probe hold SECONDS   hold both mutexes for SECONDS, then exit 0
// Exit 2 on bad arguments or a mutex that cannot be made.
#include <windows.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "ui/running_mark.h"

namespace {

std::wstring FullName(int i) {
    return std::wstring(torvil::kRunningMarkNamespaces[i]) + torvil::kRunningMarkName;
}

int Query() {
    bool found = false;
    for (int i = 0; i < 2; ++i) {
        HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, FullName(i).c_str());
        std::printf("%ls: %s\n", FullName(i).c_str(), handle ? "held" : "absent");
        if (handle) {
            found = true;
            CloseHandle(handle);
        }
    }
    return found ? 0 : 1;
}

int Hold(std::string_view seconds_text) {
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(seconds_text.data(), seconds_text.data() + seconds_text.size(), seconds);
    if (error != std::errc() || end != seconds_text.data() + seconds_text.size()) {
        std::fprintf(stderr, "mutex_probe: not a number of seconds: %s\n", seconds_text.data());
        return 2;
    }
    HANDLE handles[2] = {};
    for (int i = 0; i < 2; ++i) {
        handles[i] = CreateMutexW(nullptr, FALSE, FullName(i).c_str());
        if (!handles[i]) {
            std::fprintf(stderr, "mutex_probe: cannot make %ls (error %lu)\n", FullName(i).c_str(), GetLastError());
            return 2;
        }
    }
    std::printf("holding for %u s\n", seconds);
    std::fflush(stdout);
    Sleep(seconds * 1000);
    for (HANDLE handle : handles) CloseHandle(handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (argc == 2 && mode == "query") return Query();
    if (argc == 3 && mode == "hold") return Hold(argv[2]);
    std::fprintf(stderr, "usage: torvil_mutex_probe query | hold SECONDS\n");
    return 2;
}
