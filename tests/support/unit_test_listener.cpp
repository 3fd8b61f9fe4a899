// Every unit test runs in the one process of the test binary: the parameters start from
// their built-in values, and before each test the diagnostics module forgets the progress
// line an earlier test may have left open, so that the messages a test expects do not depend
// on the order the tests run in.
#include <gtest/gtest.h>

#include "base/diagnostics.h"
#include "base/parameters.h"

namespace {

class fresh_diagnostics : public ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest&) override { velk::reset_parameters(); }
  void OnTestStart(const ::testing::TestInfo&) override { velk::reset_progress_line(); }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new fresh_diagnostics);
  return true;
}();

}  // namespace
