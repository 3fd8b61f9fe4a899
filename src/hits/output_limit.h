// -O as a per-record raise of the score threshold: candidate scores are counted by bit
// length, and a class holding more than -O candidates raises the hit state's score threshold
// above it. -O's other meaning, the print cap, lives in output/print_cap.h.
#pragma once

#include <cstdint>
#include <vector>

namespace velk {

struct hit_state;

// How many candidates a score class holds before the threshold rises above it.
int64_t score_class_capacity();

// How many more candidates can be counted from these counts and this threshold before one
// of them could raise the threshold.
int64_t room_before_raise(const int64_t count[64], int64_t threshold);

// Bit length of v: 0 for v <= 0, otherwise the number of binary digits.
int64_t score_bit_length(int64_t v);

// Records one candidate score; may raise h.score_threshold. The raise prints its two
// messages, unless h.candidate_log is set: then the bit length is appended to the log and
// the messages are left to whoever replays it (replay_candidates).
void record_candidate_score(hit_state& h, int64_t score);

// The counts and threshold that decide what the output limit keeps.
struct limit_state {
  int64_t threshold = 0;
  int64_t count[64] = {};
};

// Counts one candidate of bit length b; returns true when it raised the threshold.
bool count_candidate(limit_state& s, int64_t b);

// Replays a log of bit lengths recorded from `assumed` onto `actual`: true when the
// threshold after every candidate is the same from both states, that is when the run that
// wrote the log behaved as it would have from `actual`. Then `actual` takes in the log and
// the messages of each raise are printed; otherwise `actual` is left as it was.
bool replay_candidates(const std::vector<uint8_t>& log, limit_state assumed, limit_state& actual);

}  // namespace velk
