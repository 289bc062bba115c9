// The shared regex match table (tests/data/regex_match_cases.txt; its head
// describes the format), read by the engine's tests and by the differential
// tests of its C twin so that both run exactly the same cases.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::regex_table {

struct MatchCase {
  int line;              // line in the table, for messages
  std::string mode;      // "find", "find@N", "anch@N" or "all"
  std::string pattern;   // decoded
  std::string subject;   // decoded
  std::string expected;  // spans as the table writes them
  std::string tag;       // optional fifth column, e.g. "invalid-utf8"
};

// A field with %XX byte escapes and %% for a percent sign, decoded.
inline std::string decodeCaseField(std::string_view f) {
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out.push_back(f[i]);
    } else if (i + 1 < f.size() && f[i + 1] == '%') {
      out.push_back('%'), ++i;
    } else {
      out.push_back(static_cast<char>(std::stoi(std::string(f.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

// Every case of the table; a malformed line is a test failure naming it.
inline std::vector<MatchCase> loadMatchCases() {
  std::ifstream in(VORN_SOURCE_DIR "/tests/data/regex_match_cases.txt", std::ios::binary);
  EXPECT_TRUE(in) << "cannot open tests/data/regex_match_cases.txt";
  std::vector<MatchCase> cases;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      f.push_back(line.substr(start, tab - start));
    }
    f.push_back(line.substr(start));
    if (f.size() < 4) {
      ADD_FAILURE() << "line " << n << ": " << line;
      continue;
    }
    cases.push_back({n, f[0], decodeCaseField(f[1]), decodeCaseField(f[2]), f[3], f.size() > 4 ? f[4] : ""});
  }
  return cases;
}

}  // namespace vorn::regex_table
