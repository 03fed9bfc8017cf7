// Comparing names without regard to letter case.
#ifndef ORVIK_JSON_FOLD_H_
#define ORVIK_JSON_FOLD_H_

#include <string_view>

namespace orvik::json {

// Whether `a` and `b`, read as UTF-8, are equal under Unicode simple case
// folding: each pair of characters is equal or belongs to the same fold
// orbit ("k", "K" and the Kelvin sign U+212A are all equal; "ß" equals "ẞ"
// but not "ss"; dotted capital I U+0130 and dotless i U+0131 equal only
// themselves). A byte that is not part of a valid UTF-8 sequence reads as
// U+FFFD. This is how record field keys are matched when no key is exactly
// equal.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace orvik::json

#endif  // ORVIK_JSON_FOLD_H_
