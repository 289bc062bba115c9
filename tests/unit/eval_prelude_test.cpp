// The prelude through its bindings in the global scope: the registration
// table, the built-ins whose names are keywords of the language (`match`,
// `or`) and so cannot be called from source, the ordering of sort, min and
// max on lists long enough to take the merging path, and the in-place update
// of a map only the call holds. The rest of the prelude is covered end to end
// by tests/programs/prelude/.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "eval/builtins.h"
#include "eval_test_util.h"
#include "regex/regex.h"

namespace vorn::eval {
namespace {

Value i(std::int64_t v) { return Value::integer(v); }
Value f(double v) { return Value::flt(v); }
Value s(const char* v) { return Value::str(v); }

class EvalPreludeTest : public ::testing::Test {
 protected:
  // The built-in bound under name, called with args: its printed result, or
  // the error text.
  std::string call(std::string_view name, std::vector<Value> args) {
    Value r = callValue(name, std::move(args));
    if (r.stopped()) return ev->takeFault().Error();
    return r.String();
  }
  Value callValue(std::string_view name, std::vector<Value> args) {
    const Value* fn = ev->global().Get(name);
    EXPECT_NE(fn, nullptr) << name;
    if (!fn) return Value::stop();
    return ev->callFunction(*fn, args, nullptr);
  }
  // One call of a built-in and its printed result or error text.
  struct CallCase {
    const char* name;
    std::vector<Value> args;
    const char* want;
  };
  void expectAll(std::span<const CallCase> cases) {
    for (const CallCase& c : cases) EXPECT_EQ(call(c.name, c.args), c.want) << c.name;
  }
  Value regexOf(const char* pattern) {
    auto re = regex::CompileString(pattern);
    EXPECT_TRUE(re.has_value()) << pattern;
    return regexValue(pattern, std::move(*re));
  }
  std::unique_ptr<Evaluator> ev = New();
};

TEST_F(EvalPreludeTest, EveryNameIsBoundToABuiltinOfThatName) {
  const char* names[] = {
      "map",     "filter",  "reduce",   "each",           "find",     "count",        "is_empty", "sum",
      "min",     "max",     "sort",     "sort_by",        "reverse",  "take",         "drop",     "contains",
      "join",    "get",     "set",      "remove",         "keys",     "values",       "has_key",  "split",
      "lines",   "trim",    "upper",    "lower",          "parse_int", "print",       "panic",    "Some",
      "Ok",      "Err",     "is_some",  "is_none",        "unwrap",   "expect",       "unwrap_or", "unwrap_or_else",
      "and_then", "or",     "ok_or",    "is_ok",          "is_err",   "map_err",      "or_else",  "ok",
      "err",     "match",   "replace",  "replace_with",
  };
  ASSERT_EQ(std::size(names), 52u);
  for (const char* name : names) {
    const Value* v = ev->global().Get(name);
    ASSERT_NE(v, nullptr) << name;
    ASSERT_TRUE(v->is(Kind::Builtin)) << name;
    EXPECT_EQ(v->as<BuiltinObj>().Name, name);
  }
  const Value* re = ev->global().Get("Regex");
  ASSERT_NE(re, nullptr);
  EXPECT_TRUE(re->is(Kind::RegexType));
}

TEST_F(EvalPreludeTest, MatchAndOrReachableOnlyAsValues) {
  const CallCase cases[] = {
      {"match", {s("xa1b"), regexOf("(?<d>\\d)(z)?")}, "Some(<match \"1\">)"},
      {"match", {s("xyz"), regexOf("\\d")}, "None"},
      {"match", {s("x")}, "runtime error: match expects 2 argument(s), got 1"},
      {"match", {i(1), s("x")}, "runtime error: match expects a Str, got Int"},
      {"match", {s("x"), s("x")}, "runtime error: match expects a Regex, got Str"},
      {"or", {Value::some(i(1)), Value::some(i(2))}, "Some(1)"},
      {"or", {Value::none(), Value::some(i(2))}, "Some(2)"},
      {"or", {Value::none(), Value::none()}, "None"},
      {"or", {Value::some(i(1)), i(2)}, "runtime error: or expects an Option, got Int"},
      {"or", {i(1), Value::some(i(2))}, "runtime error: or expects an Option, got Int"},
  };
  expectAll(cases);
}

// Bytes that are not UTF-8 never reach source text, so their reading is
// checked here: each becomes U+FFFD where a built-in reads code points, and
// passes through untouched where it reads bytes.
TEST_F(EvalPreludeTest, InvalidBytesReadAsReplacementCharacter) {
  const CallCase cases[] = {
      {"split", {s("a\xFF\xC3"), s("")}, "[a, \uFFFD, \uFFFD]"},
      {"split", {s("a\xFF" "b"), s("\xFF")}, "[a, b]"},
      {"upper", {s("\xFF" "a\xC3\xA9")}, "\uFFFD" "A\u00C9"},
      {"lower", {s("\xE2\x82" "A")}, "\uFFFD\uFFFD" "a"},  // one per byte
      {"trim", {s(" \xFF ")}, "\xFF"},
      // Trimming from the end reads the same code points as from the start.
      {"trim", {s("\u0085x\u0085\u2028")}, "x"},
      {"trim", {s("x\x85 ")}, "x\x85"},
      {"trim", {s("\xF0\u2028")}, "\xF0"},
      {"trim", {s("\xE2\x80\u00A0")}, "\xE2\x80"},
      {"replace", {s("a-b"), regexOf("-"), s("\xFF$0")}, "a\uFFFD-b"},
  };
  expectAll(cases);
}

TEST_F(EvalPreludeTest, MatchValueHoldsGroupsAndNames) {
  Value m = callValue("match", {s("xa1b"), regexOf("(?<d>\\d)(z)?")});
  ASSERT_TRUE(m.isSome());
  const MatchObj& mv = m.as<OptionObj>().V.as<MatchObj>();
  EXPECT_EQ(mv.Text, "1");
  EXPECT_EQ(mv.Groups, (std::vector<std::string>{"1", "1", ""}));
  ASSERT_EQ(mv.Named.size(), 1u);
  EXPECT_EQ(mv.Named.at("d"), "1");
}

// Lists longer than one insertion run, so the merge step decides too.
TEST_F(EvalPreludeTest, SortIsStableAcrossIntsAndFloats) {
  std::vector<Value> in;
  for (int k = 0; k < 200; ++k) in.push_back(k % 2 ? i((199 - k) % 7) : f((199 - k) % 7));
  Value sorted = callValue("sort", {Value::list(in)});
  ASSERT_TRUE(sorted.is(Kind::List));
  const auto& out = sorted.as<ListObj>().V;
  ASSERT_EQ(out.size(), in.size());
  // Equal keys keep their input order: pair each output with its input index.
  std::vector<std::size_t> pos;
  std::vector<bool> used(in.size());
  for (const Value& v : out) {
    std::size_t k = 0;
    while (used[k] || !in[k].Equal(v) || in[k].kind() != v.kind()) ++k;
    used[k] = true;
    pos.push_back(k);
  }
  for (std::size_t k = 1; k < out.size(); ++k) {
    const int c = compareOrdered(out[k - 1], out[k]);
    ASSERT_LE(c, 0) << k;
    if (c == 0) {
      EXPECT_LT(pos[k - 1], pos[k]) << k;
    }
  }
}

// Texts whose first eight bytes tie: prefixes of each other, zero bytes
// where a shorter text's head is padded with zeros, bytes past 0x7f, and
// repeats; the result must be std::string's byte order.
TEST_F(EvalPreludeTest, SortOrdersTextsByBytesWhenTheirHeadsTie) {
  using namespace std::string_literals;
  const std::vector<std::string> words = {
      "ab"s,        "ab\0"s,       "ab\0\0x"s, "a"s,         ""s,         "abcdefgh"s, "abcdefg"s,
      "abcdefghi"s, "abcdefgh\0"s, "\xff" "a"s,    "\x7f"s,     "abcdefghz"s, "abcdefgha"s, "\0"s};
  std::vector<Value> in;
  std::vector<std::string> want;
  for (int round = 0; round < 5; ++round) {  // past one insertion run, with repeats
    for (std::size_t k = 0; k < words.size(); ++k) {
      const std::string& w = words[(k * 5 + round) % words.size()];
      in.push_back(Value::str(w));
      want.push_back(w);
    }
  }
  std::stable_sort(want.begin(), want.end());
  Value sorted = callValue("sort", {Value::list(in)});
  ASSERT_TRUE(sorted.is(Kind::List));
  std::vector<std::string> got;
  for (const Value& v : sorted.as<ListObj>().V) got.push_back(v.strRef());
  EXPECT_EQ(got, want);
}

TEST_F(EvalPreludeTest, SortWithNaNKeepsEveryElement) {
  std::vector<Value> in;
  for (int k = 0; k < 100; ++k) in.push_back(k % 5 == 0 ? f(std::nan("")) : i(100 - k));
  Value sorted = callValue("sort", {Value::list(in)});
  ASSERT_TRUE(sorted.is(Kind::List));
  const auto& out = sorted.as<ListObj>().V;
  ASSERT_EQ(out.size(), in.size());
  int nans = 0;
  std::int64_t total = 0;
  for (const Value& v : out) v.is(Kind::Float) ? ++nans : (total += v.asInt(), 0);
  EXPECT_EQ(nans, 20);
  std::int64_t want = 0;
  for (const Value& v : in) want += v.is(Kind::Int) ? v.asInt() : 0;
  EXPECT_EQ(total, want);
}

TEST_F(EvalPreludeTest, SortReportsTheFirstPairThatCannotBeOrdered) {
  std::vector<Value> in;
  for (int k = 0; k < 100; ++k) in.push_back(i(k));
  in[70] = s("x");
  in[90] = Value::boolean(true);
  EXPECT_EQ(call("sort", {Value::list(in)}), "runtime error: cannot order Str and Int");
  EXPECT_EQ(call("sort_by", {Value::list({i(1), i(2)}), Value::list({})}), "runtime error: cannot call List");
}

TEST_F(EvalPreludeTest, CompareOrderedTable) {
  struct Case {
    Value l, r;
    int want;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {i(1), i(2), -1},         {i(2), i(2), 0},           {i(1), f(0.5), 1},       {f(0.5), i(1), -1},
      {i(1), f(1.0), 0},        {f(nan), i(1), 0},         {f(nan), f(nan), 0},     {f(-0.0), f(0.0), 0},
      {s("a"), s("ab"), -1},    {s("B"), s("a"), -1},      {s(""), s(""), 0},       {s("a"), i(1), kUnordered},
      {Value::boolean(true), Value::boolean(false), kUnordered}, {Value(), Value(), kUnordered},
      // 2^53 + 1 goes to the nearest Float before comparing.
      {i((std::int64_t{1} << 53) + 1), f(9007199254740992.0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(compareOrdered(c.l, c.r), c.want) << c.l.String() << " " << c.r.String();
}

TEST_F(EvalPreludeTest, SetUpdatesInPlaceOnlyAMapNobodyElseHolds) {
  auto* m = new MapObj;
  m->V.insert_or_assign("a", i(1));
  Value shared = Value::object(Kind::Map, m);
  Value copy = callValue("set", {shared, s("b"), i(2)});
  EXPECT_EQ(shared.String(), "{\"a\": 1}");
  EXPECT_EQ(copy.String(), "{\"a\": 1, \"b\": 2}");
  EXPECT_NE(copy.obj(), shared.obj());

  // Handed over: the argument list holds the only reference.
  Obj* before = copy.obj();
  std::vector<Value> args{std::move(copy), s("c"), i(3)};
  Value same = ev->callFunction(*ev->global().Get("set"), args, nullptr);
  args.clear();
  EXPECT_EQ(same.obj(), before);
  EXPECT_EQ(same.String(), "{\"a\": 1, \"b\": 2, \"c\": 3}");

  std::vector<Value> rargs{std::move(same), s("a")};
  Value removed = ev->callFunction(*ev->global().Get("remove"), rargs, nullptr);
  rargs.clear();
  EXPECT_EQ(removed.obj(), before);
  EXPECT_EQ(removed.String(), "{\"b\": 2, \"c\": 3}");
}

// reverse, take, drop, sort and sort_by reuse a list only when the call's own argument
// list alone holds it (a list made by the argument expression); a bound
// list, an element of another list or a list a built-in passes on is copied.
TEST_F(EvalPreludeTest, ListOpsReuseOnlyATemporaryNobodyElseHolds) {
  const struct {
    const char* src;
    const char* want;
  } steps[] = {
      {"@a = [3, 1, 2]", "[3, 1, 2]"},
      {"reverse(@a)", "[2, 1, 3]"},
      {"take(@a, 2)", "[3, 1]"},
      {"drop(@a, 1)", "[1, 2]"},
      {"@a", "[3, 1, 2]"},
      {"take(reverse(@a), 2)", "[2, 1]"},
      {"drop(reverse(drop(@a, 0)), 2)", "[3]"},
      {"take(reverse(split(\"abc\", \"\")), 5)", "[c, b, a]"},
      {"sort(@a)", "[1, 2, 3]"},
      {"sort(reverse(@a))", "[1, 2, 3]"},
      {"sort_by(drop(@a, 0), { 0 - $_ })", "[3, 2, 1]"},
      {"sort_by(@a, { 0 - $_ })", "[3, 2, 1]"},
      {"@a", "[3, 1, 2]"},
      {"@n = [[1, 2], [3]]", "[[1, 2], [3]]"},
      {"[sort_by(reverse(@n), { count($_) })]", "[[[3], [1, 2]]]"},
      {"map(@n, reverse)", "[[2, 1], [3]]"},
      {"map(@n, { take($_, 1) })", "[[1], [3]]"},
      {"@n", "[[1, 2], [3]]"},
      {"take(reverse([[[1]], [2], 3]), 1)", "[3]"},
      {"[take(reverse([[[1]], [2], 3]), 1)]", "[[3]]"},
  };
  for (const auto& s : steps) EXPECT_EQ(run(*ev, s.src), s.want) << s.src;

  // Called with a list nobody else holds, but not as a written call: the
  // argument stays as it was.
  Value list = Value::list({i(1), i(2)});
  Obj* before = list.obj();
  std::vector<Value> args{std::move(list)};
  Value r = callValue("reverse", args);
  EXPECT_NE(r.obj(), before);
  EXPECT_EQ(args[0].String(), "[1, 2]");
}

// A list cut by take keeps the depth of what is left, so wrapping it again
// is measured from there.
TEST_F(EvalPreludeTest, ReusedListCountsTheDepthOfWhatIsLeft) {
  ev->SetMaxNest(3);
  EXPECT_EQ(run(*ev, "[[take(reverse([[[1]], 2]), 1)]]"), "[[[2]]]");
  EXPECT_EQ(run(*ev, "[[take([[[1]], 2], 1)]]"), "1:2: runtime error: value nested too deeply (limit 3 levels)");
}

// Under a step budget, text a built-in makes counts against it before it is
// built, so matches times template or elements times length cannot outgrow
// a budgeted run; without a budget the same calls succeed.
TEST_F(EvalPreludeTest, BuiltTextCountsAgainstTheStepBudget) {
  const Value big = Value::str(std::string(1000, 'a'));
  const Value many = Value::list(std::vector<Value>(1000, big));
  const std::string spent = "runtime error: step budget of 10000 exhausted";
  for (bool budgeted : {false, true}) {
    ev = New();
    if (budgeted) ev->SetStepBudget(10000);
    const std::string replaced = call("replace", {big, regexOf("x*"), big});
    const std::string joined = call("join", {many, s(",")});
    const std::string pieces = call("split", {Value::str(std::string(200000, 'b')), s("")});
    if (budgeted) {
      EXPECT_EQ(replaced, spent);
      EXPECT_EQ(joined, spent);
      EXPECT_EQ(pieces, spent);
    } else {
      EXPECT_EQ(replaced.size(), 1001u * 1000u + 1000u);
      EXPECT_EQ(joined.size(), 1000u * 1001u - 1u);
      EXPECT_EQ(pieces.size(), 2u + 200000u * 3u - 2u);
    }
  }
}

// A map handed over goes back to its binding when set fails, so a failed
// set must leave it as it was.
TEST_F(EvalPreludeTest, FailedSetLeavesAHandedOverMapUnchanged) {
  ev->SetMaxNest(2);
  auto* m = new MapObj;
  m->V.insert_or_assign("a", i(1));
  m->nest = 1;
  Value map = Value::object(Kind::Map, m);
  Obj* before = map.obj();
  std::vector<Value> args{std::move(map), s("b"), Value::list({Value::list({i(1)})})};
  ASSERT_TRUE(ev->callFunction(*ev->global().Get("set"), args, nullptr).stopped());
  EXPECT_EQ(ev->takeFault().Error(), "runtime error: value nested too deeply (limit 2 levels)");
  EXPECT_EQ(args[0].obj(), before);
  EXPECT_EQ(args[0].String(), "{\"a\": 1}");
}

TEST_F(EvalPreludeTest, PrintWritesOneLineThroughTheOutput) {
  StringOutput out;
  ev->SetOutput(&out);
  EXPECT_EQ(call("print", {Value::list({i(1), s("a")})}), "()");
  EXPECT_EQ(call("print", {s("plain")}), "()");
  EXPECT_EQ(out.Text, "[1, a]\nplain\n");
}

}  // namespace
}  // namespace vorn::eval
