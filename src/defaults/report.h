// The console's words for a change of the default and for its undo.
#ifndef ORVIK_DEFAULTS_REPORT_H_
#define ORVIK_DEFAULTS_REPORT_H_

#include <functional>
#include <string>
#include <vector>

#include "defaults/step.h"

namespace orvik::defaults {

// How a set's stored name is shown ("kai'sa" -> "Kai'Sa").
using NameFn = std::function<std::string(const std::string& stored)>;

// "A, B and C"; past `limit` names, "A, B, C and 4 other sets".
std::string NameList(const std::vector<std::string>& names, const NameFn& show, size_t limit = 4);

// One line (no line end) for a change of the default that changed at least
// one saved set, for example:
//   Your default changed in 1 setting (OpenShop: [p] -> [b]); 37 sets
//   follow it; Zed and Yasuo keep their own OpenShop
// Past three settings the list ends with "and N more". Empty when the step
// changed no set: the answer is then the save's alone.
std::string DescribeStep(const StepReport& report, const NameFn& show);

// The answer to a change of the default that was refused half-way
// (StepFailure), for example:
//   Nothing saved: the set Zed could not be written (disk full), so your
//   new default is taken back: your default and your sets are as they were
std::string DescribeFailure(const StepFailure& failure, const NameFn& show);

// The answer to "/undo default" that took a step back.
std::string DescribeUndo(const UndoReport& report, const NameFn& show);

}  // namespace orvik::defaults

#endif  // ORVIK_DEFAULTS_REPORT_H_
