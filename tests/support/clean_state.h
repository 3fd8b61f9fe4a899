// The base of the unit-test fixtures. One test binary runs every test of a suite in one
// process, and the parameters, seed patterns and code tables are process-wide: each test
// starts from the built-in values and leaves them so for the next one.
#pragma once

#include <gtest/gtest.h>

#include "base/parameters.h"
#include "base/progress.h"
#include "seed/pattern.h"
#include "sequence/nucleotide.h"
#include "support/parameters_override.h"

namespace velk_test {

class clean_state : public ::testing::Test {
 protected:
  // A fixture that sets more up calls this first; one that tears more down calls
  // clean_state::TearDown last.
  void SetUp() override { restore_defaults(); }
  void TearDown() override { restore_defaults(); }

  // The built-in parameters (and the score table built from them), the two default
  // patterns, the seedable flags without -l, and no progress table. A test that runs its
  // cases through SetUp and TearDown starts each from these.
  static void restore_defaults() {
    velk::reset_parameters();
    velk::install_default_patterns();
    velk::reset_unseedable_codes();
    velk::set_dots_table({});
  }

 private:
  // The parameters of before the test come back after it, whatever it changed.
  parameters_override parameters_;
};

}  // namespace velk_test
