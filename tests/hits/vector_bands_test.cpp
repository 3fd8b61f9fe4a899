#include "hits/vector_bands.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "hits/hit_state.h"
#include "support/clean_state.h"

namespace velk {
namespace {

// Bases between two pages no one may read, flush against the second one (or, with
// `at_start`, against the first): a read of one byte past that end ends the test.
class guarded_bases {
 public:
  explicit guarded_bases(std::size_t n, bool at_start = false) : n_(n), at_start_(at_start) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    pages_ = (n + page_ - 1) / page_ + 2;
    void* m =
        mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(m);
    if (mprotect(base_, page_, PROT_NONE) != 0) return;
    if (mprotect(base_ + (pages_ - 1) * page_, page_, PROT_NONE) != 0) return;
    ok_ = true;
  }
  ~guarded_bases() {
    if (base_ != nullptr) munmap(base_, pages_ * page_);
  }
  guarded_bases(const guarded_bases&) = delete;
  guarded_bases& operator=(const guarded_bases&) = delete;

  bool ok() const { return ok_; }
  uint8_t* data() { return at_start_ ? base_ + page_ : base_ + (pages_ - 1) * page_ - n_; }

 private:
  std::size_t n_;
  bool at_start_;
  std::size_t page_ = 0, pages_ = 0;
  uint8_t* base_ = nullptr;
  bool ok_ = false;
};

class VectorBandsTest : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    buffer_.assign(kBuffer01Size + 1, 1000000);
  }
  std::vector<int64_t> buffer_;
};

// A region of a random pair: homologous with substitutions and indels, or unrelated.
struct region_pair {
  std::vector<uint8_t> first, second;
};

region_pair random_region(std::mt19937& rng, int64_t n1, bool related, bool ambiguous) {
  auto base = [&] {
    if (ambiguous && rng() % 20 == 0) return static_cast<uint8_t>(rng() % 32);
    return static_cast<uint8_t>(rng() % 4 + (rng() % 5 == 0 ? 16 : 0));  // some lowercase
  };
  region_pair r;
  for (int64_t i = 0; i < n1; ++i) r.first.push_back(base());
  if (!related) {
    const int64_t n2 = std::max<int64_t>(1, n1 + static_cast<int64_t>(rng() % 17) - 8);
    for (int64_t i = 0; i < n2; ++i) r.second.push_back(base());
    return r;
  }
  for (uint8_t b : r.first) {
    const auto roll = rng() % 100;
    if (roll < 3) continue;  // deletion
    r.second.push_back(roll < 25 ? base() : b);
    if (roll >= 97) r.second.push_back(base());  // insertion
  }
  if (r.second.empty()) r.second.push_back(base());
  return r;
}

// Scoring schemes: the default costs, a composition-like asymmetric matrix, one too large
// for 32-bit lanes, which the scalar band must take, and one of +1 / -1 with gaps as cheap as
// a mismatch, where cells of several diagonals often tie.
void set_scheme(int scheme, std::mt19937& rng) {
  reset_parameters();
  if (scheme == 3) {
    for (int a = 0; a < 32; ++a) {
      for (int b = 0; b < 32; ++b) mutable_params().score_table[a][b] = (a & 3) == (b & 3) ? 1 : -1;
    }
    mutable_params().gv_gap_open = -1;
    mutable_params().gv_gap_extend = 0;
  } else if (scheme == 1) {
    for (auto& row : mutable_params().score_table) {
      for (int64_t& v : row) v = static_cast<int64_t>(rng() % 15) - 9;
    }
    mutable_params().gv_gap_open = -11;
    mutable_params().gv_gap_extend = -1;
  } else if (scheme == 2) {
    for (auto& row : mutable_params().score_table) {
      for (int64_t& v : row) v *= 4000;
    }
  }
}

TEST_F(VectorBandsTest, VectorBandGivesTheScalarScore) {
  if (!vectors_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 rng(11);
  int64_t taken = 0, cases = 0;
  for (int scheme = 0; scheme < 3; ++scheme) {
    for (int64_t delta : {0, 2, 6, 9, 14}) {
      for (int round = 0; round < 300; ++round) {
        set_scheme(scheme, rng);
        mutable_params().gv_delta = delta;
        const int64_t n1 = 1 + static_cast<int64_t>(rng() % 160);
        const region_pair r = random_region(rng, n1, round % 3 != 0, round % 4 == 0);
        const auto d1 = static_cast<int64_t>(r.first.size());
        const auto d2 = static_cast<int64_t>(r.second.size());
        // The region sits at the very end of both sequences, against the guard pages.
        guarded_bases a(r.first.size() + 3), b(r.second.size() + 5);
        ASSERT_TRUE(a.ok() && b.ok());
        std::memcpy(a.data() + 3, r.first.data(), r.first.size());
        std::memcpy(b.data() + 5, r.second.data(), r.second.size());
        const sequence_pair s{a.data(), b.data(), false, d2 + 5};
        const int64_t t = static_cast<int64_t>(rng() % 120);
        vector_scores scores;
        int64_t vector_score = 0;
        const bool took = vector_link_alignment(scores, s, 3, d1, 5, d2, t, vector_score);
        const int64_t scalar = link_alignment(s, 3, d1, 5, d2, t, buffer_.data());
        ++cases;
        if (!took) {
          EXPECT_EQ(link_alignment(s, 3, d1, 5, d2, t, buffer_.data(), &scores), scalar);
          continue;
        }
        ++taken;
        ASSERT_EQ(vector_score, scalar) << "scheme " << scheme << " delta " << delta << " round "
                                        << round << " lengths " << d1 << ", " << d2 << " t " << t;
      }
    }
  }
  // The narrow bands of the first two schemes go to the vectors; the third never does.
  EXPECT_GT(taken, cases / 3);
  EXPECT_LT(taken, cases * 2 / 3 + 1);
}

// Diagonal walks with and without the vector shifts, on both sides, from anchors near the
// ends of the second sequence (shifts that start outside it are blocked), with a better gain
// passed in now and then, and in self comparisons. The second sequence lies against a page
// no one may read on the side the walk runs to.
TEST_F(VectorBandsTest, VectorShiftWalksGiveTheScalarWalk) {
  if (!vectors_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 rng(23);
  int64_t cases = 0;
  for (int scheme = 0; scheme < 3; ++scheme) {
    for (int64_t delta : {0, 2, 6, 7, 9}) {
      for (int round = 0; round < 300; ++round) {
        set_scheme(scheme, rng);
        mutable_params().gv_delta = delta;
        const bool right = round % 2 == 0;
        const bool self = round % 7 == 3;
        const int64_t n1 = 1 + static_cast<int64_t>(rng() % 180);
        const region_pair r = random_region(rng, n1, round % 3 != 0, round % 4 == 0);
        const std::vector<uint8_t>& second_bases = self ? r.first : r.second;
        const auto len1 = static_cast<int64_t>(r.first.size());
        const auto len2 = static_cast<int64_t>(second_bases.size());
        guarded_bases a(r.first.size(), !right), b(second_bases.size(), !right);
        ASSERT_TRUE(a.ok() && b.ok());
        std::memcpy(a.data(), r.first.data(), r.first.size());
        std::memcpy(b.data(), second_bases.data(), second_bases.size());
        const sequence_pair s{a.data(), self ? a.data() : b.data(), self, len2};
        // Right: from near the starts towards the ends; left: from near the ends down.
        const int64_t slack1 = static_cast<int64_t>(rng() % 4);
        const int64_t slack2 = static_cast<int64_t>(rng() % 10);
        const int64_t p1 = right ? std::min(slack1, len1) : std::max<int64_t>(len1 - slack1, 0);
        const int64_t p2 = right ? std::min(slack2, len2) : std::max<int64_t>(len2 - slack2, 0);
        const int64_t room1 = right ? len1 - p1 : p1;
        const int64_t room2 = right ? len2 - p2 : p2;
        const int64_t x = static_cast<int64_t>(rng() % 60);
        const int64_t passed = round % 5 == 0 ? static_cast<int64_t>(rng() % 40) : 0;
        const side dir = right ? side::right : side::left;
        extension_state scalar{passed, p1, p2};
        diagonal_walk(dir, s, p1, room1, p2, room2, x, scalar);
        vector_scores scores;
        extension_state vector{passed, p1, p2};
        diagonal_walk(dir, s, p1, room1, p2, room2, x, vector, &scores);
        ++cases;
        ASSERT_EQ(vector.gain, scalar.gain)
            << "scheme " << scheme << " delta " << delta << " round " << round;
        ASSERT_EQ(vector.pos1, scalar.pos1) << "round " << round;
        ASSERT_EQ(vector.pos2, scalar.pos2) << "round " << round;
      }
    }
  }
  EXPECT_EQ(cases, 3 * 5 * 300);
}

// Banded extensions with and without the vectors, on both sides, homologous and unrelated,
// with rooms shorter or longer on either sequence (the order in which the scalar band visits
// the cells of a layer decides between equal cells), now and then a gain passed in, against
// guard pages on the side the extension runs to.
TEST_F(VectorBandsTest, VectorExtensionGivesTheScalarExtension) {
  if (!vectors_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 rng(31);
  int64_t taken = 0, cases = 0;
  for (int scheme = 0; scheme < 4; ++scheme) {
    for (int64_t delta : {0, 1, 6, 9, 14}) {
      for (int round = 0; round < 400; ++round) {
        set_scheme(scheme, rng);
        mutable_params().gv_delta = delta;
        const bool right = round % 2 == 0;
        const int64_t n1 = 1 + static_cast<int64_t>(rng() % 170);
        const region_pair r = random_region(rng, n1, round % 3 != 0, round % 4 == 0);
        const auto len1 = static_cast<int64_t>(r.first.size());
        const auto len2 = static_cast<int64_t>(r.second.size());
        guarded_bases a(r.first.size(), !right), b(r.second.size(), !right);
        ASSERT_TRUE(a.ok() && b.ok());
        std::memcpy(a.data(), r.first.data(), r.first.size());
        std::memcpy(b.data(), r.second.data(), r.second.size());
        const sequence_pair s{a.data(), b.data(), false, len2};
        const int64_t p1 = right ? 0 : len1;
        const int64_t p2 = right ? 0 : len2;
        // The rooms reach the guard pages or stop short of them.
        const int64_t room1 = round % 5 == 1 ? static_cast<int64_t>(rng() % (len1 + 1)) : len1;
        const int64_t room2 = round % 7 == 2 ? static_cast<int64_t>(rng() % (len2 + 1)) : len2;
        const int64_t x = static_cast<int64_t>(rng() % 80);
        const int64_t passed = round % 6 == 0 ? static_cast<int64_t>(rng() % 40) : 0;
        const side dir = right ? side::right : side::left;
        extension_state scalar{passed, p1, p2};
        banded_extension(dir, s, p1, room1, p2, room2, x, buffer_.data(), scalar);
        vector_scores scores;
        extension_state vector{passed, p1, p2};
        taken += vector_banded_extension(scores, dir, s, p1, room1, p2, room2, x, vector) ? 1 : 0;
        extension_state either{passed, p1, p2};
        banded_extension(dir, s, p1, room1, p2, room2, x, buffer_.data(), either, &scores);
        ++cases;
        const std::string where = "scheme " + std::to_string(scheme) + " delta " +
                                  std::to_string(delta) + " round " + std::to_string(round);
        ASSERT_EQ(either.gain, scalar.gain) << where;
        ASSERT_EQ(either.pos1, scalar.pos1) << where;
        ASSERT_EQ(either.pos2, scalar.pos2) << where;
      }
    }
  }
  // Every band of lane-sized scores goes to the vectors, none of the third scheme.
  EXPECT_EQ(taken, cases * 3 / 4);
}

// The two extensions of a region side by side, for every width of the one-vector band: each
// as the scalar extension gives it, when one side ends long before the other, when either has
// no room at all, now and then with a gain passed in, against guard pages at either end, and
// with the scalar fallback (the third scheme) for both. The fifth scheme, the default costs
// times 8, leaves the 16-bit lanes of both bands in one vector about 56 layers: a long
// homologous extension goes back to a vector per band from the start.
TEST_F(VectorBandsTest, ExtensionsSideBySideGiveTheScalarExtensions) {
  std::mt19937 rng(37);
  for (int scheme = 0; scheme < 5; ++scheme) {
    for (int64_t delta : {0, 2, 3, 4, 5, 6, 14}) {
      for (int round = 0; round < 300; ++round) {
        set_scheme(scheme, rng);
        const int64_t scale = scheme == 4 ? 8 : 1;
        if (scheme == 4) {
          for (auto& row : mutable_params().score_table) {
            for (int64_t& v : row) v *= scale;
          }
          mutable_params().gv_gap_open *= scale;
          mutable_params().gv_gap_extend *= scale;
        }
        mutable_params().gv_delta = delta;
        const int64_t n1 = 1 + static_cast<int64_t>(rng() % 170);
        const region_pair r = random_region(rng, n1, round % 3 != 0, round % 4 == 0);
        const auto len1 = static_cast<int64_t>(r.first.size());
        const auto len2 = static_cast<int64_t>(r.second.size());
        const bool at_start = round % 2 == 0;
        guarded_bases a(r.first.size(), at_start), b(r.second.size(), at_start);
        ASSERT_TRUE(a.ok() && b.ok());
        std::memcpy(a.data(), r.first.data(), r.first.size());
        std::memcpy(b.data(), r.second.data(), r.second.size());
        const sequence_pair s{a.data(), b.data(), false, len2};
        // The anchor somewhere inside; the rooms reach the ends or stop short of them.
        const int64_t a1 = static_cast<int64_t>(rng() % (len1 + 1));
        const int64_t a2 = std::min(len2, a1 + static_cast<int64_t>(rng() % 5));
        auto room = [&](int64_t full) {
          return round % 5 == 1 ? static_cast<int64_t>(rng() % (full + 1)) : full;
        };
        const extension_region left{a1, room(a1), a2, room(a2)};
        const extension_region right{a1, room(len1 - a1), a2, room(len2 - a2)};
        const int64_t x = scale * static_cast<int64_t>(rng() % 80);
        const int64_t passed = round % 6 == 0 ? scale * static_cast<int64_t>(rng() % 40) : 0;
        extension_state l_scalar{passed, a1, a2}, r_scalar{passed, a1, a2};
        banded_extension(side::left, s, left.p1, left.n1, left.p2, left.n2, x, buffer_.data(),
                         l_scalar);
        banded_extension(side::right, s, right.p1, right.n1, right.p2, right.n2, x, buffer_.data(),
                         r_scalar);
        vector_scores scores;
        extension_state l_both{passed, a1, a2}, r_both{passed, a1, a2};
        banded_extensions(s, left, right, x, buffer_.data(), l_both, r_both, &scores);
        const std::string where = "scheme " + std::to_string(scheme) + " delta " +
                                  std::to_string(delta) + " round " + std::to_string(round);
        ASSERT_EQ(l_both.gain, l_scalar.gain) << where;
        ASSERT_EQ(l_both.pos1, l_scalar.pos1) << where;
        ASSERT_EQ(l_both.pos2, l_scalar.pos2) << where;
        ASSERT_EQ(r_both.gain, r_scalar.gain) << where;
        ASSERT_EQ(r_both.pos1, r_scalar.pos1) << where;
        ASSERT_EQ(r_both.pos2, r_scalar.pos2) << where;
      }
    }
  }
}

TEST_F(VectorBandsTest, ProblemsTheVectorsCannotHoldGoToTheScalarBand) {
  std::vector<uint8_t> a(64, 0), b(64, 0);
  vector_scores scores;
  int64_t out = 0;
  const sequence_pair pair{a.data(), b.data(), false, 64};
  const sequence_pair self{a.data(), a.data(), true, 64};
  mutable_params().gv_delta = 6;
  EXPECT_FALSE(vector_link_alignment(scores, self, 0, 20, 0, 20, 50, out)) << "self comparison";
  EXPECT_FALSE(vector_link_alignment(scores, pair, 0, 0, 0, 5, 50, out)) << "empty side";
  EXPECT_FALSE(vector_link_alignment(scores, pair, 0, 10, 0, 20, 50, out))
      << "corner 10 beyond 16 lanes";
  mutable_params().gv_delta = 15;
  EXPECT_FALSE(vector_link_alignment(scores, pair, 0, 20, 0, 20, 50, out)) << "band of 33";
  mutable_params().gv_delta = 6;
  mutable_params().gv_gap_open = -5000;
  EXPECT_FALSE(vector_link_alignment(scores, pair, 0, 20, 0, 20, 50, out)) << "large gap cost";
  mutable_params().gv_gap_open = -16;
  extension_state st{0, 0, 0};
  EXPECT_FALSE(vector_banded_extension(scores, side::right, self, 0, 20, 0, 20, 50, st))
      << "self comparison";
  mutable_params().gv_delta = 15;
  EXPECT_FALSE(vector_banded_extension(scores, side::right, pair, 0, 20, 0, 20, 50, st))
      << "17 diagonals a side";
}

// The tables follow the score table from one batch to the next.
TEST_F(VectorBandsTest, TablesReloadAfterAReset) {
  if (!vectors_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  std::vector<uint8_t> a(30, 0), b(30, 0);  // poly-A against poly-A
  const sequence_pair s{a.data(), b.data(), false, 30};
  vector_scores scores;
  int64_t out = 0;
  const int64_t original = params().score_table[0][0];
  ASSERT_TRUE(vector_link_alignment(scores, s, 0, 30, 0, 30, 100, out));
  EXPECT_EQ(out, 30 * original);
  mutable_params().score_table[0][0] = 7;
  scores.reset();
  ASSERT_TRUE(vector_link_alignment(scores, s, 0, 30, 0, 30, 100, out));
  EXPECT_EQ(out, 30 * 7);
  // A reset with the table unchanged keeps the copies; a change back is seen again.
  scores.reset();
  ASSERT_TRUE(vector_link_alignment(scores, s, 0, 30, 0, 30, 100, out));
  EXPECT_EQ(out, 30 * 7);
  mutable_params().score_table[0][0] = original;
  scores.reset();
  ASSERT_TRUE(vector_link_alignment(scores, s, 0, 30, 0, 30, 100, out));
  EXPECT_EQ(out, 30 * original);
}

}  // namespace
}  // namespace velk
