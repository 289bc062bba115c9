// Printed forms, equality and type names of the 22 value kinds, built
// directly (most kinds have no literal syntax), and the evaluator's guards:
// the stack watch on an ordinary stack, the step budget, the nesting limit
// and a failing output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "eval_test_util.h"
#include "parser/parser.h"

namespace vorn::eval {
namespace {

Value str(const char* s) { return Value::str(s); }
Value i(std::int64_t v) { return Value::integer(v); }
Value f(double v) { return Value::flt(v); }

// Entries may come in any order, and because of insert_or_assign a key given twice keeps its last
// value. The map iterates in byte order of its keys, so {b, a, B} prints as B, a, b.
Value mapOf(std::vector<std::pair<std::string, Value>> entries) {
  auto* m = new MapObj;
  for (auto& [k, v] : entries) m->V.insert_or_assign(k, v);
  return Value::object(Kind::Map, m);
}

// Declarations named for the kinds that print their declaration's name.
struct Decls {
  // Values built from these declarations hold plain pointers into this struct, so a Decls must
  // outlive them. The tests declare it first, before the case tables, for that reason.
  Decls() {
    cls.Name = "Point";
    en.Name = "Shape";
    gr.Name = "G";
    body.Stmts.clear();
  }
  ast::ClassDecl cls;
  ast::EnumDecl en;
  ast::GrammarDecl gr;
  ast::Block body;
  ast::Block otherBody;
};

// Builds the instance by class name first and then points Decl at the class declaration in d, so d
// must stay alive while the value is used. Fields print sorted by name, not in the order given
// here: {y, name} prints as "Point(name: Ann, y: 2)".
Value instance(const Decls& d, std::vector<std::pair<std::string, Value>> fields) {
  Value v = InstanceObj::withFields(d.cls.Name, fields);
  v.as<InstanceObj>().Decl = &d.cls;
  return v;
}

// Each field is recorded twice: its value under its name in FieldVals and its name in Order, which
// keeps the order given. Field names should be distinct here, since a repeat would overwrite the
// value but add a second entry to Order. Printing sorts by name, so $w, $h comes out as "$h: 2,
// $w: 1.5".
Value variant(const char* name, std::vector<std::pair<std::string, Value>> fields) {
  auto* o = new EnumVariantObj;
  o->EnumName = "Shape";
  o->Variant = name;
  for (auto& [k, v] : fields) {
    o->FieldVals.insert_or_assign(k, v);
    o->Order.push_back(k);
  }
  return Value::object(Kind::EnumVariant, o);
}

// Stores only a pointer to the body. The equality cases depend on that pointer: functions named f
// and g over the same body are equal, while two functions named f over different bodies are not.
Value func(const char* name, ast::Block* body) {
  auto* o = new FuncObj;
  o->Name = name;
  o->Body = body;
  return Value::object(Kind::Func, o);
}

Value builtin(const char* name) {
  auto* o = new BuiltinObj;
  o->Name = name;
  return Value::object(Kind::Builtin, o);
}

// The static_cast does not check anything, so decl must really be the declaration type that goes
// with k. Any kind other than Class or Enum lands in the default branch and becomes a GrammarObj,
// so the third kind to pass is Grammar.
Value declared(Kind k, const ast::Node* decl) {
  switch (k) {
    case Kind::Class: {
      auto* o = new ClassObj;
      o->Decl = static_cast<const ast::ClassDecl*>(decl);
      return Value::object(k, o);
    }
    case Kind::Enum: {
      auto* o = new EnumObj;
      o->Decl = static_cast<const ast::EnumDecl*>(decl);
      return Value::object(k, o);
    }
    default: {
      auto* o = new GrammarObj;
      o->Decl = static_cast<const ast::GrammarDecl*>(decl);
      return Value::object(k, o);
    }
  }
}

// Takes a raw environment pointer; the tests keep the Env in a Ref declared before the values. Two
// modules with the same name but different environments compare unequal.
Value module(const char* name, Env* env) {
  auto* o = new ModuleObj;
  o->Name = name;
  o->Env_ = env;
  return Value::object(Kind::Module, o);
}

Value regexVal(const char* pattern) {
  auto* o = new RegexObj;
  o->Pattern = pattern;
  return Value::object(Kind::Regex, o);
}

Value match(const char* text, std::vector<std::string> groups, std::vector<std::pair<std::string, std::string>> named) {
  auto* o = new MatchObj;
  o->Text = text;
  o->Groups = std::move(groups);
  for (auto& [k, v] : named) o->Named.emplace(k, v);
  return Value::object(Kind::Match, o);
}

// Flattens the captures into one list of kids, in the order given. The capture keys are not
// stored; in the equality cases each key is the same as the child's own name, which setName
// records on the child.
Value bush(const char* name, const char* text, std::vector<std::pair<std::string, std::vector<Value>>> caps = {}) {
  auto* o = new BushObj;
  o->setName(name);
  o->Text = text;
  std::vector<Value> kids;
  for (auto& [k, v] : caps) kids.insert(kids.end(), v.begin(), v.end());
  o->Kids.assign(std::move(kids));
  return Value::object(Kind::Bush, o);
}

// A string prints raw at any depth, even inside a list or Some, while a map key is quoted and
// escaped. Floats drop a zero fraction, keep the sign of zero, and switch to exponent form at 1e6
// and below 0.0001. Instances and enum variants report their declaration's name as type, not the
// name of their kind.
TEST(EvalValueTest, PrintedFormsAndTypeNames) {
  Decls d;
  Ref<Env> env = Env::NewEnv();
  const struct {
    Value v;
    std::string printed;
    std::string type;
  } cases[] = {
      {i(42), "42", "Int"},
      {i(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808", "Int"},
      {f(3.0), "3", "Float"},
      {f(-0.0), "-0", "Float"},
      {f(1e6), "1e+06", "Float"},
      {f(0.0001), "0.0001", "Float"},
      {f(0.00001), "1e-05", "Float"},
      {f(std::nan("")), "NaN", "Float"},
      {f(-INFINITY), "-Inf", "Float"},
      {str("a \"b\"\n"), "a \"b\"\n", "Str"},
      {Value::boolean(true), "true", "Bool"},
      {Value::unit(), "()", "Unit"},
      {Value::list({}), "[]", "List"},
      {Value::list({str("a"), Value::list({i(1)}), f(2.5)}), "[a, [1], 2.5]", "List"},
      {mapOf({}), "{}", "Map"},
      {mapOf({{"b", i(1)}, {"a", str("x")}, {"B", i(3)}, {"q\"\t", i(0)}}), R"({"B": 3, "a": x, "b": 1, "q\"\t": 0})",
       "Map"},
      {Value::range(1, 5, true), "1..<5", "Range"},
      {Value::range(-2, -9, false), "-2..-9", "Range"},
      {Value::none(), "None", "Option"},
      {Value::some(str("x")), "Some(x)", "Option"},
      {Value::ok(Value::unit()), "Ok(())", "Result"},
      {Value::err(Value::some(i(1))), "Err(Some(1))", "Result"},
      {func("", &d.body), "<func>", "Func"},
      {func("area", &d.body), "<func area>", "Func"},
      {builtin("print"), "<builtin print>", "Builtin"},
      {module("lib::util", env.get()), "<module lib::util>", "Module"},
      {declared(Kind::Class, &d.cls), "<class Point>", "Class"},
      {instance(d, {{"y", i(2)}, {"name", str("Ann")}}), "Point(name: Ann, y: 2)", "Point"},
      {instance(d, {}), "Point()", "Point"},
      {declared(Kind::Enum, &d.en), "<enum Shape>", "Enum"},
      {variant("Empty", {}), "Empty", "Shape"},
      {variant("Rect", {{"$w", f(1.5)}, {"$h", i(2)}}), "Rect($h: 2, $w: 1.5)", "Shape"},
      {regexVal("a+b"), "/a+b/", "Regex"},
      {match("ab\n", {"ab\n"}, {}), R"(<match "ab\n">)", "Match"},
      {Value::regexType(), "Regex", "Regex"},
      {declared(Kind::Grammar, &d.gr), "<grammar G>", "Grammar"},
      {bush("TOP", "1 + 2"), R"(<bush TOP "1 + 2">)", "Bush"},
      {bush("", "x"), R"(<bush "x">)", "Bush"},
  };
  // The printed form is added to the type check's message, because the cases share these two lines
  // and a bare type mismatch would not tell which one failed.
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.String(), c.printed);
    EXPECT_EQ(c.v.TypeName(), c.type) << c.printed;
  }
}

// Values of different kinds are unequal even when they look alike: Int 1 is not Float 1, also when
// nested in a map or Some. NaN differs from NaN inside a list too, so list equality has to compare
// the elements. Classes are matched by name: two separate declarations called Point give equal
// values.
TEST(EvalValueTest, Equality) {
  Decls d;
  ast::ClassDecl otherPoint;  // another declaration with the same name
  otherPoint.Name = "Point";
  Ref<Env> env = Env::NewEnv(), otherEnv = Env::NewEnv();
  const double nan = std::nan("");
  const struct {
    Value a, b;
    bool equal;
  } cases[] = {
      {i(1), i(1), true},
      {i(1), f(1.0), false},
      {f(nan), f(nan), false},
      {f(0.0), f(-0.0), true},
      {str("ab"), str("ab"), true},
      {str("ab"), str("abc"), false},
      {Value::unit(), Value::unit(), true},
      {Value::boolean(true), i(1), false},
      {Value::list({i(1), i(2)}), Value::list({i(1), i(2)}), true},
      {Value::list({i(1)}), Value::list({i(1), i(1)}), false},
      {Value::list({f(nan)}), Value::list({f(nan)}), false},
      {mapOf({{"a", i(1)}, {"b", i(2)}}), mapOf({{"b", i(2)}, {"a", i(1)}}), true},
      {mapOf({{"a", i(1)}}), mapOf({{"a", f(1)}}), false},
      {mapOf({{"a", i(1)}}), mapOf({{"b", i(1)}}), false},
      {Value::range(1, 3, false), Value::range(1, 3, false), true},
      {Value::range(1, 3, false), Value::range(1, 3, true), false},
      {Value::none(), Value::none(), true},
      {Value::none(), Value::some(Value::unit()), false},
      {Value::some(i(1)), Value::some(f(1)), false},
      {Value::ok(i(1)), Value::err(i(1)), false},
      {Value::err(str("e")), Value::err(str("e")), true},
      {func("f", &d.body), func("g", &d.body), true},
      {func("f", &d.body), func("f", &d.otherBody), false},
      {builtin("print"), builtin("print"), true},
      {builtin("print"), builtin("count"), false},
      {module("m", env.get()), module("m", env.get()), true},
      {module("m", env.get()), module("m", otherEnv.get()), false},
      {declared(Kind::Class, &d.cls), declared(Kind::Class, &otherPoint), true},
      {declared(Kind::Class, &d.cls), instance(d, {}), false},
      {instance(d, {{"x", i(1)}}), instance(d, {{"x", i(1)}}), true},
      {instance(d, {{"x", i(1)}}), instance(d, {{"x", i(2)}}), false},
      {variant("Rect", {{"$w", i(1)}}), variant("Rect", {{"$w", i(1)}}), true},
      {variant("Rect", {{"$w", i(1)}}), variant("Square", {{"$w", i(1)}}), false},
      {regexVal("a"), regexVal("a"), true},
      {regexVal("a"), str("a"), false},
      {Value::regexType(), Value::regexType(), true},
      {Value::regexType(), regexVal("a"), false},
      // Names missing on the other side read as "".
      {match("ab", {"ab", ""}, {{"x", ""}}), match("ab", {"ab", ""}, {}), true},
      {match("ab", {"ab", "a"}, {{"x", "a"}}), match("ab", {"ab", "a"}, {}), false},
      {match("ab", {"ab"}, {}), match("ab", {"ab", ""}, {}), false},
      {bush("T", "x", {{"I", {bush("I", "x")}}}), bush("T", "x", {{"I", {bush("I", "x")}}}), true},
      {bush("T", "x", {{"I", {bush("I", "x")}}}), bush("T", "x", {{"I", {bush("I", "y")}}}), false},
      {bush("T", "x"), bush("U", "x"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Equal(c.b), c.equal) << c.a.String() << " == " << c.b.String();
  }
}

// A map's entries against a plain ordered map fed the same inserts,
// overwrites and removals: the hash index beside the tree must never change
// which keys are found, what they hold or the byte order they iterate in,
// through its growth and removals inside probe runs.
TEST(EvalValueTest, MapEntriesFollowAPlainOrderedMap) {
  KeyedTree t;
  std::map<std::string, std::int64_t> model;
  // The fixed seed makes the sequence of operations the same on each run, so a failure can be
  // repeated.
  std::uint64_t x = 12345;
  // A linear congruential generator modulo 2^64. Its low bits repeat with short periods, so the
  // result is taken from the upper 31 bits (64 - 33) before the reduction to 0..n-1.
  auto next = [&x](std::uint64_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return (x >> 33) % n;
  };
  // The sizes are compared first because the loop advances m without checking for the model's end.
  // A failed ASSERT leaves only this lambda, not the test, so the steps after the call still run.
  auto same = [&] {
    ASSERT_EQ(t.size(), model.size());
    auto m = model.begin();
    for (const auto& [k, v] : t) {
      ASSERT_EQ(k, m->first);
      ASSERT_EQ(v.asInt(), m->second);
      ++m;
    }
  };
  for (int step = 0; step < 20000; ++step) {
    // Keys share long prefixes and include "" and a NUL byte, so that
    // neither the hash nor the byte order can lean on short distinct words.
    std::string key;
    // Every 97th step leaves the key empty, and every 131st adds a NUL byte after whatever is
    // there. Step 0 meets both conditions and uses a key of one NUL byte; step 97 uses "", and
    // step 131 uses "key-N" followed by NUL.
    if (step % 97 != 0) key.append("key-").append(std::to_string(next(300)));
    if (step % 131 == 0) key += '\0';
    // Of the ten outcomes, 0 to 4 insert or overwrite, 5 to 7 erase, and 8 and 9 look up. With 300
    // number suffixes over 20000 steps, keys come back often enough to exercise overwrites,
    // removals and re-insertion.
    const std::uint64_t op = next(10);
    if (op < 5) {
      t.insert_or_assign(key, Value::integer(step));
      model[key] = step;
    } else if (op < 8) {
      // Both calls return how many entries went away, so erasing an absent key must report 0 in
      // the tree as in the model.
      EXPECT_EQ(t.erase(key), model.erase(key)) << key;
    } else {
      auto it = t.find(key);
      auto m = model.find(key);
      // This has to be an ASSERT: if the two disagreed, the lines below could dereference the
      // tree's end iterator.
      ASSERT_EQ(it == t.end(), m == model.end()) << key;
      if (m != model.end()) {
        EXPECT_EQ(it->first, key);
        EXPECT_EQ(it->second.asInt(), m->second);
      }
    }
    // A full walk costs the whole map, so it runs on every 500th step, 40 times in the loop, and
    // once more after it.
    if (step % 500 == 0) same();
  }
  same();
  // Emptied and filled again through the same index.
  for (const auto& [k, v] : model) t.erase(k);
  model.clear();
  same();
  // The keys are now "0", "7919", "15838" and so on, none of which was used before, so they can
  // only be found if inserting after the emptying works.
  for (int k = 0; k < 50; ++k) {
    const std::string key = std::to_string(k * 7919);
    t.insert_or_assign(key, Value::integer(k));
    model[key] = k;
    EXPECT_TRUE(t.contains(key));
  }
  same();
}

TEST(EvalValueTest, MapCopiesAreIndependentAndCompareByEntries) {
  std::vector<std::pair<std::string, Value>> entries;
  // Forty names from w0 to w39. Byte order puts w10 right after w1 and before w2, which the
  // substring check below relies on.
  for (int k = 0; k < 40; ++k) entries.emplace_back(std::string(1, 'w').append(std::to_string(k)), i(k));
  Value a = mapOf(entries);
  std::reverse(entries.begin(), entries.end());
  Value b = mapOf(entries);
  EXPECT_TRUE(a.Equal(b));  // insert order leaves no trace
  EXPECT_EQ(a.String(), b.String());
  EXPECT_EQ(a.String().substr(0, 24), R"({"w0": 0, "w1": 1, "w10")");

  auto& ta = a.as<MapObj>().V;
  ASSERT_NE(ta.find("w5"), ta.end());  // the index is built
  // The copy is made after the lookup above, so it starts from a tree whose index already exists.
  // If the two shared any of it, the edits below would show up in the original.
  auto* c = new MapObj;
  c->V = ta;
  Value copy = Value::object(Kind::Map, c);
  // One overwrite, one removal and one insertion in the copy. The original must still hold 5 for
  // w5, still contain w6 and not know "new".
  c->V.insert_or_assign("w5", i(-1));
  c->V.erase("w6");
  c->V.insert_or_assign("new", i(7));
  EXPECT_EQ(ta.find("w5")->second.asInt(), 5);
  EXPECT_TRUE(ta.contains("w6"));
  EXPECT_FALSE(ta.contains("new"));
  EXPECT_EQ(c->V.find("w5")->second.asInt(), -1);
  EXPECT_FALSE(c->V.contains("w6"));
  EXPECT_FALSE(copy.Equal(a));
  // Now the other direction: a write to the original must not reach the copy, which keeps 7 for
  // w7. It also makes a differ from b, which was built separately and still holds 7.
  ta.insert_or_assign("w7", i(70));
  EXPECT_EQ(c->V.find("w7")->second.asInt(), 7);
  EXPECT_TRUE(a.Equal(b) == false);
}

TEST(EvalGuardTest, StackWatchEndsRecursionOnAnOrdinaryStack) {
  auto ev = New();
  // The limit of 2^30 calls is far beyond what an ordinary stack can hold. The function has no
  // base case, so the recursion ends only through the error.
  ev->SetMaxCallDepth(1 << 30);  // only the stack watch can stop it
  const std::string text = run(*ev, "sub f($n) = f($n + 1); f(0)");
  // Searches for part of the message, because the number of calls that follows it depends on the
  // stack and frame sizes.
  EXPECT_NE(text.find("runtime error: call depth limit exceeded (stack exhausted after "), std::string::npos)
      << text;
  // The evaluator stays usable.
  EXPECT_EQ(run(*ev, "1 + 1"), "2");
}

TEST(EvalGuardTest, CallDepthLimit) {
  auto ev = New();
  ev->SetMaxCallDepth(50);
  // f(49) calls itself down to f(0), which makes exactly 50 nested calls, and adds 1 on 49 of
  // them. The limit is therefore inclusive.
  EXPECT_EQ(run(*ev, "sub f($n) { if $n == 0 { 0 } else { 1 + f($n - 1) } }; f(49)"), "49");
  // f(50) needs a 51st call. The function declared by the previous run is still known, and column
  // 41 is the recursive f in that earlier line, not a place in "f(50)".
  EXPECT_EQ(run(*ev, "f(50)"), "1:41: runtime error: call depth limit exceeded (50 nested calls)");
}

TEST(EvalGuardTest, StepBudget) {
  auto ev = New();
  ev->SetStepBudget(1000);
  EXPECT_EQ(run(*ev, "while true { 1 }"), "1:1: runtime error: step budget of 1000 exhausted");
}

// The depth counts containers, not the innermost value: [[[1]]] has three levels and passes,
// [[[[1]]]] has four. Lists, maps and Some share the limit, so two maps around a list fill it and
// one more list exceeds it.
TEST(EvalGuardTest, NestingLimit) {
  auto ev = New();
  ev->SetMaxNest(3);
  EXPECT_EQ(run(*ev, "[[[1]]]"), "[[[1]]]");
  EXPECT_EQ(run(*ev, "[[[[1]]]]"), "1:1: runtime error: value nested too deeply (limit 3 levels)");
  EXPECT_EQ(run(*ev, "Some(Some(Some(Some(1))))"), "runtime error: value nested too deeply (limit 3 levels)");
  EXPECT_EQ(run(*ev, R"({"a": {"b": [1]}})"), R"({"a": {"b": [1]}})");
  EXPECT_EQ(run(*ev, R"({"a": {"b": [[1]]}})"), "1:1: runtime error: value nested too deeply (limit 3 levels)");
}

// The returned text is the error, and print is expected to repeat it after "print failed: ".
class FailingOutput : public Output {
 public:
  std::optional<std::string> Write(std::string_view) override { return "disk full"; }
};

TEST(EvalGuardTest, PrintReportsAFailedWrite) {
  auto ev = New();
  FailingOutput out;
  ev->SetOutput(&out);
  EXPECT_EQ(run(*ev, "print(1)"), "runtime error: print failed: disk full");
  StringOutput text;
  ev->SetOutput(&text);
  // The same evaluator works again once the output is replaced. The result is that of the last
  // statement, and print yields unit, hence "()". Each print ends its text with a line feed, and
  // the string inside the list is written without quotes.
  EXPECT_EQ(run(*ev, "print([1, \"a\"]); print(\"b\")"), "()");
  EXPECT_EQ(text.Text, "[1, a]\nb\n");
}

}  // namespace
}  // namespace vorn::eval
