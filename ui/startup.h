// Start-up of the calculator: the window with its tables, or a clear report
// of why it cannot open.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>

#include "form_main.h"

class QMessageBox;

namespace torvil {

inline constexpr const char* kApplicationId = "org.torvil.Calculator";

// The dialog that says why the window's tables cannot be loaded from
// `folder`, ready to show; the failure's technical detail is written to `errors`.
std::unique_ptr<QMessageBox> LoadFailureBox(const FormMain& window,
                                            const std::filesystem::path& folder,
                                            const LoadError& error, std::ostream& errors);

// The loaded window, ready to show; or nullptr once the failure has been shown
// in a dialog and written, with its technical detail, to `errors`.
std::unique_ptr<FormMain> OpenCalculator(const std::filesystem::path& folder, std::ostream& errors);

}  // namespace torvil
