// Notices spoken on Windows as they appear: a UI Automation notification,
// which Windows screen readers (NVDA, JAWS, Narrator) speak with no focus
// change. The toolkit's own bridge raises no event when a label appears.
#pragma once

class QLabel;

namespace torvil {

// From now on, each time `notice` appears, its window raises one UI
// Automation notification with the notice's text; none while it stays shown,
// one again when it appears once more. Where the system has no such
// notification (before Windows 10 1709, or with uiautomationcore.dll missing
// or broken) the notice is only shown.
void AnnounceThroughUiAutomation(QLabel* notice);

}  // namespace torvil
