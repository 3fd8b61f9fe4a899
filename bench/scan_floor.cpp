// The cheapest conceivable seed-hit scan of a pair under velk's default seeds, to compare
// velk and its peers with. It indexes the first sequence by the two default patterns, scans
// the windows of the second on both strands and, for every hit, reads the 2 delta + 1
// diagonal entries around it and writes its own: the one random read and write per hit that
// the double-hit test needs. Nothing else of a search is done (no chains, no alignments), and
// the keys, lists and diagonal entries are fetched well ahead. It prints the hits and the CPU
// time of each strand.
//
//   scan_floor FIRST.fa SECOND.fa [DELTA [RHO]]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kPatterns[] = {"###-#@-##@##", "###--#-#--#-###"};

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The bases of a file's first record as 0..3 (A C G T), 4 for anything else.
std::vector<uint8_t> read_first_record(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "scan_floor: cannot open %s\n", path);
    std::exit(1);
  }
  std::vector<uint8_t> out;
  std::string line;
  bool seen = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') {
      if (seen) break;
      seen = true;
      continue;
    }
    for (char c : line) {
      switch (c | 0x20) {
        case 'a':
          out.push_back(0);
          break;
        case 'c':
          out.push_back(1);
          break;
        case 'g':
          out.push_back(2);
          break;
        case 't':
          out.push_back(3);
          break;
        case '\r':
          break;
        default:
          out.push_back(4);
      }
    }
  }
  return out;
}

std::vector<uint8_t> reverse_complement(const std::vector<uint8_t>& s) {
  std::vector<uint8_t> r(s.rbegin(), s.rend());
  for (auto& b : r) b = b < 4 ? static_cast<uint8_t>(3 - b) : b;
  return r;
}

// A pattern's key at every window start (-1 where a base is not A, C, G or T): two bits per
// '#', the purine/pyrimidine bit per '@'.
struct pattern {
  std::string motif;
  int span = 0;
  int bits = 0;
};

pattern make_pattern(const char* motif) {
  pattern p{motif, static_cast<int>(std::string(motif).size()), 0};
  for (char c : p.motif) p.bits += c == '#' ? 2 : c == '@' ? 1 : 0;
  return p;
}

std::vector<int32_t> keys_of(const pattern& p, const std::vector<uint8_t>& s) {
  // The offsets of the pattern's '#' and '@', each with its width in key bits.
  std::vector<std::pair<int, int>> fields;
  for (int k = 0; k < p.span; ++k) {
    const char c = p.motif[static_cast<std::size_t>(k)];
    if (c != '-') fields.emplace_back(k, c == '#' ? 2 : 1);
  }
  const int64_t n = static_cast<int64_t>(s.size()) - p.span + 1;
  std::vector<int32_t> keys(static_cast<std::size_t>(std::max<int64_t>(n, 0)));
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* w = s.data() + i;
    int32_t key = 0;
    uint8_t bad = 0;
    for (const auto& [k, width] : fields) {
      bad |= w[k] & 4;
      key = width == 2 ? (key << 2 | (w[k] & 3)) : (key << 1 | (w[k] & 1));
    }
    keys[static_cast<std::size_t>(i)] = bad ? -1 : key;
  }
  return keys;
}

// Positions of the first sequence by key (counting sort).
struct key_index {
  std::vector<uint32_t> start;
  std::vector<uint32_t> positions;
};

// True for a key that some window of at most two distinct bases gives: such keys are left
// out of velk's index, so they are left out here too.
bool low_complexity(const pattern& p, int32_t key) {
  for (int b1 = 0; b1 < 4; ++b1) {
    for (int b2 = b1; b2 < 4; ++b2) {
      int shift = p.bits;
      bool all = true;
      for (char c : p.motif) {
        if (c == '-') continue;
        const int width = c == '#' ? 2 : 1;
        shift -= width;
        const int v = (key >> shift) & ((1 << width) - 1);
        all = all && (c == '#' ? (v == b1 || v == b2) : (v == (b1 & 1) || v == (b2 & 1)));
      }
      if (all) return true;
    }
  }
  return false;
}

key_index index_of(const pattern& p, std::vector<int32_t> keys) {
  std::vector<bool> skip(std::size_t{1} << p.bits);
  for (std::size_t k = 0; k < skip.size(); ++k)
    skip[k] = low_complexity(p, static_cast<int32_t>(k));
  for (auto& k : keys) {
    if (k >= 0 && skip[static_cast<std::size_t>(k)]) k = -1;
  }
  key_index x;
  x.start.assign((std::size_t{1} << p.bits) + 1, 0);
  for (int32_t k : keys)
    if (k >= 0) ++x.start[static_cast<std::size_t>(k) + 1];
  for (std::size_t i = 1; i < x.start.size(); ++i) x.start[i] += x.start[i - 1];
  x.positions.resize(x.start.back());
  std::vector<uint32_t> at(x.start.begin(), x.start.end() - 1);
  for (std::size_t q = 0; q < keys.size(); ++q) {
    if (keys[q] >= 0)
      x.positions[at[static_cast<std::size_t>(keys[q])]++] = static_cast<uint32_t>(q);
  }
  return x;
}

struct counts {
  int64_t hits = 0;
  int64_t near = 0;
};

// One strand: every hit reads its neighbourhood of diagonals and writes its own entry.
counts scan(const std::vector<pattern>& ps, const std::vector<key_index>& xs,
            const std::vector<uint8_t>& second, int64_t first_length, int delta, int rho) {
  std::vector<std::vector<int32_t>> keys;
  for (const auto& p : ps) keys.push_back(keys_of(p, second));
  const int64_t L2 = static_cast<int64_t>(second.size());
  std::vector<int32_t> last(static_cast<std::size_t>(L2 + first_length + 2 * delta + 64), -1000000);
  constexpr int kAhead = 16;  // windows between the list prefetch and the scan
  constexpr int kRing = 64;   // hits between the diagonal prefetch and the test
  struct hit {
    int64_t d;
    int32_t e;
  };
  hit ring[kRing];
  int64_t head = 0, tail = 0;
  counts c;
  const auto judge = [&](const hit& h) {
    int32_t highest = last[static_cast<std::size_t>(h.d - delta)];
    for (int k = 1; k <= 2 * delta; ++k)
      highest = std::max(highest, last[static_cast<std::size_t>(h.d - delta + k)]);
    c.near += highest >= h.e - rho;
    last[static_cast<std::size_t>(h.d)] = h.e;
  };
  for (int64_t p = 0; p < L2; ++p) {
    for (std::size_t i = 0; i < ps.size(); ++i) {
      const auto& k = keys[i];
      if (p + kAhead < static_cast<int64_t>(k.size()) &&
          k[static_cast<std::size_t>(p + kAhead)] >= 0) {
        __builtin_prefetch(&xs[i].positions[xs[i].start[static_cast<std::size_t>(
            k[static_cast<std::size_t>(p + kAhead)])]]);
      }
      if (p >= static_cast<int64_t>(k.size()) || k[static_cast<std::size_t>(p)] < 0) continue;
      const auto key = static_cast<std::size_t>(k[static_cast<std::size_t>(p)]);
      const int32_t e = static_cast<int32_t>(p + ps[i].span);
      for (uint32_t j = xs[i].start[key]; j != xs[i].start[key + 1]; ++j) {
        const hit h{e - static_cast<int64_t>(xs[i].positions[j]) + first_length + delta, e};
        __builtin_prefetch(&last[static_cast<std::size_t>(h.d - delta)]);
        ring[tail++ & (kRing - 1)] = h;
        ++c.hits;
        if (tail - head == kRing) judge(ring[head++ & (kRing - 1)]);
      }
    }
  }
  while (head != tail) judge(ring[head++ & (kRing - 1)]);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: scan_floor FIRST.fa SECOND.fa [DELTA [RHO]]\n");
    return 1;
  }
  const int delta = argc > 3 ? std::atoi(argv[3]) : 6;
  const int rho = argc > 4 ? std::atoi(argv[4]) : 135;
  const auto first = read_first_record(argv[1]);
  const auto second = read_first_record(argv[2]);
  double t0 = cpu_seconds();
  std::vector<pattern> ps;
  std::vector<key_index> xs;
  for (const char* m : kPatterns) {
    ps.push_back(make_pattern(m));
    xs.push_back(index_of(ps.back(), keys_of(ps.back(), first)));
  }
  const double index_time = cpu_seconds() - t0;
  const auto L = static_cast<int64_t>(first.size());
  t0 = cpu_seconds();
  const counts f = scan(ps, xs, second, L, delta, rho);
  const double forward_time = cpu_seconds() - t0;
  t0 = cpu_seconds();
  const counts r = scan(ps, xs, reverse_complement(second), L, delta, rho);
  const double reverse_time = cpu_seconds() - t0;
  std::printf(
      "hits %lld %lld  near %lld %lld  index %.3f s  forward %.3f s  reverse %.3f s  ns/hit %.1f\n",
      static_cast<long long>(f.hits), static_cast<long long>(r.hits),
      static_cast<long long>(f.near), static_cast<long long>(r.near), index_time, forward_time,
      reverse_time, 1e9 * (forward_time + reverse_time) / static_cast<double>(f.hits + r.hits));
  return 0;
}
