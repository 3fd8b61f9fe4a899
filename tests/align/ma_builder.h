// Test helpers for the consumers of the banded core: sequences from letters, an MA with its
// tuple chain from plain numbers, and the text a call prints on the output stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "hits/records.h"
#include "sequence/nucleotide.h"
#include "support/sequences.h"

namespace velk::test {

using velk_test::codes;

struct tuple_fields {
  int64_t end, diag, size;
};

// The end points of an MA (0-based, ends exclusive) and its chain, in chain order.
struct ma_fields {
  int64_t q_start, s_start, q_end, s_end;
  std::vector<tuple_fields> tuples;
};

// An MA that owns its chain; not copyable, since the MA points into the chain.
class built_ma {
 public:
  explicit built_ma(const ma_fields& fields, bool reverse = false) : chain_(fields.tuples.size()) {
    for (size_t i = 0; i < chain_.size(); ++i) {
      chain_[i] = {i + 1 < chain_.size() ? &chain_[i + 1] : nullptr, fields.tuples[i].end,
                   fields.tuples[i].diag, fields.tuples[i].size};
    }
    ma_.tuples = chain_.empty() ? nullptr : chain_.data();
    ma_.q_start = fields.q_start;
    ma_.s_start = fields.s_start;
    ma_.q_end = fields.q_end;
    ma_.s_end = fields.s_end;
    ma_.reverse = reverse ? 1 : 0;
  }
  built_ma(const built_ma&) = delete;
  built_ma& operator=(const built_ma&) = delete;

  const MA& ma() const { return ma_; }

 private:
  std::vector<tuple> chain_;
  MA ma_{};
};

// Runs `print` with gv_output on a temporary file and returns what it wrote.
template <class Print>
std::string printed_by(Print&& print) {
  FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return {};
  mutable_params().gv_output = out;
  print();
  mutable_params().gv_output = nullptr;
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
  std::fclose(out);
  return text;
}

}  // namespace velk::test
