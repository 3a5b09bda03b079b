// The physics of water-ethanol mixtures behind the reference tables: the
// density formula of the International Alcoholometric Tables (OIML R 22, 1975)
// and what follows from it. Used by the data generator and its tests only;
// the calculator reads the generated files.
#pragma once

namespace torvil::alcoholometry {

// Density in kg/m3 of a mixture with the given mass fraction of ethanol
// (0..1) at the given temperature; the formula holds from -20 to +40 degC and
// is extrapolated beyond.
double DensityKgM3(double massFraction, double temperatureC);

// Strength in % vol at 20 degC: the volume of ethanol in 100 volumes of mixture.
double StrengthFromMassFraction(double massFraction);
// Its inverse; the strength rises monotonically with the mass fraction.
double MassFractionFromStrength(double strengthPctVol);

// The true strength at 20 degC of a liquid in which a soda-lime glass
// hydrometer, graduated in % vol at 20 degC, reads `readingPctVol` at
// `temperatureC`. A reading that no mixture can give is held at the nearest
// physical strength, 0 or 100.
double TrueStrengthPctVol(double readingPctVol, double temperatureC);

// Volumes of water, measured alone at 20 degC, in 100 volumes of mixture of
// the given strength.
double WaterVolumes(double strengthPctVol);

// How much less 100 volumes of mixture are than the ethanol and the water
// that went into it.
double ContractionVolumes(double strengthPctVol);

}  // namespace torvil::alcoholometry
