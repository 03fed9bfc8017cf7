// The benchmarks' input: files of testdata/, read once and kept for the run.
#ifndef ORVIK_BENCH_TESTDATA_FILE_H_
#define ORVIK_BENCH_TESTDATA_FILE_H_

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace orvik::bench {

// The bytes of testdata/<name>. A missing or empty file ends the program:
// a benchmark of nothing would report nonsense.
inline const std::string& LoadTestdata(const char* name) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  std::ifstream in(std::string(ORVIK_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  if (content.str().empty()) {
    std::fprintf(stderr, "cannot read %s\n", name);
    std::exit(1);
  }
  return cache.emplace(name, content.str()).first->second;
}

}  // namespace orvik::bench

#endif  // ORVIK_BENCH_TESTDATA_FILE_H_
