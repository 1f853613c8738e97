// Rows of the conformance tables that a run leaves out. The Wine run (scripts/windows-checks.sh)
// puts the rows tests/d3d11/wine_deviations.txt names ("Suite.Test/row", the row's label with
// '_' for each space) into DX11R_SKIPPED_ROWS, separated by ':'; every other row of the table
// still runs there. The native run sets nothing and runs every row.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace conformance {

inline bool rowSkipped(const char* row) {
  static const std::string list = [] {
    const char* v = std::getenv("DX11R_SKIPPED_ROWS");
    return v && *v ? ":" + std::string(v) + ":" : std::string();
  }();
  if (list.empty()) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = ":" + std::string(test->test_suite_name()) + "." + test->name() + "/" + row + ":";
  for (char& ch : name)
    if (ch == ' ') ch = '_';
  return list.find(name) != std::string::npos;
}

}  // namespace conformance
