// Scoped parameters for a unit test: the built-in defaults while the object lives, and the
// parameters of before once it goes, whatever the test changed (through mutable_params() or
// through the override itself).
#pragma once

#include "base/parameters.h"

namespace velk_test {

class parameters_override {
 public:
  parameters_override() : saved_(velk::params()) { velk::reset_parameters(); }
  ~parameters_override() { velk::mutable_params() = saved_; }
  parameters_override(const parameters_override&) = delete;
  parameters_override& operator=(const parameters_override&) = delete;

  velk::parameters& operator*() const { return velk::mutable_params(); }
  velk::parameters* operator->() const { return &velk::mutable_params(); }

 private:
  velk::parameters saved_;
};

}  // namespace velk_test
