// CalculateResults on arbitrary input texts with the shipped tables: never
// crashes, and every text it returns is the placeholder or a number in
// FormatNumber's own form. The five texts are separated by newlines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/calculation.h"
#include "core/conversions.h"

namespace {

void Check(const std::optional<std::string>& text, char separator) {
    if (!text || *text == torvil::kPlaceholder) return;
    const std::optional<double> value = torvil::ParseLocaleNumber(*text, separator);
    if (!value || torvil::FormatNumber(*value, separator) != *text) {
        std::fprintf(stderr, "not a formatted number: \"%s\"\n", text->c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const torvil::Tables tables = [] {
        torvil::Tables loaded;
        if (torvil::LoadTables(TORVIL_DATA_DIR, loaded)) std::abort();
        return loaded;
    }();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view texts[5];
    for (std::string_view& text : texts) {
        const std::size_t cut = rest.find('\n');
        text = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    }
    const torvil::CalculationInputs inputs{texts[0], texts[1], texts[2], texts[3], texts[4]};
    const bool checked = torvil::InputsInRange(inputs);
    for (const char separator : {'.', ','}) {
        const torvil::CalculationResults results =
            torvil::CalculateResults(inputs, tables, separator);
        Check(results.strength, separator);
        Check(results.water, separator);
        Check(results.blend, separator);
        Check(results.blendSpirit, separator);
        Check(results.blendWater, separator);
        // Inputs that pass the check always find their strength in the table.
        if (checked && results.strength == torvil::kPlaceholder) std::abort();
    }
    return 0;
}
