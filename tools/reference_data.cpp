#include "reference_data.h"

#include <array>
#include <charconv>
#include <functional>

#include "alcoholometry.h"

namespace torvil::reference_data {
namespace {

// Fixed decimals with a point, one number and one LF per line; a value that
// rounds to zero is written without a minus sign.
void AppendLine(std::string& text, double value, int decimals) {
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::fixed, decimals);
    std::string_view written(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    if (written.front() == '-' && written.find_first_not_of("-0.") == std::string_view::npos)
        written.remove_prefix(1);
    text.append(written);
    text.push_back('\n');
}

std::string StrengthFile(const std::function<double(double)>& figure) {
    std::string text;
    for (int i = 0; i <= 1000; ++i) AppendLine(text, figure(i / 10.0), 3);
    return text;
}

}  // namespace

std::string CorrectionFileText() {
    std::string text;
    text.reserve(13200 * 6);
    for (int degree = 40; degree >= -25; --degree)
        for (int step = 0; step < 200; ++step)
            // Published alcoholometric tables give the strength to 0.1 % vol.
            AppendLine(text, alcoholometry::TrueStrengthPctVol(100 - step / 2.0, degree), 1);
    return text;
}

std::string WaterFileText() {
    return StrengthFile(alcoholometry::WaterVolumes);
}
std::string ContractionFileText() {
    return StrengthFile(alcoholometry::ContractionVolumes);
}

}  // namespace torvil::reference_data
