// Test helper: keeps the lines a simulator prints, from whichever of its
// threads prints them.
#ifndef ORVIK_SIM_PRINTED_LINES_FOR_TEST_H_
#define ORVIK_SIM_PRINTED_LINES_FOR_TEST_H_

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvik::sim {

class PrintedLines {
 public:
  // For SimulatorOptions::print; this object must outlive the simulator.
  std::function<void(const std::string&)> Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(line);
    };
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace orvik::sim

#endif  // ORVIK_SIM_PRINTED_LINES_FOR_TEST_H_
