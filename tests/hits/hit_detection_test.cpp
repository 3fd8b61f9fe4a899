#include "hits/hit_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.h"
#include "base/parameters.h"
#include "base/progress.h"
#include "hits/feature.h"
#include "hits/hit_judge.h"
#include "hits/records.h"
#include "seed/key_index.h"
#include "seed/pattern.h"
#include "seed/scanned_index.h"
#include "sequence/fasta.h"
#include "sequence/nucleotide.h"
#include "support/clean_state.h"
#include "support/sequences.h"
#include "support/tuples.h"

namespace velk {
namespace {

// Most scans use delta 2; NeighbourSearchReachesDeltaDiagonals tries others.
constexpr int64_t kRho = 30;
constexpr int64_t kDelta = 2;
constexpr int64_t kSpan = 7;
const char* const kSolid = "#######";

using bases = std::vector<uint8_t>;

bases encode(const std::string& text) { return velk_test::codes(text); }

char complement(char c) {
  const std::size_t i = std::string_view("ACGT").find(c);
  return i == std::string_view::npos ? c : "TGCA"[i];
}

std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) c = complement(c);
  return r;
}

// Content for shared segments on an N background: no window of kSpan bases (nor its reverse
// complement) occurs twice among everything one generator hands out, so the only seed hits
// of a scan are the copies a test plants on purpose.
class fresh_bases {
 public:
  explicit fresh_bases(uint32_t seed) : rng_(seed) {}

  std::string next(int64_t n) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string s;
      std::vector<std::string> taken;
      while (static_cast<int64_t>(s.size()) < n && extend(s, taken)) {
      }
      if (static_cast<int64_t>(s.size()) == n) return s;
      for (const std::string& w : taken) used_.erase(w);
    }
    throw std::logic_error("no fresh content");
  }

  // A copy of s whose base i differs, with no window seen before.
  std::string variant(const std::string& s, int64_t i) {
    for (char b : std::string("ACGT")) {
      if (b == s[i]) continue;
      std::string v = s;
      v[i] = b;
      std::vector<std::string> taken;
      bool ok = true;
      const int64_t n = static_cast<int64_t>(v.size());
      for (int64_t end = std::max(i + 1, kSpan); end <= std::min(n, i + kSpan) && ok; ++end) {
        ok = take(v.substr(end - kSpan, kSpan), taken);
      }
      if (ok) return v;
      for (const std::string& w : taken) used_.erase(w);
    }
    throw std::logic_error("no fresh variant");
  }

 private:
  bool take(const std::string& w, std::vector<std::string>& taken) {
    const std::string rc = reverse_complement(w);
    if (used_.count(w) != 0 || used_.count(rc) != 0) return false;
    used_.insert(w);
    used_.insert(rc);
    taken.push_back(w);
    taken.push_back(rc);
    return true;
  }

  bool extend(std::string& s, std::vector<std::string>& taken) {
    std::string order = "ACGT";
    std::shuffle(order.begin(), order.end(), rng_);
    for (char b : order) {
      std::string t = s + b;
      const int64_t n = static_cast<int64_t>(t.size());
      if (n < kSpan || take(t.substr(n - kSpan), taken)) {
        s = t;
        return true;
      }
    }
    return false;
  }

  std::mt19937 rng_;
  std::set<std::string> used_;
};

// The same fresh bases at query position q and second-sequence position s of `chunk`; the
// second copy differs at the indexes in `mutate`.
struct segment {
  int64_t q, s, len;
  std::vector<int64_t> mutate = {};
  int64_t chunk = 0;
};

struct layout {
  std::string query;
  sequence_set second;
};

sequence_set make_set(const std::vector<std::string>& chunks) {
  sequence_set set;
  set.nbchunks = static_cast<int64_t>(chunks.size());
  for (const std::string& c : chunks) {
    set.chunkstart.push_back(set.size);
    set.chunksize.push_back(static_cast<int64_t>(c.size()));
    set.chunkname.push_back("chunk");
    const bases b = encode(c);
    set.data.insert(set.data.end(), b.begin(), b.end());
    set.size += static_cast<int64_t>(c.size());
  }
  return set;
}

void write(std::string& target, int64_t at, const std::string& content) {
  if (at < 0 || at + static_cast<int64_t>(content.size()) > static_cast<int64_t>(target.size())) {
    throw std::logic_error("segment outside its sequence");
  }
  target.replace(static_cast<std::size_t>(at), content.size(), content);
}

// Segments on N background. A segment of the second sequence may run past the end of its
// chunk into the next one.
layout build(int64_t query_length, const std::vector<int64_t>& chunk_lengths,
             const std::vector<segment>& segments) {
  fresh_bases fresh(1);
  layout out;
  out.query.assign(static_cast<std::size_t>(query_length), 'N');
  std::string flat;
  std::vector<int64_t> starts;
  for (int64_t n : chunk_lengths) {
    starts.push_back(static_cast<int64_t>(flat.size()));
    flat.append(static_cast<std::size_t>(n), 'N');
  }
  for (const segment& g : segments) {
    const std::string content = fresh.next(g.len);
    write(out.query, g.q, content);
    std::string copy = content;
    for (int64_t i : g.mutate) copy = fresh.variant(copy, i);
    write(flat, starts[g.chunk] + g.s, copy);
  }
  std::vector<std::string> chunks;
  for (std::size_t c = 0; c < chunk_lengths.size(); ++c) {
    chunks.push_back(flat.substr(starts[c], chunk_lengths[c]));
  }
  out.second = make_set(chunks);
  return out;
}

// A single chunk holding each segment twice, at q and at s (self-comparison).
std::string build_self(int64_t length, const std::vector<segment>& segments) {
  fresh_bases fresh(1);
  std::string chunk(static_cast<std::size_t>(length), 'N');
  for (const segment& g : segments) {
    const std::string content = fresh.next(g.len);
    write(chunk, g.q, content);
    write(chunk, g.s, content);
  }
  return chunk;
}

using velk_test::chain_of;
using velk_test::tuple_view;

// The anchor chain of one MA and the second-file chunk it comes from.
struct chain {
  std::vector<tuple_view> tuples;
  int64_t chunk = 0;
  bool operator==(const chain&) const = default;
};

std::ostream& operator<<(std::ostream& os, const chain& c) {
  os << "chunk " << c.chunk << ":";
  for (const tuple_view& t : c.tuples) os << " " << t;
  return os;
}

struct ma_view {
  int64_t q_start, s_start, q_end, s_end, score;
  bool operator==(const ma_view&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ma_view& m) {
  return os << "q[" << m.q_start << "," << m.q_end << ") s[" << m.s_start << "," << m.s_end
            << ") score " << m.score;
}

struct counters {
  int64_t single_hits, chains_built, align_tested;
  int64_t tests = 0, extensions = 0;
  bool operator==(const counters&) const = default;
};

std::ostream& operator<<(std::ostream& os, const counters& c) {
  return os << "hits " << c.single_hits << ", chains " << c.chains_built << ", tested "
            << c.align_tested << ", tests " << c.tests << ", extensions " << c.extensions;
}

struct scan_result {
  counters n;
  std::vector<chain> chains;
  std::vector<ma_view> mas;
  std::vector<int8_t> reverse;
  std::string err;
  bool hits_from_index = false;     // the scan took its hits from the second file's index
  int64_t threshold = 0;            // the score threshold at the end (-O raises it)
  std::vector<int64_t> candidates;  // the candidate scores counted by bit length
  int64_t keys_removed = 0;         // by -t, over every pattern's index
};

enum class scan { multi_chunk, forward_self, reverse_self };

std::string random_bases(std::mt19937& rng, std::size_t n) {
  std::string t(n, 'A');
  for (char& c : t) c = "ACGT"[rng() % 4];
  return t;
}

// The records a scan leaves: counters, chains, MA records and strands.
void expect_same_records(const scan_result& got, const scan_result& want) {
  EXPECT_EQ(got.n, want.n);
  EXPECT_EQ(got.chains, want.chains);
  EXPECT_EQ(got.mas, want.mas);
  EXPECT_EQ(got.reverse, want.reverse);
}

// The given seed patterns, or the default ones when there are none.
void use_patterns(const std::vector<std::string>& patterns) {
  if (patterns.empty()) {
    install_default_patterns();
  } else {
    set_patterns(patterns);
  }
}

class HitDetection : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    set_patterns({kSolid});
    mutable_params().gv_rho = kRho;
    mutable_params().gv_delta = kDelta;
    mutable_params().gv_rho_delta_1 = kRho + kDelta + 1;
    initialise_deltashift();
    mutable_params().gv_entropy_min = 0;
    mutable_params().gv_trim = 0;
  }

  // Runs one scan on a new feature and collects what it leaves behind; frees every MA.
  static scan_result run(scan kind, const std::string& query, const sequence_set& second,
                         int64_t threshold, const scanned_index* second_index = nullptr,
                         int64_t hit_threads = 1, int64_t scan_helpers = 0) {
    feature* raw = nullptr;
    InitFeature(&raw);
    std::unique_ptr<feature> f(raw);
    f->threads.hit_threads = hit_threads;
    f->threads.scan_helpers = scan_helpers;
    const bases q = encode(query);
    const auto L = static_cast<int64_t>(q.size());
    set_dots_table(ComputeDotsTable(1, {L}));
    bases rev;
    if (kind == scan::reverse_self) rev = encode(reverse_complement(query));
    const uint8_t* query_data = kind == scan::reverse_self ? rev.data() : q.data();
    prepare_feature(*f, query_data, L, kind == scan::reverse_self ? 1 : 0, 0, threshold);

    testing::internal::CaptureStderr();
    switch (kind) {
      case scan::multi_chunk:
        Assemble(query_data, L, second, *f, second_index);
        break;
      case scan::forward_self:
        forward_self_scan(q.data(), L, *f);
        break;
      case scan::reverse_self:
        reverse_self_scan(rev.data(), q.data(), L, *f);
        break;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    scan_result r = collect(*f);
    r.err = err;
    r.hits_from_index = f->scan_buffers.hits_from_index;
    return r;
  }

  // The counters and the MA records of a finished scan; frees the records.
  static scan_result collect(feature& f) {
    scan_result r;
    r.n = {f.nb_single_hits, f.nb_chains_built, f.nb_align_tested, f.nb_single_hit_tests,
           f.nb_single_hit_extensions};
    EXPECT_EQ(f.hits.tuple_queue_head, nullptr) << "the scan frees its queue";
    int64_t listed = 0;
    for (MA* m = f.hits.alignments.head; m != nullptr; ++listed) {
      chain c;
      c.chunk = m->chunk;
      c.tuples = chain_of(m->tuples);
      r.chains.push_back(c);
      r.mas.push_back({m->q_start, m->s_start, m->q_end, m->s_end, m->score});
      r.reverse.push_back(m->reverse);
      MA* next = m->next;
      free_MA(m, f.hits.tuples);
      m = next;
    }
    EXPECT_EQ(f.nb_align_detected, listed);
    f.hits.alignments.head = f.hits.alignments.tail = nullptr;
    r.threshold = f.hits.score_threshold;
    r.candidates.assign(std::begin(f.hits.MAcount), std::end(f.hits.MAcount));
    r.keys_removed = f.nb_keys_removed;
    return r;
  }

  static scan_result assemble(const layout& l, int64_t threshold) {
    return run(scan::multi_chunk, l.query, l.second, threshold);
  }

  static scan_result self(scan kind, const std::string& chunk, int64_t threshold) {
    return run(kind, chunk, sequence_set{}, threshold);
  }

  static std::string all_dots() {
    return std::string(static_cast<std::size_t>(dots_table()[0]), '.');
  }
};

TEST_F(HitDetection, DeltaShiftTableFollowsDelta) {
  ASSERT_NE(gv_delta_shift, nullptr);
  EXPECT_EQ(std::vector<int64_t>(gv_delta_shift, gv_delta_shift + 2 * kDelta + 1),
            (std::vector<int64_t>{0, -1, 1, -2, 2}));
  const int64_t* built = gv_delta_shift;
  initialise_deltashift();
  EXPECT_EQ(gv_delta_shift, built) << "same delta, same table";
  mutable_params().gv_delta = 3;
  initialise_deltashift();
  EXPECT_EQ(std::vector<int64_t>(gv_delta_shift, gv_delta_shift + 7),
            (std::vector<int64_t>{0, -1, 1, -2, 2, -3, 3}));
  mutable_params().gv_delta = 0;
  initialise_deltashift();
  EXPECT_EQ(gv_delta_shift[0], 0);
}

// A run of 12 on diagonal 20, then a run of 12 on diagonal 20 + shift: the second run's
// first hit finds the first run exactly when |shift| <= delta, for any delta.
TEST_F(HitDetection, NeighbourSearchReachesDeltaDiagonals) {
  const struct {
    int64_t delta, shift;
    bool joined;
  } cases[] = {{0, 0, true},
               {0, -1, false},
               {0, 1, false},
               {1, -1, true},
               {3, -3, true},
               {3, 3, true},
               {3, -4, false},
               {3, 4, false},
               {6, -6, true},
               {6, 6, true},
               {6, 7, false},
               // Wide enough for the neighbour to lie in neither the first nor the last group
               // of 16 diagonals that the search's range touches.
               {20, 10, true},
               {20, -10, true},
               {20, -8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "delta " << c.delta << ", shift " << c.shift);
    mutable_params().gv_delta = c.delta;
    mutable_params().gv_rho_delta_1 = kRho + c.delta + 1;
    initialise_deltashift();
    const scan_result r =
        assemble(build(300, {300}, {{100, 120, 12}, {125 - c.shift, 145, 12}}), -1000000);
    EXPECT_EQ(r.n, (counters{12, c.joined ? 1 : 2, c.joined ? 1 : 2}));
    if (c.joined) {
      ASSERT_FALSE(r.chains.empty());
      EXPECT_EQ(r.chains.back().tuples.back(), (tuple_view{157, 20 + c.shift, 12}));
    }
  }
}

// Query and second sequence of 300 bases (diagonal offset 300), pattern "#######", rho 30,
// delta 2, -c 2. A hit at second-sequence end e and query end q lies on diagonal e - q;
// the chains are those of the MA records, with plain diagonals.
struct chain_case {
  const char* name;
  std::vector<segment> segments;
  counters expected;
  std::vector<chain> chains;
  std::vector<int64_t> chunks = {300};
};

TEST_F(HitDetection, SeedHitsChainIntoTuples) {
  const std::vector<chain_case> cases = {
      {"isolated_hit", {{100, 120, 7}}, {1, 0, 0}, {}},
      {"next_window", {{100, 120, 8}}, {2, 1, 1}, {{{{128, 20, 8}}}}},
      {"run_of_six_windows", {{100, 120, 12}}, {6, 1, 1}, {{{{132, 20, 12}}}}},
      // e - P = span + 1: the first tuple (minimal span) grows to end at e.
      {"gap_span_plus_1", {{100, 120, 7}, {108, 128, 7}}, {2, 1, 1}, {{{{135, 20, 15}}}}},
      {"gap_span_plus_2",
       {{100, 120, 7}, {109, 129, 7}},
       {2, 1, 1},
       {{{{127, 20, 7}, {136, 20, 7}}}}},
      // Too far apart for the link to pay: one chain, two MA records.
      {"gap_rho", {{100, 120, 7}, {130, 150, 7}}, {2, 1, 1}, {{{{127, 20, 7}}}, {{{157, 20, 7}}}}},
      {"gap_rho_plus_1", {{100, 120, 7}, {131, 151, 7}}, {2, 0, 0}, {}},
      // At e - P = rho the query distance decides: rho - 1 from the lower diagonal, rho + 1
      // from the higher one.
      {"gap_rho_from_lower_diagonal",
       {{100, 120, 7}, {129, 150, 7}},
       {2, 1, 1},
       {{{{127, 20, 7}}}, {{{157, 21, 7}}}}},
      {"gap_rho_from_higher_diagonal", {{100, 120, 7}, {131, 150, 7}}, {2, 0, 0}, {}},
      {"gap_rho_plus_1_from_lower_diagonal", {{100, 120, 7}, {130, 151, 7}}, {2, 0, 0}, {}},
      // A hit on a neighbouring diagonal does not grow the tuple it found, however close.
      {"shift_near_the_tuple_end",
       {{100, 120, 7}, {109, 128, 7}},
       {2, 1, 1},
       {{{{127, 20, 7}, {135, 19, 7}}}}},
      // The middle hit has no neighbour and cuts the diagonal's link: the third hit starts a
      // new chain instead of joining the first.
      {"no_neighbour_cuts_the_link",
       {{100, 120, 8}, {150, 170, 7}, {160, 180, 7}},
       {4, 2, 2},
       {{{{128, 20, 8}}}, {{{177, 20, 7}, {187, 20, 7}}}}},
      // A run of 12 on diagonal 20, then a run of 12 on diagonal 20 + k.
      {"shift_minus_3",
       {{100, 120, 12}, {120, 137, 12}},
       {12, 2, 2},
       {{{{132, 20, 12}}}, {{{149, 17, 12}}}}},
      {"shift_minus_2",
       {{100, 120, 12}, {119, 137, 12}},
       {12, 1, 1},
       {{{{132, 20, 12}, {149, 18, 12}}}}},
      {"shift_minus_1",
       {{100, 120, 12}, {118, 137, 12}},
       {12, 1, 1},
       {{{{132, 20, 12}, {149, 19, 12}}}}},
      {"shift_plus_1",
       {{100, 120, 12}, {116, 137, 12}},
       {12, 1, 1},
       {{{{132, 20, 12}, {149, 21, 12}}}}},
      {"shift_plus_2",
       {{100, 120, 12}, {115, 137, 12}},
       {12, 1, 1},
       {{{{132, 20, 12}, {149, 22, 12}}}}},
      {"shift_plus_3",
       {{100, 120, 12}, {114, 137, 12}},
       {12, 2, 2},
       {{{{132, 20, 12}}}, {{{149, 23, 12}}}}},
      // Earlier hits on diagonals 18 and 22, then a hit on 20: -2 is tried before +2.
      {"minus_2_before_plus_2",
       {{102, 120, 7}, {110, 132, 7}, {124, 144, 7}},
       {3, 1, 1},
       {{{{127, 18, 7}}}, {{{151, 20, 7}}}}},
      // Earlier hits on diagonals 18 and 21, then a hit on 20: +1 is tried before -2.
      {"plus_1_before_minus_2",
       {{102, 120, 7}, {111, 132, 7}, {124, 144, 7}},
       {3, 1, 1},
       {{{{139, 21, 7}}}, {{{151, 20, 7}}}}},
      // Two second-file chunks: the counts add up, positions are relative to each chunk.
      {"one_chain_per_chunk",
       {{100, 120, 8, {}, 0}, {200, 220, 8, {}, 1}},
       {4, 2, 2},
       {{{{128, 20, 8}}, 0}, {{{228, 20, 8}}, 1}},
       {300, 300}},
      // Same diagonal, 10 bases further, but in the next chunk: the tables were reset.
      {"no_chain_across_chunks",
       {{100, 120, 7, {}, 0}, {110, 130, 7, {}, 1}},
       {2, 0, 0},
       {},
       {300, 300}},
      // A chunk of 6 bases cannot hold a window of 7, even when the next chunk completes it.
      {"chunk_shorter_than_span", {{100, 0, 7}}, {0, 0, 0}, {}, {6, 300}},
      {"chunk_of_one_span", {{100, 0, 7}}, {1, 0, 0}, {}, {7, 300}},
  };
  for (const chain_case& c : cases) {
    SCOPED_TRACE(c.name);
    const scan_result r = assemble(build(300, c.chunks, c.segments), -1000000);
    EXPECT_EQ(r.n, c.expected);
    EXPECT_EQ(r.chains, c.chains);
    EXPECT_EQ(r.err, all_dots());
  }
}

TEST_F(HitDetection, MARecordsOfAMultiChunkScan) {
  const scan_result r =
      assemble(build(300, {300, 300}, {{100, 120, 8, {}, 0}, {200, 220, 8, {}, 1}}), -1000000);
  EXPECT_EQ(r.mas, (std::vector<ma_view>{{100, 120, 108, 128, 40}, {200, 220, 208, 228, 40}}));
  EXPECT_EQ(r.reverse, (std::vector<int8_t>{0, 0}));
}

// The first tuple of a chain has the minimal span, whatever pattern gave the first hit; a
// hit joins a tuple when it ends at most its own pattern's span + 1 after it. The long
// pattern's joker sits on a base that differs between the copies, so the short pattern
// cannot hit there.
TEST_F(HitDetection, FirstTupleHasTheMinimalSpan) {
  set_patterns({kSolid, "#####-#####"});
  const std::vector<chain_case> cases = {
      {"long_first_short_at_gap_8",
       {{100, 120, 11, {5}}, {112, 132, 7}},
       {2, 1, 1},
       {{{{139, 20, 15}}}}},
      {"long_first_short_at_gap_9",
       {{100, 120, 11, {5}}, {113, 133, 7}},
       {2, 1, 1},
       {{{{131, 20, 7}, {140, 20, 7}}}}},
      {"short_first_long_at_gap_12",
       {{100, 120, 7}, {108, 128, 11, {5}}},
       {2, 1, 1},
       {{{{139, 20, 19}}}}},
      {"short_first_long_at_gap_13",
       {{100, 120, 7}, {109, 129, 11, {5}}},
       {2, 1, 1},
       {{{{127, 20, 7}, {140, 20, 11}}}}},
  };
  for (const chain_case& c : cases) {
    SCOPED_TRACE(c.name);
    const scan_result r = assemble(build(300, c.chunks, c.segments), -1000000);
    EXPECT_EQ(r.n, c.expected);
    EXPECT_EQ(r.chains, c.chains);
  }
}

// In the multi-chunk scan a window that ends the query lies on the lowest diagonal possible
// at its position; a shift below it is clamped back, so it cannot pair with the hit one
// position earlier that also ended the query. One base before the end, it can.
TEST_F(HitDetection, ShiftedDiagonalsStayPossible) {
  set_patterns({"#####"});
  const struct { int64_t query_start, chains; } cases[] = {{295, 0}, {294, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query_start);
    layout l{std::string(300, 'N'), {}};
    write(l.query, c.query_start, "AAAAA");
    std::string second(300, 'N');
    write(second, 100, "AAAAAA");
    l.second = make_set({second});
    const scan_result r = assemble(l, -1000000);
    EXPECT_EQ(r.n, (counters{2, c.chains, c.chains}));
  }
}

// At the hand-off at 16 384 a list whose tuple ends 22 bases behind the scan is still open
// (only a list before the queue's tail can be handed over, hence the second chain): it stays
// in the queue and a hit rho bases further on joins it.
TEST_F(HitDetection, ListsOpenAtAHandOffKeepGrowing) {
  const scan_result r =
      assemble(build(300, {16500}, {{100, 16354, 8}, {200, 16370, 8}, {131, 16385, 7}}), -1000000);
  EXPECT_EQ(r.n, (counters{5, 2, 2}));
  // The weaker tuple leaves the chain first and becomes an MA of its own.
  EXPECT_EQ(r.chains, (std::vector<chain>{
                          {{{16392, 16254, 7}}}, {{{16362, 16254, 8}}}, {{{16378, 16170, 8}}}}));
  EXPECT_EQ(r.err, all_dots());
}

// -c 1: a hit without a neighbour is kept when its ungapped extension (left part starting
// inside the seed window) scores above the threshold; N against N costs 4.
TEST_F(HitDetection, SingleHitsAreTestedByUngappedExtension) {
  mutable_params().gv_hit_criterion = 1;
  const struct {
    const char* name;
    std::vector<segment> segments;
    int64_t threshold;
    counters expected;
    std::vector<chain> chains;
  } cases[] = {
      // Left 35, right never improves: the tuple ends at e.
      {"window_beats_34", {{100, 120, 7}}, 34, {1, 1, 1, 1, 1}, {{{{127, 20, 7}}}}},
      {"window_not_above_35", {{100, 120, 7}}, 35, {1, 0, 0, 1, 0}, {}},
      // Right 15: the tuple reaches the end of the match; the later hits lie behind its end.
      {"right_extension", {{100, 120, 10}}, 49, {4, 1, 1, 1, 1}, {{{{130, 20, 10}}}}},
      // The failed test records the hit; the next hit finds it as a neighbour. The chain
      // scores 50, not above the threshold, so no MA.
      {"failed_test_then_neighbour", {{100, 120, 10}}, 50, {4, 1, 1, 1, 0}, {}},
      // Two windows before a mismatch; the right walk passes it. The second hit lies behind
      // the tuple's end: dropped, not recorded, so a hit rho bases after the tuple's end
      // still finds the tuple. That tuple alone does not score above 40: no MA of its own.
      {"right_extension_past_a_mismatch",
       {{100, 120, 10, {8}}, {133, 153, 7}},
       40,
       {3, 1, 1, 1, 1},
       {{{{130, 20, 10}}}}},
      // The right walk goes on while the sum stays at or above -X - best: 12 N (-48 after a
      // best of 15), then 12 matches and a mismatch without a window.
      {"right_walk_crosses_a_gap",
       {{100, 120, 10}, {122, 142, 13, {6}}},
       50,
       {4, 1, 1, 1, 1},
       {{{{155, 20, 35}}}}},
      // Likewise to the left: 16 N (-64 after a best of 35), then 18 matches.
      {"left_walk_crosses_a_gap",
       {{64, 84, 20, {6, 13}}, {100, 120, 7}},
       50,
       {1, 1, 1, 1, 1},
       {{{{127, 20, 43}}}}},
      // One window only (the others cover the mismatch); the left walk passes the mismatch.
      {"left_extension_past_a_mismatch",
       {{100, 120, 10, {2}}},
       40,
       {1, 1, 1, 1, 1},
       {{{{130, 20, 10}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const scan_result r = assemble(build(300, {300}, c.segments), c.threshold);
    EXPECT_EQ(r.n, c.expected);
    EXPECT_EQ(r.chains, c.chains);
  }
}

// Two hits on one diagonal, 32 bases apart: not neighbours (32 > rho), but the second lies
// within rho + span of the first. The self scans skip its test; the multi-chunk scan does
// not.
TEST_F(HitDetection, SelfScansSkipTheTestOfARecentDiagonal) {
  mutable_params().gv_hit_criterion = 1;
  const scan_result multi = assemble(build(300, {300}, {{100, 120, 7}, {132, 152, 7}}), 1000);
  EXPECT_EQ(multi.n, (counters{2, 0, 0, 2, 0}));
  const scan_result fwd =
      self(scan::forward_self, build_self(300, {{20, 120, 7}, {52, 152, 7}}), 1000);
  EXPECT_EQ(fwd.n, (counters{2, 0, 0, 1, 0}));
}

// The forward self scan searches only window pairs whose second window ends more than T
// bases after the query window.
TEST_F(HitDetection, ForwardSelfScanKeepsTheTandemDistance) {
  const struct {
    int64_t T, distance, hits;
  } cases[] = {{16, 16, 0}, {16, 17, 1}, {20, 20, 0}, {20, 21, 1}, {0, 8, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "T " << c.T << " distance " << c.distance);
    mutable_params().gv_tandem_distance = c.T;
    const scan_result r =
        self(scan::forward_self, build_self(300, {{100, 100 + c.distance, 7}}), -1000000);
    EXPECT_EQ(r.n, (counters{c.hits, 0, 0}));
    EXPECT_EQ(r.err, all_dots());
  }
}

TEST_F(HitDetection, ForwardSelfScanChainsARepeat) {
  const scan_result r = self(scan::forward_self, build_self(300, {{100, 150, 8}}), -1000000);
  EXPECT_EQ(r.n, (counters{2, 1, 1}));
  EXPECT_EQ(r.chains, (std::vector<chain>{{{{158, 50, 8}}}}));
  EXPECT_EQ(r.mas, (std::vector<ma_view>{{100, 150, 108, 158, 40}}));
}

// A word at 100 and its reverse complement at 200: of the two mirror-image pairs only the
// one with q < L - e is searched. The query is the reverse complement of the chunk, where
// the word lies at [92, 100).
TEST_F(HitDetection, ReverseSelfScanSearchesOneOfTwoMirrorPairs) {
  fresh_bases fresh(3);
  const std::string w = fresh.next(8);
  std::string chunk(300, 'N');
  write(chunk, 100, w);
  write(chunk, 200, reverse_complement(w));
  const scan_result r = self(scan::reverse_self, chunk, -1000000);
  EXPECT_EQ(r.n, (counters{2, 1, 1}));
  EXPECT_EQ(r.chains, (std::vector<chain>{{{{108, 8, 8}}}}));
  EXPECT_EQ(r.mas, (std::vector<ma_view>{{92, 100, 100, 108, 40}}));
  EXPECT_EQ(r.reverse, (std::vector<int8_t>{1}));
}

// A window pair with q = L - e is its own mirror image: a word followed at once by its
// reverse complement gives no hit, one N between them gives one.
TEST_F(HitDetection, ReverseSelfScanStopsAtLMinusE) {
  const struct { int64_t separation, hits; } cases[] = {{0, 0}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.separation);
    fresh_bases fresh(4);
    const std::string w = fresh.next(kSpan);
    std::string chunk(300, 'N');
    write(chunk, 100, w);
    write(chunk, 100 + kSpan + c.separation, reverse_complement(w));
    const scan_result r = self(scan::reverse_self, chunk, -1000000);
    EXPECT_EQ(r.n, (counters{c.hits, 0, 0}));
  }
}

// A first chunk with more than 65 534 recorded hits resets the diagonal tables completely.
// The second chunk holds two lone ACGT, near its start and near the end of what the first
// chunk covered. The query occurrences of ACGT lie on diagonals at least 4 apart: they add
// hits but no chain, although the first chunk left recent hits on those diagonals (some of
// them after its 65 535th recorded hit).
TEST_F(HitDetection, FullResetAfterACrowdedChunk) {
  set_patterns({"####"});
  std::mt19937 rng(5);
  auto random = [&rng](std::size_t n) { return random_bases(rng, n); };
  const std::string query = random(2000);
  const std::string crowded = random(20000);
  std::string lone(19100, 'N');
  write(lone, 20, "ACGT");
  write(lone, 19000, "ACGT");
  int64_t occurrences = 0;
  for (auto at = query.find("ACGT"); at != std::string::npos; at = query.find("ACGT", at + 1)) {
    ++occurrences;
  }
  ASSERT_GT(occurrences, 1);

  const scan_result first = run(scan::multi_chunk, query, make_set({crowded}), 1000);
  const scan_result both = run(scan::multi_chunk, query, make_set({crowded, lone}), 1000);
  ASSERT_GT(first.n.single_hits, 65534);
  EXPECT_EQ(both.n.single_hits, first.n.single_hits + 2 * occurrences);
  EXPECT_EQ(both.n.chains_built, first.n.chains_built);
  EXPECT_EQ(both.n.align_tested, first.n.align_tested);
}

// 40 kb against 40 kb with the default patterns: hand-offs to the hit-processing thread at
// 16 384 and 32 768, repeats planted across both. Every run gives the same MA list, and each
// repeat is one MA (its ends may leave the diagonal by an indel in the random flanks).
TEST_F(HitDetection, LongScanIsReproducible) {
  install_default_patterns();
  std::mt19937 rng(9);
  const int64_t n = 40000;
  std::string query(n, 'A'), second(n, 'A');
  for (char& c : query) c = "ACGT"[rng() % 4];
  for (char& c : second) c = "ACGT"[rng() % 4];
  struct repeat {
    int64_t q, s;
  };
  const repeat repeats[] = {{2000, 16200}, {7000, 32600},  {12000, 1000},  {17000, 5000},
                            {22000, 9000}, {27000, 21000}, {32000, 26000}, {37000, 37000}};
  const int64_t len = 400;
  for (const repeat& r : repeats) {
    for (int64_t i = 0; i < len; ++i) {
      char b = query[r.q + i];
      if (i % 37 == 18) b = complement(b);  // a transversion every 37 bases
      second[r.s + i] = b;
    }
  }
  const sequence_set set = make_set({second});

  const scan_result reference = run(scan::multi_chunk, query, set, -1000000);
  for (const repeat& r : repeats) {
    SCOPED_TRACE(testing::Message() << "repeat at " << r.s);
    int64_t found = 0;
    for (const ma_view& m : reference.mas) {
      const bool covers_query = m.q_start <= r.q + 20 && m.q_end >= r.q + len - 20;
      const bool covers_second = m.s_start <= r.s + 20 && m.s_end >= r.s + len - 20;
      const bool on_diagonal = std::abs((m.s_end - m.q_end) - (r.s - r.q)) <= kDelta;
      if (covers_query && covers_second && on_diagonal) {
        ++found;
      }
    }
    EXPECT_EQ(found, 1);
  }
  for (int run_index = 0; run_index < 2; ++run_index) {
    const scan_result again = run(scan::multi_chunk, query, set, -1000000);
    EXPECT_EQ(again.n, reference.n);
    EXPECT_EQ(again.mas, reference.mas);
    EXPECT_EQ(again.chains, reference.chains);
  }
}

// A copy of query[q .. q + len) planted at s of the second sequence.
struct planted_copy {
  int64_t q, s;
};

// Each copy is found as one record, on its own diagonal.
void expect_each_copy_once(const scan_result& r, const std::vector<planted_copy>& copies,
                           int64_t len) {
  for (const planted_copy& c : copies) {
    SCOPED_TRACE(testing::Message() << "copy at " << c.q << ", " << c.s);
    int64_t found = 0;
    for (const ma_view& m : r.mas) {
      if (m.q_start <= c.q + 20 && m.q_end >= c.q + len - 20 && m.s_start <= c.s + 20 &&
          m.s_end >= c.s + len - 20 && m.s_end - m.q_end == c.s - c.q) {
        ++found;
      }
    }
    EXPECT_EQ(found, 1);
  }
}

// A query of more than 4 Mb against a shorter chunk gets a diagonal table of just over L
// slots, folded: the copies planted where diagonals fall below 0 (the query's end against
// the chunk's start) and beyond the slot count (the query's start against the chunk's end)
// are found as one record each, on their diagonal.
TEST_F(HitDetection, LongQueryFoldsTheDiagonalTable) {
  std::mt19937 rng(17);
  auto random = [&rng](std::size_t n) { return random_bases(rng, n); };
  const int64_t L = (int64_t{1} << 22) + 100000;
  const std::string query = random(static_cast<std::size_t>(L));
  std::string second = random(40000);
  const std::vector<planted_copy> copies = {{L - 400, 30}, {60, 39500}, {2000000, 20000}};
  const int64_t len = 300;
  for (const planted_copy& c : copies) write(second, c.s, query.substr(c.q, len));
  const scan_result r = run(scan::multi_chunk, query, make_set({second}), 200);
  expect_each_copy_once(r, copies, len);
}

// Against a chunk longer than the query the folded table has half the diagonals' range:
// copies where the diagonals are lowest, highest (folded back by a subtraction) and in
// between are found as one record each. A weight-12 seed keeps the random hits few.
TEST_F(HitDetection, LongQueryFoldsTheTableAgainstALongerChunk) {
  std::mt19937 rng(19);
  const int64_t L = (int64_t{1} << 22) + 100000;
  const std::string query = random_bases(rng, static_cast<std::size_t>(L));
  std::string second = random_bases(rng, static_cast<std::size_t>(L + 300000));
  const std::vector<planted_copy> copies = {{L - 400, 30}, {60, L + 299000}, {2000000, 3000000}};
  const int64_t len = 300;
  for (const planted_copy& c : copies) write(second, c.s, query.substr(c.q, len));
  use_patterns({"############"});
  const scan_result r = run(scan::multi_chunk, query, make_set({second}), 200);
  expect_each_copy_once(r, copies, len);
}

// A short query takes its hits from the second file's index; the scan must find exactly what
// the window-by-window scan finds: the same hits in the same order, the same hand-offs, hence
// the same counters, chains, MA records and progress dots. Copies of query pieces (one with a
// transversion every 9 bases, lists that cross the hand-offs at 16 384 and 32 768, pieces
// cut by a chunk boundary) on random chunks, with N runs and a chunk shorter than a seed.
TEST_F(HitDetection, HitDrivenScanMatchesTheWindowScan) {
  struct scan_case {
    const char* name;
    const char* pattern;
    int64_t criterion;
    int64_t trim;
  };
  const scan_case cases[] = {
      {"solid seed, two hits", "#######", 2, 0},
      {"single hits (-c 1)", "#######", 1, 0},
      {"default seeds", nullptr, 2, 0},
      {"trimmed keys (-t)", "#######", 2, 1},
  };
  std::mt19937 rng(21);
  auto random = [&rng](std::size_t n) { return random_bases(rng, n); };
  std::string repeat;
  for (int i = 0; i < 20; ++i) repeat += "AC";  // keys that -t trims
  const std::string query = random(300) + repeat + random(160);
  std::vector<std::string> chunks = {random(40000), random(5), random(9000), random(30000)};
  write(chunks[0], 16300, query.substr(20, 180));  // across the hand-off at 16 384
  std::string mutated = query.substr(100, 200);
  for (std::size_t i = 4; i < mutated.size(); i += 9) mutated[i] = complement(mutated[i]);
  write(chunks[0], 32700, mutated);
  write(chunks[0], 39900, query.substr(300, 100));  // cut by the end of the chunk
  write(chunks[2], 500, std::string(300, 'N'));
  write(chunks[2], 900, reverse_complement(query.substr(0, 250)));
  write(chunks[3], 29950, query.substr(350, 50));
  const sequence_set set = make_set(chunks);

  for (const scan_case& c : cases) {
    SCOPED_TRACE(c.name);
    use_patterns(c.pattern != nullptr ? std::vector<std::string>{c.pattern}
                                      : std::vector<std::string>{});
    mutable_params().gv_hit_criterion = c.criterion;
    mutable_params().gv_trim = c.trim;
    scanned_index index;
    ASSERT_TRUE(scanned_index_fits(set));
    build_scanned_index(set, index);
    const scan_result windows = run(scan::multi_chunk, query, set, 30);
    const scan_result hits = run(scan::multi_chunk, query, set, 30, &index);
    EXPECT_FALSE(windows.hits_from_index);
    EXPECT_TRUE(hits.hits_from_index);
    ASSERT_GT(windows.n.single_hits, 100);
    EXPECT_FALSE(windows.mas.empty());
    expect_same_records(hits, windows);
    EXPECT_EQ(hits.err, windows.err);
  }
}

// A record whose hits come from the second file's index costs by its own hits: its scan
// passes over the second file's records that hold none of them and reads its thread's clock
// at the ends of its stages, however many records the second file has (it read it once per
// record of the second file, and the process's clock, which sums every thread's).
TEST_F(HitDetection, AHitDrivenScanReadsTheClockAFewTimesWhateverTheSecondFilesRecords) {
  std::mt19937 rng(31);
  auto random = [&rng](std::size_t n) { return random_bases(rng, n); };
  const std::string query = random(80);
  for (const std::size_t records : {1000u, 4000u}) {
    SCOPED_TRACE(testing::Message() << records << " records");
    std::vector<std::string> chunks;
    for (std::size_t i = 0; i < records; ++i) chunks.push_back(random(60));
    write(chunks[records / 2], 5, query.substr(10, 50));
    const sequence_set set = make_set(chunks);
    scanned_index index;
    build_scanned_index(set, index);
    const int64_t before = clock_reads();
    const scan_result hits = run(scan::multi_chunk, query, set, 30, &index);
    EXPECT_LE(clock_reads() - before, 12);
    EXPECT_TRUE(hits.hits_from_index);
    const scan_result windows = run(scan::multi_chunk, query, set, 30);
    EXPECT_FALSE(windows.mas.empty());
    expect_same_records(hits, windows);
    EXPECT_EQ(hits.err, windows.err);  // the same dots
  }
}

// A record whose hits come from the second file's index processes the batches of its
// hand-offs on its own thread, as with -P 1: a pool job per small batch cost more than the
// batch (many short records side by side woke threads for each). The records are those of
// the scan of every window.
TEST_F(HitDetection, AHitDrivenScanHandsNoBatchToThePool) {
  std::mt19937 rng(37);
  auto random = [&rng](std::size_t n) { return random_bases(rng, n); };
  const std::string query = random(150);
  std::string genome = random(200000);
  for (const std::size_t at : {20000u, 70000u, 120000u, 190000u}) {
    genome.replace(at, 120, query.substr(15, 120));
  }
  const sequence_set set = make_set({genome});
  scanned_index index;
  build_scanned_index(set, index);
  const int64_t given = jobs_given();
  const scan_result hits = run(scan::multi_chunk, query, set, 30, &index);
  EXPECT_EQ(jobs_given() - given, 0);
  EXPECT_TRUE(hits.hits_from_index);
  const scan_result windows = run(scan::multi_chunk, query, set, 30);
  EXPECT_FALSE(windows.hits_from_index);
  EXPECT_GT(jobs_given() - given, 0);  // the scan of every window hands its batches over
  EXPECT_GE(windows.mas.size(), 4u);
  expect_same_records(hits, windows);
}

// A second file that many query chunks scan has its window keys read from a table built
// once; the scan must find what gathering the keys itself finds. Copies of query pieces on
// chunks with N runs, a chunk shorter than a seed and pieces cut by a chunk's end; a pattern
// too long to roll its keys.
TEST_F(HitDetection, WindowKeyTableMatchesTheScanOwnKeys) {
  struct scan_case {
    const char* name;
    std::vector<std::string> patterns;
    int64_t criterion;
  };
  const scan_case cases[] = {
      {"default seeds", {}, 2},
      {"single hits (-c 1)", {"#######"}, 1},
      {"two patterns, one too long to roll", {"##-#-##", "###" + std::string(30, '-') + "####"}, 2},
  };
  std::mt19937 rng(23);
  auto random = [&rng](std::size_t n) { return random_bases(rng, n); };
  const std::string query = random(20000);
  std::vector<std::string> chunks = {random(40000), random(5), random(9000), random(30000)};
  write(chunks[0], 16300, query.substr(2000, 400));
  std::string mutated = query.substr(5000, 600);
  for (std::size_t i = 4; i < mutated.size(); i += 9) mutated[i] = complement(mutated[i]);
  write(chunks[0], 32700, mutated);
  write(chunks[0], 39800, query.substr(9000, 200));
  write(chunks[2], 500, std::string(300, 'N'));
  write(chunks[2], 900, reverse_complement(query.substr(12000, 500)));
  write(chunks[3], 29900, query.substr(15000, 100));
  const sequence_set set = make_set(chunks);

  for (const scan_case& c : cases) {
    SCOPED_TRACE(c.name);
    use_patterns(c.patterns);
    mutable_params().gv_hit_criterion = c.criterion;
    scanned_index keys;
    ASSERT_TRUE(window_keys_fit(set));
    ASSERT_TRUE(build_window_keys(set, keys));
    ASSERT_TRUE(keys.keys_built());
    const scan_result own = run(scan::multi_chunk, query, set, 30);
    const scan_result table = run(scan::multi_chunk, query, set, 30, &keys);
    ASSERT_GT(own.n.single_hits, 100);
    EXPECT_FALSE(own.mas.empty());
    expect_same_records(table, own);
    EXPECT_EQ(table.err, own.err);
  }
}

std::string without_dots(std::string text) {
  std::erase(text, '.');
  return text;
}

// Batches handed to a pool of hit-processing threads give what one thread gives: the same MA
// records in the same order, counters, candidate counts and -O messages. With -O far above
// the candidates every batch may go to the pool; with -O at a fraction of the candidates of
// the fullest class the pool is left once its bound could reach -O, before -O bites; with a
// small -O that raises the threshold early, batches go to the scan's own thread.
TEST_F(HitDetection, HitProcessingPoolGivesTheOneThreadResult) {
  start_thread_pool(4);  // the jobs on threads of their own
  install_default_patterns();
  std::mt19937 rng(29);
  auto random = [&rng](std::size_t n) { return random_bases(rng, n); };
  const std::string query = random(30000);
  std::string second = random(400000);
  for (int k = 0; k < 40; ++k) {
    std::string piece = query.substr(static_cast<std::size_t>(rng() % 29000), 200 + rng() % 800);
    for (std::size_t i = rng() % 7; i < piece.size(); i += 5 + rng() % 9)
      piece[i] = complement(piece[i]);
    if (k % 3 == 0) piece = reverse_complement(piece);
    write(second, static_cast<int64_t>(k) * 9800 + 50, piece);
  }
  const sequence_set set = make_set({second});
  const int64_t threshold = 30;
  mutable_params().gv_output_limit = int64_t{1} << 40;
  const scan_result unlimited = run(scan::multi_chunk, query, set, threshold);
  ASSERT_GT(unlimited.n.chains_built, 1000);
  int64_t fullest = 0;  // of the classes that could raise the threshold
  for (int64_t b = 0; b < 64; ++b) {
    const auto class_top = static_cast<int64_t>((uint64_t{1} << b) - 1);
    if (class_top > threshold) fullest = std::max(fullest, unlimited.candidates[b]);
  }
  ASSERT_GT(fullest, 100);
  for (const int64_t limit : {int64_t{1} << 40, fullest / 2, fullest, int64_t{5}}) {
    SCOPED_TRACE(testing::Message() << "-O " << limit);
    mutable_params().gv_output_limit = limit;
    const scan_result one = run(scan::multi_chunk, query, set, threshold);
    EXPECT_FALSE(one.mas.empty());
    if (limit == 5) {
      EXPECT_GT(one.threshold, threshold) << "-O bites";
    }
    for (const int64_t threads : {2, 4}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const scan_result pooled = run(scan::multi_chunk, query, set, threshold, nullptr, threads);
      expect_same_records(pooled, one);
      EXPECT_EQ(pooled.threshold, one.threshold);
      EXPECT_EQ(pooled.candidates, one.candidates);
      // Where a raise's message falls among the progress dots depends on timing, with
      // one thread as with several: the messages themselves must be the same.
      EXPECT_EQ(without_dots(pooled.err), without_dots(one.err));
    }
  }
}

// A helper thread may list the seed hits of a long chunk ahead of the scan, which then only
// judges them: the same hits in the same order with the same hand-offs, so the same
// counters, chains, records and dots as the window-by-window loop. Copies across the
// hand-offs at multiples of 16 384 and the helper's segments of 4 096; a chunk too short for
// a helper between two that have one; keys rolled, read one by one (a span above 32) or
// read from the second file's key table.
TEST_F(HitDetection, ListedHitsGiveTheWindowScan) {
  start_thread_pool(4);  // the jobs on threads of their own
  struct scan_case {
    const char* name;
    std::vector<std::string> patterns;
    int64_t criterion;
    bool key_table;
  };
  const scan_case cases[] = {
      {"default seeds", {}, 2, false},
      {"default seeds, key table", {}, 2, true},
      {"single hits (-c 1)", {"#######"}, 1, false},
      {"a span above 32", {"##-#-##", "###" + std::string(30, '-') + "####"}, 2, false},
  };
  std::mt19937 rng(31);
  auto random = [&rng](std::size_t n) { return random_bases(rng, n); };
  const std::string query = random(20000);
  std::vector<std::string> chunks = {random(70000), random(30000), random(100000)};
  for (const int64_t at : {4000, 16300, 32700, 49100, 65500}) {
    std::string piece = query.substr(static_cast<std::size_t>(at % 19000), 400);
    for (std::size_t i = 3; i < piece.size(); i += 11) piece[i] = complement(piece[i]);
    write(chunks[0], at, piece);
    write(chunks[2], at + 20000, reverse_complement(piece));
  }
  write(chunks[1], 10000, query.substr(500, 300));
  write(chunks[2], 60000, std::string(500, 'N'));
  const sequence_set set = make_set(chunks);

  for (const scan_case& c : cases) {
    SCOPED_TRACE(c.name);
    use_patterns(c.patterns);
    mutable_params().gv_hit_criterion = c.criterion;
    scanned_index keys;
    if (c.key_table) {
      ASSERT_TRUE(build_window_keys(set, keys));
    }
    const scanned_index* index = c.key_table ? &keys : nullptr;
    const scan_result own = run(scan::multi_chunk, query, set, 30, index);
    const scan_result listed = run(scan::multi_chunk, query, set, 30, index, 1, 1);
    ASSERT_GT(own.n.single_hits, 1000);
    EXPECT_FALSE(own.mas.empty());
    expect_same_records(listed, own);
    EXPECT_EQ(listed.err, own.err);
  }

  // One file against itself: the lister stops a key's positions where the scan does (its own
  // mirror on the reverse strand, itself or a tandem copy closer than -T on the forward one).
  install_default_patterns();
  mutable_params().gv_hit_criterion = 2;
  std::string chunk = random(90000);
  write(chunk, 30000, chunk.substr(5000, 600));
  write(chunk, 50000, reverse_complement(chunk.substr(12000, 700)));
  write(chunk, 70000, chunk.substr(69400, 500));  // a tandem copy
  for (const scan kind : {scan::forward_self, scan::reverse_self}) {
    SCOPED_TRACE(kind == scan::forward_self ? "forward self" : "reverse self");
    const scan_result own = run(kind, chunk, sequence_set{}, 30);
    const scan_result listed = run(kind, chunk, sequence_set{}, 30, nullptr, 1, 1);
    ASSERT_GT(own.n.single_hits, 1000);
    EXPECT_FALSE(own.mas.empty());
    expect_same_records(listed, own);
    EXPECT_EQ(listed.err, own.err);
  }
}

// A long query's patterns are indexed side by side on the scan's idle threads: the indexes,
// the keys -t removes and so the whole scan are those of one thread. Three patterns on two
// and on three threads; a repeat gives -t keys to remove.
TEST_F(HitDetection, PatternsIndexedSideBySideGiveTheOneThreadScan) {
  start_thread_pool(4);  // the jobs on threads of their own
  set_patterns({"##-#-###", "###--##-#", "#-##-#-##"});
  mutable_params().gv_trim = 1;
  std::mt19937 rng(37);
  auto random = [&rng](std::size_t n) { return random_bases(rng, n); };
  std::string repeat;
  for (int i = 0; i < 400; ++i) repeat += "ACG";
  const std::string query = random(40000) + repeat + random(30000);
  std::string second = random(120000);
  for (int k = 0; k < 10; ++k) {
    write(second, k * 11000 + 300, query.substr(static_cast<std::size_t>(k) * 7000, 500));
  }
  const sequence_set set = make_set({second});
  const scan_result one = run(scan::multi_chunk, query, set, 30, nullptr, 0);
  ASSERT_GT(one.keys_removed, 0);
  EXPECT_FALSE(one.mas.empty());
  for (const int64_t hit_threads : {1, 2}) {
    SCOPED_TRACE(testing::Message() << 1 + hit_threads << " threads");
    const scan_result side = run(scan::multi_chunk, query, set, 30, nullptr, hit_threads);
    EXPECT_EQ(side.keys_removed, one.keys_removed);
    expect_same_records(side, one);
    EXPECT_EQ(side.err, one.err);
  }
}

// The sparse index (for heavy patterns, or queries short next to the key space), the blocked
// one (fast) and the direct table give the same scan: the same hits judged in the same
// order, hence the same records, in every scan kind, with trimming and with single-hit tests.
TEST_F(HitDetection, EveryIndexFormGivesTheDirectTableScan) {
  struct form_case {
    const char* name;
    std::vector<std::string> patterns;
    int64_t criterion;
    double trim;
  };
  const form_case cases[] = {
      {"default seeds", {}, 2, 0},
      {"two spaced seeds, trimmed", {"##-#-###", "###--##-#"}, 2, 1},
      {"single hits (-c 1)", {"#####-##"}, 1, 0},
      {"heavy seed of 22 bits", {"######-#####"}, 2, 0},
  };
  struct forced_form {
    explicit forced_form(index_form form) { gv_forced_index_form = form; }
    ~forced_form() { gv_forced_index_form = index_form::automatic; }
  };
  std::mt19937 rng(41);
  auto random = [&rng](std::size_t n) { return random_bases(rng, n); };
  std::string repeat;
  for (int i = 0; i < 300; ++i) repeat += "ACG";
  const std::string query = random(20000) + repeat + random(15000);
  std::string second = random(70000);
  for (int k = 0; k < 8; ++k) {
    std::string copy = query.substr(static_cast<std::size_t>(k) * 4000, 600);
    for (std::size_t i = 3; i < copy.size(); i += 11) copy[i] = complement(copy[i]);
    write(second, k * 8000 + 500, k % 2 == 0 ? copy : reverse_complement(copy));
  }
  const sequence_set set = make_set({second.substr(0, 30000), second.substr(30000)});
  for (const form_case& c : cases) {
    SCOPED_TRACE(c.name);
    use_patterns(c.patterns);
    mutable_params().gv_hit_criterion = c.criterion;
    mutable_params().gv_trim = c.trim;
    for (const scan kind : {scan::multi_chunk, scan::forward_self, scan::reverse_self}) {
      SCOPED_TRACE(static_cast<int>(kind));
      const std::string& chunk = kind == scan::multi_chunk ? query : second;
      scan_result dense;
      {
        const forced_form forced(index_form::dense);
        dense = run(kind, chunk, set, 30);
      }
      ASSERT_GT(dense.n.single_hits, 100);
      EXPECT_FALSE(dense.mas.empty());
      for (const index_form form : {index_form::sparse, index_form::blocked}) {
        SCOPED_TRACE(form == index_form::sparse ? "sparse" : "blocked");
        scan_result other;
        {
          const forced_form forced(form);
          other = run(kind, chunk, set, 30);
        }
        EXPECT_EQ(other.keys_removed, dense.keys_removed);
        expect_same_records(other, dense);
        EXPECT_EQ(other.err, dense.err);
      }
    }
  }
}

}  // namespace
}  // namespace velk
