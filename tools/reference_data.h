// The three data files as text, computed from the alcoholometric formula.
#pragma once

#include <string>

namespace torvil::reference_data {

// "temper_proc.txt": 13200 lines, a block of 200 per whole degree from 40 degC
// down to -25 degC, the readings in a block from 100 down to 0.5 % vol.
std::string CorrectionFileText();
// "proc_voda.txt" and "sjatie_obiema.txt": 1001 lines, strengths 0.0 to 100.0.
std::string WaterFileText();
std::string ContractionFileText();

}  // namespace torvil::reference_data
