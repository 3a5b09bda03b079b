// A test tool for the installer checks under Wine: a stand-in for a running
// copy of the calculator that holds no mutex, and a way to learn the exit
// status of a program that hands its work over to a copy of itself.
//   torvil_program_probe keep FILE SECONDS
//       keeps FILE open for SECONDS as Windows keeps a running program's
//       file (others may read it, not write or delete it), then exits 0
//   torvil_program_probe run PROGRAM [ARGUMENTS...]
//       runs the command line after "run", and every program it starts
//       but Windows' own, to their end; prints each start and each exit
//       status, and exits with the status of the one that ended last
// Exit 125 on bad arguments or a file or program that cannot be had.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>

namespace {

constexpr int kUsage = 125;

// A path as UTF-8, which the checks read (the C library's %ls stops at the
// first letter outside its locale).
std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(bytes.size() - 1);
    return bytes;
}

// The command line past its first `count` words, as Windows splits them.
const wchar_t* PastWords(const wchar_t* line, int count) {
    for (int i = 0; i < count; ++i) {
        while (*line == L' ' || *line == L'\t') ++line;
        bool quoted = false;
        for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line)
            if (*line == L'"') quoted = !quoted;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

int Keep(const wchar_t* file, const wchar_t* seconds_text) {
    wchar_t* end = nullptr;
    const unsigned long seconds = std::wcstoul(seconds_text, &end, 10);
    if (!*seconds_text || *end) {
        std::fprintf(stderr, "program_probe: not a number of seconds: %ls\n", seconds_text);
        return kUsage;
    }
    HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "program_probe: cannot open %s (error %lu)\n", Utf8(file).c_str(),
                     GetLastError());
        return kUsage;
    }
    std::printf("keeping %s for %lu s\n", Utf8(file).c_str(), seconds);
    std::fflush(stdout);
    Sleep(seconds * 1000);
    CloseHandle(handle);
    return 0;
}

// Whether a program is one of Windows' own (Wine starts its desktop, for
// one, along with a program's first window): those are not waited for.
bool WindowsOwn(HANDLE process) {
    wchar_t path[MAX_PATH * 2] = L"";
    DWORD size = MAX_PATH * 2;
    wchar_t windows[MAX_PATH] = L"";
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    return QueryFullProcessImageNameW(process, 0, path, &size) && length > 0 &&
           length < MAX_PATH && _wcsnicmp(path, windows, length) == 0 && path[length] == L'\\';
}

// As a debugger of the program and of every program it starts: each one's
// start and end are told, and none can end unseen. Once the last of them
// has ended, those of Windows' own that they started are let go.
int Run(const wchar_t* command) {
    std::wstring line = command;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DEBUG_PROCESS, nullptr,
                        nullptr, &startup, &started)) {
        std::fprintf(stderr, "program_probe: cannot start %s (error %lu)\n", Utf8(command).c_str(),
                     GetLastError());
        return kUsage;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    DebugSetProcessKillOnExit(FALSE);
    std::map<DWORD, int> numbers;  // process id -> the order it started in
    std::map<DWORD, bool> own;     // process id -> whether it is Windows' own
    int running = 0;
    DWORD last = 0;
    do {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, INFINITE)) {
            std::fprintf(stderr, "program_probe: no debug event (error %lu)\n", GetLastError());
            return kUsage;
        }
        const DWORD id = event.dwProcessId;
        DWORD how = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
            const CREATE_PROCESS_DEBUG_INFO& info = event.u.CreateProcessInfo;
            if (info.hFile) CloseHandle(info.hFile);
            wchar_t path[MAX_PATH * 2] = L"?";
            DWORD size = MAX_PATH * 2;
            QueryFullProcessImageNameW(info.hProcess, 0, path, &size);
            numbers[id] = static_cast<int>(numbers.size()) + 1;
            own[id] = numbers[id] > 1 && WindowsOwn(info.hProcess);  // the command is waited for
            if (!own[id]) ++running;
            std::printf("program %d started: %s%s\n", numbers[id], Utf8(path).c_str(),
                        own[id] ? " (Windows' own, not waited for)" : "");
            break;
        }
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The breakpoint each program starts with is the debugger's;
            // any other exception is the program's own to handle.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                how = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            std::printf("program %d ended with status %lu\n", numbers[id],
                        event.u.ExitProcess.dwExitCode);
            if (!own[id]) {
                last = event.u.ExitProcess.dwExitCode;
                --running;
            }
            own.erase(id);
            break;
        default:
            break;
        }
        std::fflush(stdout);
        ContinueDebugEvent(id, event.dwThreadId, how);
    } while (running > 0);
    for (const auto& [id, windows_own] : own) DebugActiveProcessStop(id);
    return static_cast<int>(last);
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring mode = words && count > 1 ? words[1] : L"";
    int status = kUsage;
    if (count == 4 && mode == L"keep")
        status = Keep(words[2], words[3]);
    else if (count > 2 && mode == L"run")
        status = Run(PastWords(GetCommandLineW(), 2));
    else
        std::fprintf(stderr, "usage: torvil_program_probe keep FILE SECONDS | run PROGRAM [ARGUMENTS...]\n");
    LocalFree(words);
    return status;
}
