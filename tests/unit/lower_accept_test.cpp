// The acceptance pass against programs: for each rule it decides, a program
// it refuses (with the rule, message and position `vorn build` gives) and
// the nearest program it must accept, which the back end then builds. The
// examples under tests/unit/refusals/ are checked through GenerateCMulti by
// codegen_refusal_rules_test; these add the accepted side and the order in
// which several refusals are met.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using codegen::Rule;

using verdicts::decide;
using verdicts::Outcome;

struct Case {
  const char* name;
  Rule rule;
  std::string refused;  // a program the pass refuses
  const char* message;  // "L:C: text"
  std::string accepted;  // the nearest one it accepts
  // Whether the lowering declines the refused program (it does not build
  // some other part of it yet) rather than refuse it under the rule.
  bool newDeclines = false;
};

std::string withNul() {
  std::string s = "sub main() {\n  print(\"a";
  s += '\0';
  s += "b\")\n}\n";
  return s;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"runtimeFault without main", Rule::runtimeFault, "sub start() {\n  print(1)\n}\n",
       "vorn: no main() function defined", "sub main() {\n  print(1)\n}\n"},
      {"runtimeFault of main's parameters", Rule::runtimeFault, "sub main($n: Int) {\n  print($n)\n}\n",
       "1:1: codegen requires main() to take no parameters", "sub main(): Int {\n  print(1)\n  0\n}\n"},
      {"runtimeFault of a positional class call", Rule::runtimeFault,
       "class P {\n  has $.x: Int\n}\nsub main() {\n  $x = 1\n  $p = P($x)\n  print(1)\n}\n",
       "6:8: calling P with positional arguments, which the interpreter fails on when it runs the call: name the "
       "fields (P(field: value))",
       "class P {\n  has $.x: Int\n}\nsub main() {\n  $x = 1\n  $p = P(x: $x)\n  print(1)\n}\n"},
      // The checker types a call of a name a variant and a class share as
      // the variant; the interpreter calls what the later declaration bound.
      {"runtimeFault of a variant a later class shadows", Rule::runtimeFault,
       "enum K {\n  Box($v: Int)\n}\nclass Box {\n  has $.w: Str\n}\nsub main() {\n  $k = Box(1)\n  print(1)\n}\n",
       "8:8: calling Box with positional arguments, which the interpreter fails on when it runs the call: name the "
       "fields (Box(field: value))",
       "class Box {\n  has $.w: Str\n}\nenum K {\n  Box($v: Int)\n}\nsub main() {\n  $k = Box(1)\n  print($k)\n}\n"},
      {"runtimeFault of a generic variant a later class shadows", Rule::runtimeFault,
       "enum K[T] {\n  Box($v: T)\n}\nclass Box {\n  has $.w: Str\n}\nsub main() {\n  mut $k: K[Int] = Box(7)\n"
       "  print(1)\n}\n",
       "8:20: calling Box with positional arguments, which the interpreter fails on when it runs the call: name the "
       "fields (Box(field: value))",
       "class Box {\n  has $.w: Str\n}\nenum K[T] {\n  Box($v: T)\n}\nsub main() {\n  mut $k: K[Int] = Box(7)\n"
       "  print($k)\n}\n"},
      {"runtimeFault of a variant a later class shadows, called on", Rule::runtimeFault,
       "enum K {\n  Box($v: Int)\n  sub show($self): Str = \"k\"\n}\nclass Box {\n  has $.w: Str\n}\n"
       "sub main() {\n  print(Box(1).show())\n}\n",
       "9:9: calling Box with positional arguments, which the interpreter fails on when it runs the call: name the "
       "fields (Box(field: value))",
       "class Box {\n  has $.w: Str\n}\nenum K {\n  Box($v: Int)\n  sub show($self): Str = \"k\"\n}\n"
       "sub main() {\n  print(Box(1).show())\n}\n"},
      // The checker looks for hatch and select only in statement blocks;
      // in a branch, an arm or a lambda the interpreter meets one when it
      // runs it.
      {"runtimeFault of a hatch in an if", Rule::runtimeFault,
       "sub main() {\n  print(0)\n  if true {\n    hatch {\n      print(1)\n    }\n  }\n}\n",
       "4:5: unsupported statement *ast.HatchStmt for codegen",
       "sub main() {\n  print(0)\n  if true {\n    print(1)\n  }\n}\n"},
      {"runtimeFault of a select in a match arm", Rule::runtimeFault,
       "sub main() {\n  match 2 {\n    1 { print(1) }\n    _ {\n      select {\n      }\n    }\n  }\n}\n",
       "5:7: unsupported statement *ast.SelectStmt for codegen",
       "sub main() {\n  match 2 {\n    1 { print(1) }\n    _ {\n      print(2)\n    }\n  }\n}\n"},
      {"runtimeFault of a hatch in a lambda never called", Rule::runtimeFault,
       "sub main() {\n  $f = sub($x: Int): Int {\n    if $x > 0 {\n      hatch {\n        print(1)\n      }\n    }\n"
       "    $x\n  }\n  print(1)\n}\n",
       "4:7: unsupported statement *ast.HatchStmt for codegen",
       "sub main() {\n  $f = sub($x: Int): Int {\n    if $x > 0 {\n      print(1)\n    }\n    $x\n  }\n"
       "  print($f(1))\n}\n"},
      {"nulByte", Rule::nulByte, withNul(), "2:9: codegen does not support a NUL byte in a string literal",
       "sub main() {\n  print(\"a b\")\n}\n"},
      {"nameClash of a specialisation", Rule::nameClash,
       "class Box[T] {\n  has $.v: T\n}\nclass Box__Int {\n  has $.v: Int\n}\nsub main() {\n  print(Box(v: 1).v)\n}\n",
       "4:1: codegen cannot name class Box__Int: the name is that of a specialisation of generic class Box",
       "class Box[T] {\n  has $.v: T\n}\nclass BoxInt {\n  has $.v: Int\n}\nsub main() {\n  print(Box(v: 1).v)\n}\n"},
      {"nameClash of locals", Rule::nameClash,
       "sub main() {\n  $x\xf0\x9f\x99\x82 = 1\n  $xu1f642 = 2\n  print($x\xf0\x9f\x99\x82 + $xu1f642)\n}\n",
       "3:3: codegen cannot name $xu1f642: its C name vv_d_xu1f642 is also that of $x\xf0\x9f\x99\x82",
       "sub main() {\n  $x\xf0\x9f\x99\x82 = 1\n  $xu1f643 = 2\n  print($x\xf0\x9f\x99\x82 + $xu1f643)\n}\n"},
      {"nameClash of fields", Rule::nameClash,
       "class P {\n  has $.x\xf0\x9f\x99\x82: Int\n  has $.xu1f642: Int\n}\nsub main() {\n  print(1)\n}\n",
       "3:3: codegen cannot name field P.xu1f642: its C name vm_xu1f642 is also that of x\xf0\x9f\x99\x82",
       "class P {\n  has $.x\xf0\x9f\x99\x82: Int\n  has $.xu1f643: Int\n}\nsub main() {\n  print(1)\n}\n"},
      {"enumOrder", Rule::enumOrder,
       "enum Shape {\n  Dot($l: Later)\n}\nenum Later {\n  L\n}\nsub main() {\n  print(match Dot(L) { Dot($l) { 1 } })\n}\n",
       "2:3: codegen requires enum payload type Later to be declared before enum Shape",
       "enum Later {\n  L\n}\nenum Shape {\n  Dot($l: Later)\n}\nsub main() {\n  print(match Dot(L) { Dot($l) { 1 } })\n}\n"},
      {"enumPayload", Rule::enumPayload,
       "class Pt {\n  has $.x: Int\n}\nenum Shape {\n  Dot($p: Pt)\n}\nsub main() {\n  print(1)\n}\n",
       "5:3: codegen requires enum Shape variant Dot payload Pt to be Int, Bool, Str, Float, List[scalar], or a "
       "declared enum",
       "class Pt {\n  has $.x: Int\n}\nenum Shape {\n  Dot(@p: List[Int])\n}\nsub main() {\n  print(1)\n}\n"},
      {"unknownName", Rule::unknownName, "sub main() {\n  @l = [1]\n  print(@l.len())\n}\n",
       "3:9: undefined function len (the length of a list is count)",
       // A user sub and a class method of that name take the call.
       "class C {\n  has $.n: Int\n  sub len($self): Int = $self.n\n}\n"
       "sub len(@xs: List[Int]): Int = @xs.count()\n"
       "sub main() {\n  @l = [1]\n  print(@l.len())\n  print(C(n: 2).len())\n}\n"},
      {"unknownName beside a method of that name", Rule::unknownName,
       "class C {\n  has $.n: Int\n  sub len($self): Int = $self.n\n}\n"
       "sub main() {\n  @l = [1]\n  print(@l.len())\n}\n",
       "7:9: undefined function len (the length of a list is count)",
       // Without a sub of that name, the receiver's own method still takes it.
       "class C[T] {\n  has $.n: T\n  sub len($self): T = $self.n\n}\n"
       "sub main() {\n  @l = [1]\n  print(C(n: 2).len())\n}\n"},
      {"unknownName in an interpolation", Rule::unknownName,
       "sub main() {\n  @l = [1]\n  print(\"n {@l.len()}\")\n}\n",
       "3:13: undefined function len (the length of a list is count)",
       // A piece reaches the receiver's own method as checked code does.
       "class C {\n  has $.n: Int\n  sub len($self): Int = $self.n\n}\n"
       "sub main() {\n  $c = C(n: 2)\n  print(\"n {$c.len()}\")\n}\n"},
      {"rangeValue", Rule::rangeValue, "sub main() {\n  $r = 1..3\n  print(1)\n}\n",
       "2:8: codegen does not support a range in this position",
       "sub main() {\n  for $i in 1..3 {\n    print($i)\n  }\n}\n"},
      {"rangeValue in an interpolation", Rule::rangeValue, "sub main() {\n  print(\"x{1..3}y\")\n}\n",
       "2:12: codegen does not support a range in this position", "sub main() {\n  print(\"x{1 + 3}y\")\n}\n"},
      {"regexPlace of a literal", Rule::regexPlace, "sub main() {\n  $r = /a+/\n  print(1)\n}\n",
       "2:8: codegen supports regex literals only where they are matched (the right of ~~, the first argument of "
       "replace and replace_with); make a Regex value with Regex.compile",
       "sub main() {\n  print(\"aa\" ~~ /a+/)\n  print(\"aa\".replace(/a/, \"b\"))\n"
       "  print(replace(\"aa\", /a/, \"c\"))\n}\n"},
      {"regexPlace of replace", Rule::regexPlace,
       "sub main() {\n  $re = Regex.compile(\"a+\").unwrap()\n  print(replace(\"b\" ~ \"aa\", $re, \"y\"))\n}\n",
       "3:9: codegen replace requires a regex literal",
       "sub main() {\n  $re = Regex.compile(\"a+\").unwrap()\n  print(replace(\"b\" ~ \"aa\", /a+/, \"y\"))\n}\n"},
      {"regexPlace of replace_with in a piece", Rule::regexPlace,
       "sub cb($m: Match): Str = \"q\"\nsub main() {\n  $re = Regex.compile(\"a+\").unwrap()\n  $s = \"baa\"\n"
       "  print(\"v={$s.replace_with($re, cb)}\")\n}\n",
       "5:13: codegen replace_with requires a regex literal",
       "sub main() {\n  $s = \"baa\"\n  print(\"v={$s.replace(/a+/, 'y')}\")\n}\n"},
      {"regexPlace of ~~", Rule::regexPlace,
       "sub main() {\n  $re = Regex.compile(\"b\").unwrap()\n  print(\"abc\" ~~ $re)\n}\n",
       "3:9: codegen supports regex literals only on the right side of ~~",
       "sub main() {\n  $re = Regex.compile(\"b\").unwrap()\n  print(\"abc\" ~~ /b/)\n}\n"},
      {"strPattern", Rule::strPattern,
       "sub main() {\n  $n = \"x\"\n  print(match \"ax\" { \"a$n\" { 1 } _ { 2 } })\n}\n",
       "3:22: codegen does not support the Str pattern \"a$n\", which interpolates: bind the subject and compare it "
       "in a guard ($s if $s == \"a$n\")",
       // A `%` before no name is plain text.
       "sub main() {\n  print(match \"50% off\" { \"50% off\" { 1 } _ { 2 } })\n}\n"},
      {"matchPattern", Rule::matchPattern,
       "enum Shape {\n  Dot\n  Circle($r: Int)\n}\nsub main() {\n  $s = Circle(2)\n"
       "  print(match $s { Dot { 0 } $other { 1 } })\n}\n",
       "7:30: codegen does not support a binding pattern on an enum, Option or Result value; use a variant pattern or _",
       // Over an Int a binding is a pattern like any other.
       "sub main() {\n  $n = 2\n  print(match $n { 1 { 0 } $other { $other } })\n}\n"},
      {"equality of enums", Rule::equality,
       "enum Shape {\n  Dot\n  Circle($r: Int)\n}\nsub main() {\n  $a = Dot\n  $b = Circle(1)\n  print($a != $b)\n}\n",
       "8:9: codegen does not support != on Enum values yet",
       "enum Shape {\n  Dot\n  Circle($r: Int)\n}\nsub main() {\n  $a = Dot\n"
       "  print(match $a { Dot { true } _ { false } })\n}\n"},
      {"equality of Options", Rule::equality, "sub main() {\n  $a = Some(1)\n  print($a == Some(1))\n}\n",
       "3:9: codegen does not support == on Option/Result values yet",
       "sub main() {\n  $a = Some(1)\n  print($a.unwrap_or(0) == 1)\n}\n"},
      {"equality of Results", Rule::equality,
       "sub main() {\n  $r: Result[Int, Str] = Ok(1)\n  $e: Result[Int, Str] = Err(\"x\")\n  print($r != $e)\n}\n",
       "4:9: codegen does not support != on Option/Result values yet",
       "sub main() {\n  $r: Result[Int, Str] = Ok(1)\n  print($r.is_ok())\n}\n"},
      {"equality of classes", Rule::equality,
       "class P {\n  has $.x: Int\n}\nsub main() {\n  print(P(x: 1) == P(x: 1))\n}\n",
       "5:9: codegen does not support == on Class values yet",
       // An operand that never completes leaves nothing to compare.
       "class P {\n  has $.x: Int\n}\nsub main() {\n  print(P(x: 1).x == P(x: 1).x)\n"
       "  print(panic(\"x\") == Some(1))\n}\n"},
      {"equality of function values", Rule::equality,
       "sub main() {\n  $f = sub($x: Int): Int { $x }\n  $g = $f\n  print($f == $g)\n}\n",
       "4:9: cannot compare function values",
       "sub main() {\n  $f = sub($x: Int): Int { $x }\n  $g = $f\n  print($f(1) == $g(1))\n}\n"},
      {"equality of lists of lists", Rule::equality,
       "sub main() {\n  @a = [[1]]\n  @b = [[2]]\n  print(@a != @b)\n}\n",
       "4:9: != on lists of lists or of maps is not supported in codegen; compare the inner lists or maps one by one",
       // The inner lists compare.
       "sub main() {\n  @a = [[1]]\n  print(@a[0] == [1])\n}\n"},
      {"equality of maps of lists", Rule::equality,
       "sub main() {\n  %a = {\"a\": [1]}\n  print(%a == {\"a\": [1]})\n}\n",
       "3:9: == on maps of lists or of maps is not supported in codegen; compare the inner lists or maps one by one",
       "sub main() {\n  %a = {\"a\": 1}\n  print(%a == {\"a\": 1})\n}\n"},
      {"matchSubject of a list", Rule::matchSubject, "sub main() {\n  print(match [1, 2] { _ { 1 } })\n}\n",
       "2:15: codegen does not support match over a List[Int] value; match over an enum, Option, Result, Int, Bool, "
       "Float or Str",
       "sub main() {\n  @l = [1, 2]\n  print(match @l.count() { 2 { 1 } _ { 0 } })\n}\n"},
      {"matchSubject of a class", Rule::matchSubject,
       "class P {\n  has $.x: Int\n}\nsub main() {\n  print(match P(x: 1) { _ { 1 } })\n}\n",
       "5:15: codegen does not support match over a P value; match over an enum, Option, Result, Int, Bool, Float "
       "or Str",
       "class P {\n  has $.x: Int\n}\nsub main() {\n  print(match P(x: 1).x { _ { 1 } })\n}\n"},
      {"matchSubject of Unit", Rule::matchSubject, "sub main() {\n  print(match print(1) { _ { 1 } })\n}\n",
       "2:15: codegen does not support match over a Unit value; match over an enum, Option, Result, Int, Bool, "
       "Float or Str",
       "sub main() {\n  print(match 1 { _ { 1 } })\n}\n"},
      {"matchSubject of a name holding a class value", Rule::matchSubject,
       "class P {\n  has $.x: Int\n}\nsub main() {\n  $p = P(x: 1)\n  print(match $p { _ { 1 } })\n}\n",
       "6:15: codegen does not support a match over $p, a class value: match over an enum, Option, Result, Int, "
       "Bool, Float or Str",
       "class P {\n  has $.x: Int\n}\nsub main() {\n  $p = P(x: 1)\n  $x = $p.x\n  print(match $x { _ { 1 } })\n}\n"},
      {"matchSubject of names holding a list and Unit", Rule::matchSubject,
       "sub main() {\n  $u = print(1)\n  print(match $u { _ { 1 } })\n  @l = [1]\n  print(match @l { _ { 1 } })\n}\n",
       "3:15: codegen does not support a match over $u, Unit: match over an enum, Option, Result, Int, Bool, Float "
       "or Str",
       "sub main() {\n  @l = [1]\n  $n = @l.count()\n  print(match $n { _ { 1 } })\n}\n"},
      // A match in a piece takes its subject's carrier from the context
      // around it, as the piece's own value does.
      {"untypedConstructor of a match's subject in a piece, in another carrier's sub", Rule::untypedConstructor,
       "sub f(): Option[Int] {\n  print(\"{match Ok(1) { Ok($k) { $k } Err($e) { 0 } }}\")\n  Some(1)\n}\n"
       "sub main() {\n  print(f())\n}\n",
       "2:17: codegen expected an Option here, not Ok",
       "sub f(): Option[Int] {\n  $r: Result[Int, Str] = Ok(1)\n  print(\"{match $r { Ok($k) { $k } Err($e) { 0 } }}\")\n"
       "  Some(1)\n}\nsub main() {\n  print(f())\n}\n"},
      {"untypedConstructor of a match's arms in a piece", Rule::untypedConstructor,
       "sub main() {\n  $o = Some(2)\n  print(\"{match $o { Some($k) { Some($k) } None { None } }}\")\n}\n",
       "3:33: cannot infer the Option/Result type for Some in codegen",
       "sub main() {\n  $o = Some(2)\n  print(\"{match $o { Some($k) { $k } None { 0 } }}\")\n}\n"},
      {"untypedConstructor of a generic enum's variant a match in a piece takes apart", Rule::untypedConstructor,
       "enum Dir[T] {\n  Tag($p: T)\n  Right($p: Int)\n}\nsub main() {\n"
       "  print(\"{match Right(2) { Right($n) { $n } Tag($x) { 0 } }}\")\n}\n",
       "6:17: codegen cannot tell which instance of generic enum Dir the variant Right builds; bind it to a name "
       "annotated with the enum's type first",
       "enum Dir[T] {\n  Tag($p: T)\n  Right($p: Int)\n}\nsub main() {\n  $d: Dir[Int] = Right(2)\n"
       "  print(\"{match $d { Right($n) { $n } Tag($x) { 0 } }}\")\n}\n"},
      // A generic enum's instance lays its payloads out as an enum that is
      // not generic does.
      {"enumPayload of a generic enum's instance over a map", Rule::enumPayload,
       "enum Two[T] {\n  One($a: T)\n  Nil\n}\nsub g($t: Two[Map[Str, Int]]): Int {\n  1\n}\n"
       "sub main() {\n  print(g(Nil))\n}\n",
       "5:11: codegen requires enum Two[Map[Str, Int]] variant One payload Map[Str, Int] to be Int, Bool, Str, "
       "Float, List[scalar], or a declared enum",
       "enum Two[T] {\n  One($a: T)\n  Nil\n}\nsub g($t: Two[Str]): Int {\n  1\n}\n"
       "sub main() {\n  print(g(Nil))\n}\n"},
      {"regexPlace of a map of regex literals", Rule::regexPlace,
       "sub main() {\n  %m = {\"a\": /a/}\n  print(%m.keys())\n}\n",
       "2:14: codegen supports regex literals only where they are matched (the right of ~~, the first argument of "
       "replace and replace_with); make a Regex value with Regex.compile",
       "sub main() {\n  %m = {\"a\": \"a\"}\n  print(%m.keys())\n}\n"},
      // A piece with such an if keeps no records: the values' own kinds
      // tell the branches apart.
      {"branchKinds of an if in a piece", Rule::branchKinds,
       "sub half($n: Float): Float = $n / 2.0\nsub main() {\n  $b = true\n"
       "  print(\"<{if $b { half(3.0) } else if !$b { 1.5 } else { 'c' }}>\")\n}\n",
       "4:12: if branches yield different types for codegen",
       "sub half($n: Float): Float = $n / 2.0\nsub main() {\n  $b = true\n"
       "  print(\"<{if $b { half(3.0) } else if !$b { 1.5 } else { 2.5 }}>\")\n}\n"},
      {"classField", Rule::classField,
       "class P {\n  has $.n: Int\n  has $.m: Map[Str, Int]\n}\nsub main() {\n  $p = P(n: 1, m: {\"a\": 1})\n"
       "  print($p.n)\n}\n",
       "3:3: codegen supports class field $.m as Int, Bool, Str, Float, or List[scalar] only",
       "class P {\n  has $.n: Int\n  has @.m: List[Int]\n}\nsub main() {\n  $p = P(n: 1, m: [1])\n"
       "  print($p.n)\n}\n"},
      {"methodParam", Rule::methodParam,
       "class P {\n  has $.x: Int\n  sub tag($self, $n: Int, $s: Str): Int = $self.x + $n\n}\n"
       "sub main() {\n  $p = P(x: 1)\n  print($p.tag(2, \"a\"))\n}\n",
       "3:3: codegen requires method P.tag parameter $s to be Int or Float",
       // A method that is not called refuses nothing.
       "class P {\n  has $.x: Int\n  sub tag($self, $n: Int, $f: Float): Int = $self.x + $n\n"
       "  sub name($self, $s: Str): Str = $s\n}\n"
       "sub main() {\n  $p = P(x: 1)\n  print($p.tag(2, 0.5))\n}\n"},
      // The argument not computed holds an interpolation whose calls no
      // instantiation is made for.
      {"methodParam over an interpolation", Rule::methodParam,
       "class P {\n  has $.x: Int\n  sub tag($self, $s: Str): Int = $self.x\n}\n"
       "sub main() {\n  $p = P(x: 1)\n  print($p.tag(\"n={[1, 2].count()} {$p.x}\"))\n}\n",
       "3:3: codegen requires method P.tag parameter $s to be Int or Float",
       "class P {\n  has $.x: Int\n  sub tag($self, $s: Int): Int = $self.x\n}\n"
       "sub main() {\n  $p = P(x: 1)\n  print(\"n={[1, 2].count()} {$p.tag(2)}\")\n}\n"},
      {"methodParam of a Bool", Rule::methodParam,
       "class P {\n  has $.x: Int\n  sub on($self, $b: Bool): Int = $self.x\n}\n"
       "sub main() {\n  print(P(x: 1).on(true))\n}\n",
       "3:3: codegen requires method P.on parameter $b to be Int or Float",
       "class P {\n  has $.x: Int\n  sub on($self, $b: Int): Int = $self.x\n}\n"
       "sub main() {\n  print(P(x: 1).on(1))\n}\n"},
      {"methodParam of a generic class", Rule::methodParam,
       "class Box[T] {\n  has $.v: T\n  has $.n: Int\n  sub put($self, $a: T, $s: Str): Str = \"{$a}\"\n}\n"
       "sub mk(): Box[Float] = Box(v: 1.5, n: 2)\nsub main() {\n  $y = mk()\n  print($y.put(2.5, \"a\"))\n}\n",
       "4:3: codegen requires method Box__Float_Int.put parameter $s to be Int or Float",
       "class Box[T] {\n  has $.v: T\n  has $.n: Int\n  sub put($self, $a: T, $s: Int): Str = \"{$a}\"\n}\n"
       "sub mk(): Box[Float] = Box(v: 1.5, n: 2)\nsub main() {\n  $y = mk()\n  print($y.put(2.5, 1))\n}\n"},
      {"methodParam of a generic class's type parameter", Rule::methodParam,
       "class Box[T] {\n  has $.v: T\n  sub put($self, $a: T): Str = \"{$a}\"\n}\n"
       "sub main() {\n  $y: Box[Int] = Box(v: 3)\n  print($y.put(4))\n  if true {\n    $y = Box(v: \"s\")\n"
       "    print($y.put(\"t\"))\n  }\n}\n",
       "3:3: codegen requires method Box__Str.put parameter $a to be Int or Float",
       "class Box[T] {\n  has $.v: T\n  sub put($self, $a: T): Str = \"{$a}\"\n}\n"
       "sub main() {\n  $y: Box[Int] = Box(v: 3)\n  print($y.put(4))\n  print(Box(v: 2.5).put(1.5))\n}\n"},
      {"collectionSource of a list", Rule::collectionSource,
       "sub main() {\n  $c = true\n  print((if $c { [1] } else { [2] }).count())\n}\n",
       "3:10: codegen cannot build a list from an if expression",
       // A sub's own value is returned branch by branch, and a loop body's
       // is dropped.
       "sub f($c: Bool): List[Int] {\n  if $c { [1] } else { [2] }\n}\n"
       "sub main() {\n  $c = true\n  print(f($c))\n  for $i in 1..2 {\n    if $c { [1] } else { [2] }\n  }\n}\n"},
      {"collectionSource of a list bound", Rule::collectionSource,
       "sub main() {\n  $c = true\n  @l = if $c { [1] } else { [2] }\n  print(@l)\n}\n",
       "3:8: codegen cannot build a list from an if expression",
       "sub main() {\n  $c = true\n  @l = [1]\n  print(@l)\n}\n"},
      {"collectionSource of a map", Rule::collectionSource,
       "sub main() {\n  $c = true\n  print((if $c { {\"a\": 1} } else { {\"b\": 2} }).keys())\n}\n",
       "3:10: codegen cannot build a map from an if expression",
       "sub f($c: Bool): Map[Str, Int] {\n  if $c { {\"a\": 1} } else { {\"b\": 2} }\n}\n"
       "sub main() {\n  print(f(true).keys())\n}\n"},
      {"branchValue", Rule::branchValue,
       "sub main() {\n  $c = true\n  print(match $c { true { [1] } _ { [2] } })\n}\n",
       "3:9: match arms yielding List values are unsupported for codegen",
       "sub main() {\n  $c = true\n  print(match $c { true { 1 } _ { 2 } })\n}\n"},
      // Refused once the arms are compiled, whatever the match's place.
      {"branchValue of Matches", Rule::branchValue,
       "sub main() {\n  $o = \"a1\" ~~ /\\d/\n  $m = match $o { Some($x) { $x } None { panic(\"no\") } }\n"
       "  print($m.text)\n}\n",
       "3:8: match arms yielding Match values are unsupported for codegen",
       "sub main() {\n  $o = \"a1\" ~~ /\\d/\n  print(match $o { Some($x) { $x.text } None { panic(\"no\") } })\n}\n"},
      {"branchValue of parse trees, as a statement", Rule::branchValue,
       "grammar P { token TOP { \\d+ } }\nsub main() {\n  for $i in [1] {\n"
       "    match P.parse(\"1\") { Some($t) { $t } None { unwrap(P.parse(\"2\")) } }\n  }\n}\n",
       "4:5: match arms yielding Bush values are unsupported for codegen",
       "grammar P { token TOP { \\d+ } }\nsub main() {\n  for $i in [1] {\n"
       "    match P.parse(\"1\") { Some($t) { $t.text } None { \"\" } }\n  }\n}\n"},
      // A lambda below the refused node is never made, so never compiled.
      {"carrierPayload of map", Rule::carrierPayload,
       "sub main() {\n  $r = Regex.compile(\"a+\")\n  print($r.map(sub($x: Regex): Int { 1 }).unwrap_or(0))\n}\n",
       "3:9: map requires a scalar Option/Result payload for codegen, got Regex",
       "sub main() {\n  $o = Some(2)\n  print($o.map(sub($x: Int): Int { $x + 1 }).unwrap_or(0))\n}\n"},
      {"callbackForm of an Option's method", Rule::callbackForm,
       "sub main() {\n  $o: Result[Int, Str] = Ok(1)\n  $f = sub($e: Str): Int { 2 }\n"
       "  print($o.unwrap_or_else($f))\n}\n",
       "4:9: unwrap_or_else requires a lambda written in place for codegen, not a function value or a named sub: "
       "write a lambda that calls it",
       "sub main() {\n  $o: Result[Int, Str] = Ok(1)\n  print($o.unwrap_or_else(sub($e: Str): Int { 2 }))\n}\n"},
      {"subAsValue of a sub", Rule::subAsValue,
       "sub double($x: Int): Int { $x * 2 }\nsub main() {\n  $f = double\n  print($f(2))\n}\n",
       "3:8: codegen does not support the sub double as a function value; write a lambda that calls it",
       "sub double($x: Int): Int { $x * 2 }\nsub main() {\n  $f = sub($x: Int): Int { double($x) }\n"
       "  print($f(2))\n}\n"},
      {"subAsValue of an associated function", Rule::subAsValue,
       "class Pt {\n  has $.x: Int\n  sub origin(): Pt = Pt(x: 0)\n}\nsub main() {\n  $make = Pt.origin\n"
       "  print(1)\n}\n",
       "6:11: codegen does not support the associated function Pt.origin as a function value; write a lambda that "
       "calls it",
       "class Pt {\n  has $.x: Int\n}\nsub origin(): Pt = Pt(x: 0)\nsub main() {\n  print(origin().x)\n}\n"},
      {"subAsValue of a class", Rule::subAsValue, "class P {\n  has $.x: Int\n}\nsub main() {\n  print(P)\n}\n",
       "5:9: codegen does not support the class P as a value",
       "class P {\n  has $.x: Int\n}\nsub main() {\n  print(P(x: 1).x)\n}\n"},
      // The checker types a name a variant and a class share as the variant;
      // the interpreter gives what the later declaration bound, in a piece too.
      {"subAsValue of a unit variant a later class shadows", Rule::subAsValue,
       "enum K {\n  Up($n: Int)\n  Box\n}\nclass Box {\n  has $.w: Str\n}\nsub main() {\n  $b = Box\n"
       "  print(1)\n}\n",
       "9:8: codegen does not support the class Box as a value",
       "class Box {\n  has $.w: Str\n}\nenum K {\n  Up($n: Int)\n  Box\n}\nsub main() {\n  $b = Box\n"
       "  print($b)\n}\n"},
      {"subAsValue of a shadowed unit variant in a piece", Rule::subAsValue,
       "enum K {\n  Box\n}\nclass Box {\n  has $.w: Str\n}\nsub main() {\n  print(\"[{Box}]\")\n}\n",
       "8:12: codegen does not support the class Box as a value",
       "class Box {\n  has $.w: Str\n}\nenum K {\n  Box\n}\nsub main() {\n  print(\"[{Box}]\")\n}\n"},
      {"subAsValue of a grammar", Rule::subAsValue,
       "grammar G {\n  token TOP { 'a' }\n}\nsub main() {\n  print(G)\n}\n",
       "5:9: codegen does not support the grammar G as a value",
       "grammar G {\n  token TOP { 'a' }\n}\nsub main() {\n  print(G.parse(\"a\").is_some())\n}\n"},
      {"grammar with a duplicate production", Rule::grammar,
       "grammar G {\n  token TOP { <a> }\n  token a { 'x' }\n  token a { 'y' }\n}\n"
       "sub main() {\n  print(G.parse(\"y\").is_some())\n}\n",
       "4:3: codegen: duplicate production a in grammar G",
       "grammar G {\n  token TOP { <a> }\n  token a { 'x' }\n  token b { 'y' }\n}\n"
       "sub main() {\n  print(G.parse(\"x\").is_some())\n}\n"},
      {"grammar with left recursion", Rule::grammar,
       "grammar E {\n  rule TOP { <sum> }\n  rule sum { <sum> '+' <num> | <num> }\n  token num { \\d+ }\n}\n"
       "sub main() {\n  print(E.parse(\"1+2\").is_some())\n}\n",
       "1:1: grammar E: left-recursive production sum is unsupported for codegen",
       // Right recursion consumes a number first.
       "grammar E {\n  rule TOP { <sum> }\n  rule sum { <num> '+' <sum> | <num> }\n  token num { \\d+ }\n}\n"
       "sub main() {\n  print(E.parse(\"1+2\").is_some())\n}\n"},
      {"grammar left-recursive after a term that matches nothing", Rule::grammar,
       "grammar E {\n  token TOP { <a> }\n  token a { x* <a> 'y' | 'z' }\n}\n"
       "sub main() {\n  print(E.parse(\"z\").is_some())\n}\n",
       "1:1: grammar E: left-recursive production a is unsupported for codegen",
       "grammar E {\n  token TOP { <a> }\n  token a { x+ <a> 'y' | 'z' }\n}\n"
       "sub main() {\n  print(E.parse(\"z\").is_some())\n}\n"},
      {"grammarFault without TOP", Rule::grammarFault,
       "grammar G {\n  token top { 'a' }\n}\nsub main() {\n  print(1)\n}\n", "1:1: grammar G has no TOP production",
       "grammar G {\n  token TOP { 'a' }\n}\nsub main() {\n  print(1)\n}\n"},
      {"grammarFault of an unknown production", Rule::grammarFault,
       "grammar G {\n  token TOP { <x> }\n}\nsub main() {\n  print(1)\n}\n",
       "1:1: grammar G token TOP: unknown production reference <x>",
       "grammar G {\n  token TOP { <x> }\n  token x { 'x' }\n}\nsub main() {\n  print(1)\n}\n"},
      {"nameClash of productions", Rule::nameClash,
       "grammar A { token TOP { <b_c> } token b_c { 'x' } }\ngrammar A_b { token TOP { 'y' } token c { 'z' } }\n"
       "sub main() {\n  print(A.parse(\"x\").is_some())\n}\n",
       "2:33: codegen cannot name production c of grammar A_b: its C name vp_A_b_c is also that of production b_c of "
       "grammar A",
       "grammar A { token TOP { <b_c> } token b_c { 'x' } }\ngrammar A_b { token TOP { 'y' } token d { 'z' } }\n"
       "sub main() {\n  print(A.parse(\"x\").is_some())\n}\n"},
  };
  return all;
}

TEST(Accept, EachRuleRefusesItsProgramAndAcceptsTheNearestOne) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Outcome refused = decide(c.refused);
    ASSERT_TRUE(refused.refused) << "built";
    EXPECT_EQ(codegen::RowOf(refused.refused->rule).id, codegen::RowOf(c.rule).id);
    EXPECT_EQ(refused.refused->message, c.message);
    EXPECT_TRUE(refused.decidedByThePass());
    EXPECT_EQ(refused.newDeclined, c.newDeclines);
    EXPECT_EQ(refused.refusedAlike(), !c.newDeclines);
    Outcome accepted = decide(c.accepted);
    EXPECT_TRUE(accepted.passFoundNothing());
    EXPECT_FALSE(accepted.refused) << accepted.refused->message;
    EXPECT_FALSE(accepted.newRefused) << accepted.newRefused->message;
  }
}

// Of several refusals the first is the one the lowering met first: the
// program-wide ones before any body, then body by body in the order they
// are compiled (subs before `main`), and in a body in source order.
TEST(Accept, TheFirstRefusalIsTheOneTheBuildMeetsFirst) {
  struct Order {
    const char* name;
    std::string source;
    const char* message;
  };
  const std::vector<Order> orders = {
      {"main before literals", "sub main($n: Int) {\n  print(\"a" + std::string(1, '\0') + "\")\n}\n",
       "1:1: codegen requires main() to take no parameters"},
      {"a NUL byte before a body", "sub main() {\n  $r = 1..2\n  print(\"a" + std::string(1, '\0') + "\")\n}\n",
       "3:9: codegen does not support a NUL byte in a string literal"},
      {"a sub before main", "sub main() {\n  $r = 1..2\n  print(f())\n}\nsub f(): Int {\n  $re = /a/\n  1\n}\n",
       "6:9: codegen supports regex literals only where they are matched (the right of ~~, the first argument of "
       "replace and replace_with); make a Regex value with Regex.compile"},
      {"a generic enum's instance before a body",
       "enum Two[T] {\n  One($a: T)\n  Nil\n}\nsub main() {\n  $q = /b/\n  $v: Two[Regex] = Nil\n  print(1)\n}\n",
       "7:7: codegen requires enum Two__Regex variant One payload Regex to be Int, Bool, Str, Float, List[scalar], or "
       "a declared enum"},
      {"source order in a body", "sub main() {\n  @l = [1]\n  print(@l.len())\n  $r = 1..2\n}\n",
       "3:9: undefined function len (the length of a list is count)"},
      {"the left of ~~ before its pattern", "sub main() {\n  $re = Regex.compile(\"b\").unwrap()\n"
       "  print(\"{1..2}\" ~~ $re)\n}\n",
       "3:11: codegen does not support a range in this position"},
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    Outcome out = decide(o.source);
    ASSERT_TRUE(out.refused);
    EXPECT_EQ(out.refused->message, o.message);
  }
}

// The lowering lowers a program with refused nodes all the same and
// reports the refusal first in the compile order: the classes' and the
// locals' names before any body, then the subs, methods and enum subs of
// each module in declaration order, the instantiations, main and the
// lambdas' functions. Where it cannot tell which comes first, or meets
// something it does not build yet, it declines.
TEST(Accept, TheRefusalFirstInTheCompileOrderIsReported) {
  const std::string regexMsg =
      ": codegen supports regex literals only where they are matched (the right of ~~, the first argument of "
      "replace and replace_with); make a Regex value with Regex.compile";
  struct Order {
    const char* name;
    std::string source;
    std::string message;  // the listed refusal; not given yet where newDeclines
    bool newDeclines;
  };
  const std::string mapField =
      "class A {\n  has $.n: Int\n}\nclass B {\n  has %.m: Map[Str, A]\n"
      "  sub total($self): Int = $self.m.values().map({ $_.n }).sum()\n}\n";
  const std::string mixedEnum =
      "enum Dir {\n  N\n  S\n}\nenum Step[T] {\n  Go($p: T)\n  Turn($p: Dir)\n  Stay\n}\n";
  const std::vector<Order> orders = {
      {"a sub before a method declared ahead of it",
       "class P {\n  has $.x: Int\n  sub m($self): Int {\n    $r = /a/\n    1\n  }\n}\n"
       "sub f(): Int {\n  $q = /b/\n  2\n}\nsub main() {\n  print(f() + P(x: 1).m())\n}\n",
       "9:8" + regexMsg, false},
      {"an instantiation before main",
       "sub g[T]($x: T): T {\n  $r = /a/\n  $x\n}\nsub main() {\n  $q = /b/\n  print(g(1))\n}\n",
       "2:8" + regexMsg, false},
      {"main before a lambda's function",
       "sub main() {\n  $f = sub($x: Int): Int {\n    $r = /a/\n    $x\n  }\n  $q = /b/\n  print($f(1))\n}\n",
       "6:8" + regexMsg, false},
      {"two instantiations of one sub meet one node",
       "sub g[T]($x: T): T {\n  $r = /a/\n  $x\n}\nsub main() {\n  print(g(1))\n  print(g(\"s\"))\n}\n",
       "2:8" + regexMsg, false},
      {"two instantiations of two subs, in an order the lowering cannot tell",
       "sub g[T]($x: T): T {\n  $r = /a/\n  $x\n}\nsub h[T]($x: T): T {\n  $r = /c/\n  $x\n}\n"
       "sub main() {\n  print(h(1))\n  print(g(\"s\"))\n}\n",
       "2:8" + regexMsg, true},
      {"the locals' names before a body",
       "sub main() {\n  $q = /b/\n  $x\xf0\x9f\x99\x82 = 1\n  $xu1f642 = 2\n  print($x\xf0\x9f\x99\x82 + $xu1f642)\n}\n",
       "4:3: codegen cannot name $xu1f642: its C name vv_d_xu1f642 is also that of $x\xf0\x9f\x99\x82", false},
      // The classes' C names are claimed one class after another, each
      // before what else is refused at it.
      {"a class of two fields of one C name before two classes of one C name",
       "class F {\n  has $.x\xf0\x9f\x99\x82: Int\n  has $.xu1f642: Int\n}\n"
       "class \xce\xa9x\xf0\x9f\x99\x82 {\n  has $.a: Int\n}\nclass \xce\xa9xu1f642 {\n  has $.b: Int\n}\n"
       "sub main() {\n  $q = /b/\n  print(1)\n}\n",
       "3:3: codegen cannot name field F.xu1f642: its C name vm_xu1f642 is also that of x\xf0\x9f\x99\x82", false},
      // A field the class cannot hold is refused where the class is built,
      // or with the file's sections: after the names.
      {"two classes of one C name before a class of a refused field",
       "class F {\n  has $.o: Option[Int]\n}\nclass \xce\xa9x\xf0\x9f\x99\x82 {\n  has $.a: Int\n}\n"
       "class \xce\xa9xu1f642 {\n  has $.b: Int\n}\nsub main() {\n  $q = /b/\n  print(F(o: None).o)\n}\n",
       "7:1: codegen cannot name class \xce\xa9xu1f642: its C name vt_\xce\xa9xu1f642 is also that of "
       "\xce\xa9x\xf0\x9f\x99\x82",
       false},
      {"two classes of one C name before a body and the later one's fields",
       "class \xce\xa9x\xf0\x9f\x99\x82 {\n  has $.a: Int\n}\nclass \xce\xa9xu1f642 {\n  has $.o: Option[Int]\n}\n"
       "sub main() {\n  $q = /b/\n  print(1)\n}\n",
       "4:1: codegen cannot name class \xce\xa9xu1f642: its C name vt_\xce\xa9xu1f642 is also that of "
       "\xce\xa9x\xf0\x9f\x99\x82",
       false},
      {"a refused arm, then what follows it",
       "enum Shape {\n  Dot\n  Circle($r: Int)\n}\nsub main() {\n  $s = Circle(2)\n"
       "  print(match $s { Dot { 0 } $other { 1 } })\n  $q = /b/\n}\n",
       "7:30: codegen does not support a binding pattern on an enum, Option or Result value; use a variant pattern "
       "or _",
       false},
      // What follows a refusal met in main is never compiled; it is not
      // lowered where the program has nothing to instantiate (main's
      // statements could make instantiations, compiled before it).
      {"a refusal, then a construct not built yet",
       "sub main() {\n  $q = /b/\n  print(Regex.compile(\"b\"))\n}\n", "2:8" + regexMsg, false},
      {"a refusal, then a construct not built yet, beside a generic sub",
       "sub g[T]($x: T): T = $x\nsub main() {\n  $q = /b/\n  print(Regex.compile(\"b\"))\n}\n", "3:8" + regexMsg,
       false},
      {"a refusal in a plain sub, then a construct not built yet, beside a generic sub",
       "sub g[T]($x: T): T = $x\nsub f() {\n  $q = /b/\n  print(Regex.compile(\"b\"))\n}\nsub main() {\n  f()\n}\n",
       "3:8" + regexMsg, false},
      // A call of a generic sub after it is one the passes before any body
      // look at (the prescan), and may refuse first: the program's one
      // generic call, for a type it makes no copy for, is refused before
      // anything is lowered.
      {"a refusal in a plain sub, then a generic call of what is not built yet",
       "sub g[T]($x: T): T = $x\nsub f() {\n  $q = /b/\n  print(g(Regex.compile(\"b\")))\n}\nsub main() {\n  f()\n}\n",
       "4:9: codegen supports generic sub g specialization parameters as Int, Bool, Str, Float, List, Map, Option, "
       "Result, a function value, a class, or an enum only",
       false},
      // Below a refused node nothing is lowered, but the instantiations
      // the calls there ask for are still made, from the checker's
      // records of the call; the lowering declines where those do not tell them
      // (the acceptance pass refuses first a lone call it makes no copy
      // for).
      {"a refused node over a call of a generic sub",
       "sub g[T]($x: T): T = $x\nsub main() {\n  $r = 1..g(3)\n  print(1)\n}\n",
       "3:8: codegen does not support a range in this position", false},
      {"a refused node over a call of a generic sub given an empty list",
       "sub g[T](@x: List[T]): Int = 1\nsub main() {\n  $r = 1..g([])\n  print(1)\n}\n",
       "3:11: codegen supports generic sub g specialization parameters as Int, Bool, Str, Float, List, Map, Option, "
       "Result, a function value, a class, or an enum only",
       false},
      // One taking an open function is made for a lambda the checker types
      // by the sub's call of it, the value the sub ends with.
      {"a refused node over a call of a sub taking a function",
       "sub g[T]($f: Func, $x: T): T = $f($x)\nsub main() {\n  $r = 1..g({ $_ }, 3)\n  print(1)\n}\n",
       "3:8: codegen does not support a range in this position", false},
      // A method call is refused for a parameter once its receiver and the
      // arguments before that parameter are computed.
      {"an argument before the refused parameter",
       "class P {\n  has $.x: Int\n  sub tag($self, $n: Int, $s: Str): Int = $self.x\n}\n"
       "sub main() {\n  $o = Some(1)\n  $p = P(x: 1)\n"
       "  print($p.tag(if $o == Some(1) { 1 } else { 2 }, \"s\"))\n}\n",
       "8:19: codegen does not support == on Option/Result values yet", false},
      {"an argument after the refused parameter",
       "class P {\n  has $.x: Int\n  sub tag($self, $s: Str, $n: Int): Int = $self.x\n}\n"
       "sub main() {\n  $o = Some(1)\n  $p = P(x: 1)\n"
       "  print($p.tag(\"s\", if $o == Some(1) { 1 } else { 2 }))\n}\n",
       "3:3: codegen requires method P.tag parameter $s to be Int or Float", false},
      // The arms are compiled before the match giving parse trees is refused.
      {"a refusal in an arm before its match's",
       "grammar P { token TOP { \\d+ } }\nsub main() {\n"
       "  print(match P.parse(\"1\") { Some($t) { $q = /b/\n $t } None { panic(\"no\") } })\n}\n",
       "3:46" + regexMsg, false},
      // A name bound to a refused range stands for it: a read of it in a
      // body lowered on (beside a generic sub) is no use that matters.
      {"a name bound to a refused range, read in a piece",
       "sub g[T]($x: T): T = $x\nsub main() {\n  $r = 1..3\n  print(\"$r\")\n}\n",
       "3:8: codegen does not support a range in this position", false},
      // A variant of an enum that is not generic in a piece names nothing
      // the passes before any body make.
      {"a refusal, then a piece building a variant and a construct not built yet",
       "enum E {\n  A($n: Int)\n}\nsub main() {\n  $q = /b/\n  print(\"{A(1)}\")\n"
       "  print(Regex.compile(\"b\"))\n}\n",
       "5:8" + regexMsg, false},
      // An instantiation of a generic enum whose payload position holds an
      // enum and another kind is refused where a body first lays it out
      // (building a variant with payloads), else with the file's sections.
      {"a mixed generic enum built before another refusal",
       mixedEnum + "sub main() {\n  $s = Go(1)\n  $q = /b/\n  print(1)\n}\n",
       "5:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types", false},
      {"a mixed generic enum built after another refusal",
       mixedEnum + "sub main() {\n  $q = /b/\n  $s = Go(1)\n}\n", "11:8" + regexMsg, false},
      {"a mixed generic enum built in a sub after main's refusal",
       mixedEnum + "sub f(): Int {\n  $s = Go(1)\n  1\n}\nsub main() {\n  $q = /b/\n  print(f())\n}\n",
       "5:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types", false},
      {"a mixed generic enum laid out only with the sections",
       mixedEnum + "sub main() {\n  $s: Step[Int] = Stay\n  $q = /b/\n}\n", "12:8" + regexMsg, false},
      // A map field of a class the sections refuse is refused where it is
      // read outside a piece, as a map built from a field access; a sub
      // written `= expr` whose rows ask for types around such a read is
      // stopped at it.
      {"a refusal in a plain sub before a map field read in a method",
       mapField + "sub f() {\n  $q = /b/\n}\nsub main() {\n  f()\n}\n", "9:8" + regexMsg, false},
      {"a map field read as the receiver of rows",
       mapField + "sub main() {\n  print(1)\n}\n", "6:27: codegen cannot build a map from a field access", false},
      {"a map field read as get's receiver",
       "class A {\n  has $.n: Int\n}\nclass B {\n  has %.m: Map[Str, A]\n"
       "  sub one($self, $k: Str): Option[A] = $self.m.get($k)\n}\nsub main() {\n  print(1)\n}\n",
       "6:40: codegen cannot build a map from a field access", false},
      {"a map field read in a piece",
       "class B {\n  has %.m: Map[Str, Int]\n  sub show($self) {\n    print(\"{$self.m}\")\n  }\n}\n"
       "sub main() {\n  print(1)\n}\n",
       "2:3: codegen supports class field B.m as Int, Bool, Str, Float, or List[scalar] only", false},
      {"a map field printed",
       "class B {\n  has %.m: Map[Str, Int]\n  sub show($self) {\n    print($self.m)\n  }\n}\n"
       "sub main() {\n  print(1)\n}\n",
       "4:11: codegen cannot build a map from a field access", false},
      // The text of an enum holding itself lays out each enum as it comes
      // to it: one whose layout is refused is met there, before the enum is
      // met again.
      {"the text of an enum holding itself whose layout is refused",
       "enum Ea {\n  A($x: Int)\n}\nenum Eb {\n  P($a: Ea)\n  Q($b: Eb)\n  R\n}\nsub main() {\n  print(R)\n}\n",
       "4:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types", false},
      {"a refused node over nothing met before it",
       "sub main() {\n  $r = 1..3\n  print(1)\n}\n", "2:8: codegen does not support a range in this position", false},
      // The instantiations a call in an arm after a wildcard asks for
      // count in the compile order, though the lowering never reaches that
      // arm: not built yet.
      {"arms after a wildcard",
       "sub main() {\n  $n = 2\n  print(match $n { _ { 1 } 3 { double(2) } })\n  $q = /b/\n}\n"
       "sub double[T]($x: T): T = $x\n",
       "4:8" + regexMsg, true},
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    Outcome out = decide(o.source);
    ASSERT_TRUE(out.refused);
    EXPECT_EQ(out.newDeclined, o.newDeclines);
    if (!o.newDeclines) {
      EXPECT_EQ(out.refused->message, o.message);
    }
  }
}

// A refusal inside code the build never compiles is no refusal: a generic
// sub nothing calls is never specialised. A refusal the lowering meets
// before one of the pass's stays first.
TEST(Accept, BodyRefusalsCountWhereTheLoweringReachesThem) {
  Outcome unused = decide("sub f[T]($x: T): T {\n  $r = /a/\n  $x\n}\nsub main() {\n  print(1)\n}\n");
  EXPECT_EQ(unused.verdict.atNode.size(), 1u);
  EXPECT_FALSE(unused.refused) << unused.refused->message;
  EXPECT_FALSE(unused.newRefused || unused.newDeclined);

  Outcome earlier = decide(
      "sub main() {\n  @l = [{\"a\": 1}]\n  if true {\n    @l = [{\"b\": 2}]\n    print(1)\n  }\n"
      "  $f = sub($x: Int): Int { $x + @l.count() }\n  print($f(1))\n  $r = /a/\n}\n");
  // The capture refused first in the compile order is not decided yet.
  EXPECT_EQ(earlier.verdict.atNode.size(), 1u);
  EXPECT_TRUE(earlier.newDeclined);
}

}  // namespace
}  // namespace vorn::lower
