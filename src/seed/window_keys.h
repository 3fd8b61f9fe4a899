// The keys of consecutive windows, computed as the window slides instead of window by
// window: the bases are packed two bits each into one word as they are read, and each
// pattern's key is gathered from that word, by one bit-gather instruction where the
// processor has it (BMI2), otherwise with one table per byte. Gives the keys of window_key
// exactly. Needs every span of the patterns used to be at most 32.
//
// Thread rule: the tables are built from the pattern set when constructed; an object
// belongs to the thread that uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "seed/pattern.h"

namespace velk {

// Below this many bases, reading the windows one by one with window_key costs less than
// building the tables.
inline constexpr int64_t kRollingFrom = 256;

// Test-only: true makes every window_keys constructed from now on gather by its byte tables,
// as without BMI2. Set before any search, never during one.
extern bool gv_window_keys_by_tables;

class window_keys {
 public:
  static constexpr int64_t kMaxSpan = 32;

  // Patterns first .. first + count - 1 of `seeds`.
  window_keys(const seed_patterns& seeds, int64_t first, int64_t count);

  // False when a span exceeds kMaxSpan: use window_key instead.
  bool usable() const { return usable_; }

  // Places the windows at position 0 of seq[0 .. length).
  void start(const uint8_t* seq, int64_t length);

  // The keys of the windows at the current position (keys[j] for pattern first + j; -1 when
  // the window has an unseedable base or reaches past the end), then moves one position on.
  void next(int64_t* keys);

 private:
  struct pattern_tables {
    int64_t span;
    int bytes;                      // bytes of the packed window
    uint64_t gather;                // the key bits of the packed window, for the bit gather
    std::vector<uint32_t> by_byte;  // bytes x 256 key contributions
  };

  void push();  // reads the base at position_ + longest_ into the packed words
  void next_by_tables(int64_t* keys);
  void next_by_gather(int64_t* keys);

  bool gather_ = false;  // the processor has the bit gather

  bool usable_ = true;
  int64_t longest_ = 0;
  std::vector<pattern_tables> patterns_;
  const uint8_t* seq_ = nullptr;
  int64_t length_ = 0;
  int64_t next_base_ = 0;  // the next base to read
  uint64_t bases_ = 0;     // the last `longest_` bases, two bits each, the latest lowest
  uint64_t bad_ = 0;       // one bit per base of `bases_`: unseedable or past the end
};

// The keys of the windows at p = 0, 1, ... of seq[0 .. length) for patterns first ..
// first + count - 1 of `seeds`, in turn (-1: no key), as window_key gives them. A sequence
// shorter than kRollingFrom, or a span above kMaxSpan, reads its windows one by one.
//
// Thread rule: an object belongs to the thread that uses it.
class window_key_reader {
 public:
  window_key_reader(const seed_patterns& seeds, int64_t first, int64_t count, const uint8_t* seq,
                    int64_t length);

  // keys[j] for pattern first + j of the window at p, the next position in turn.
  void next(int64_t p, int64_t* keys);

 private:
  const seed_patterns& seeds_;
  int64_t first_, count_;
  const uint8_t* seq_;
  int64_t length_;
  std::optional<window_keys> rolling_;
};

}  // namespace velk
