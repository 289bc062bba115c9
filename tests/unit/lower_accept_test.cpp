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
      // An if or a match bound to a name asks for its type before its
      // first branch is computed: met there, after the subject.
      {"rangeValue of a match's first arm, bound", Rule::rangeValue,
       "sub main() {\n  $n = 2\n  $r = match $n { 1 { 1..2 } _ { 3..4 } }\n  print(1)\n}\n",
       "3:23: codegen does not support a range in this position",
       "sub main() {\n  $n = 2\n  $r = match $n { 1 { 2 } _ { 4 } }\n  for $i in 1..$r {\n    print($i)\n  }\n}\n"},
      {"untypedConstructor of an if of Errs, bound", Rule::untypedConstructor,
       "sub main() {\n  $b = true\n  $r = if $b { Err(\"x\") } else { Err(\"y\") }\n  print(1)\n}\n",
       "3:16: cannot infer the Option/Result type for Err in codegen",
       // Branches of Ok and Err tell each other's side.
       "sub main() {\n  $b = true\n  $r = if $b { Ok(1) } else { Err(\"y\") }\n  print($r.is_ok())\n}\n"},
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
      // An operator over a refused operand's stand-in computes nothing.
      {"untypedConstructor of a bare Some compared in a lambda's piece", Rule::untypedConstructor,
       "sub main() {\n  $f = sub($i: Int): Str { \"<{Some(1) == Some(1)}>\" }\n  print($f(1))\n}\n",
       "2:31: cannot infer the Option/Result type for Some in codegen",
       "sub main() {\n  $f = sub($i: Int): Str { \"<{1 == 1}>\" }\n  print($f(1))\n}\n"},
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
      {"branchKinds of a match in a piece", Rule::branchKinds,
       "enum Sh {\n  Sq($s: Int)\n  Dot\n}\nsub main() {\n  $e = Sq(1)\n"
       "  print(\"<{match $e { Sq($s) { 1 } _ { 'a' } }}>\")\n}\n",
       "7:12: match arms yield different types for codegen",
       "enum Sh {\n  Sq($s: Int)\n  Dot\n}\nsub main() {\n  $e = Sq(1)\n"
       "  print(\"<{match $e { Sq($s) { 1 } _ { 2 } }}>\")\n}\n"},
      // Outside pieces a match's subject is computed with no carrier around
      // it but the sub's own result.
      {"untypedConstructor of a match's subject", Rule::untypedConstructor,
       "sub main() {\n  $v = match Ok(4) { Ok($k) { $k } Err($e) { 0 } }\n  print($v)\n}\n",
       "2:14: cannot infer the Option/Result type for Ok in codegen",
       "sub main() {\n  $r: Result[Int, Str] = Ok(4)\n  $v = match $r { Ok($k) { $k } Err($e) { 0 } }\n"
       "  print($v)\n}\n"},
      {"untypedConstructor of a match's subject, in another carrier's sub", Rule::untypedConstructor,
       "sub f(): Option[Int] {\n  $v = match Ok(4) { Ok($k) { $k } Err($e) { 0 } }\n  Some($v)\n}\n"
       "sub main() {\n  print(f().is_some())\n}\n",
       "2:14: codegen expected an Option here, not Ok",
       "sub f(): Result[Int, Str] {\n  $v = match Ok(4) { Ok($k) { $k } Err($e) { 0 } }\n  Ok($v)\n}\n"
       "sub main() {\n  print(f().is_ok())\n}\n"},
      {"classField", Rule::classField,
       "class P {\n  has $.n: Int\n  has $.m: Map[Str, Int]\n}\nsub main() {\n  $p = P(n: 1, m: {\"a\": 1})\n"
       "  print($p.n)\n}\n",
       "3:3: codegen supports class field $.m as Int, Bool, Str, Float, or List[scalar] only",
       "class P {\n  has $.n: Int\n  has @.m: List[Int]\n}\nsub main() {\n  $p = P(n: 1, m: [1])\n"
       "  print($p.n)\n}\n"},
      // Beside a generic enum what follows in main is lowered where it
      // names one; a read of the refused field, and a row of it, stand for
      // nothing.
      {"classField read beside a generic enum", Rule::classField,
       "enum G[X] {\n  GA($v: X)\n  GB\n}\nclass C {\n  has $.o: Option[List[Int]]\n}\nsub main() {\n"
       "  $c = C(o: None)\n  print($c.o.is_some())\n  $g: G[Int] = GB\n}\n",
       "6:3: codegen supports class field $.o as Int, Bool, Str, Float, or List[scalar] only",
       "enum G[X] {\n  GA($v: X)\n  GB\n}\nclass C {\n  has @.o: List[Int]\n}\nsub main() {\n"
       "  $c = C(o: [])\n  print($c.o.count())\n  $g: G[Int] = GB\n}\n"},
      {"classField read by a row given a literal, beside a generic enum", Rule::classField,
       "enum G[X] {\n  GA($v: X)\n  GB\n}\nclass C {\n  has $.o: Option[List[Int]]\n}\nsub main() {\n"
       "  $c = C(o: Some([1]))\n  print($c.o.unwrap_or([]).count())\n  $g: G[Int] = GB\n}\n",
       "6:3: codegen supports class field $.o as Int, Bool, Str, Float, or List[scalar] only",
       "enum G[X] {\n  GA($v: X)\n  GB\n}\nclass C {\n  has @.o: List[Int]\n}\nsub main() {\n"
       "  $c = C(o: [1])\n  print($c.o.count())\n  $g: G[Int] = GB\n}\n"},
      // A method's collections are held as a plain sub's: another shape is
      // refused as the method's compilation starts, called or not, its
      // result before its parameters.
      {"collectionShape of a method's result", Rule::collectionShape,
       "class H {\n  has $.n: Int\n  sub m($self, @x: List[List[List[Int]]]): Map[Str, H] = {}\n}\n"
       "sub main() {\n  print(1)\n}\n",
       "3:3: codegen supports sub m result as Map[Str, V] with V Int, Bool, Str, Float, or a List or Map of those "
       "only, got Map[Str, H]",
       "class H {\n  has $.n: Int\n  sub m($self, @x: List[List[Int]]): Map[Str, List[Int]] = {}\n}\n"
       "sub main() {\n  print(1)\n}\n"},
      {"collectionShape of an enum method's parameter", Rule::collectionShape,
       "enum E {\n  A\n  sub m($self, @x: List[E]): Int = 1\n}\nsub main() {\n  print(A.m([A]))\n}\n",
       "3:3: codegen supports sub m parameter @x as List[Int|Bool|Str|Float] or a List of such lists only, got "
       "List[E]",
       "enum E {\n  A\n  sub m($self, @x: List[Str]): Int = 1\n}\nsub main() {\n  print(1)\n}\n"},
      {"collectionShape of an associated function", Rule::collectionShape,
       "class H {\n  has $.n: Int\n  sub mk(): List[H] = [H(n: 1)]\n}\nsub main() {\n  print(H.mk().count())\n}\n",
       "3:3: codegen supports sub mk result as List[Int|Bool|Str|Float] or a List of such lists only, got List[H]",
       "class H {\n  has $.n: Int\n  sub mk(): List[Int] = [1]\n}\nsub main() {\n  print(1)\n}\n"},
      {"collectionShape of a generic class's method", Rule::collectionShape,
       "class Box[T] {\n  has $.v: T\n  sub m($self, %x: Map[Str, List[List[Int]]]): Int = 1\n}\n"
       "sub main() {\n  $b = Box(v: 1)\n  print($b.m({\"a\": [[1]]}))\n}\n",
       "3:3: codegen supports sub m parameter %x as Map[Str, V] with V Int, Bool, Str, Float, or a List or Map of "
       "those only, got Map[Str, List[List[Int]]]",
       "class Box[T] {\n  has $.v: T\n  sub m($self, %x: Map[Str, List[Int]]): Int = 1\n}\n"
       "sub main() {\n  $b = Box(v: 1)\n  print($b.v)\n}\n"},
      // A lambda's function takes its collections as a sub does, and a list
      // of flat maps besides; it is compiled after every sub.
      {"collectionShape of a lambda's parameter", Rule::collectionShape,
       "enum Color {\n  Red\n}\nsub main() {\n  $f = sub($n: Int, @x: List[Color]): Int { @x.count() }\n"
       "  print(1)\n}\n",
       "5:8: codegen supports sub lambda_0 parameter @x as List[Int|Bool|Str|Float] or a List of such lists only, got "
       "List[Color]",
       "enum Color {\n  Red\n}\nsub main() {\n  $f = sub($n: Int, @x: List[Map[Str, Int]]): Int { @x.count() }\n"
       "  print($f(1, [{\"a\": 1}]))\n}\n"},
      // A sub refused for its result never looks at a parameter of a shape
      // no list holds either.
      {"collectionShape of a result beside such a parameter", Rule::collectionShape,
       "class P {\n  has $.x: Int\n}\nsub m($k: Str, @x: List[List[List[Int]]]): Map[Str, P] = {}\n"
       "sub main() {\n  print(1)\n}\n",
       "4:1: codegen supports sub m result as Map[Str, V] with V Int, Bool, Str, Float, or a List or Map of those "
       "only, got Map[Str, P]",
       "class P {\n  has $.x: Int\n}\nsub m($k: Str, @x: List[List[Int]]): Map[Str, Int] = {}\n"
       "sub main() {\n  print(1)\n}\n"},
      // A literal held in another is refused as it is alone, at its first
      // element; so is a generic class's value, whatever its arguments.
      {"collectionOfValues of Regex values", Rule::collectionOfValues,
       "sub main() {\n  @l = [Regex.compile('a').unwrap(), /b/]\n  print(@l.count())\n}\n",
       "2:9: codegen does not support List[Regex] elements",
       "sub main() {\n  @l = ['a', 'b']\n  print(@l.count())\n}\n"},
      {"collectionOfValues in a list of lists", Rule::collectionOfValues,
       "class P {\n  has $.x: Int\n}\nsub main() {\n  @x = [[P(x: 1)]]\n  print(@x.count())\n}\n",
       "5:10: codegen does not support List[Class] elements",
       "class P {\n  has $.x: Int\n}\nsub main() {\n  @x = [[P(x: 1).x]]\n  print(@x.count())\n}\n"},
      {"collectionOfValues in a list of maps", Rule::collectionOfValues,
       "sub main() {\n  @x = [{\"a\": Some(1)}]\n  print(@x.count())\n}\n",
       "2:15: codegen does not support Map[Str, Option/Result] values",
       "sub main() {\n  @x = [{\"a\": Some(1).unwrap()}]\n  print(@x.count())\n}\n"},
      {"collectionOfValues in a map of lists", Rule::collectionOfValues,
       "sub main() {\n  %x = {\"a\": [sub($q: Int): Int { $q }]}\n  print(%x.keys().count())\n}\n",
       "2:15: codegen does not support List[Func] elements",
       "sub main() {\n  %x = {\"a\": [1]}\n  print(%x.keys().count())\n}\n"},
      {"collectionOfValues of a list of lists of maps", Rule::collectionOfValues,
       "sub main() {\n  @x = [[{\"a\": 1}]]\n  print(@x.count())\n}\n",
       "2:9: codegen does not support List[List[Map]] elements",
       "sub main() {\n  @x = [{\"a\": 1}]\n  print(@x.count())\n}\n"},
      {"collectionOfValues of a map of lists of maps", Rule::collectionOfValues,
       "sub main() {\n  %x = {\"k\": [{\"a\": 1}]}\n  print(%x.keys().count())\n}\n",
       "2:14: codegen does not support Map[Str, List[Map]] values",
       "sub main() {\n  %x = {\"k\": {\"a\": 1}}\n  print(%x.keys().count())\n}\n"},
      {"collectionOfValues of a generic class", Rule::collectionOfValues,
       "class Box[T] {\n  has $.v: T\n}\nsub main() {\n  %x = {\"a\": [Box(v: \"s\")]}\n"
       "  print(%x.keys().count())\n}\n",
       "5:15: codegen does not support List[Class] elements",
       "class Box[T] {\n  has $.v: T\n}\nsub main() {\n  $b = Box(v: \"s\")\n  %x = {$b.v: [\"s\"]}\n"
       "  print(%x.keys().count())\n}\n"},
      // A list annotation of elements no list holds meets its value's refusal.
      {"collectionOfValues bound with its annotation", Rule::collectionOfValues,
       "class P {\n  has $.x: Int\n}\nsub main() {\n  @x: List[P] = [P(x: 1)]\n  print(@x.count())\n}\n",
       "5:18: codegen does not support List[Class] elements",
       "class P {\n  has $.x: Int\n}\nsub main() {\n  @x: List[Int] = [P(x: 1).x]\n  print(@x.count())\n}\n"},
      // In a piece a literal of values no list or map holds is refused at
      // the string, by the piece's record of its first element, also where
      // it is held in another literal.
      {"collectionOfValues of classes in a piece", Rule::collectionOfValues,
       "class P {\n  has $.x: Int\n}\nsub main() {\n  print(\"n {[P(x: 1)].count()}\")\n}\n",
       "5:9: codegen does not support List[Class] elements",
       "class P {\n  has $.x: Int\n}\nsub main() {\n  print(\"n {[P(x: 1).x].count()}\")\n}\n"},
      {"collectionOfValues of a map of enums held in a list in a piece", Rule::collectionOfValues,
       "enum C {\n  Red\n  Blue\n}\nsub main() {\n  $k = 'a'\n  print(\"n {[{$k: Blue}].count()}\")\n}\n",
       "7:9: codegen does not support Map[Str, Enum] values",
       "enum C {\n  Red\n  Blue\n}\nsub main() {\n  $k = 'a'\n  print(\"n {[{$k: 2}].count()}\")\n}\n"},
      // In a piece the rows over a list or map named there are refused as
      // elsewhere, at the string, also where the checker could not type
      // the piece and so leaves no record of it.
      {"nestedQuery in a piece", Rule::nestedQuery,
       "sub main() {\n  @xs = [[1], [2]]\n  print(\"v {@xs.filter({ $_.count() > 1 }).count()}\")\n}\n",
       "3:9: filter is not yet supported for List[List] receivers in codegen",
       "sub main() {\n  @xs = [[1], [2]]\n  print(\"v {@xs.count()}\")\n}\n"},
      {"nestedQuery of get on a map of lists in a piece", Rule::nestedQuery,
       "sub main() {\n  %m = {\"a\": [1]}\n  print(\"v {%m.get('a').is_some()}\")\n}\n",
       "3:9: codegen does not support get on a map of lists other than as get(k).unwrap_or(list): it gives an "
       "Option of a list; write that, or read the element after has_key (%m{k})",
       "sub main() {\n  %m = {\"a\": [1]}\n  print(\"v {%m.has_key('a')}\")\n}\n"},
      {"elementKind of sum over texts in a piece", Rule::elementKind,
       "sub main() {\n  @ws = [\"a\", \"b\"]\n  print(\"total {@ws.sum()}\")\n}\n",
       "3:9: sum requires List[Int] or List[Float] for codegen, got List[Str]",
       "sub main() {\n  @ws = [\"a\", \"b\"]\n  print(\"total {@ws.count()}\")\n}\n"},
      {"elementKind of join over a parameter in a piece", Rule::elementKind,
       "sub show(@ns: List[Int]): Str {\n  \"all {join(@ns, ',')}\"\n}\nsub main() {\n  print(show([1]))\n}\n",
       "2:3: join requires List[Str] for codegen, got List[Int]",
       "sub show(@ns: List[Str]): Str {\n  \"all {join(@ns, ',')}\"\n}\nsub main() {\n  print(show([\"a\"]))\n}\n"},
      {"elementKind of a sort_by key in a piece", Rule::elementKind,
       "sub main() {\n  @xs = [3, 1]\n  print(\"v {@xs.sort_by({ $_ > 1 }).count()}\")\n}\n",
       "3:9: sort_by key must be Int, Float, or Str for codegen, got Bool",
       "sub main() {\n  @xs = [3, 1]\n  print(\"v {@xs.sort_by({ $_ + 1 }).count()}\")\n}\n"},
      {"elementKind of sort in a piece", Rule::elementKind,
       "sub main() {\n  @xs = [true, false]\n  print(\"v {@xs.sort()}\")\n}\n",
       "3:9: sort requires List[Int], List[Float], or List[Str] for codegen, got List[Bool]",
       "sub main() {\n  @xs = [2, 1]\n  print(\"v {@xs.sort()}\")\n}\n"},
      {"classField of a generic class given a function", Rule::classField,
       "class Box[T] {\n  has $.v: T\n}\nsub main() {\n  $b = Box(v: sub($q: Int): Int { $q })\n  print(1)\n}\n",
       "5:8: generic class Box field v has unsupported type Func for monomorphization; codegen supports scalar "
       "and List[scalar] generic fields only",
       "class Box[T] {\n  has $.v: T\n}\nsub main() {\n  $b = Box(v: 1)\n  print(1)\n}\n"},
      // A field of a type the back end has no form of at all leaves its
      // class without a layout: refused as any other field it cannot hold.
      {"classField of a generic class's instantiation", Rule::classField,
       "class Box[T] {\n  has $.v: T\n}\nclass H {\n  has $.b: Box[Int]\n  has $.n: Int\n}\nsub main() {\n"
       "  $h = H(b: Box(v: 1), n: 2)\n  print($h.n)\n}\n",
       "5:3: codegen supports class field $.b as Int, Bool, Str, Float, or List[scalar] only",
       "class Box[T] {\n  has $.v: T\n}\nclass H {\n  has $.b: Int\n  has $.n: Int\n}\nsub main() {\n"
       "  $h = H(b: Box(v: 1).v, n: 2)\n  print($h.n)\n}\n"},
      {"classField of a function", Rule::classField,
       "class H {\n  has $.f: Func[Int, Int]\n  has $.n: Int\n}\nsub main() {\n"
       "  $h = H(f: sub($q: Int): Int { $q }, n: 2)\n  print($h.n)\n}\n",
       "2:3: codegen supports class field $.f as Int, Bool, Str, Float, or List[scalar] only",
       "class H {\n  has $.f: Int\n  has $.n: Int\n}\nsub main() {\n  $h = H(f: 1, n: 2)\n  print($h.n)\n}\n"},
      {"methodCall of a generic class's associated function", Rule::methodCall,
       "class G[T] {\n  has $.v: T\n  sub two(): Int = 2\n}\nsub main() {\n  print(G.two())\n}\n",
       "6:9: codegen does not support calls of associated function G.two: write it as a sub outside G",
       "class G[T] {\n  has $.v: T\n  sub two(): Int = 2\n}\nsub two(): Int = 2\nsub main() {\n  print(two())\n}\n"},
      {"methodCall of an associated function in a piece", Rule::methodCall,
       "class P {\n  has $.v: Int\n  sub two(): Int = 2\n}\nsub main() {\n  print(\"n {P.two()}\")\n}\n",
       "6:9: codegen does not support calls of associated function P.two: write it as a sub outside P",
       "class P {\n  has $.v: Int\n  sub two(): Int = 2\n}\nsub two(): Int = 2\nsub main() {\n"
       "  print(\"n {two()}\")\n}\n"},
      // A list literal a generic class's field is given is refused as it is
      // alone, at the construction, which has no copy of the class to build.
      {"collectionOfValues given to a generic class's field", Rule::collectionOfValues,
       "class P {\n  has $.x: Int\n}\nclass Box[T] {\n  has $.n: Int\n  has $.v: T\n}\nsub main() {\n"
       "  $b = Box(n: 1, v: [P(x: 1)])\n  print($b.n)\n}\n",
       "9:22: codegen does not support List[Class] elements",
       "class P {\n  has $.x: Int\n}\nclass Box[T] {\n  has $.n: Int\n  has $.v: T\n}\nsub main() {\n"
       "  $b = Box(n: 1, v: P(x: 1).x)\n  print($b.n)\n}\n"},
      {"classField of a generic class given a list of maps", Rule::classField,
       "class Box[T] {\n  has $.v: T\n}\nsub main() {\n  $b = Box(v: [{\"a\": 1}])\n  print(1)\n}\n",
       "5:8: generic class Box field v binds to List[Map]; codegen supports scalar and List[scalar] generic fields "
       "only",
       "class Box[T] {\n  has $.v: T\n}\nsub main() {\n  $b = Box(v: 1)\n  print(1)\n}\n"},
      // A method's collection result has no storage wherever the call is.
      {"methodResult of a receiver", Rule::methodResult,
       "class H {\n  has $.n: Int\n  sub m($self): List[Int] = [1]\n}\nsub main() {\n  print(H(n: 1).m().count())\n}\n",
       "6:9: codegen does not support calls of methods returning List yet",
       "class H {\n  has $.n: Int\n  sub m($self): Int = 1\n}\nsub main() {\n  print(H(n: 1).m())\n}\n"},
      {"methodResult of a loop's source", Rule::methodResult,
       "class H {\n  has $.n: Int\n  sub m($self): List[Int] = [1]\n}\nsub main() {\n  $h = H(n: 1)\n"
       "  for $x in $h.m() {\n    print($x)\n  }\n}\n",
       "7:13: codegen does not support calls of methods returning List yet",
       "class H {\n  has $.n: Int\n  sub m($self): Int = 1\n}\nsub main() {\n  $h = H(n: 1)\n"
       "  for $x in 0..$h.m() {\n    print($x)\n  }\n}\n"},
      {"methodResult in a piece", Rule::methodResult,
       "class H {\n  has $.n: Int\n  sub m($self): Map[Str, Int] = {\"a\": 1}\n}\nsub main() {\n  $h = H(n: 1)\n"
       "  print(\"v {$h.m()}\")\n}\n",
       "7:9: codegen does not support calls of methods returning Map yet",
       "class H {\n  has $.n: Int\n  sub m($self): Int = 1\n}\nsub main() {\n  $h = H(n: 1)\n  print(\"v {$h.m()}\")\n}\n"},
      {"methodParam in a piece", Rule::methodParam,
       "class H {\n  has $.n: Int\n  sub m($self, $s: Str): Int = 1\n}\nsub main() {\n  $h = H(n: 1)\n"
       "  print(\"v {$h.m('a')}\")\n}\n",
       "3:3: codegen requires method H.m parameter $s to be Int or Float",
       "class H {\n  has $.n: Int\n  sub m($self, $s: Int): Int = 1\n}\nsub main() {\n  $h = H(n: 1)\n"
       "  print(\"v {$h.m(2)}\")\n}\n"},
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
      // A signature's carrier of a payload its struct has no slot for: the
      // sub is refused as its compilation starts, the result before the
      // parameters, in a method as in a sub.
      {"carrierPayload of a sub's result", Rule::carrierPayload,
       "sub f(): Option[List[Int]] {\n  Some([1])\n}\nsub main() {\n  print(f().is_some())\n}\n",
       "1:1: sub f: codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[List]",
       "sub f(): Option[Int] {\n  Some(1)\n}\nsub main() {\n  print(f().is_some())\n}\n"},
      {"carrierPayload of a sub's parameter", Rule::carrierPayload,
       "sub f($n: Int, $r: Result[Int, Map[Str, Int]]): Bool {\n  $r.is_ok()\n}\n"
       "sub main() {\n  print(f(1, Ok(2)))\n}\n",
       "1:1: sub f parameter $r: codegen supports Result[Int|Bool|Str|Float|Regex|class|enum, "
       "Int|Bool|Str|Float|Regex|class|enum] only, got Result[Int, Map]",
       "sub f($n: Int, $r: Result[Int, Str]): Bool {\n  $r.is_ok()\n}\n"
       "sub main() {\n  print(f(1, Ok(2)))\n}\n"},
      {"carrierPayload of a method's result", Rule::carrierPayload,
       "class D {\n  has $.n: Int\n  sub m($self): Option[Option[Int]] {\n    None\n  }\n}\n"
       "sub main() {\n  print(D(n: 1).m().is_some())\n}\n",
       "3:3: sub m: codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[Option]",
       "class D {\n  has $.n: Int\n  sub m($self): Option[Int] {\n    None\n  }\n}\n"
       "sub main() {\n  print(D(n: 1).m().is_some())\n}\n"},
      // A sub taking a function is copied per signature of the functions
      // given, before any body; one taking or giving a carrier has none.
      {"funcArgument of a function taking an Option", Rule::funcArgument,
       "sub ap($g: Func[Option[Int], Bool]): Bool {\n  $g(Some(1))\n}\n"
       "sub main() {\n  print(ap(sub($o: Option[Int]): Bool { $o.is_some() }))\n}\n",
       "5:9: codegen supports the function given to ap parameter $g only with Int, Bool, Str or Float parameters and "
       "an Int, Bool, Str, Float or Unit result",
       "sub ap($g: Func[Int, Bool]): Bool {\n  $g(1)\n}\n"
       "sub main() {\n  print(ap(sub($o: Int): Bool { $o > 0 }))\n}\n"},
      {"carrierPayload of and_then over a Regex", Rule::carrierPayload,
       "sub main() {\n  $r = Regex.compile(\"a+\")\n"
       "  print($r.and_then(sub($x: Regex): Result[Int, Str] { Ok(1) }).unwrap_or(0))\n}\n",
       "3:9: and_then requires a scalar payload for codegen, got Regex",
       "sub main() {\n  $r = \"aa\" ~~ /a+/\n"
       "  print($r.and_then(sub($x: Match): Option[Int] { Some(1) }).unwrap_or(0))\n}\n"},
      // A sub written without a result type giving a carrier of a side the
      // checker leaves open, or of a list, has no C result.
      {"subSignature of a sub giving a bare None", Rule::subSignature,
       "sub f() {\n  return None\n}\nsub main() {\n  print(f().is_some())\n}\n",
       "1:1: codegen does not support sub f returning this type",
       "sub f() {\n  return Some(1)\n}\nsub main() {\n  print(f().is_some())\n}\n"},
      {"subSignature of a sub giving an Option of a list", Rule::subSignature,
       "sub f() {\n  return Some([1])\n}\nsub main() {\n  print(f().is_some())\n}\n",
       "1:1: codegen does not support sub f returning this type",
       "sub f(): Option[Int] {\n  return None\n}\nsub main() {\n  print(f().is_some())\n}\n"},
      // An Ok or an Err bound to a new name where nothing tells the other
      // side: the sub's own Result result tells it.
      {"untypedConstructor of an Ok bound", Rule::untypedConstructor,
       "sub main() {\n  mut $o = Ok(1)\n  $o = Err(\"x\")\n  print($o.is_ok())\n}\n",
       "2:12: cannot infer the Option/Result type for Ok in codegen",
       "sub f(): Result[Int, Str] {\n  $o = Ok(1)\n  $o\n}\nsub main() {\n  print(f().is_ok())\n}\n"},
      // A literal is typed by its first element, the first of a literal
      // there; an annotation naming a map or a list of carriers tells that
      // element nothing.
      {"untypedConstructor of a None in a map bound with its type", Rule::untypedConstructor,
       "sub main() {\n  %m: Map[Str, Option[Int]] = {\"a\": None}\n  print(%m.keys().count())\n}\n",
       "2:37: cannot infer the Option/Result type for None in codegen",
       "sub main() {\n  %m: Map[Str, Int] = {\"a\": 1}\n  print(%m.keys().count())\n}\n"},
      {"untypedConstructor of an Err in a map", Rule::untypedConstructor,
       "sub main() {\n  %m = {\"a\": Err(\"x\")}\n  print(%m.keys().count())\n}\n",
       "2:14: cannot infer the Option/Result type for Err in codegen",
       "sub main() {\n  %m = {\"a\": \"x\"}\n  print(%m.keys().count())\n}\n"},
      {"untypedConstructor of a None in a list in a list", Rule::untypedConstructor,
       "sub main() {\n  @l = [[None]]\n  print(@l.count())\n}\n",
       "2:10: cannot infer the Option/Result type for None in codegen",
       "sub main() {\n  @l = [[1]]\n  print(@l.count())\n}\n"},
      {"collectionOfValues of a list whose first element is a Some before a None", Rule::collectionOfValues,
       "sub main() {\n  @l = [Some(1), None]\n  print(@l.count())\n}\n",
       "2:9: codegen does not support List[Option/Result] elements",
       "sub main() {\n  @l = [1, 2]\n  print(@l.count())\n}\n"},
      // The checker reads a `Func[...]` annotation, and a name no type is
      // declared by, as a type parameter: a carrier of one has no C form.
      {"carrierPayload of an Ok of a Result whose error is a function", Rule::carrierPayload,
       "sub main() {\n  $r: Result[Int, Func[Int, Int]] = Ok(1)\n  print($r.is_ok())\n}\n",
       "2:37: codegen supports Result[Int|Bool|Str|Float|Regex|class|enum, Int|Bool|Str|Float|Regex|class|enum] only, got Result[Int, Func]",
       "sub main() {\n  $r: Result[Int, Str] = Ok(1)\n  print($r.is_ok())\n}\n"},
      {"untypedConstructor of a None of an undeclared type", Rule::untypedConstructor,
       "sub main() {\n  $o: Option[Nope] = None\n  print($o.is_some())\n}\n",
       "2:22: cannot infer the Option/Result type for None in codegen",
       "sub main() {\n  $o: Option[Int] = None\n  print($o.is_some())\n}\n"},
      {"genericCall of a copy giving an Option of an Option", Rule::genericCall,
       "sub wrap[X]($x: X): Option[X] {\n  Some($x)\n}\nsub main() {\n  $o: Option[Int] = Some(1)\n"
       "  print(wrap($o).is_some())\n}\n",
       "6:9: codegen supports generic sub wrap specialization returns as Int, Bool, Str, Float, Unit, Option, Result, "
       "a class, or an enum only",
       "sub wrap[X]($x: X): Option[X] {\n  Some($x)\n}\nsub main() {\n  print(wrap(1).is_some())\n}\n"},
      // A list's slots hold no carrier: refused once the first element,
      // or map's lambda, gives one, an annotation naming such a list too.
      {"collectionOfValues of a list of Options bound with its type", Rule::collectionOfValues,
       "sub main() {\n  @l: List[Option[Int]] = [Some(1)]\n  print(@l.count())\n}\n",
       "2:28: codegen does not support List[Option/Result] elements",
       "sub main() {\n  @l: List[Int] = [1]\n  print(@l.count())\n}\n"},
      {"collectionOfValues of a map whose lambda gives None", Rule::collectionOfValues,
       "sub main() {\n  print([1, 2].map(sub($i: Int): Option[Int] { None }).count())\n}\n",
       "2:9: codegen does not support map producing List[Option/Result]",
       "sub main() {\n  print([1, 2].map(sub($i: Int): Int { 0 }).count())\n}\n"},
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
      {"subSignature of an inferred range", Rule::subSignature,
       "sub span($n: Int) { 1..$n }\nsub main() {\n  for $i in span(2) {\n    print($i)\n  }\n}\n",
       "1:1: codegen does not support sub span returning this type",
       "sub span($n: Int) { [1, $n] }\nsub main() {\n  for $i in span(2) {\n    print($i)\n  }\n}\n"},
      {"subSignature of an inferred Option of a function", Rule::subSignature,
       "sub pick() { Some(sub($x: Int): Int { $x + 1 }) }\nsub main() {\n  print(pick().is_some())\n}\n",
       "1:1: codegen does not support sub pick returning this type",
       "sub pick() { Some(2) }\nsub main() {\n  print(pick().is_some())\n}\n"},
      {"subSignature of an inferred Result leaving its error open", Rule::subSignature,
       "sub ok() { Ok(1) }\nsub main() {\n  print(ok().is_ok())\n}\n",
       "1:1: codegen does not support sub ok returning this type",
       "sub ok(): Result[Int, Str] { Ok(1) }\nsub main() {\n  print(ok().is_ok())\n}\n"},
      {"subSignature of an inferred list of classes", Rule::subSignature,
       "class P {\n  has $.x: Int\n}\nsub pts() { [P(x: 1)] }\nsub main() {\n  print(pts().count())\n}\n",
       "4:1: codegen does not support sub pts returning this type",
       "class P {\n  has $.x: Int\n}\nsub pts() { [P(x: 1).x] }\nsub main() {\n  print(pts().count())\n}\n"},
      {"subSignature of an inferred Match", Rule::subSignature,
       "sub first($s: Str) { ($s ~~ /b/).unwrap() }\nsub main() {\n  print(first(\"ab\").text)\n}\n",
       "1:1: codegen does not support sub first returning this type",
       "sub first($s: Str) { ($s ~~ /b/).unwrap().text }\nsub main() {\n  print(first(\"ab\"))\n}\n"},
      // A sub with a parameter nothing tells: its result is looked at first,
      // a told one letting the parameter be refused; the first such sub in
      // declaration order is the one reported.
      {"subSignature of an untold parameter with an open result", Rule::subSignature,
       "sub show($x) { \"<$x>\" }\nsub pick($c, $a, $b) { if $c { $a } else { $b } }\n"
       "sub main() {\n  print(pick(true, 1, 2) + 1)\n  print(show(1))\n}\n",
       "1:1: codegen does not support sub show parameter $x, whose type nothing tells: annotate it",
       "sub show($x: Int) { \"<$x>\" }\nsub pick($c: Bool, $a: Int, $b: Int) { if $c { $a } else { $b } }\n"
       "sub main() {\n  print(pick(true, 1, 2) + 1)\n  print(show(1))\n}\n"},
      {"subSignature of an untold parameter whose sub gives it back", Rule::subSignature,
       "sub pick($c, $a, $b) { if $c { $a } else { $b } }\nsub show($x) { \"<$x>\" }\n"
       "sub main() {\n  print(pick(true, 1, 2) + 1)\n  print(show(1))\n}\n",
       "1:1: codegen does not support sub pick returning this type",
       "sub pick[T]($c: Bool, $a: T, $b: T): T { if $c { $a } else { $b } }\n"
       "sub main() {\n  print(pick(true, 1, 2) + 1)\n}\n"},
      {"subSignature of an untold parameter of a sub giving a list", Rule::subSignature,
       "sub wrap($x) { [\"a\"] }\nsub main() {\n  print(wrap(1).count())\n}\n",
       "1:1: codegen does not support sub wrap returning this type",
       "sub wrap($x: Int) { [\"a\"] }\nsub main() {\n  print(wrap(1).count())\n}\n"},
      {"subSignature of an untold parameter of a sub giving a told Option", Rule::subSignature,
       "sub mk($x) { Some(1) }\nsub main() {\n  print(mk(2).unwrap())\n}\n",
       "1:1: codegen does not support sub mk parameter $x, whose type nothing tells: annotate it",
       "sub mk($x: Int) { Some(1) }\nsub main() {\n  print(mk(2).unwrap())\n}\n"},
      // A generic sub's copy gives no function back, and names no generic
      // class or enum it is given only the template of.
      {"genericCall of a function given back", Rule::genericCall,
       "sub id[T]($x: T): T = $x\nsub main() {\n  $g = id(sub($n: Int): Int { $n * 2 })\n  print($g(1))\n}\n",
       "3:8: codegen supports generic sub id specialization returns as Int, Bool, Str, Float, Unit, Option, Result, "
       "a class, or an enum only",
       "sub id[T]($x: T): T = $x\nsub main() {\n  $g = sub($n: Int): Int { $n * 2 }\n  print($g(id(1)))\n}\n"},
      // A sub taking a function that nothing names has no copies, so the
      // generic copies are still made first.
      {"genericCall of a Regex given beside a sub taking a function, not called", Rule::genericCall,
       "sub twice($f: Func[Int, Int], $x: Int): Int = $f($f($x))\nsub id[T]($x: T): T = $x\nsub main() {\n"
       "  $r = id(/a/)\n  print(1)\n}\n",
       "4:8: codegen supports generic sub id specialization parameters as Int, Bool, Str, Float, List, Map, Option, "
       "Result, a function value, a class, or an enum only",
       "sub twice($f: Func[Int, Int], $x: Int): Int = $f($f($x))\nsub id[T]($x: T): T = $x\nsub main() {\n"
       "  $r = id(\"a\")\n  print($r)\n}\n"},
      // A carrier a copy gives back holds a scalar of a side the call tells.
      {"genericCall of a copy giving an Option of a class", Rule::genericCall,
       "class P {\n  has $.n: Int\n}\nsub some[T]($x: T): Option[T] = Some($x)\nsub main() {\n"
       "  print(some(P(n: 1)).is_some())\n}\n",
       "6:9: codegen supports generic sub some specialization returns as Int, Bool, Str, Float, Unit, Option, Result, "
       "a class, or an enum only",
       "class P {\n  has $.n: Int\n}\nsub some[T]($x: T): Option[T] = Some($x)\nsub main() {\n"
       "  print(some(P(n: 1).n).is_some())\n}\n"},
      {"genericCall of a copy whose carrier the call does not tell", Rule::genericCall,
       "sub none[T](): Option[T] = None\nsub main() {\n  print(none().is_some())\n}\n",
       "3:9: codegen supports generic sub none specialization returns as Int, Bool, Str, Float, Unit, Option, Result, "
       "a class, or an enum only",
       "sub none[T]($x: T): Option[T] = None\nsub main() {\n  print(none(1).is_some())\n}\n"},
      {"genericCall of a function given back in an Option", Rule::genericCall,
       "sub some[T]($x: T): Option[T] = Some($x)\nsub main() {\n"
       "  print(some(sub($x: Int): Int { $x }).is_some())\n}\n",
       "3:9: codegen supports generic sub some specialization returns as Int, Bool, Str, Float, Unit, Option, Result, "
       "a class, or an enum only",
       "sub some[T]($x: T): Option[Int] = Some(1)\nsub main() {\n"
       "  print(some(sub($x: Int): Int { $x }).is_some())\n}\n"},
      {"genericCall of a copy giving a list of elements the call does not tell", Rule::genericCall,
       "sub mk[T](): List[T] = []\nsub main() {\n  print(mk().count())\n}\n",
       "3:9: codegen supports generic sub mk specialization returns as Int, Bool, Str, Float, Unit, Option, Result, "
       "a class, or an enum only",
       "sub mk[T]($x: T): List[T] = [$x]\nsub main() {\n  print(mk(1).count())\n}\n"},
      // A function of other than scalars given for a bare type parameter:
      // refused where the copy holds it, built where it only drops it.
      {"genericCall of a function over a class given back", Rule::genericCall,
       "enum Col {\n  Red\n}\nsub id[T]($x: T): T = $x\nsub main() {\n"
       "  $g = id(sub($x: Int): Col { Red })\n  print(1)\n}\n",
       "6:8: codegen supports generic sub id specialization parameters as Int, Bool, Str, Float, List, Map, Option, "
       "Result, a function value, a class, or an enum only",
       "enum Col {\n  Red\n}\nsub drop[T]($x: T): Int = 1\nsub main() {\n"
       "  $g = drop(sub($x: Int): Col { Red })\n  print($g)\n}\n"},
      {"genericCall of a function taking a function, dropped", Rule::genericCall,
       "sub drop[T]($x: T): Int = 1\nsub main() {\n"
       "  print(drop(sub($g: Func[Int, Int]): Int { $g(1) }))\n}\n",
       "3:9: codegen supports generic sub drop specialization parameters as Int, Bool, Str, Float, List, Map, Option, "
       "Result, a function value, a class, or an enum only",
       "sub drop[T]($x: T): Int = 1\nsub main() {\n  print(drop(sub($g: Int): Int { $g + 1 }))\n}\n"},
      {"genericCall of a generic class built in the argument", Rule::genericCall,
       "class Box[T] {\n  has $.v: T\n}\nsub id[T]($x: T): T = $x\nsub main() {\n  $b = id(Box(v: 1))\n"
       "  print($b.v)\n}\n",
       "6:8: codegen cannot specialize generic sub id: parameter $x names the generic Box without bound type arguments",
       "class Box[T] {\n  has $.v: T\n}\nsub id[T]($x: T): T = $x\nsub main() {\n  $b = Box(v: id(1))\n"
       "  print($b.v)\n}\n"},
      {"genericCall of a parameter naming a generic class bare", Rule::genericCall,
       "class Box[T] {\n  has $.v: T\n}\nsub get[T]($b: Box, $n: T): T = $n\nsub main() {\n"
       "  print(get(Box(v: 1), 2))\n}\n",
       "6:9: codegen cannot specialize generic sub get: parameter $b names the generic Box without bound type "
       "arguments",
       "class Box[T] {\n  has $.v: T\n}\nsub get[T]($b: Int, $n: T): T = $n\nsub main() {\n"
       "  print(get(1, 2))\n}\n"},
      {"genericCall of a generic enum's variant with its payload", Rule::genericCall,
       "enum Tree[T] {\n  Leaf($v: T)\n  Nil\n}\nsub keep[T]($x: T, $n: Int): Int = $n\nsub main() {\n"
       "  print(keep(Leaf(\"a\"), 2))\n}\n",
       "7:9: codegen cannot specialize generic sub keep: parameter $x names the generic Tree without bound type "
       "arguments",
       "enum Tree[T] {\n  Leaf($v: T)\n  Nil\n}\nsub keep[T]($x: T, $n: Int): Int = $n\nsub main() {\n"
       "  print(keep(\"a\", 2))\n}\n"},
      // A lambda's function is a sub of its own to the build.
      {"subSignature of a lambda's Unit parameter", Rule::subSignature,
       "sub main() {\n  $g = sub($u: Unit): Int { 1 }\n  print($g(print(\"a\")))\n}\n",
       "2:8: codegen does not support sub lambda_0 parameter $u of type Unit; parameters may be Int, Bool, Str, Float, "
       "Regex, Match, parse trees, functions, lists, maps, Options, Results, classes and enums",
       "sub main() {\n  $g = sub($u: Int): Int { 1 }\n  print($g(2))\n}\n"},
      {"subSignature of a lambda giving a Match", Rule::subSignature,
       "sub main() {\n  $g = sub($s: Str): Match { ($s ~~ /a/).unwrap() }\n  print($g(\"ab\").text)\n}\n",
       "2:8: codegen does not support sub lambda_0 returning a Match: return an Option[Match], or what the caller "
       "reads of it",
       "sub main() {\n  $g = sub($s: Str): Str { ($s ~~ /a/).unwrap().text }\n  print($g(\"ab\"))\n}\n"},
      {"subSignature of a lambda giving a range, the second lambda", Rule::subSignature,
       "sub main() {\n  $k = sub($n: Int): Int { $n }\n  $g = sub($n: Int): Range { 1..$n }\n"
       "  for $i in $g(2) {\n    print($k($i))\n  }\n}\n",
       "3:8: codegen does not support sub lambda_1 returning a Range",
       "sub main() {\n  $k = sub($n: Int): Int { $n }\n  $g = sub($n: Int): Int { 1 + $n }\n"
       "  for $i in 1..$g(2) {\n    print($k($i))\n  }\n}\n"},
      {"carrierPayload of a lambda giving an Option of a list", Rule::carrierPayload,
       "sub main() {\n  $g = sub($n: Int): Option[List[Int]] { None }\n  print(1)\n}\n",
       "2:8: sub lambda_0: codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[List]",
       "sub main() {\n  $g = sub($n: Int): Option[Int] { None }\n  print(1)\n}\n"},
      // A carrier of Unit is held by a lambda's parameter, as it is built.
      {"carrierPayload of a lambda's second parameter", Rule::carrierPayload,
       "sub main() {\n  $g = sub($n: Int, $r: Result[Int, Map[Str, Int]]): Bool { $r.is_ok() }\n  print(1)\n}\n",
       "2:8: sub lambda_0 parameter $r: codegen supports Result[Int|Bool|Str|Float|Regex|class|enum, "
       "Int|Bool|Str|Float|Regex|class|enum] only, got Result[Int, Map]",
       "sub main() {\n  $g = sub($n: Int, $r: Result[Int, Unit]): Bool { $r.is_ok() }\n  print($g(1, Ok(2)))\n}\n"},
      // Such a lambda's function is compiled after main: a carrier given to
      // it is met first, at the argument, without the name being read.
      {"carrierPayload of a carrier given to a lambda taking it", Rule::carrierPayload,
       "sub main() {\n  $g = sub($o: Option[Map[Str, Int]]): Bool { $o.is_some() }\n  print($g(None))\n}\n",
       "3:12: codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[Map]",
       "sub main() {\n  $g = sub($o: Option[Int]): Bool { $o.is_some() }\n  print($g(None))\n}\n"},
      {"funcArgument of a function taking a list", Rule::funcArgument,
       "sub apply($f: Func[List[Int], Int]): Int = $f([1, 2])\nsub main() {\n"
       "  print(apply(sub(@l: List[Int]): Int { @l.count() }))\n}\n",
       "3:9: codegen supports the function given to apply parameter $f only with Int, Bool, Str or Float parameters "
       "and an Int, Bool, Str, Float or Unit result",
       "sub apply($f: Func[Int, Int]): Int = $f(2)\nsub main() {\n"
       "  print(apply(sub($n: Int): Int { $n }))\n}\n"},
      {"funcArgument of a function giving an Option", Rule::funcArgument,
       "sub half($f: Func[Int, Option[Int]], $n: Int): Int = $f($n).unwrap_or(0)\nsub main() {\n"
       "  print(half(sub($n: Int): Option[Int] { Some($n / 2) }, 8))\n}\n",
       "3:9: codegen supports the function given to half parameter $f only with Int, Bool, Str or Float parameters "
       "and an Int, Bool, Str, Float or Unit result",
       "sub half($f: Func[Int, Int], $n: Int): Int = $f($n)\nsub main() {\n"
       "  print(half(sub($n: Int): Int { $n / 2 }, 8))\n}\n"},
      // A lambda's parameters the checker left open are what the annotation says.
      {"funcArgument of an open lambda given for a Match callback", Rule::funcArgument,
       "sub go($f: Func[Match, Str]): Str = \"ab\".replace_with(/a/, $f)\nsub main() {\n  print(go({ \"x\" }))\n}\n",
       "3:9: codegen supports the function given to go parameter $f only with Int, Bool, Str or Float parameters "
       "and an Int, Bool, Str, Float or Unit result",
       "sub go($f: Func[Str, Str]): Str = $f(\"ab\")\nsub main() {\n  print(go({ \"x\" }))\n}\n"},
      {"funcArgument of a function taking a function", Rule::funcArgument,
       "sub on($f: Func[Func[Int, Int], Int]): Int = $f(sub($x: Int): Int { $x + 1 })\nsub main() {\n"
       "  print(on(sub($g: Func[Int, Int]): Int { $g(1) }))\n}\n",
       "3:9: codegen supports the function given to on parameter $f only with Int, Bool, Str or Float parameters "
       "and an Int, Bool, Str, Float or Unit result",
       "sub on($f: Func[Int, Int]): Int = $f(1)\nsub main() {\n  print(on(sub($x: Int): Int { $x + 1 }))\n"
       "}\n"},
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
      {"a function over carriers given to a sub taking one, before any body",
       "sub ap($g: Func[Int, Result[Int, Str]]): Bool {\n  $g(1).is_ok()\n}\nsub a(): Int {\n  count([[[1]]])\n}\n"
       "sub main() {\n  $r = 1..2\n  print(ap(sub($n: Int): Result[Int, Str] { Ok($n) }))\n  print(a())\n}\n",
       "9:9: codegen supports the function given to ap parameter $g only with Int, Bool, Str or Float parameters and "
       "an Int, Bool, Str, Float or Unit result"},
      // A lambda's signature is looked at as the build does: its result's
      // type, its result's carrier, then the parameters in order. A type
      // without a C type is met where the closure is made, a carrier as the
      // lambda's function is compiled, after main.
      {"a lambda's carrier parameter after main's refusal",
       "sub main() {\n  $g = sub($o: Option[Option[Int]]): Bool { $o.is_some() }\n  $r = 1..3\n  print(1)\n}\n",
       "3:8: codegen does not support a range in this position"},
      {"a lambda's Match result before its Unit parameter",
       "sub main() {\n  $g = sub($u: Unit): Match { panic(\"x\") }\n  print(1)\n}\n",
       "2:8: codegen does not support sub lambda_0 returning a Match: return an Option[Match], or what the caller "
       "reads of it"},
      {"a lambda's carrier parameter before its Unit parameter",
       "sub main() {\n  $g = sub($o: Option[List[Int]], $n: Unit): Bool { $o.is_some() }\n  print(1)\n}\n",
       "2:8: sub lambda_0 parameter $o: codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got "
       "Option[List]"},
      // A carrier the signature cannot hold is met as the sub's compilation
      // starts: after the bodies before it, after a parameter before it
      // refused for its own type, before any parameter when it is the result.
      {"a body before a later sub's carrier parameter",
       "sub a(): Int {\n  count([[[1]]])\n}\nsub b($o: Option[List[Int]]): Int {\n  1\n}\n"
       "sub main() {\n  print(a() + b(None))\n}\n",
       "2:10: codegen supports one level of list nesting only (List[List[List]] is unsupported)"},
      {"a parameter of a type no value is held of before a carrier one",
       "sub b($p: Unit, $o: Option[List[Int]]): Int {\n  1\n}\nsub main() {\n  print(b((), None))\n}\n",
       "1:1: codegen does not support sub b parameter $p of type Unit; parameters may be Int, Bool, Str, Float, "
       "Regex, Match, parse trees, functions, lists, maps, Options, Results, classes and enums"},
      {"a carrier result before the parameters",
       "sub b($p: List[List[List[Int]]], $o: Unit): Option[Map[Str, Int]] {\n  None\n}\n"
       "sub main() {\n  print(b([], ()).is_some())\n}\n",
       "1:1: sub b: codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[Map]"},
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
      // A lambda's parameter is refused as its function is compiled: its
      // closure stands unmade in main, and what main calls it with is met
      // first.
      {"main before a lambda's parameters",
       "enum Color {\n  Red\n}\nsub main() {\n  $f = sub(@x: List[Color]): Int { @x.count() }\n"
       "  print($f([Red]))\n}\n",
       "6:13: codegen does not support List[Enum] elements", false},
      // Of a type the checker does not tell the arguments of.
      {"main's call of an unmade closure giving a generic class's list",
       "class Box[T] {\n  has $.v: T\n}\nsub main() {\n  $f = sub($z: Int): List[Box[Int]] { [Box(v: 1)] }\n"
       "  @y = $f(1)\n  print(@y.count())\n}\n",
       "6:8: codegen does not support calls of function values that return a list: call a named sub", false},
      // A generic enum without subs has no copy compiled before main: main
      // stops at its first refusal as where no enum is generic.
      {"main stops at a refusal beside a generic enum",
       "enum Two[T] {\n  One($a: T)\n  Nil\n}\nsub main() {\n  $v: Two[Int] = One(1)\n  @l = [$v]\n"
       "  print(@l.count())\n}\n",
       "7:9: codegen does not support List[Enum] elements", false},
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
