// The back end's C runtime texts (c/codegen_c_shim.h) against the host's own
// facilities, which the interpreter uses: case mapping and White_Space for
// every code point, the printed form of Floats, regex escaping, and the
// replace engines over every pattern and subject of the shared regex match
// table, expected from the host engine's FindAll and a plain template
// expansion written here. The stable orders of sort against the
// interpreter's own sort, NaNs and signed zeros included.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "c/codegen_c_shim.h"
#include "eval/eval.h"
#include "regex/regex.h"
#include "regex_cases.h"
#include "text/format.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace {

// A Str from the C runtime, copied and released.
std::string take(const char* s) {
  std::string out(s);
  crt_release(s);
  return out;
}

bool isSurrogate(char32_t r) { return r >= 0xD800 && r <= 0xDFFF; }

TEST(CodegenCDiff, CaseMappingOfEveryCodePointIsTheHosts) {
  // Code points in blocks of 4096, so each call maps a long text.
  for (char32_t lo = 1; lo <= vorn::text::kMaxRune; lo += 4096) {
    std::string in, upper, lower;
    for (char32_t r = lo; r < lo + 4096 && r <= vorn::text::kMaxRune; ++r) {
      if (isSurrogate(r)) continue;
      vorn::text::appendRune(in, r);
      vorn::text::appendRune(upper, vorn::text::simpleUpper(r));
      vorn::text::appendRune(lower, vorn::text::simpleLower(r));
    }
    ASSERT_EQ(take(crt_upper(in.c_str())), upper) << "block at U+" << std::hex << static_cast<unsigned>(lo);
    ASSERT_EQ(take(crt_lower(in.c_str())), lower) << "block at U+" << std::hex << static_cast<unsigned>(lo);
  }
}

TEST(CodegenCDiff, TrimRemovesExactlyTheWhiteSpaceCodePoints) {
  int spaces = 0;
  for (char32_t r = 1; r <= vorn::text::kMaxRune; ++r) {
    if (isSurrogate(r)) continue;
    std::string one;
    vorn::text::appendRune(one, r);
    const bool space = vorn::text::isWhiteSpace(r);
    spaces += space;
    // Around a kept character, only the white space goes.
    const std::string in = one + "x" + one;
    ASSERT_EQ(take(crt_trim(in.c_str())), space ? "x" : in) << "U+" << std::hex << static_cast<unsigned>(r);
  }
  EXPECT_EQ(spaces, 25);
}

TEST(CodegenCDiff, FloatTextIsTheHosts) {
  std::vector<double> values = {0.0, -0.0, 1.0, 3.0, 0.1, 0.2, 0.3, 1e6, 999999.0, 1e-4, 1e-5, 1.5e300,
                                5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 123456.789};
  for (int e = -30; e <= 30; ++e) values.push_back(std::stod("1e" + std::to_string(e)));
  std::mt19937_64 rng(20261214);
  for (int i = 0; i < 50000; ++i) {
    const double v = std::bit_cast<double>(rng());
    values.push_back(v);
    values.push_back(static_cast<double>(static_cast<std::int64_t>(rng() >> (rng() % 64))));
    values.push_back(static_cast<double>(rng() % 2000000) / 1000.0);
  }
  for (double v : values) {
    ASSERT_EQ(take(crt_float_str(v)), vorn::text::formatFloat(v)) << std::hexfloat << v;
  }
}

// On valid UTF-8: the C text copies other bytes unchanged where the host
// writes U+FFFD.
TEST(CodegenCDiff, EscapingIsTheHosts) {
  std::string every;
  for (int b = 1; b < 0x80; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(take(crt_escape(one.c_str())), vorn::regex::Escape(one)) << "byte " << b;
    every += one;
  }
  for (char32_t r : {U'\u00e9', U'\u2028', U'\U0001F600', U'\uFFFD'}) vorn::text::appendRune(every, r);
  EXPECT_EQ(take(crt_escape(every.c_str())), vorn::regex::Escape(every));
}

// Quoting (the printed keys of a Map) is the host's for every code point,
// one text per block of 4096, and for bytes that start no valid sequence:
// lone continuation bytes, cut sequences, overlong forms, surrogates.
TEST(CodegenCDiff, QuotingIsTheHosts) {
  for (char32_t lo = 1; lo <= vorn::text::kMaxRune; lo += 4096) {
    std::string in;
    for (char32_t r = lo; r < lo + 4096 && r <= vorn::text::kMaxRune; ++r)
      if (!isSurrogate(r)) vorn::text::appendRune(in, r);
    ASSERT_EQ(take(crt_quote(in.c_str())), vorn::text::quote(in)) << "block at U+" << std::hex
                                                                   << static_cast<unsigned>(lo);
  }
  for (std::string_view bad : {"\x80", "a\xC3", "\xC3(", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80",
                               "\xF4\x90\x80\x80", "\xFF\xFE", "\xF0\x9F\x98"}) {
    const std::string text(bad);
    EXPECT_EQ(take(crt_quote(text.c_str())), vorn::text::quote(text)) << vorn::text::quote(text);
  }
}

// A Map's text: keys in byte order (upper before lower case, a prefix
// first, multi-byte texts last), quoted, values in the Float form.
TEST(CodegenCDiff, MapTextOrdersAndQuotesKeys) {
  const char* keys[] = {"b", "B", "ab", "a", "\xC3\xA9", "q\""};
  const double vals[] = {1.5, 2.0, 1e21, -0.0, 0.0001, 100000.0};
  std::string want = "{";
  std::vector<std::pair<std::string, double>> sorted;
  for (std::size_t i = 0; i < 6; ++i) sorted.emplace_back(keys[i], vals[i]);
  std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [k, v] : sorted) {
    if (want.size() > 1) want += ", ";
    want += vorn::text::quote(k) + ": " + vorn::text::formatFloat(v);
  }
  want += "}";
  EXPECT_EQ(take(crt_show_float_map(keys, vals, 6)), want);
  EXPECT_EQ(take(crt_show_float_map(keys, vals, 0)), "{}");
}

// The template every case is replaced with: the whole match, each of the
// first nine groups by name when it has one, else by number, and a "$$".
std::string templateFor(const std::vector<std::string>& names, std::size_t groups) {
  std::string t = "<$0>$$";
  for (std::size_t g = 1; g <= groups && g <= 9; ++g) {
    if (names[g].empty()) {
      t.append("[$").push_back(static_cast<char>('0' + g));
      t.push_back(']');
    } else {
      t.append("{$<").append(names[g]).append(">}");
    }
  }
  return t;
}

// What templateFor's template expands to for one host match.
std::string expandFor(const std::string& subject, const vorn::regex::Match& m, const std::vector<std::string>& names) {
  auto text = [&](std::size_t g) {
    const auto& sp = m.Spans[g];
    return sp.start < 0 ? std::string() : subject.substr(sp.start, sp.end - sp.start);
  };
  std::string out = "<";
  out.append(text(0)).append(">$");
  for (std::size_t g = 1; g < m.Spans.size() && g <= 9; ++g) {
    const bool named = !names[g].empty();
    out.append(named ? "{" : "[").append(text(g)).append(named ? "}" : "]");
  }
  return out;
}

TEST(CodegenCDiff, ReplaceEnginesFollowTheHostsFindAllOnTheSharedTable) {
  std::set<std::pair<std::string, std::string>> seen;
  int compared = 0;
  for (const auto& c : vorn::regex_table::loadMatchCases()) {
    // The twin reads invalid UTF-8 leniently and stops at a NUL byte.
    if (c.tag == "invalid-utf8" || c.subject.find('\0') != std::string::npos ||
        c.pattern.find('\0') != std::string::npos || !seen.insert({c.pattern, c.subject}).second) {
      continue;
    }
    const auto re = vorn::regex::CompileString(c.pattern);
    if (!re || re->Prog().NumCap + 1 > 64 || !crt_compiles(c.pattern.c_str())) continue;
    const auto names = re->GroupNames();
    const std::size_t groups = static_cast<std::size_t>(re->Prog().NumCap);
    std::vector<const char*> cNames;
    for (std::size_t g = 1; g <= groups; ++g) cNames.push_back(names[g].empty() ? nullptr : names[g].c_str());

    std::string want;
    std::int64_t last = 0;
    for (const auto& m : re->FindAll(c.subject)) {
      want.append(c.subject, last, m.Spans[0].start - last).append(expandFor(c.subject, m, names));
      last = m.Spans[0].end;
    }
    want.append(c.subject, last);

    const std::string tmpl = templateFor(names, groups);
    const std::string got = take(crt_replace(c.subject.c_str(), c.pattern.c_str(), static_cast<int>(groups),
                                             tmpl.c_str(), cNames.empty() ? nullptr : cNames.data()));
    EXPECT_EQ(got, want) << "table line " << c.line << ": /" << c.pattern << "/ on \"" << c.subject << "\"";
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

// ---- sort: the generated program's permutation against the interpreter ----

using vorn::eval::Kind;
using vorn::eval::Value;

// The interpreter's sort of the values.
std::vector<Value> interpSorted(std::vector<Value> in) {
  std::unique_ptr<vorn::eval::Evaluator> ev = vorn::eval::New();
  const Value* fn = ev->global().Get("sort");
  EXPECT_NE(fn, nullptr);
  if (!fn) return {};
  std::vector<Value> args{Value::list(std::move(in))};
  Value r = ev->callFunction(*fn, args, nullptr);
  EXPECT_TRUE(r.is(Kind::List));
  return r.is(Kind::List) ? r.as<vorn::eval::ListObj>().V : std::vector<Value>{};
}

// The runtime's permutation of the keys, copied and released.
template <class Key, class Order>
std::vector<std::int64_t> runtimeOrder(const std::vector<Key>& keys, Order order) {
  std::int64_t* o = order(keys.data(), static_cast<std::int64_t>(keys.size()));
  std::vector<std::int64_t> out(o, o + keys.size());
  crt_release_array(o);
  return out;
}

// NaNs tie with everything, so where each lands depends on every step of
// the sort: only the same steps give the same places. Sizes below, at and
// well above one insertion run, with NaNs, signed zeros, infinities and
// many ties; also strictly descending lists, which are turned round whole.
TEST(CodegenCDiff, FloatSortOrderIsTheInterpreters) {
  std::mt19937 rng(7);
  const double pool[] = {std::nan(""), -0.0, 0.0, 1.5, -2.0, 3.0, 1.5, INFINITY, -INFINITY, 42.0};
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = round < 40 ? static_cast<std::size_t>(round) : 1 + rng() % 300;
    std::vector<double> keys;
    std::vector<Value> in;
    const bool descending = round % 25 == 3;
    for (std::size_t k = 0; k < n; ++k) {
      const double d = descending ? static_cast<double>(n - k) : pool[rng() % 10];
      keys.push_back(d);
      in.push_back(Value::flt(d));
    }
    const std::vector<std::int64_t> order = runtimeOrder(keys, crt_order_float);
    const std::vector<Value> want = interpSorted(in);
    ASSERT_EQ(want.size(), n);
    for (std::size_t k = 0; k < n; ++k) {
      const double got = keys[static_cast<std::size_t>(order[k])];
      const double w = want[k].asFloat();
      // The same value in the same place: NaN for NaN, -0.0 for -0.0.
      ASSERT_TRUE((std::isnan(got) && std::isnan(w)) || (got == w && std::signbit(got) == std::signbit(w)))
          << "round " << round << " position " << k << ": " << got << " vs " << w;
    }
  }
}

// Ints and Strs are totally ordered: any stable sort agrees, and the
// positions of equal keys show the stability. Strs compare bytes as
// unsigned, non-ASCII and invalid UTF-8 included.
TEST(CodegenCDiff, IntAndStrSortOrdersAreStableAndTheInterpreters) {
  std::mt19937 rng(11);
  const char* words[] = {"b", "a", "", "\xc3\xa9", "z", "ab", "\xff", "a", "B"};
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = round < 20 ? static_cast<std::size_t>(round) : 1 + rng() % 200;
    std::vector<std::int64_t> ints;
    std::vector<const char*> strs;
    std::vector<Value> inInts, inStrs;
    for (std::size_t k = 0; k < n; ++k) {
      ints.push_back(static_cast<std::int64_t>(rng() % 9) - 4 + (round % 2 ? INT64_MIN / 2 : 0));
      strs.push_back(words[rng() % 9]);
      inInts.push_back(Value::integer(ints.back()));
      inStrs.push_back(Value::str(strs.back()));
    }
    const std::vector<std::int64_t> io = runtimeOrder(ints, crt_order_int);
    const std::vector<std::int64_t> so = runtimeOrder(strs, crt_order_str);
    const std::vector<Value> wantInts = interpSorted(inInts), wantStrs = interpSorted(inStrs);
    ASSERT_EQ(wantInts.size(), n);
    ASSERT_EQ(wantStrs.size(), n);
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_EQ(ints[static_cast<std::size_t>(io[k])], wantInts[k].asInt()) << round << " " << k;
      EXPECT_EQ(strs[static_cast<std::size_t>(so[k])], wantStrs[k].strRef()) << round << " " << k;
      if (k > 0 && ints[static_cast<std::size_t>(io[k])] == ints[static_cast<std::size_t>(io[k - 1])]) {
        EXPECT_LT(io[k - 1], io[k]);
      }
      if (k > 0 && std::string_view(strs[static_cast<std::size_t>(so[k])]) == strs[static_cast<std::size_t>(so[k - 1])]) {
        EXPECT_LT(so[k - 1], so[k]);
      }
    }
  }
}

}  // namespace
