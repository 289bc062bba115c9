// What the back end refuses in interpolations' pieces, where the compile
// order meets it: a lambda given in a piece to a sub it specialises
// there (refused at the literal, before every body), a match there over a
// subject it finds no enum or carrier, and the instantiations a call below a refused
// node still makes (compiled with the others, so what their bodies refuse
// may come first). Each program is refused with the listed message or
// declined (not built yet), never refused otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_fixture.h"
#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::decide;
using verdicts::New;
using verdicts::Outcome;

struct Case {
  const char* name;
  std::string source;
  const char* message;  // the listed refusal's, "L:C: text"
  New byNew;
};

const std::string kCallF = "sub call_f($f: Func, $x: Int): Unit {\n  print($f($x))\n}\n";
const std::string kApply = "sub apply[T]($f: Func, $x: T): T = $f($x)\n";

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a lambda given to an open function parameter in a piece",
       kCallF + "sub main() {\n  $s = \"<{call_f(sub($v: Int): Int = $v * 2, 21)}>\"\n  print($s)\n}\n",
       "5:8: codegen cannot specialize generic sub call_f without interpolation argument types", New::RefusesAlike},
      {"a lambda given to a generic sub in a piece",
       kApply + "sub main() {\n  print(\"{apply({ $_ }, true)}\")\n}\n",
       "3:9: codegen cannot specialize generic sub apply without interpolation argument types", New::RefusesAlike},
      // A method of no specialised name, over a row's result, specialises
      // nothing: the scan goes on to the calls after it.
      {"a generic call after a method over a row's result",
       "sub first_or[T](@xs: List[T], $d: T): T = @xs.get(0).unwrap_or($d)\nsub main() {\n"
       "  print(\"{[33].drop(1).count()}{first_or([4].drop(1), 13)}\")\n}\n",
       "3:9: codegen cannot specialize generic sub first_or without interpolation argument types", New::RefusesAlike},
      // Nor does it type a bare carrier, whatever its payload.
      {"a bare carrier given to a generic sub in a piece",
       "sub id[T]($x: T): T { $x }\nsub main() {\n  print(\"v {match id(Some(2)) { Some($k) { $k } None { 0 } }}\")\n}\n",
       "3:9: codegen cannot specialize generic sub id without interpolation argument types", New::RefusesAlike},
      // The scan takes the subs in declaration order, main too; the
      // bodies are compiled later, main last.
      {"the first literal in declaration order",
       "sub main() {\n  print(\"m{call_f(sub($v: Int): Int = $v, 1)}\")\n}\n" + kCallF +
           "sub later(): Int {\n  print(\"l{apply({ $_ }, 2)}\")\n  1\n}\n" + kApply,
       "2:9: codegen cannot specialize generic sub call_f without interpolation argument types", New::RefusesAlike},
      {"before a refusal in a body compiled first",
       "sub early(): Int {\n  $r = 1..2\n  1\n}\n" + kCallF +
           "sub main() {\n  print(early())\n  print(\"{call_f(sub($v: Int): Int = $v, 1)}\")\n}\n",
       "10:9: codegen cannot specialize generic sub call_f without interpolation argument types", New::RefusesAlike},
      // A method called before it in the literal, of a variant, a value or
      // a type, specialises nothing where no sub and no generic method
      // bears its name.
      {"after a method of a variant and of a value",
       "enum Color {\n  Red\n  Blue\n  sub label($self): Str = 'c'\n}\n" + kCallF +
           "sub main() {\n  $c = Blue\n  print(\"{Red.label()}{$c.label()}{call_f(sub($v: Int): Int = $v, 1)}\")\n}\n",
       "11:9: codegen cannot specialize generic sub call_f without interpolation argument types", New::RefusesAlike},
      // A generic method of that name is none of a variant named bare,
      // which the scan types as nothing there.
      {"after a method some generic method is named as",
       "enum Color {\n  Red\n  sub label($self): Str = 'c'\n}\n"
       "class Box {\n  has $.n: Int\n  sub label[T]($self, $x: T): T = $x\n}\n" + kCallF +
           "sub main() {\n  print(\"{Red.label()}{call_f(sub($v: Int): Int = $v, 1)}\")\n}\n",
       "13:9: codegen cannot specialize generic sub call_f without interpolation argument types", New::RefusesAlike},
      // A plain sub's call before the lambda is typed by its annotated
      // result, its arguments looked at only after the call holding it.
      {"a call typed before the lambda",
       "sub twice($x: Int): Int = $x * 2\nsub apply2[T]($x: T, $f: Func): T = $f($x)\n"
       "sub main() {\n  print(\"{apply2(twice(1), { $_ })}\")\n}\n",
       "4:9: codegen cannot specialize generic sub apply2 without interpolation argument types", New::RefusesAlike},
      {"a call typed before the lambda, over a refused call",
       "sub twice($x: Int): Int = $x * 2\nsub apply2[T]($x: T, $f: Func): T = $f($x)\n"
       "sub main() {\n  print(\"{apply2(twice(apply2(1, { $_ })), { $_ })}\")\n}\n",
       "4:9: codegen cannot specialize generic sub apply2 without interpolation argument types", New::RefusesAlike},
      {"a piece that does not parse before it, in a lambda",
       kCallF + "sub main() {\n  $f = sub($n: Int): Str = \"{$n +}\"\n"
                "  print(\"{call_f(sub($v: Int): Int = $v, 1)}\")\n}\n",
       "5:28: in interpolation \"$n +\": 1:5: unexpected EOF \"\" in expression", New::RefusesAlike},
      // Such a literal stops the scan whether or not anything is
      // specialised, in the order the subs are declared.
      {"an unclosed piece", "sub main() {\n  $x = 1\n  print(\"a{$x\")\n}\n",
       "3:9: unterminated { interpolation in string", New::RefusesAlike},
      {"a piece that does not parse in a sub declared first",
       "sub f(): Str = \"b{2 *}\"\nsub main() {\n  print(\"a{1\")\n  print(f())\n}\n",
       "1:16: in interpolation \"2 *\": 1:4: unexpected EOF \"\" in expression", New::RefusesAlike},
      // A match in a piece over a name it holds as a scalar is refused at
      // the literal, of a parameter, a pattern's binding or a lambda's too.
      {"a match in a piece over an Int",
       "sub main() {\n  $x = 1\n  print(\"a{$x}-{(match $x { 1 { 1 } _ { 2 } })}\")\n}\n",
       "3:9: codegen does not support a match over $x, an Int, inside an interpolation: bind the match's value to a "
       "name first",
       New::RefusesAlike},
      {"a match in a piece over a Str parameter",
       "sub f($s: Str): Str = \"{(match $s { 'a' { 'A' } _ { 'B' } })}\"\nsub main() {\n  print(f('a'))\n}\n",
       "1:23: codegen does not support a match over $s, Str, inside an interpolation: bind the match's value to a "
       "name first",
       New::RefusesAlike},
      {"a match in a piece over a pattern's Bool",
       "sub main() {\n  match Some(true) {\n    Some($v) { print(\"<{(match $v { true { 1 } _ { 2 } })}>\") }\n"
       "    None { print(0) }\n  }\n}\n",
       "3:22: codegen does not support a match over $v, Bool, inside an interpolation: bind the match's value to a "
       "name first",
       New::RefusesAlike},
      {"a match in a piece over a lambda's Float",
       "sub main() {\n  print([1.5].map(sub($k: Float): Str = \"{(match $k { 1.5 { 'a' } _ { 'b' } })}\"))\n}\n",
       "2:41: codegen does not support a match over $k, Float, inside an interpolation: bind the match's value to a "
       "name first",
       New::RefusesAlike},
      // The name's one binding tells its kind where the piece's typing
      // stopped at arms of different kinds.
      {"a match in a piece over an Int, its arms of two kinds",
       "sub main() {\n  $n = 1\n  print(\"<{match $n { 1 { 1 } _ { 'a' } }}>\")\n}\n",
       "3:9: codegen does not support a match over $n, an Int, inside an interpolation: bind the match's value to a "
       "name first",
       New::RefusesAlike},
      // A literal subject there is taken for an enum value.
      {"a match in a piece over an Int literal",
       "sub main() {\n  print(\"<{(match 6 { 1 { 2 } _ { 3 } })}>\")\n}\n",
       "2:19: codegen expected an enum value here, got an Int literal", New::RefusesAlike},
      {"a match in a piece over a Bool literal, in a sub compiled first",
       "sub f(): Str = \"{(match true { true { 'y' } _ { 'n' } })}\"\n"
       "sub main() {\n  print(\"{(match 1.5 { 1.5 { 2 } _ { 3 } })}\")\n  print(f())\n}\n",
       "1:25: codegen expected an enum value here, got a Bool literal", New::RefusesAlike},
      {"a match in a piece over a text",
       "sub main() {\n  print(\"<{(match 'a' { 'a' { 2 } _ { 3 } })}>\")\n}\n",
       "2:19: codegen expected an enum value here, got a string literal", New::RefusesAlike},
      // A computed subject there is too, once it is computed: whatever it
      // refuses first comes first.
      {"a match in a piece over a negation",
       "sub main() {\n  print(\"{27}{(match -5 { 42 { 1 } $n { 2 } })}\")\n}\n",
       "2:22: codegen expected an enum value here, got a unary operator expression", New::RefusesAlike},
      {"a match in a piece over a list's row",
       "sub main() {\n  $p = 12\n  print(\"{$p}{(match [0.5].take(0) { $c if $p > 1 { $p } _ { 0 } })}\")\n}\n",
       "3:22: codegen expected an enum value here, got a call", New::RefusesAlike},
      {"a match in a piece over a sub's Int, in a method",
       "sub f($n: Int): Int = $n + 1\nclass A {\n  has $.n: Int\n"
       "  sub s($self): Str = \"{(match f($self.n) { 1 { 'a' } _ { 'b' } })}\"\n}\n"
       "sub main() {\n  print(A(n: 1).s())\n}\n",
       "4:32: codegen expected an enum value here, got a call", New::RefusesAlike},
      {"a match in a piece over a sub's Unit",
       "sub h() {\n  print('h')\n}\nsub main() {\n  print(\"{(match h() { _ { 1 } })}\")\n}\n",
       "5:18: codegen expected an enum value here, got a call", New::RefusesAlike},
      {"a match in a piece over an if's value",
       "sub main() {\n  print(\"<{(match (if true { 1 } else { 2 }) { 1 { 2 } _ { 3 } })}>\")\n}\n",
       "2:20: codegen expected an enum value here, got an if expression", New::RefusesAlike},
      {"a match in a piece over a subject refusing first",
       "sub main() {\n  print(\"{(match (match 5 { _ { 1 } }) { _ { 2 } })}\")\n}\n",
       "2:25: codegen expected an enum value here, got an Int literal", New::RefusesAlike},
      // A name of a list, a map, a function, a class value or Unit is
      // refused at the name, as outside a piece.
      {"a match in a piece over a list's name",
       "sub main() {\n  @l = [1, 2]\n  print(\"{(match @l { _ { 1 } })}\")\n}\n",
       "3:18: codegen does not support a match over @l, a list: match over an enum, Option, Result, Int, Bool, Float "
       "or Str",
       New::RefusesAlike},
      {"a match in a piece over a map's name",
       "sub main() {\n  %m = {'a': 1}\n  print(\"{(match %m { _ { 1 } })}\")\n}\n",
       "3:18: codegen does not support a match over %m, a map: match over an enum, Option, Result, Int, Bool, Float "
       "or Str",
       New::RefusesAlike},
      {"a match in a piece over a function's name",
       "sub main() {\n  $f = sub($q: Int): Int { $q }\n  print(\"{(match $f { _ { 1 } })}\")\n}\n",
       "3:18: codegen does not support a match over $f, a function value: match over an enum, Option, Result, Int, "
       "Bool, Float or Str",
       New::RefusesAlike},
      {"a match in a piece over a class value's name",
       "class P {\n  has $.x: Int\n}\nsub main() {\n  $p = P(x: 1)\n  print(\"{(match $p { _ { 1 } })}\")\n}\n",
       "6:18: codegen does not support a match over $p, a class value: match over an enum, Option, Result, Int, "
       "Bool, Float or Str",
       New::RefusesAlike},
      {"a match in a piece over Unit's name",
       "sub main() {\n  $u = print('u')\n  print(\"{(match $u { _ { 1 } })}\")\n}\n",
       "3:18: codegen does not support a match over $u, Unit: match over an enum, Option, Result, Int, Bool, Float "
       "or Str",
       New::RefusesAlike},
      // A method-form call of a sub named as a row is the sub's value.
      {"a match in a piece over a sub called as a row's method",
       "sub sum(@l: List[Int]): Option[Int] = Some(1)\n"
       "sub main() {\n  @l = [1, 2]\n  print(\"{(match @l.sum() { Some($n) { $n } None { 0 } })}\")\n}\n",
       "", New::Builds},
      // A class built there is looked for among the variants, before its
      // arguments are computed.
      {"a match in a piece over a class built",
       "class P {\n  has $.x: Int\n}\nsub main() {\n  print(\"{(match P(x: 1) { _ { 1 } })}\")\n}\n",
       "5:18: unknown enum variant P for codegen", New::RefusesAlike},
      // A refused node's generic calls are specialised all the same.
      {"a generic call below a refused node",
       "sub same[T]($a: T, $b: T): Bool = $a == $b\n"
       "sub main() {\n  @p: List[Int] = (if same(1, 2) { [1] } else { [2] })\n  print(@p)\n}\n",
       "3:20: codegen cannot build a list from an if expression", New::RefusesAlike},
      // The instantiation is compiled before main.
      {"a refusal in the instantiation of a call below a refused node",
       "sub g[T]($x: T): Bool {\n  $r = 1..2\n  true\n}\n"
       "sub main() {\n  @p: List[Int] = (if g(1) { [1] } else { [2] })\n  print(@p)\n}\n",
       "2:8: codegen does not support a range in this position", New::RefusesAlike},
      // The instantiation of g that the body of the method makes is
      // compiled before the method's header is refused.
      {"an instantiation a refused method's body makes",
       "class Meter {\n  has $.n: Int\n  sub bump($self, $s: Str): Int = g($s)\n}\n"
       "sub g[T]($x: T): Int {\n  $r = 1..2\n  1\n}\n"
       "sub main() {\n  print(Meter(n: 1).n)\n}\n",
       "6:8: codegen does not support a range in this position", New::RefusesAlike},
      // Nothing in these pieces is specialised before the bodies.
      {"an interpolation of Some and a list's row below a refused node",
       "sub main() {\n  $r = 1..parse_int(\"{Some(1)}{[2].take(1)}\").unwrap_or(3)\n  print(1)\n}\n",
       "2:8: codegen does not support a range in this position", New::RefusesAlike},
      {"a function given to a generic sub below a refused node",
       kApply + "sub main() {\n  @p: List[Int] = (if apply({ $_ }, true) { [1] } else { [2] })\n  print(@p)\n}\n",
       "3:20: codegen cannot build a list from an if expression", New::RefusesAlike},
  };
  return all;
}

TEST(LowerPieces4, EachProgramIsRefusedAlikeOrDeclined) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    verdicts::expectAs(decide(c.source), c.byNew, c.message);
  }
}

// The pass notes a literal only where the build certainly refuses it: the
// same lambda outside any piece, or a piece calling a plain sub, leaves
// nothing to refuse, and the program builds.
TEST(LowerPieces4, NothingIsNotedWhereTheBuildTypesTheCall) {
  const std::vector<std::string> built = {
      kCallF + "sub main() {\n  call_f(sub($v: Int): Int = $v * 2, 21)\n  print(\"<{21 * 2}>\")\n}\n",
      "sub twice($x: Int): Int = $x * 2\nsub main() {\n  print(\"{twice(2)}{[1].map({ $_ + 1 })}\")\n}\n",
  };
  for (const std::string& source : built) {
    SCOPED_TRACE(source);
    Outcome o = decide(source);
    EXPECT_FALSE(o.verdict.prescan);
    EXPECT_TRUE(o.verdict.prescanLits.empty());
    EXPECT_FALSE(o.refused) << o.refused->message;
    EXPECT_FALSE(o.newRefused) << o.newRefused->message;
    EXPECT_FALSE(o.newDeclined);
  }
}

// A list sorted by sort_by in a piece keeps its elements' type: the rows
// after it are taken as after map or filter. A lambda body of a row of a
// carrier the back end does not type there is not built yet.
TEST(LowerPieces4, RowsAfterSortByInPiece) {
  const std::string head = "sub main() {\n  $v = 3\n  print(\"<{";
  const std::string taken[] = {
      "[$v, 1].sort_by(sub($b: Int): Int { 0 - $b }).filter(sub($u: Int): Bool = $u > 1)",
      "[$v].sort_by(sub($b: Int): Int { $b }).sort_by(sub($b: Int): Int { 0 - $b }).map(sub($u: Int): Int = $u * 2)",
      // The tag of a carrier typed there, tested in the body.
      "[$v].sort_by(sub($b: Int): Int { $b }).filter(sub($u: Int): Bool = [6].get(0).is_some())",
  };
  for (const std::string& piece : taken) {
    SCOPED_TRACE(piece);
    Outcome o = decide(head + piece + "}>\")\n}\n");
    EXPECT_FALSE(o.refused);
    EXPECT_FALSE(o.newRefused);
    EXPECT_FALSE(o.newDeclined);
  }
  Outcome body = decide(head +
                        "[$v].sort_by(sub($b: Int): Int { $b }).filter(sub($u: Int): Bool = [6].get(0).unwrap_or(1) > 0)" +
                        "}>\")\n}\n");
  EXPECT_TRUE(body.newDeclined);
}

class LowerPieces4Test : public LowerFixture {};

// map, map_err and filter of a carrier the back end types in a piece
// (a plain sub's declared result, a binding, such a row of one), with a
// body it types by its operands,
// and and_then of a `~~` whose lambda gives a capture of its match, expand
// in place as they do outside a piece; other receivers and bodies decline.
TEST_F(LowerPieces4Test, CarrierCallbacksInPiece) {
  const std::string head =
      "sub half($n: Int): Option[Int] = if $n > 0 { Some($n / 2) } else { None }\n"
      "sub res($n: Int): Result[Int, Str] = if $n > 0 { Ok($n) } else { Err('neg') }\n"
      "sub name($n: Int): Option[Str] = Some('x')\n"
      "sub main() {\n  $o = half(8)\n  @xs = [1]\n  print(\"";
  struct Case {
    const char* piece;
    bool taken;
  };
  const Case cases[] = {
      {"{half(8).map({ $_ + 1 })}", true},
      {"{$o.filter({ $_ > 3 })}", true},
      {"{res(4).map(sub($x: Int): Float = 1.5)}", true},
      {"{half(8).map({ half($_).unwrap_or(0) })}", true},
      {"{('ab12' ~~ /(?<d>\\d+)/).and_then(sub($m: Match): Option[Str] { $m<d> })}", true},
      {"{name(1).map({ $_.trim() })}", true},
      {"{name(1).map({ trim($_) })}", true},
      {"{name(1).map({ lower(upper($_)) ~ 'x' })}", true},
      {"{$o.filter(sub($v: Int): Bool { $w = 1; true })}", true},
      // A statement of a row: not typed so.
      {"{$o.filter(sub($v: Int): Bool { print($v); true })}", false},
      {"{@xs.get(0).map({ $_ + 1 })}", true},
      {"{[2, 3].get(5).filter({ $_ > 1 })}", true},
      // The carrier map, map_err or filter makes of such a receiver, by a
      // body typed by its operands, is typed there alike.
      {"{half(8).filter({ $_ > 0 }).map({ $_ + 1 })}", true},
      {"{$o.map({ $_ * 2 }).filter({ $_ > 100 })}", true},
      {"{res(8).map({ $_ > 0 }).map_err({ 2 })}", true},
      {"{res(-1).map_err({ $_ ~ '!' }).map({ $_ * 3 }).unwrap_or(0)}", true},
      {"{res(-1).map_err({ trim($_) })}", true},
      {"{res(-1).map_err({ print($_); 0 })}", false},
      {"{half(8).filter({ @xs.sort().count() > 0 }).map({ $_ + 1 })}", false},
      {"{half(8).and_then({ half($_) })}", true},
      // unwrap_or_else of a Result, its fallback typed by its operands,
      // also in a list's lambda there.
      {"{res(-1).unwrap_or_else({ 7 })}", true},
      {"{@xs.map({ res($_).unwrap_or_else(sub($e: Str): Int = 0) })}", true},
      {"{@xs.map({ res($_).unwrap_or_else({ print($_); 0 }) })}", false},
      {"{@xs.map({ res($_).map({ $_ + 1 }).unwrap_or_else({ 0 }) })}", false},
  };
  for (const Case& c : cases) {
    const std::string got = lower(head + c.piece + "\")\n}\n");
    EXPECT_EQ(got.starts_with("declined: "), !c.taken) << c.piece << "\n" << got;
    if (c.taken) {
      EXPECT_NE(got.find("IsSome"), std::string::npos) << c.piece << "\n" << got;
      EXPECT_EQ(got.find("MakeClosure"), std::string::npos) << c.piece << "\n" << got;
    } else {
      EXPECT_NE(got.find("inside an interpolation"), std::string::npos) << c.piece << "\n" << got;
    }
  }
}

// A binding in a piece's lambda body is typed by its value; one ending
// the body, one in a branch, a mutable
// or annotated one decline, and one sharing a name of another type with a
// binding outside declines (the back end gives both one C local).
TEST_F(LowerPieces4Test, BindingsInPieceLambdaBodies) {
  const std::string head = "sub main() {\n  @xs = [1, 2]\n  print(\"";
  struct Case {
    const char* piece;
    const char* after;
    bool taken;
  };
  const Case cases[] = {
      {"{@xs.map(sub($v: Int): Int { $d = $v * 3; $d + 1 })}", "", true},
      {"{@xs.filter(sub($v: Int): Bool { $n = $v + $v; $n > 2 })}", "", true},
      {"{@xs.map(sub($v: Int): Int { $d = $v * 3; $d + 1 })}", "  $d = 'outer'\n  print($d)\n", false},
      {"{@xs.map(sub($v: Int): Int { mut $d = $v; $d })}", "", false},
      {"{@xs.map(sub($v: Int): Int { $d: Int = $v; $d })}", "", false},
      {"{@xs.each(sub($v: Int) { $d = $v })}", "", false},
      {"{@xs.map(sub($v: Int): Int { if $v > 1 { $d = 1 } else { $v }; 2 })}", "", false},
  };
  for (const Case& c : cases) {
    const std::string got = lower(head + c.piece + "\")\n" + c.after + "}\n");
    EXPECT_EQ(got.starts_with("declined: "), !c.taken) << c.piece << "\n" << got;
  }
}

}  // namespace
}  // namespace vorn::lower
