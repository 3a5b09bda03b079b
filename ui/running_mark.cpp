#include "running_mark.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace torvil {

#ifdef _WIN32
RunningMark::RunningMark() {
    for (int i = 0; i < 2; ++i) {
        const std::wstring name = std::wstring(kRunningMarkNamespaces[i]) + kRunningMarkName;
        // Not owned: the installers only ask whether the name exists, and a
        // second copy opens the same mutex instead of failing to make it.
        handles_[i] = CreateMutexW(nullptr, FALSE, name.c_str());
    }
}

RunningMark::~RunningMark() {
    for (void* handle : handles_)
        if (handle) CloseHandle(handle);
}
#else
RunningMark::RunningMark() = default;
RunningMark::~RunningMark() = default;
#endif

}  // namespace torvil
