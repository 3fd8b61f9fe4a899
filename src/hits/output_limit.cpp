#include "hits/output_limit.h"

#include <algorithm>
#include <cstdio>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "hits/hit_state.h"

namespace velk {

namespace {

void print_raise(int64_t threshold) {
  progress_text("\n");
  warning("-O limit reached => increasing score threshold");
  char line[64];
  std::snprintf(line, sizeof line, "the score threshold is now = %ld\n", threshold);
  progress_text(line);
}

// Counts a candidate of bit length b; true when class b overflowed and raised the threshold.
bool count_into(int64_t count[64], int64_t& threshold, int64_t b) {
  count[b] += 1;
  // 2^b - 1, the largest score of class b (b <= 63, so it fits).
  const int64_t class_top = static_cast<int64_t>((uint64_t{1} << b) - 1);
  if (count[b] > score_class_capacity() && threshold < class_top) {
    threshold = class_top;
    return true;
  }
  return false;
}

}  // namespace

int64_t score_class_capacity() { return params().gv_output_limit; }

int64_t room_before_raise(const int64_t count[64], int64_t threshold) {
  // Only a class whose top score 2^b - 1 lies above the threshold can raise it.
  int64_t fullest = 0;
  for (int64_t b = 0; b < 64; ++b) {
    const auto class_top = static_cast<int64_t>((uint64_t{1} << b) - 1);
    if (class_top > threshold) fullest = std::max(fullest, count[b]);
  }
  return score_class_capacity() - fullest;
}

int64_t score_bit_length(int64_t v) {
  int64_t b = 0;
  for (uint64_t u = v > 0 ? static_cast<uint64_t>(v) : 0; u != 0; u >>= 1) ++b;
  return b;
}

bool count_candidate(limit_state& s, int64_t b) { return count_into(s.count, s.threshold, b); }

// Thread rule: called only by the thread that runs hit processing for `f`, so MAcount and
// score_threshold need no lock.
void record_candidate_score(hit_state& h, int64_t score) {
  const int64_t b = score_bit_length(score);
  const bool raise = count_into(h.MAcount, h.score_threshold, b);
  if (h.candidate_log != nullptr) {
    h.candidate_log->push_back(static_cast<uint8_t>(b));
  } else if (raise) {
    print_raise(h.score_threshold);
  }
}

bool replay_candidates(const std::vector<uint8_t>& log, limit_state assumed, limit_state& actual) {
  if (assumed.threshold != actual.threshold) return false;
  limit_state replayed = actual;
  for (const uint8_t b : log) {
    count_candidate(assumed, b);
    count_candidate(replayed, b);
    if (assumed.threshold != replayed.threshold) return false;
  }
  for (const uint8_t b : log) {
    if (count_candidate(actual, b)) print_raise(actual.threshold);
  }
  return true;
}

}  // namespace velk
