/*
 * Computes the keys of several patterns for successive windows of one sequence. The rolling path
 * keeps the latest bases packed in one word, two bits each with the newest lowest, and a parallel
 * word with one bit per base that marks the unusable ones. Starting loads the longest pattern's
 * window, and each step reads all keys before it shifts in one more base. The reader falls back to
 * computing each window afresh for short sequences or unusable patterns. Positions must be asked
 * for in order from 0, since the rolling path ignores the position it is given.
 */
#include "seed/window_keys.h"

#include <algorithm>
#include <string>
#include <utility>

#include "sequence/nucleotide.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velk {

// Read when a window_keys is constructed; a later change does not affect existing objects.
bool gv_window_keys_by_tables = false;

namespace {

bool has_bit_gather() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("bmi2") != 0;
#else
  return false;
#endif
}

}  // namespace

window_keys::window_keys(const seed_patterns& seeds, int64_t first, int64_t count) {
  gather_ = !gv_window_keys_by_tables && has_bit_gather();
  for (int64_t i = first; i < first + count; ++i) {
    if (seeds.span[i] > kMaxSpan) usable_ = false;
    longest_ = std::max(longest_, seeds.span[i]);
  }
  if (!usable_) return;
  for (int64_t i = first; i < first + count; ++i) {
    const std::string& motif = seeds.gp_motif[i];
    pattern_tables t;
    t.span = seeds.span[i];
    // Rounded up to whole bytes: span 12 takes 24 bits and 3 bytes, span 15 takes 30 bits and 4
    // bytes.
    t.bytes = static_cast<int>((2 * t.span + 7) / 8);
    t.by_byte.assign(static_cast<std::size_t>(t.bytes) * 256, 0);
    t.gather = 0;
    // Position j of the window sits at bits 2 (span - 1 - j) of the packed window; its key
    // bits are shifted left by the key bits of the positions after it.
    int shift = 0;
    // Runs from the last position so that the first ends up in the key's highest bits, as in
    // window_key. For "#-@", '@' takes bit 0 with shift 0 and '#' takes bits 4 and 5 with shift 1,
    // so the gather mask is 49.
    for (int64_t j = t.span - 1; j >= 0; --j) {
      const char s = motif[j];
      if (s != '#' && s != '@') continue;
      const int64_t bit = 2 * (t.span - 1 - j);
      // A base starts at an even bit, so it never straddles two bytes and one table row holds it
      // whole.
      const int64_t byte = bit / 8;
      const int64_t within = bit % 8;
      // The gather packs the bits it takes from the lowest up: the last position's first,
      // as the tables place them.
      t.gather |= (s == '#' ? uint64_t{3} : uint64_t{1}) << bit;
      for (int v = 0; v < 256; ++v) {
        const uint32_t base = (v >> within) & 3;
        const uint32_t bits = s == '#' ? base : (base & 1);
        t.by_byte[byte * 256 + v] |= bits << shift;
      }
      shift += s == '#' ? 2 : 1;
    }
    patterns_.push_back(std::move(t));
  }
}

void window_keys::push() {
  const int64_t i = next_base_++;
  const bool inside = i < length_;
  const uint8_t c = inside ? seq_[i] : 0;
  // Positions past the end count as bad, which gives windows running over the end the key -1.
  const bool bad = !inside || code_unseedable[c] != 0;
  bases_ = (bases_ << 2) | (bad ? 0 : code_base[c] & 3);
  bad_ = (bad_ << 1) | (bad ? 1 : 0);
}

void window_keys::start(const uint8_t* seq, int64_t length) {
  seq_ = seq;
  length_ = length;
  next_base_ = 0;
  bases_ = 0;
  bad_ = 0;
  for (int64_t j = 0; j < longest_; ++j) push();
}

void window_keys::next(int64_t* keys) {
  if (gather_) {
    next_by_gather(keys);
  } else {
    next_by_tables(keys);
  }
}

void window_keys::next_by_tables(int64_t* keys) {
  for (std::size_t j = 0; j < patterns_.size(); ++j) {
    const pattern_tables& t = patterns_[j];
    // With spans 12 and 15, the shorter pattern has drop 3: its window ends three bases before the
    // newest one loaded.
    const int64_t drop = longest_ - t.span;  // bases after this pattern's window
    const uint64_t window_bad = (bad_ >> drop) & ((uint64_t{1} << t.span) - 1);
    if (window_bad != 0) {
      keys[j] = -1;
      continue;
    }
    const uint64_t window = bases_ >> (2 * drop);
    uint32_t key = 0;
    // The top byte may also hold bits of older bases; they add nothing, as the tables were filled
    // only from the pattern's own positions.
    for (int b = 0; b < t.bytes; ++b) key |= t.by_byte[b * 256 + ((window >> (8 * b)) & 255)];
    keys[j] = key;
  }
  push();
}

#if defined(__x86_64__)
[[gnu::target("bmi2")]] void window_keys::next_by_gather(int64_t* keys) {
  for (std::size_t j = 0; j < patterns_.size(); ++j) {
    const pattern_tables& t = patterns_[j];
    const int64_t drop = longest_ - t.span;
    const uint64_t window_bad = (bad_ >> drop) & ((uint64_t{1} << t.span) - 1);
    // The mask selects only this pattern's bits, so older bases above the window need no clearing.
    keys[j] =
        window_bad != 0 ? -1 : static_cast<int64_t>(_pext_u64(bases_ >> (2 * drop), t.gather));
  }
  push();
}
#else
void window_keys::next_by_gather(int64_t* keys) { next_by_tables(keys); }
#endif

window_key_reader::window_key_reader(const seed_patterns& seeds, int64_t first, int64_t count,
                                     const uint8_t* seq, int64_t length)
    : seeds_(seeds), first_(first), count_(count), seq_(seq), length_(length) {
  if (length >= kRollingFrom) rolling_.emplace(seeds, first, count);
  if (rolling_ && rolling_->usable()) {
    rolling_->start(seq, length);
  } else {
    rolling_.reset();
  }
}

void window_key_reader::next(int64_t p, int64_t* keys) {
  if (rolling_) {
    rolling_->next(keys);
    return;
  }
  for (int64_t j = 0; j < count_; ++j) {
    const int64_t i = first_ + j;
    int64_t key = -1;
    // The length test must come first: it keeps window_key from reading past the end, also when
    // the sequence is shorter than the span.
    if (p > length_ - seeds_.span[i] || !window_key(seeds_, i, seq_ + p, key)) key = -1;
    keys[j] = key;
  }
}

}  // namespace velk
