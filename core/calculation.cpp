#include "calculation.h"

#include <cmath>
#include <span>

#include "conversions.h"

namespace torvil {
namespace {

// A table slot, or nothing when the index lies outside the table.
std::optional<double> Slot(std::span<const double> table, long index) {
    if (index < 0 || index >= static_cast<long>(table.size())) return std::nullopt;
    return table[static_cast<std::size_t>(index)];
}

bool Finite(double value) {
    return std::isfinite(value);
}

}  // namespace

bool InputsInRange(const CalculationInputs& inputs) {
    // All four texts are read before deciding; no row skips the others.
    const double target = ParseLeadingNumber(inputs.targetStrength);
    const double volume = ParseLeadingNumber(inputs.spiritVolume);
    const double temperature = ParseLeadingNumber(inputs.temperature);
    const double hydrometer = ParseLeadingNumber(inputs.hydrometer);
    const bool failed = target < 0 || volume < 0 || temperature > 40 || temperature < -20 ||
                        hydrometer > 100 || hydrometer < 0.5;
    return !failed;
}

CalculationResults CalculateResults(const CalculationInputs& inputs, const Tables& tables,
                                    char decimalSeparator) {
    CalculationResults out;
    const std::string placeholder(kPlaceholder);
    const auto failStage2 = [&] {
        out.water = out.blend = out.blendSpirit = out.blendWater = placeholder;
        return out;
    };
    const auto failStage3 = [&] {
        out.blendSpirit = out.blendWater = placeholder;
        return out;
    };
    const auto format = [&](double value) {
        return FormatNumber(RoundHalfEven(value), decimalSeparator);
    };

    // Stage 1: corrected strength. The table has one row per whole degree, so
    // the temperature picks the nearest row (ties to even) rather than shift
    // the index by a fraction of a row; the hydrometer reading stays inside
    // the rounding of the whole sum, ties to even.
    const double T = RoundHalfEven(ParseLeadingNumber(inputs.temperature));
    const double H = ParseLeadingNumber(inputs.hydrometer);
    const std::optional<std::int16_t> corrIndex = ToInt16(((40 - T) * 200 + 200) - 2 * H);
    const std::optional<double> S = corrIndex ? Slot(tables.correction, *corrIndex) : std::nullopt;
    if (!S) {
        out.strength = placeholder;
        return failStage2();
    }
    out.corrIndex = *corrIndex;
    out.strength = FormatNumber(*S, decimalSeparator);
    const std::optional<std::int16_t> strengthIndex = ToInt16(*S * 10);
    if (!strengthIndex) return failStage2();
    out.strengthIndex = *strengthIndex;

    // Stage 2: water to add and blend volume.
    const double V = ParseLeadingNumber(inputs.spiritVolume);
    const double t = ParseLeadingNumber(inputs.targetStrength);
    if (t == 0) return out;
    const std::optional<std::int32_t> k = ToInt32(t * 10);
    if (!k) return failStage2();
    const std::optional<double> waterAtTarget = Slot(tables.water, *k);
    const std::optional<double> waterInSpirit = Slot(tables.water, *strengthIndex);
    if (!waterAtTarget || !waterInSpirit) return failStage2();
    const double d = ((*S / t) * *waterAtTarget) - *waterInSpirit;
    if (!Finite(d)) return failStage2();
    const double w = (V * d) / 100;
    if (!Finite(w)) return failStage2();
    out.distillationNeeded = w < 0;
    out.water = format(w);

    // The ethanol is conserved, so the blend measures V * S / t: the
    // contraction of the finished blend less the one already in the spirit.
    // k and the strength index were checked against the water table's slots,
    // which are the contraction table's.
    static_assert(std::tuple_size_v<decltype(Tables::water)> ==
                  std::tuple_size_v<decltype(Tables::contraction)>);
    const double c = tables.contraction[static_cast<std::size_t>(*k)];
    const double cS = tables.contraction[static_cast<std::size_t>(*strengthIndex)];
    const double e = ((*S / t) * c - cS) / 100;
    const double b = (V + w) - V * e;
    if (!Finite(e) || !Finite(b)) return failStage2();
    out.blend = format(b);

    // Stage 3: spirit and water for a wanted blend volume, solving stage 2
    // for the spirit volume.
    const double B = ParseLeadingNumber(inputs.blendVolume);
    if (B == 0) return out;
    const double denominator = (1 + d / 100) - e;
    if (denominator == 0) return failStage3();
    const double x = B / denominator;
    const double y = (x * d) / 100;
    if (!Finite(x) || !Finite(y)) return failStage3();
    out.blendSpirit = format(x);
    out.blendWater = format(y);
    return out;
}

}  // namespace torvil
