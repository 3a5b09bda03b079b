// One calculation pass: the five input texts and the tables in, the texts of
// the result fields out. Pure: no state survives between passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tables.h"

namespace torvil {

inline constexpr std::string_view kPlaceholder = "~~~~~";

struct CalculationInputs {
    std::string_view temperature;     // Text1, degrees
    std::string_view hydrometer;      // Text2, % vol as read at that temperature
    std::string_view spiritVolume;    // Text5, ml
    std::string_view targetStrength;  // Text6, % vol
    std::string_view blendVolume;     // Text10, wanted blend volume, ml
};

// A field left empty (nullopt) was not reached and keeps what it showed.
struct CalculationResults {
    std::string strength;                    // Text3
    std::optional<std::string> water;        // Text7
    std::optional<std::string> blend;        // Text8
    std::optional<std::string> blendSpirit;  // Text12
    std::optional<std::string> blendWater;   // Text11
    std::optional<bool> distillationNeeded;  // Label3, set when the water is known

    // The two lookup indices, for tests; 0 where the pass stopped before them.
    std::int16_t corrIndex = 0;
    std::int16_t strengthIndex = 0;
};

// The range check run before every pass: target strength and spirit volume
// not negative, temperature from -20 to 40, hydrometer reading from 0.5 to 100.
// The wanted blend volume is not checked, nor any step or fraction.
bool InputsInRange(const CalculationInputs& inputs);

// A step that cannot be computed (an index outside a table, a value that does
// not fit, a result that is not a finite number) stops the pass and puts the
// placeholder into the fields that depend on it; nothing is thrown.
CalculationResults CalculateResults(const CalculationInputs& inputs, const Tables& tables,
                                    char decimalSeparator);

}  // namespace torvil
