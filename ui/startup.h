// Start-up of the calculator: the window with its tables, or a clear report
// of why it cannot open.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>

#include "form_main.h"

namespace torvil {

inline constexpr const char* kApplicationId = "org.torvil.Calculator";

// The loaded window, ready to show; or nullptr once the failure has been shown
// in a dialog and written, with its technical detail, to `errors`.
std::unique_ptr<FormMain> OpenCalculator(const std::filesystem::path& folder, std::ostream& errors);

}  // namespace torvil
