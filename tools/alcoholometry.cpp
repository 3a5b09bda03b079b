#include "alcoholometry.h"

#include <array>
#include <cmath>

namespace torvil::alcoholometry {
namespace {

// OIML R 22 (1975), the density formula:
// rho = A1 + sum A_k p^(k-1) + sum B_k (t-20)^k + sum_i sum_k C_ik p^k (t-20)^i.
constexpr std::array<double, 12> kA = {
    9.982012300e2, -1.929769495e2, 3.891238958e2, -1.668103923e3, 1.352215441e4, -8.829278388e4,
    3.062874042e5, -6.138381234e5, 7.470172998e5, -5.478461354e5, 2.234460334e5, -3.903285426e4};
constexpr std::array<double, 6> kB = {-2.0618513e-1, -5.2682542e-3, 3.6130013e-5,
                                      -3.8957702e-7, 7.1693540e-9,  -9.9739231e-11};
constexpr std::array<double, 11> kC1 = {
    1.693443461530087e-1, -1.046914743455169e1, 7.196353469546523e1, -7.047478054272792e2,
    3.924090430035045e3,  -1.210164659068747e4, 2.248646550400788e4, -2.605562982188164e4,
    1.852373922069467e4,  -7.420201433430137e3, 1.285617841998974e3};
constexpr std::array<double, 10> kC2 = {
    -1.193013005057010e-2, 2.517399633803461e-1, -2.170575700536993,   1.353034988843029e1,
    -5.029988758547014e1,  1.096355666577570e2,  -1.422753946421155e2, 1.080435942856230e2,
    -4.414153236817392e1,  7.442971530188783};
constexpr std::array<double, 9> kC3 = {
    -6.802995733503803e-4, 1.876837790289664e-2, -2.002561813734156e-1,
    1.022992966719220,     -2.895696483903638,   4.810060584300675,
    -4.672147440794683,    2.458043105903461,    -5.411227621436812e-1};
constexpr std::array<double, 4> kC4 = {4.075376675622027e-6, -8.763058573471110e-6,
                                       6.515031360099368e-6, -1.515784836987210e-6};
constexpr std::array<double, 2> kC5 = {-2.788074354782409e-8, 1.345612883493354e-8};

// Glass of alcoholometers: cubical expansion per degC (OIML R 44).
constexpr double kGlassExpansionPerC = 25e-6;

// sum_k coefficients[k] * x^(k + first), by Horner's scheme.
template <std::size_t N>
double Polynomial(const std::array<double, N>& coefficients, double x,
                  int first) {  // first: 0 or 1
    double sum = 0;
    for (std::size_t k = N; k-- > 0;) sum = sum * x + coefficients[k];
    return first == 0 ? sum : sum * x;
}

// The least x in [lo, hi] where `below(x)` holds, for a predicate that is
// false at lo; a scan first, so that a formula that is not monotonic still
// gives its first crossing, then bisection inside the bracket.
template <typename Predicate>
double FirstCrossing(double lo, double hi, int steps, Predicate below) {
    double previous = lo;
    for (int i = 1; i <= steps; ++i) {
        const double x = lo + (hi - lo) * i / steps;
        if (below(x)) {
            double a = previous, b = x;
            for (int n = 0; n < 60; ++n) {
                const double mid = (a + b) / 2;
                (below(mid) ? b : a) = mid;
            }
            return b;
        }
        previous = x;
    }
    return hi;
}

}  // namespace

double DensityKgM3(double massFraction, double temperatureC) {
    const double p = massFraction;
    const double dt = temperatureC - 20;
    double rho = Polynomial(kA, p, 0) + Polynomial(kB, dt, 1);
    rho += dt * Polynomial(kC1, p, 1);
    rho += dt * dt * Polynomial(kC2, p, 1);
    rho += dt * dt * dt * Polynomial(kC3, p, 1);
    rho += dt * dt * dt * dt * Polynomial(kC4, p, 1);
    rho += dt * dt * dt * dt * dt * Polynomial(kC5, p, 1);
    return rho;
}

double StrengthFromMassFraction(double massFraction) {
    return 100 * massFraction * DensityKgM3(massFraction, 20) / DensityKgM3(1, 20);
}

double MassFractionFromStrength(double strengthPctVol) {
    if (strengthPctVol <= 0) return 0;
    if (strengthPctVol >= 100) return 1;
    double lo = 0, hi = 1;
    for (int n = 0; n < 60; ++n) {
        const double mid = (lo + hi) / 2;
        (StrengthFromMassFraction(mid) < strengthPctVol ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

double TrueStrengthPctVol(double readingPctVol, double temperatureC) {
    const double liquidDensity = DensityKgM3(MassFractionFromStrength(readingPctVol), 20) *
                                 (1 - kGlassExpansionPerC * (temperatureC - 20));
    // The least mass fraction whose density is down to the liquid's. Density
    // falls as ethanol rises, so this is the root where the formula is
    // monotonic, and it never decreases as the reading rises: the table stays
    // ordered even where the formula is extrapolated. No such fraction means
    // a liquid stronger than ethanol (100); one already at 0 means weaker
    // than water (0).
    const auto atOrBelow = [&](double p) { return DensityKgM3(p, temperatureC) <= liquidDensity; };
    if (atOrBelow(0)) return 0;
    const double p = FirstCrossing(0.0, 1.0, 400, atOrBelow);
    if (!atOrBelow(p)) return 100;
    return std::fmin(100.0, std::fmax(0.0, StrengthFromMassFraction(p)));
}

double WaterVolumes(double strengthPctVol) {
    const double p = MassFractionFromStrength(strengthPctVol);
    return (100 * DensityKgM3(p, 20) - strengthPctVol * DensityKgM3(1, 20)) / DensityKgM3(0, 20);
}

double ContractionVolumes(double strengthPctVol) {
    return strengthPctVol + WaterVolumes(strengthPctVol) - 100;
}

}  // namespace torvil::alcoholometry
