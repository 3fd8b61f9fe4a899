// Sequence helpers of the unit tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequence/nucleotide.h"

namespace velk_test {

// The nucleotide codes of a string of alphabet letters.
inline std::vector<uint8_t> codes(const std::string& letters) {
  std::vector<uint8_t> out;
  out.reserve(letters.size());
  for (char c : letters) {
    out.push_back(static_cast<uint8_t>(velk::letter_code[static_cast<unsigned char>(c)]));
  }
  return out;
}

}  // namespace velk_test
