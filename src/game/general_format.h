// The general ("%v") text form of values printed in the session's debug lines.
#ifndef ORVIK_GAME_GENERAL_FORMAT_H_
#define ORVIK_GAME_GENERAL_FORMAT_H_

#include <string>

namespace orvik::game {

// Writes `v` in its shortest decimal form that reads back to the same double;
// among digit strings of that length, the one nearest the exact value.
// Integral values have no decimal point. When the decimal exponent is below
// -4 or at least 6 the form is exponential: the mantissa, "e", the sign and at
// least two exponent digits ("1e+06", "1.5e-05"). Zero keeps its sign ("-0");
// the non-finite values are "NaN", "+Inf" and "-Inf".
std::string FormatGeneral(double v);

}  // namespace orvik::game

#endif  // ORVIK_GAME_GENERAL_FORMAT_H_
