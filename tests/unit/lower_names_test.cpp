// Names on the typed lowering: names of any letters are written in C with
// their letters kept, and where two names would meet in one C name the
// lowering refuses under the listed rule or declines (not built yet); it
// never builds such a program.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ast/arena.h"
#include "codegen/codegen.h"
#include "lower_fixture.h"
#include "lower_verdicts.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::lower {
namespace {

class LowerNamesTest : public LowerFixture {};

// The build of one program: its C text, or the refusal it gave and whether
// that refusal is of a form not built yet.
struct Built {
  std::optional<std::string> c;
  std::optional<codegen::Refused> refused;
  bool declined = false;
};

Built build(const std::string& source) {
  const verdicts::CheckedSource s(source);
  Built b;
  if (!s.checked) return b;
  if (auto c = codegen::GenerateCMulti(s.prog, s.checked->Info, {})) {
    b.c = *c;
  } else {
    b.refused = c.error();
    b.declined = c.error().rule == codegen::Rule::notYetBuilt;
  }
  return b;
}

constexpr char kSmile[] = "\xf0\x9f\x99\x82";  // U+1F642, escaped as u1f642

// Parameters, locals, loop variables and fields beyond ASCII take their C
// names with letters kept, anything else escaped.
TEST_F(LowerNamesTest, NamesOfAnyLettersTakeTheBackEndsCNames) {
  const std::string src = std::string("sub f($x") + kSmile + ": Int, @gr\xc3\xb6\xc3\x9f" + "e: List[Int]): Int {\n" +
                          "  mut $\xc3\xb1 = $x" + kSmile + "\n" +
                          "  for $\xcf\x89 in @gr\xc3\xb6\xc3\x9f" + "e {\n    $\xc3\xb1 = $\xc3\xb1 + $\xcf\x89\n  }\n" +
                          "  $\xc3\xb1\n}\nsub main() {\n  print(f(1, [2]))\n}\n";
  const std::string c = functionC(src, "f");
  EXPECT_NE(c.find("static int64_t vf_f(int64_t vv_d_xu1f642, vorn_slice_t vv_a_gr\xc3\xb6\xc3\x9f" "e)"),
            std::string::npos)
      << c;
  EXPECT_NE(c.find("vv_d_\xc3\xb1"), std::string::npos) << c;
  EXPECT_NE(c.find("vv_d_\xcf\x89"), std::string::npos) << c;
}

TEST_F(LowerNamesTest, FieldsMethodsAndTypesBeyondAscii) {
  auto l = lowered(
      "class \xc3\x9c" "ber {\n  has $.gr\xc3\xb6\xc3\x9f" "e: Int\n"
      "  sub \xce\xbb($self): Int = $self.gr\xc3\xb6\xc3\x9f" "e\n}\n"
      "sub main() {\n  print(\xc3\x9c" "ber(gr\xc3\xb6\xc3\x9f" "e: 2).\xce\xbb())\n}\n");
  ASSERT_TRUE(l) << l.error().String();
  const std::string c = codegen::printProgram(*l);
  EXPECT_NE(c.find("vt_\xc3\x9c" "ber"), std::string::npos);
  EXPECT_NE(c.find("vm_gr\xc3\xb6\xc3\x9f" "e"), std::string::npos);
  EXPECT_NE(c.find("vf_\xc3\x9c" "ber_\xce\xbb("), std::string::npos);
}

// A variant name two enums share: a bare variant or a construction is the
// enum the checker recorded (the one declared last), a pattern's the one of
// its subject's enum, each by its own part.
TEST_F(LowerNamesTest, VariantsOfOneNameInTwoEnums) {
  constexpr std::string_view kEnums =
      "enum Way {\n  North\n  South($n: Int)\n}\n"
      "enum Pole {\n  South($s: Str)\n  North\n}\n";
  EXPECT_EQ(lower(std::string(kEnums) + "sub main() {\n  $p = South(\"x\")\n  $q = North\n}\n"),
            "func main() Int\n"
            "  %0:Pole = Variant \"x\", part 0\n"
            "  %1($p):Pole = Bind %0!\n"
            "  %2($q):Pole = Bind 1\n"
            "  Release %2($q)\n"
            "  Release %1($p)\n"
            "  Return 0\n");
  const std::string c = functionC(std::string(kEnums) +
                                      "sub f($w: Way): Int {\n  match $w {\n    South($n) { $n }\n    North { 0 }\n  }\n}\n"
                                      "sub main() {\n  print(1)\n}\n",
                                  "f");
  // Way's South is its second part, its Int payload read from that part.
  EXPECT_NE(c.find("vf_f(vle0_Way vv_d_w)"), std::string::npos) << c;
  EXPECT_NE(c.find("(vt0).tag == 1LL"), std::string::npos) << c;
  EXPECT_NE(c.find("vt0.p1_0"), std::string::npos) << c;
}

// An enum may declare a variant named like a carrier's constructor. Its
// None is no value's: a bare None is the Option's, to the checker and the
// interpreter alike. A bare Some, Ok or Err is the enum's to the
// interpreter but the carrier's to the checker: declined.
TEST_F(LowerNamesTest, VariantsNamedLikeTheCarriers) {
  EXPECT_EQ(lower("enum Level {\n  None\n  Low\n}\n"
                  "sub pick($x: Int): Option[Int] = if $x > 0 { Some($x) } else { None }\n"
                  "sub main() {\n  print(pick(0).is_none())\n}\n")
                .substr(0, 9),
            "func pick");
  for (const char* name : {"Some", "Ok", "Err"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lower(std::string("enum Level {\n  ") + name + "($n: Int)\n  Low\n}\nsub main() {\n  print(1)\n}\n"),
              std::string("declined: 2:3: the variant name ") + name);
  }
}

// map and filter of a list in an interpolation's piece are taken where the
// back end types the lambda there as elsewhere: a body of literals,
// names, operators, ifs and calls of plain subs over a binding, a literal
// list or a take, drop or reverse of one. Other rows, and other bodies or
// receivers, decline.
TEST_F(LowerNamesTest, CallbacksInsideAPiece) {
  auto l = lowered("sub main() {\n  @xs = [1, 2]\n  $k = 3\n"
                   "  print(\"{@xs.map({ $_ * $k })} {[1.5].filter(sub($f) { $f > 1.0 })}\")\n}\n");
  ASSERT_TRUE(l) << l.error().String();
  const std::string dump = Dump(*l);
  EXPECT_NE(dump.find("ListReserve"), std::string::npos) << dump;
  EXPECT_NE(dump.find("MulInt"), std::string::npos) << dump;
  // reduce and find expand in place there too, their parameters typed by
  // the receiver's elements and the accumulator.
  auto folded = lowered("sub main() {\n  @xs = [1, 2]\n"
                        "  print(\"{@xs.reduce(0, sub($a, $x) { $a + $x })} {@xs.find({ $_ > 1 }).unwrap_or(0)}\")\n}\n");
  ASSERT_TRUE(folded) << folded.error().String();
  EXPECT_NE(Dump(*folded).find("ForEach"), std::string::npos);
  struct Declined {
    const char* piece;
    const char* reason;
  };
  const std::vector<Declined> declined = {
      {"{@xs.map({ @xs.sort().count() })}", "a call of map inside an interpolation"},
      {"{@xs.sort().map({ $_ + 1 })}", "a call of map inside an interpolation"},
  };
  for (const Declined& d : declined) {
    SCOPED_TRACE(d.piece);
    const std::string got = lower(std::string("sub double($x: Int): Int = $x * 2\nsub main() {\n  @xs = [1, 2]\n"
                                              "  print(\"") + d.piece + "\")\n}\n");
    EXPECT_TRUE(got.starts_with("declined: ") && got.ends_with(d.reason)) << got;
  }
}

// Where two names meet in one C name the back end refuses: under the
// listed rule (the acceptance pass decides locals, fields and classes) or
// as not built yet; names that meet only across two subs are two
// functions' locals.
TEST(LowerNames, NamesMeetingInOneCName) {
  const std::string smile = kSmile;
  struct Case {
    const char* name;
    std::string source;
    const char* oldMessage;  // the listed refusal, or null when it builds
    bool newRefuses;         // alike, rather than declining
  };
  const std::vector<Case> cases = {
      {"two locals of one sub",
       "sub main() {\n  $x" + smile + " = 1\n  $xu1f642 = 2\n  print($x" + smile + " + $xu1f642)\n}\n",
       "3:3: codegen cannot name $xu1f642: its C name vv_d_xu1f642 is also that of $x\xf0\x9f\x99\x82", true},
      {"a parameter and a local",
       "sub f($x" + smile + ": Int): Int {\n  $xu1f642 = 2\n  $xu1f642 + $x" + smile +
           "\n}\nsub main() {\n  print(f(1))\n}\n",
       "2:3: codegen cannot name $xu1f642: its C name vv_d_xu1f642 is also that of $x\xf0\x9f\x99\x82", true},
      {"a local and a lambda's parameter",
       "sub main() {\n  $x" + smile + " = 1\n  $f = sub($xu1f642: Int): Int { $xu1f642 + 1 }\n  print($f($x" +
           smile + "))\n}\n",
       "3:12: codegen cannot name $xu1f642: its C name vv_d_xu1f642 is also that of $x\xf0\x9f\x99\x82", true},
      {"two fields of one class",
       "class P {\n  has $.x" + smile + ": Int\n  has $.xu1f642: Int\n}\nsub main() {\n  print(P(x" + smile +
           ": 1, xu1f642: 2).xu1f642)\n}\n",
       "3:3: codegen cannot name field P.xu1f642: its C name vm_xu1f642 is also that of x\xf0\x9f\x99\x82", true},
      {"two classes",
       "class \xce\xa9x" + smile + " {\n  has $.n: Int\n}\nclass \xce\xa9xu1f642 {\n  has $.n: Int\n}\n" +
           "sub main() {\n  print(\xce\xa9x" + smile + "(n: 1).n + \xce\xa9xu1f642(n: 2).n)\n}\n",
       "4:1: codegen cannot name class \xce\xa9xu1f642: its C name vt_\xce\xa9xu1f642 is also that of "
       "\xce\xa9x\xf0\x9f\x99\x82",
       true},
      {"two methods of two classes",
       "class A {\n  has $.n: Int\n  sub b_c($self): Int = $self.n\n}\n"
       "class A_b {\n  has $.n: Int\n  sub c($self): Int = $self.n\n}\n"
       "sub main() {\n  print(A(n: 1).b_c() + A_b(n: 2).c())\n}\n",
       "7:3: codegen cannot name sub A_b.c: its C name vf_A_b_c is also that of A.b_c", true},
      {"two subs",
       "sub f" + smile + "(): Int = 1\nsub fu1f642(): Int = 2\nsub main() {\n  print(f" + smile +
           "() + fu1f642())\n}\n",
       "2:1: codegen cannot name sub fu1f642: its C name vf_fu1f642 is also that of f\xf0\x9f\x99\x82", true},
      {"a lambda's function and a sub",
       "sub lambda_0(): Int = 1\nsub main() {\n  $f = sub($v: Int): Int { $v }\n  print($f(lambda_0()))\n}\n",
       "3:8: codegen cannot name sub lambda_0: its C name vf_lambda_0 is also that of lambda_0", true},
      {"the second lambda's function and a sub, before two fields",
       "class P {\n  has $.x" + smile + ": Int\n  has $.xu1f642: Int\n}\n" +
           "sub lambda_1(): Int = 1\nsub main() {\n  $f = sub($v: Int): Int { $v }\n"
           "  $g = sub($v: Int): Int { $v + 1 }\n  print($g($f(lambda_1())) + P(x" + smile + ": 1, xu1f642: 2).xu1f642)\n}\n",
       "8:8: codegen cannot name sub lambda_1: its C name vf_lambda_1 is also that of lambda_1", true},
      {"a sub named as no lambda's function",
       "sub lambda_1(): Int = 1\nsub mk_lambda_0(): Int = 2\nsub main() {\n  $f = sub($v: Int): Int { $v }\n"
       "  print($f(lambda_1() + mk_lambda_0()))\n}\n",
       nullptr, false},
      // Refused before any body: what a body holds that is not built yet
      // is never compiled, unless those passes may refuse it
      // first (a piece that does not parse).
      {"two locals, and a match in a piece not built yet",
       "sub half($n: Int): Option[Int] = Some($n)\nsub pairs() {\n  $x" + smile + " = 1\n  $xu1f642 = 2\n}\n"
       "sub main() {\n  pairs()\n  print(\"{(match half(1).is_none() { true { 1 } _ { 2 } })}\")\n  print(1)\n}\n",
       "4:3: codegen cannot name $xu1f642: its C name vv_d_xu1f642 is also that of $x\xf0\x9f\x99\x82", true},
      {"two locals, and after that match a piece that does not parse",
       "sub half($n: Int): Option[Int] = Some($n)\nsub pairs() {\n  $x" + smile + " = 1\n  $xu1f642 = 2\n}\n"
       "sub main() {\n  pairs()\n  print(\"{(match half(1).is_none() { true { 1 } _ { 2 } })}\")\n  print(\"{1 +}\")\n}\n",
       "9:9: in interpolation \"1 +\": 1:4: unexpected EOF \"\" in expression", true},
      {"two subs' locals",
       "sub f($x" + smile + ": Int): Int = $x" + smile + " + 1\nsub main() {\n  $xu1f642 = 2\n  print(f($xu1f642))\n}\n",
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b = build(c.source);
    if (!c.oldMessage) {
      EXPECT_TRUE(b.c) << b.refused->message;
      continue;
    }
    ASSERT_TRUE(b.refused);
    if (c.newRefuses) {
      EXPECT_EQ(b.refused->message, c.oldMessage);
      EXPECT_FALSE(b.declined);
    } else {
      EXPECT_TRUE(b.declined) << b.refused->message;
    }
  }
}

}  // namespace
}  // namespace vorn::lower
