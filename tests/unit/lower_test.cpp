// The lowering of the scalar family: the instruction lists of small
// programs (Dump), the programs it declines and why, and what the
// ownership pass places.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/arena.h"
#include "codegen/codegen.h"
#include "lower/accept.h"
#include "lower/lower.h"
#include "lower_fixture.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::lower {
namespace {

class LowerTest : public LowerFixture {};

TEST_F(LowerTest, ArithmeticCallsAndReturn) {
  EXPECT_EQ(lower("sub sq($n: Int): Int = $n * $n\n"
                  "sub main() { print(sq(3) + 1) }\n"),
            "func sq(%0 $n: Int) Int\n"
            "  %1:Int = MulInt %0($n), %0($n)\n"
            "  Return %1\n"
            "func main() Int\n"
            "  %0:Int = Call #0, 3\n"
            "  %1:Int = AddInt %0, 1\n"
            "  %2:Str = Show %1\n"
            "  Print %2!\n"
            "  Release %2\n"
            "  Return 0\n");
}

TEST_F(LowerTest, ControlFlow) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  mut $s = 0\n"
                  "  for $i in 1..<4 { $s = $s + $i }\n"
                  "  while $s > 2 && true { $s = $s - 2 }\n"
                  "  $b = if $s == 0 { 1.5 } else { -2.0 }\n"
                  "  print($b)\n"
                  "}\n"),
            "func main() Int\n"
            "  %0($s):Int = Bind 0\n"
            "  %1:Int = Move 1\n"
            "  %2:Int = Move 4\n"
            "  %3($i):Int = ForRange %1, %2 open\n"
            "    %4:Int = AddInt %0($s), %3($i)\n"
            "    %0($s):Int = Move %4\n"
            "  EndFor\n"
            "  Loop\n"
            "    %5:Bool = Greater %0($s), 2\n"
            "    %6:Bool = Truth %5\n"
            "    If %6\n"
            "      %6:Bool = Truth true\n"
            "    EndIf\n"
            "    BreakUnless %6\n"
            "    %7:Int = SubInt %0($s), 2\n"
            "    %0($s):Int = Move %7\n"
            "  EndLoop\n"
            "  %9:Bool = Equal %0($s), 0\n"
            "  If %9\n"
            "    %8:Float = Move 1.5\n"
            "  Else\n"
            "    %8:Float = Move -2\n"
            "  EndIf\n"
            "  %10($b):Float = Bind %8\n"
            "  %11:Str = Show %10($b)\n"
            "  Print %11!\n"
            "  Release %11\n"
            "  Return 0\n");
}

// An else-if chain is flat: a flag keeps each later arm, its condition
// included, from running once a branch was taken.
TEST_F(LowerTest, ElseIfChainIsFlat) {
  EXPECT_EQ(lower("sub f($n: Int): Int = if $n < 0 { 1 } else if $n < 5 { 2 } else { 3 }\nsub main() { }\n"),
            "func f(%0 $n: Int) Int\n"
            "  %2:Bool = Move true\n"
            "  %3:Bool = Less %0($n), 0\n"
            "  If %3\n"
            "    %2:Bool = Move false\n"
            "    %1:Int = Move 1\n"
            "  EndIf\n"
            "  If %2\n"
            "    %4:Bool = Less %0($n), 5\n"
            "    If %4\n"
            "      %2:Bool = Move false\n"
            "      %1:Int = Move 2\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %2\n"
            "    %1:Int = Move 3\n"
            "  EndIf\n"
            "  Return %1\n"
            "func main() Int\n"
            "  Return 0\n");
}

// A binding of a name held by a mutable binding sets it; one of a name held
// immutably outside the block binds a new slot that ends with the block.
TEST_F(LowerTest, ShadowingAndSetting) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  $x = 1\n"
                  "  mut $y = 2\n"
                  "  if true { $x = 3\n $y = $x }\n"
                  "  print($x + $y)\n"
                  "}\n"),
            "func main() Int\n"
            "  %0($x):Int = Bind 1\n"
            "  %1($y):Int = Bind 2\n"
            "  If true\n"
            "    %2($x):Int = Bind 3\n"
            "    %1($y):Int = Move %2($x)\n"
            "  EndIf\n"
            "  %3:Int = AddInt %0($x), %1($y)\n"
            "  %4:Str = Show %3\n"
            "  Print %4!\n"
            "  Release %4\n"
            "  Return 0\n");
}

// A Bool shows as an immortal text: nothing to release. main's Bool result
// is no exit status.
TEST_F(LowerTest, OwnershipAndMainResult) {
  EXPECT_EQ(lower("sub main() { print(1 < 2 || false)\n while true { return 2.5 } }\n"),
            "func main() Int\n"
            "  %0:Bool = Less 1, 2\n"
            "  %1:Bool = Truth %0\n"
            "  IfNot %1\n"
            "    %1:Bool = Truth false\n"
            "  EndIf\n"
            "  %2:Str = Show %1\n"
            "  Print %2\n"
            "  Loop\n"
            "    BreakUnless true\n"
            "    MainNotStatus 2.5\n"
            "    Return 0\n"
            "  EndLoop\n"
            "  Return 0\n");
}

// The programs the back end refuses or that fail at run time, which the
// lowering must not build, are refused as the build refuses them.
TEST_F(LowerTest, Declines) {
  struct Case {
    std::string src;
    std::string want;
  } cases[] = {
      {"sub main() { print(\"{1}{\") }\n", "refused: 1:20: unterminated { interpolation in string"},
      {"grammar P { token TOP { 'a' } }\nsub main() { print(P.parse(\"a\").map({ $_.text })) }\n",
       "refused: 2:20: map requires a scalar Option/Result payload for codegen, got Bush"},
      {"sub id[T]($x: T): T = $x\nsub main() { @s = id([[1]]) }\n",
       "refused: 2:19: codegen supports generic sub id specialization parameters as Int, Bool, Str, Float, List, Map, "
       "Option, Result, a function value, a class, or an enum only"},
      // An instantiation at a type outside the family.
      {"sub id[T]($x: T): T = $x\nsub main() { id(1)\n id(()) }\n",
       "refused: 3:2: codegen supports generic sub id specialization parameters as Int, Bool, Str, Float, List, Map, "
       "Option, Result, a function value, a class, or an enum only"},
      {"sub id__Int_Int($x: Int): Int = $x\nsub id[T]($x: T): T = $x\nsub main() { print(id(1)) }\n",
       "refused: 1:1: codegen cannot name sub id__Int_Int: the name is that of a specialisation of generic sub id"},
      {"sub main() { $x = 1\n $x = 2\n print($x) }\n", "refused: 2:2: codegen cannot reassign immutable binding $x"},
      {"sub main() { mut $x = 1\n if true { $x = 2.5 }\n print($x) }\n",
       "refused: 2:12: codegen cannot rebind $x from Int to Float: give the Float value a name of its own"},
      {"sub main() { $i = 0\n while false { $i = 1 }\n $i = 2 }\n",
       "refused: 3:2: codegen cannot reassign immutable binding $i"},
      {"sub f($n: Int): Int { return $n\n print(Regex.compile(\"a\"))\n 2 }\nsub main() { }\n",
       "refused: 2:2: codegen cannot print a Option/Result value"},
      {"sub main() { $f = sub($x: Int): Int = $x\n print($f == $f) }\n",
       "refused: 2:8: cannot compare function values"},
      {"sub main($a: Int) { }\n", "refused: 1:1: codegen requires main() to take no parameters"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.src), c.want) << c.src;
}

// Str values: literals are constants, `~` copies a borrowed left operand
// and appends to a fresh one, interpolation writes its pieces in one
// Interp (an Int as a number, a Float as its shown text), and orderings
// and equality read both texts.
TEST_F(LowerTest, StrValues) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  $a = \"x\"\n"
                  "  $b = $a ~ \"y\" ~ $a\n"
                  "  print(\"$b={1.5} {2}\")\n"
                  "  print($a < $b && $a != 'y'.upper())\n"
                  "}\n"),
            "func main() Int\n"
            "  %0($a):Str = Bind \"x\"\n"
            "  %1:Str = Concat %0($a), \"y\"\n"
            "  %2:Str = Append %1!, %0($a)\n"
            "  %3($b):Str = Bind %2!\n"
            "  %4:Str = Show 1.5\n"
            "  %5:Str = Interp %3($b), \"=\", %4!, \" \", 2\n"
            "  Release %4\n"
            "  Print %5!\n"
            "  Release %5\n"
            "  %6:Bool = Less %0($a), %3($b)\n"
            "  %7:Bool = Truth %6\n"
            "  If %7\n"
            "    %8:Str = Upper \"y\"\n"
            "    %9:Bool = NotEqual %0($a), %8!\n"
            "    Release %8\n"
            "    %7:Bool = Truth %9\n"
            "  EndIf\n"
            "  %10:Str = Show %7\n"
            "  Print %10\n"
            "  Release %3($b)\n"
            "  Release %0($a)\n"
            "  Return 0\n");
}

// Setting a mutable binding to its own text extended, by ~ or by an
// interpolation that starts with it, moves its reference into the append
// (Take), so a text built in a loop grows in place.
TEST_F(LowerTest, AppendInPlace) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  mut $s = \"\"\n"
                  "  for $i in 1..3 { $s = $s ~ \"-\"\n $s = \"$s{$i}.\" }\n"
                  "  print($s)\n"
                  "}\n"),
            "func main() Int\n"
            "  %0($s):Str = Bind \"\"\n"
            "  %1:Int = Move 1\n"
            "  %2:Int = Move 3\n"
            "  %3($i):Int = ForRange %1, %2\n"
            "    %4:Str = Take %0($s)\n"
            "    %5:Str = Append %4!, \"-\"\n"
            "    Release %0($s)\n"
            "    %0($s):Str = Move %5!\n"
            "    %6:Str = Interp %3($i), \".\"\n"
            "    %7:Str = Take %0($s)\n"
            "    %8:Str = Append %7!, %6!\n"
            "    Release %6\n"
            "    Release %0($s)\n"
            "    %0($s):Str = Move %8!\n"
            "  EndFor\n"
            "  Print %0($s)\n"
            "  Release %0($s)\n"
            "  Return 0\n");
}

// Where the ownership pass places Retain and Release, per function: a
// binding consumed gains an owner; a binding set again releases its old
// value; bindings end with their region, on every pass of a loop, on a
// return (after the returned value gained its owner) and on leaving a
// loop; a fresh value no one reads is released; parameters are borrowed.
TEST_F(LowerTest, OwnershipPlacements) {
  struct Case {
    std::string src;
    std::string want;
  } cases[] = {
      {"sub f($p: Str): Str { $a = $p\n return $a }\n",
       "func f(%0 $p: Str) Str\n"
       "  Retain %0($p)\n"
       "  %1($a):Str = Bind %0($p)\n"
       "  Retain %1($a)\n"
       "  Release %1($a)\n"
       "  Return %1($a)\n"},
      {"sub f($p: Str): Int { mut $a = $p ~ \"!\"\n $a = $a\n $a = \"k\"\n 1 }\n",
       "func f(%0 $p: Str) Int\n"
       "  %1:Str = Concat %0($p), \"!\"\n"
       "  %2($a):Str = Bind %1!\n"
       "  Retain %2($a)\n"
       "  Release %2($a)\n"
       "  %2($a):Str = Move %2($a)\n"
       "  Release %2($a)\n"
       "  %2($a):Str = Move \"k\"\n"
       "  Release %2($a)\n"
       "  Return 1\n"},
      {"sub f($p: Str): Int { mut $n = 0\n while $n < 2 { $t = $p ~ $p\n $n = $n + 1\n $p ~ \"x\" }\n $n }\n",
       "func f(%0 $p: Str) Int\n"
       "  %1($n):Int = Bind 0\n"
       "  Loop\n"
       "    %2:Bool = Less %1($n), 2\n"
       "    BreakUnless %2\n"
       "    %3:Str = Concat %0($p), %0($p)\n"
       "    %4($t):Str = Bind %3!\n"
       "    %5:Int = AddInt %1($n), 1\n"
       "    %1($n):Int = Move %5\n"
       "    %6:Str = Concat %0($p), \"x\"\n"
       "    Drop %6!\n"
       "    Release %6\n"
       "    Release %4($t)\n"
       "  EndLoop\n"
       "  Return %1($n)\n"},
      {"sub f($p: Str): Str { $a = $p ~ \"1\"\n while $p == \"\" { $b = $a ~ $a\n return $b }\n $p }\n",
       "func f(%0 $p: Str) Str\n"
       "  %1:Str = Concat %0($p), \"1\"\n"
       "  %2($a):Str = Bind %1!\n"
       "  Loop\n"
       "    %3:Bool = Equal %0($p), \"\"\n"
       "    BreakUnless %3\n"
       "    %4:Str = Concat %2($a), %2($a)\n"
       "    %5($b):Str = Bind %4!\n"
       "    Retain %5($b)\n"
       "    Release %5($b)\n"
       "    Release %2($a)\n"
       "    Return %5($b)\n"
       "    Release %5($b)\n"
       "  EndLoop\n"
       "  Retain %0($p)\n"
       "  Release %2($a)\n"
       "  Return %0($p)\n"},
      {"sub f($p: Str): Str = if $p < \"m\" { $p } else { $p.trim() }\n",
       "func f(%0 $p: Str) Str\n"
       "  %2:Bool = Less %0($p), \"m\"\n"
       "  If %2\n"
       "    Retain %0($p)\n"
       "    %1:Str = Move %0($p)\n"
       "  Else\n"
       "    %3:Str = Trim %0($p)\n"
       "    %1:Str = Move %3!\n"
       "  EndIf\n"
       "  Return %1!\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.src + "sub main() { }\n"), c.want + "func main() Int\n  Return 0\n") << c.src;
}

// The ownership pass alone: a loop whose condition is read after a binding
// of the loop's own was made releases that binding on the way out.
TEST(OwnershipPass, BreakReleasesTheLoopsBindings) {
  TyTable tys;
  const Ty* str = tys.Prim(TyKind::Str);
  const Ty* boolTy = tys.Prim(TyKind::Bool);
  Function f;
  f.name = "f";
  f.ret = tys.Prim(TyKind::Unit);
  f.slots = {Slot{SlotKind::Local, str, "$s", false, false, {}}, Slot{SlotKind::Temp, boolTy, "", false, false, {}}};
  Operand lit;
  lit.kind = Operand::Kind::Const;
  lit.ty = str;
  lit.str = 0;
  Operand cond;
  cond.kind = Operand::Kind::Slot;
  cond.ty = boolTy;
  cond.slot = 1;
  auto inst = [](Op op, int dst = -1, Operand a = {}) { return Inst{op, dst, a, {}, {}, -1, false, nullptr}; };
  f.code = {inst(Op::Loop), inst(Op::Bind, 0, lit), inst(Op::BreakUnless, -1, cond), inst(Op::EndLoop)};
  PlaceOwnership(f);
  EXPECT_EQ(Dump(f),
            "func f() Unit\n"
            "  Loop\n"
            "    %0($s):Str = Bind str#0\n"
            "    IfNot %1\n"
            "      Release %0($s)\n"
            "      Break\n"
            "    EndIf\n"
            "    Release %0($s)\n"
            "  EndLoop\n");
}

// Each fresh value has one user, which releases it or passes it on: a
// second operand taking the same fresh slot, in another instruction or in
// the same one, would free the value twice.
TEST(OwnershipPass, FreshUsedTwiceFindsASecondUser) {
  TyTable tys;
  const Ty* str = tys.Prim(TyKind::Str);
  auto slot = [&](int k, bool fresh) {
    Operand o;
    o.kind = Operand::Kind::Slot;
    o.ty = str;
    o.slot = k;
    o.fresh = fresh;
    return o;
  };
  auto inst = [](Op op, int dst, Operand a, Operand b = {}, std::vector<Operand> args = {}) {
    return Inst{op, dst, a, b, std::move(args), -1, false, nullptr};
  };
  struct Case {
    const char* what;
    std::vector<Inst> code;
    int want;
  };
  const Case cases[] = {
      {"each fresh value used once",
       {inst(Op::Concat, 1, slot(0, true), slot(2, false)), inst(Op::Print, -1, slot(1, true))},
       -1},
      {"a binding read twice", {inst(Op::Print, -1, slot(2, false)), inst(Op::Drop, -1, slot(2, false))}, -1},
      {"two instructions", {inst(Op::Print, -1, slot(0, true)), inst(Op::Drop, -1, slot(0, true))}, 0},
      {"both operands of one", {inst(Op::Concat, 1, slot(0, true), slot(0, true))}, 0},
      {"an operand and an argument", {inst(Op::Interp, 2, slot(1, true), {}, {slot(0, true), slot(1, true)})}, 1},
      {"two arguments", {inst(Op::Interp, 2, {}, {}, {slot(0, false), slot(1, true), slot(1, true)})}, 1},
  };
  for (const Case& c : cases) {
    Function f;
    f.name = "f";
    f.ret = tys.Prim(TyKind::Unit);
    for (SlotKind k : {SlotKind::Temp, SlotKind::Temp, SlotKind::Local})
      f.slots.push_back(Slot{k, str, "", false, false, {}});
    f.code = c.code;
    EXPECT_EQ(FreshUsedTwice(f), c.want) << c.what;
  }
}

// The same over every end-to-end program of one module the lowering takes
// as it stands: no lowering hands one fresh value to two users.
TEST(OwnershipPass, NoProgramUsesAFreshValueTwice) {
  ast::Arena arena;
  ast::ArenaScope scope{arena};
  std::size_t lowered = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VORN_SOURCE_DIR "/tests/programs/native")) {
    if (entry.path().extension() != ".vorn") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string src = text.str();
    parser::Parser p = parser::New(src);
    ast::Program* prog = p.ParseProgram();
    if (p.HasErrors() || !prog->Imports.empty()) continue;
    auto checked = typecheck::CheckModule(prog, nullptr);
    if (!checked) continue;
    TyTable tys;
    const Verdict verdict = Accept(prog, checked->Info, {});
    auto program = LowerProgram(prog, checked->Info, tys, {}, verdict);
    if (!program) continue;
    ++lowered;
    for (const Function& f : program->funcs)
      EXPECT_EQ(FreshUsedTwice(f), -1) << entry.path().filename() << ": " << Dump(f, &program->strs);
  }
  // A directory that moved would make the loop above check nothing.
  EXPECT_GT(lowered, 0u);
}

// Programs of several modules and generic subs: the functions lowered, by
// module and C-side name (an instantiation's name carries its tags), in the
// order the worklist declares them: every sub that is not generic first,
// the root's then each module's, then each instantiation as a call first
// reaches it.
class LowerModulesTest : public LowerTest {
 protected:
  // `modules`: (key, source) in an order where each comes after those it
  // imports; a module is imported under its key's last segment.
  std::string functions(const std::vector<std::pair<std::string, std::string>>& modules, std::string_view root) {
    std::map<std::string, const typecheck::ModuleType*> ifaces;  // by key
    std::vector<ModuleIn> ins;
    std::vector<codegen::Module> mods;  // the same modules, as the acceptance pass takes them
    auto check = [&](std::string_view src) -> std::optional<typecheck::Checked> {
      parser::Parser p = parser::New(src);
      ast::Program* prog = p.ParseProgram();
      EXPECT_FALSE(p.HasErrors()) << src;
      typecheck::Imports imports;
      for (const ast::ImportDecl* im : prog->Imports) {
        std::string key;
        for (const std::string& seg : im->Path) key += (key.empty() ? "" : "::") + seg;
        imports[im->Path.back()] = ifaces.at(key);
      }
      auto checked = typecheck::CheckModule(prog, &imports);
      EXPECT_TRUE(checked) << src << (checked ? "" : checked.error()[0].String());
      if (!checked) return std::nullopt;
      progs.push_back(prog);
      return *checked;
    };
    for (const auto& [key, src] : modules) {
      auto c = check(src);
      if (!c) return "check error";
      ifaces[key] = c->Iface;
      ins.push_back(ModuleIn{key, progs.back(), c->Info});
      mods.push_back(codegen::Module{key, progs.back(), c->Info});
    }
    auto c = check(root);
    if (!c) return "check error";
    const Verdict verdict = Accept(progs.back(), c->Info, mods);
    auto lowered = LowerProgram(progs.back(), c->Info, tys, ins, verdict);
    if (!lowered) return (lowered.error().refused ? "refused: " : "declined: ") + lowered.error().String();
    std::string out;
    for (const Function& f : lowered->funcs) out += (f.module.empty() ? "" : f.module + "::") + f.name + " ";
    return out;
  }
  std::vector<ast::Program*> progs;
};

TEST_F(LowerModulesTest, Instantiations) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> modules;
    std::string root;
    std::string want;
  } cases[] = {
      // One instantiation per distinct substitution; an uncalled generic sub none.
      {{},
       "sub id[T]($x: T): T = $x\nsub never[T]($x: T): T = $x\n"
       "sub main() { print(id(1))\n print(id(2))\n print(id(2.5))\n print(id(true)) }\n",
       "main id__Int_Int id__Float_Float id__Bool_Bool "},
      // Two type parameters, the result tagged last.
      {{},
       "sub first[T, U]($a: T, $b: U): T = $a\nsub main() { print(first(1, true)) }\n",
       "main first__Int_Bool_Int "},
      // A generic sub calling another: the inner call's signature is in the
      // outer's parameters, the substitutions compose.
      {{},
       "sub id[T]($x: T): T = $x\nsub twice[T, U]($x: T, $y: U): U = id(id($y))\n"
       "sub main() { print(twice(1, 2.5))\n print(twice(true, 3)) }\n",
       "main twice__Int_Float_Float twice__Bool_Int_Int id__Float_Float id__Int_Int "},
      // Recursion reaches the instantiation being lowered.
      {{},
       "sub down[T]($n: Int, $x: T): T = if $n <= 0 { $x } else { down($n - 1, $x) }\n"
       "sub main() { print(down(3, 1.5)) }\n",
       "main down__Int_Float_Float "},
      // Modules: every sub of each, private ones too; a generic sub of a
      // module named with its module; two modules whose paths end alike.
      {{{"a::util", "pub sub f($x: Int): Int = h($x)\nsub h($x: Int): Int = $x + 1\npub sub g[T]($x: T): T = $x\n"},
        {"b::util", "pub sub f($x: Int): Int = $x + 100\n"},
        {"x", "import b::util\npub sub viab($x: Int): Int = util::f($x)\n"}},
       "import a::util\nimport x\nsub main() { print(util::f(1) + x::viab(2))\n print(util::g(false)) }\n",
       "main a::util::f a::util::h b::util::f x::viab a::util::g__Bool_Bool "},
      // A module's generic sub calling its own private generic sub.
      {{{"m", "sub inner[T]($x: T): T = $x\npub sub outer[T]($x: T): T = inner($x)\n"}},
       "import m\nsub main() { print(m::outer(4)) }\n",
       "main m::outer__Int_Int m::inner__Int_Int "},
  };
  for (const Case& c : cases) EXPECT_EQ(functions(c.modules, c.root), c.want) << c.root;
}

// A sub whose parameter names a class only an imported module declares
// takes that class where one declaration in the program bears the name.
// Where the main module declares one too, that one is taken, and the
// method call on the import's in the module declines; where two modules
// do, the program is refused.
TEST_F(LowerModulesTest, ParameterNamingAnImportedClass) {
  const std::pair<std::string, std::string> item{
      "shop::item", "pub class Item {\n  has $.n: Int\n  sub twice($self): Int = $self.n * 2\n}\n"
                    "pub sub mk($n: Int): Item = Item(n: $n)\n"};
  const std::pair<std::string, std::string> report{
      "shop::report", "import shop::item\npub sub show($i: Item): Str = \"{$i.n} {$i.twice()}\"\n"};
  const std::string root = "import shop::item\nimport shop::report\nsub main() { print(report::show(item::mk(4))) }\n";
  EXPECT_EQ(functions({item, report}, root), "main shop::item::twice shop::item::mk shop::report::show ");
  EXPECT_EQ(functions({item, report}, root + "class Item {\n  has $.n: Int\n}\n"),
            "declined: 2:40: a call of this form");
  EXPECT_EQ(functions({item, {"shop::other", item.second}, report}, "import shop::other\n" + root),
            "refused: 2:5: codegen cannot tell which Item parameter $i of sub show names: modules shop::item and "
            "shop::other each declare one and module shop::report none; name a type module shop::report declares");
}

// The C names of modules' subs and instantiations, at definitions and calls.
TEST_F(LowerModulesTest, DumpNamesModulesAndInstantiations) {
  EXPECT_EQ(functions({{"lib::m", "pub sub f[T]($x: T): T = $x\nsub main2(): Int = 1\n"}},
                      "import lib::m\nsub main() { print(m::f(2)) }\n"),
            "main lib::m::main2 lib::m::f__Int_Int ");
  EXPECT_EQ(functions({{"m", "pub sub main(): Int = 1\n"}}, "import m\nsub main() { print(m::main()) }\n"),
            "declined: 1:5: a main in module m");
}


}  // namespace
}  // namespace vorn::lower
