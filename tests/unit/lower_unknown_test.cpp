// Values whose type the lowering reads from the checker's records for the
// back end: a match whose arms settle a side of its carrier that the first
// arm leaves open, and a sub of a counted result ending in a panic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerUnknownTest : public LowerFixture {};

TEST_F(LowerUnknownTest, MatchTakesTheCarrierItsArmsSettle) {
  const std::string dump = lower(
      "sub f($n: Int): Option[Int] {\n"
      "  $r = match $n { 0 { Err(\"zero\") } _ { Ok($n) } }\n"
      "  print($r)\n"
      "  None\n"
      "}\n"
      "sub main() { print(f(1)) }\n");
  // The match's value and both arms' constructors are of one Result, though
  // the sub gives an Option.
  EXPECT_NE(dump.find("%7($r):Result[Int, Str] = Bind %2!"), std::string::npos) << dump;
  EXPECT_NE(dump.find(":Result[Int, Str] = MakeErr \"zero\""), std::string::npos) << dump;
  EXPECT_NE(dump.find(":Result[Int, Str] = MakeOk %0($n)"), std::string::npos) << dump;
  // No arm settling the open side: refused at the first arm's constructor.
  EXPECT_EQ(lower("sub main() {\n  $r = match 1 { 1 { Ok(1) } _ { Ok(2) } }\n  print($r)\n}\n"),
            "refused: 2:22: cannot infer the Option/Result type for Ok in codegen");
}

TEST_F(LowerUnknownTest, CountedSubEndingInPanicReturnsAZero) {
  EXPECT_EQ(lower("sub g($n: Int): Option[Str] = panic(\"no\")\nsub main() { print(g(1)) }\n"),
            "func g(%0 $n: Int) Option[Str]\n"
            "  Panic \"no\"\n"
            "  Retain %1\n"
            "  Return %1\n"
            "func main() Int\n"
            "  %0:Option[Str] = Call #0, 1\n"
            "  %1:Str = Show %0!\n"
            "  Release %0\n"
            "  Print %1!\n"
            "  Release %1\n"
            "  Return 0\n");
  // The back end refuses a list or map there.
  EXPECT_EQ(lower("sub g(): Map[Str, Int] = panic(\"no\")\nsub main() { print(g()) }\n"),
            "declined: 1:26: a Map[Str, Int] sub ending in Never");
}

// A call checked before the body of its callee, declared without a
// result, is Unknown to the checker; the callee's signature tells it.
TEST_F(LowerUnknownTest, CallOfASubCheckedLaterTakesItsSignaturesResult) {
  EXPECT_EQ(lower("class Counter {\n"
                  "  has $.base: Int\n"
                  "  sub note($self) { print(\"note\") }\n"
                  "}\n"
                  "sub main() {\n"
                  "  $c = Counter(base: 1)\n"
                  "  $n = later(2)\n"
                  "  print($c.note())\n"
                  "}\n"
                  "sub later($n: Int) { $n + 1 }\n"),
            "func note(%0 $self: Counter) Unit\n"
            "  Print \"note\"\n"
            "  Return ()\n"
            "func main() Int\n"
            "  %0:Counter = Construct 1\n"
            "  %1($c):Counter = Bind %0!\n"
            "  %2:Int = Call #2, 2\n"
            "  %3($n):Int = Bind %2\n"
            "  %4:Unit = Call #0, %1($c)\n"
            "  Print \"()\"\n"
            "  Release %1($c)\n"
            "  Return 0\n"
            "func later(%0 $n: Int) Int\n"
            "  %1:Int = AddInt %0($n), 1\n"
            "  Return %1\n");
}

// An arm that panics gives no value to the match's.
TEST_F(LowerUnknownTest, MatchArmEndingInPanic) {
  const std::string dump = lower("sub main() {\n  $m = match 2 { 1 { \"one\" } _ { panic(\"no\") } }\n  print($m)\n}\n");
  EXPECT_NE(dump.find("Panic \"no\""), std::string::npos) << dump;
  EXPECT_EQ(dump.find("declined"), std::string::npos) << dump;
}

// An associated function with type parameters of its own, of an enum or
// class that is not generic: one function per type its arguments give,
// named by the owner and the tags, as a generic method is.
TEST_F(LowerUnknownTest, GenericAssociatedFunctions) {
  auto l = lowered("enum Light {\n  Red\n  sub wrap[T]($x: T): T = $x\n}\n"
                   "class Tally {\n  has $.n: Int\n  sub make[T]($x: T): Str = \"made\"\n}\n"
                   "sub main() {\n  print(Light.wrap(5))\n  print(Light.wrap(\"s\"))\n  print(Tally.make(1.5))\n}\n");
  ASSERT_TRUE(l) << l.error().String();
  std::vector<std::string> names;
  for (const Function& f : l->funcs) names.push_back(f.classKey.empty() ? f.name : f.classKey + "::" + f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"main", "Light.wrap__Int_Int", "Light.wrap__Str_Str",
                                             "Tally::make__Float_Str"}));
  // Of a generic enum, the call names no instantiation of its owner.
  EXPECT_EQ(lower("enum Opt[T] {\n  No\n  Yes($v: T)\n  sub of[U]($x: U): Int = 1\n}\n"
                  "sub main() { print(Opt.of(2)) }\n"),
            "declined: 6:20: an associated function of a generic type");
}

// A variant built in a piece: of a generic enum, by the instantiation the
// checker records for the piece, where the back end finds the
// payloads' types itself; declined where it does not (a call's result).
TEST_F(LowerUnknownTest, VariantsInPieces) {
  const std::string dump = lower("enum Box[T] {\n  Item($v: T)\n}\n"
                                 "sub main() {\n  $n = 2\n  print(\"{Item($n * 2)}\")\n}\n");
  EXPECT_NE(dump.find(":Box[Int] = Variant"), std::string::npos) << dump;
  EXPECT_EQ(lower("enum Box[T] {\n  Item($v: T)\n}\nsub two(): Int = 2\n"
                  "sub main() {\n  print(\"{Item(two())}\")\n}\n"),
            "declined: 6:11: a call of this form");
}

}  // namespace
}  // namespace vorn::lower
