// Shared by the start-up programs: quit once the window has painted its
// first frame, and report the peak resident memory.
#pragma once

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

class FirstPaintQuits : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool done_ = false;
};

// Peak resident memory, and the memory private to the process at the first
// frame: resident pages that belong to shared libraries and mapped font files
// count in the first but not in the second.
inline void ReportPeakMemory() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(),
                             reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters)) {
        std::printf("peak_rss_kib %llu\n",
                    static_cast<unsigned long long>(counters.PeakWorkingSetSize / 1024));
        std::printf("private_dirty_kib %llu\n",
                    static_cast<unsigned long long>(counters.PrivateUsage / 1024));
    }
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kib %ld\n", usage.ru_maxrss);
    if (std::FILE* rollup = std::fopen("/proc/self/smaps_rollup", "r")) {
        char line[256];
        long dirty = 0;
        while (std::fgets(line, sizeof line, rollup))
            std::sscanf(line, "Private_Dirty: %ld", &dirty);
        std::fclose(rollup);
        std::printf("private_dirty_kib %ld\n", dirty);
    }
#endif
}

// Shows the window, runs the event loop to its first frame and reports the memory.
inline int RunToFirstFrame(QWidget& window) {
    FirstPaintQuits probe;
    window.installEventFilter(&probe);
    window.show();
    const int status = QCoreApplication::exec();
    ReportPeakMemory();
    return status;
}
