// The sign that the calculator runs, which the Windows installer and
// uninstaller look for before they replace or remove its files.
#pragma once

namespace torvil {

// The name of the Windows mutex that every running copy holds. It never
// changes between versions: an installer must see an older copy running.
// Each copy makes it twice. `Local\` is the user's own session, which is
// there even where a program may not make global objects; `Global\` is seen
// from every session, so that a copy that another user runs on the same
// computer (the program is installed for all users) also stops an install.
inline constexpr wchar_t kRunningMarkName[] = L"TORVIL.Calculator.Running";
inline constexpr wchar_t kRunningMarkNamespaces[2][8] = {L"Local\\", L"Global\\"};

// Holds the mutex from construction to destruction; does nothing outside
// Windows. A mutex that cannot be made is no reason not to run: only the
// installers' check is weaker then.
class RunningMark {
public:
    RunningMark();
    ~RunningMark();
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    void* handles_[2] = {nullptr, nullptr};
};

}  // namespace torvil
