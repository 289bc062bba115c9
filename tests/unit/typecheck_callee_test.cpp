// The callee the checker records for every call: each program's calls are
// listed in source order (an outer call before the calls in its arguments),
// each as its kind, the name called, what it belongs to and the signature
// it was checked against, and compared with the table. Also: the recorded
// declarations are the very nodes of the tree, another module's included,
// and a user sub named like a prelude function is checked as the sub.
#include <string>
#include <vector>

#include "ast/children.h"
#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

std::string_view kindName(CalleeKind k) {
  switch (k) {
    case CalleeKind::Unresolved: return "unresolved";
    case CalleeKind::Sub: return "sub";
    case CalleeKind::Builtin: return "builtin";
    case CalleeKind::Method: return "method";
    case CalleeKind::Assoc: return "assoc";
    case CalleeKind::Variant: return "variant";
    case CalleeKind::Carrier: return "carrier";
    case CalleeKind::Construction: return "construction";
    case CalleeKind::FuncValue: return "value";
    case CalleeKind::RegexAssoc: return "regex";
    case CalleeKind::GrammarParse: return "grammar";
  }
  return "?";
}

// "kind name [mod::] [of Owner] [method] [decl] : sig", one per call. The
// declaration shows as the position of the node recorded, which must be a
// declaration of the kind the callee names.
std::string describe(const Callee& c) {
  std::string out(kindName(c.Kind));
  auto part = [&](std::string_view label, std::string_view text) {
    out.append(label);
    out.append(text);
  };
  if (!c.Name.empty()) part(" ", c.Name);
  if (!c.Module.empty()) part(" in ", c.Module);
  if (c.Owner) part(" of ", c.Owner->String());
  if (c.MethodForm) part(" method-form", "");
  if (c.Row) part(" row", c.Row->name == c.Name ? "" : c.Row->name);
  if (c.Decl) {
    const bool fits = c.Kind == CalleeKind::Variant ? ast::isa<ast::VariantDecl>(c.Decl) : ast::isa<ast::SubDecl>(c.Decl);
    part(fits ? " decl@" : " wrong-decl@", c.Decl->Pos.String());
  }
  part(" : ", c.Sig ? c.Sig->String() : "-");
  return out;
}

class CalleeTest : public CheckTest {
 protected:
  // Every call of the program in source order, described, one per line.
  std::string callees() const {
    std::string out;
    auto walk = [&](auto& self, const ast::Node* n) -> void {
      if (auto* call = ast::dynCast<ast::CallExpr>(n)) {
        const Callee* c = CalleeOf(info, call);
        out += c ? describe(*c) : "none";
        out += "\n";
      }
      ast::forEachChild(n, [&](const ast::Node* k) { self(self, k); });
    };
    walk(walk, prog);
    return out;
  }

  // Each case: a program that checks, and its calls described.
  void runCallees(const std::vector<Case>& cases, const Imports* imports = nullptr) {
    for (const Case& c : cases) {
      ASSERT_EQ(check(c.src, imports), "") << c.src;
      EXPECT_EQ(callees(), c.want) << c.src;
    }
  }
};

TEST_F(CalleeTest, EachKindOfCall) {
  runCallees({
      // a sub of the module, by name
      {"sub f($a: Int): Str = \"s\"\nsub g() { f(1) }\n", "sub f decl@1:1 : sub(Int): Str\n"},
      // prelude functions: by a rule (the signature is what the rule checked
      // each item against), and through their root entry
      {"sub main() { $n = count([1]); print($n) }\n",
       "builtin count row : sub(List[Int]): Int\nbuiltin print row : sub(<?>): Unit\n"},
      // a method of a class, an associated function, a construction
      {"class P {\n  has $.x: Int\n  sub area($self, $k: Int): Int = $k\n  sub origin(): P = P(x: 0)\n}\n"
       "sub main() { $p = P.origin(); $a = $p.area(2); $q = P(x: 1) }\n",
       "construction P of P : -\nassoc origin of P decl@4:3 : sub(): P\nmethod area of P decl@3:3 : sub(Int): Int\n"
       "construction P of P : -\n"},
      // an enum's variant with a payload and its method
      {"enum Sh {\n  Circle($r: Float),\n  Dot\n  sub big($self): Bool = true\n}\n"
       "sub main() { $s = Circle(1.0); $b = $s.big() }\n",
       "variant Circle of Sh decl@2:3 : sub(Float): Sh\nmethod big of Sh decl@4:3 : sub(): Bool\n"},
      // the carriers' constructors bind their own parameters per call
      {"sub main() { $o = Some(1); $r: Result[Int, Str] = Ok(2); $e: Result[Int, Str] = Err(\"x\") }\n",
       "carrier Some : sub(Int): Option[Int]\ncarrier Ok : sub(Int): Result[Int, E]\n"
       "carrier Err : sub(Str): Result[T, Str]\n"},
      // Regex's associated functions and a grammar's parse
      {"grammar G { token TOP { 'a' } }\nsub main() { $r = Regex.escape(\"a\"); $t = G.parse(\"a\") }\n",
       "regex escape : sub(Str): Str\ngrammar parse of G : sub(Str): Option[Bush]\n"},
      // function values: a parameter, a local holding a lambda, a call's result
      {"sub mk() = sub($x: Int) { $x }\n"
       "sub main() { $g = sub($x: Int) { $x + 1 }; $a = $g(2); $b = mk()(3) }\n",
       "value $g : sub(Int): Int\nvalue : sub(Int): Int\nsub mk decl@1:1 : sub(): sub(Int): Int\n"},
      // what the checker cannot tell: a call of a value that is no
      // function, a method the receiver's class lacks
      {"class P {\n  has $.x: Int\n}\nsub main() { $x = 1; $y = $x(2); $p = P(x: 1); $z = $p.nope() }\n",
       "unresolved : -\nconstruction P of P : -\nunresolved : -\n"},
  });
}

TEST_F(CalleeTest, GenericSubsRecordTheirInstantiation) {
  runCallees({
      {"sub pair[T, U]($a: T, @b: List[U]): Option[T] = None\nsub main() { $x = pair(1, [\"s\"]) }\n",
       "sub pair decl@1:1 : sub(Int, List[Str]): Option[Int]\n"},
      // a parameter no argument binds stays open
      {"sub first[T](@xs: List[T]): Option[T] = None\nsub main() { $x = first([]) }\n",
       "sub first decl@1:1 : sub(List[T]): Option[T]\n"},
      // a generic method
      {"class B {\n  has $.n: Int\n  sub tag[U]($self, $u: U): U = $u\n}\nsub main() { $b = B(n: 1); $s = $b.tag(\"x\") }\n",
       "construction B of B : -\nmethod tag of B decl@3:3 : sub(Str): Str\n"},
  });
}

// The method form of the prelude: the receiver is the first parameter of
// the signature, and the receiver's type chose the rule.
TEST_F(CalleeTest, PreludeMethodsByReceiver) {
  runCallees({
      {"sub main() { @l = [1, 2]; $n = @l.map({ $_ * 2 }) }\n",
       "builtin map of List[Int] method-form row : sub(List[Int], sub(Int): Int): List[Int]\n"},
      {"sub main() { $s = \" a \".trim(); @w = $s.split(\",\") }\n",
       "builtin trim of Str method-form row : sub(Str): Str\n"
       "builtin split of Str method-form row : sub(Str, Str): List[Str]\n"},
      {"sub main() { $o = Some(1); $v = $o.unwrap_or(0) }\n",
       "carrier Some : sub(Int): Option[Int]\nbuiltin unwrap_or of Option[Int] method-form row : sub(Option[Int], Int): Int\n"},
      {"sub main() { %m = {\"a\": 1}; $g = %m.get(\"a\") }\n",
       "builtin get of Map[Str, Int] method-form row : sub(Map[Str, Int], Str): Option[Int]\n"},
      // the function form: the first argument is the receiver
      {"sub main() { $r = reduce([1, 2], 0, sub($a: Int, $b: Int) { $a + $b }) }\n",
       "builtin reduce row : sub(List[Int], Int, sub(Int, Int): Int): Int\n"},
  });
}

TEST_F(CalleeTest, NestedCallsAndLambdaParameters) {
  runCallees({
      // outer first, then the calls inside its arguments
      {"sub inc($a: Int): Int = $a + 1\nsub main() { $x = inc(inc(len2([1]))) }\nsub len2(@l: List[Int]): Int = "
       "@l.count()\n",
       "sub inc decl@1:1 : sub(Int): Int\nsub inc decl@1:1 : sub(Int): Int\nsub len2 decl@3:1 : sub(List[Int]): Int\n"
       "builtin count of List[Int] method-form row : sub(List[Int]): Int\n"},
      // a lambda handed to a sub and called through its parameter
      // (the annotation `Func` is a type parameter: no signature checks
      // the call inside, and the lambda binds it at the call outside)
      {"sub twice($f: Func[Int, Int], $x: Int): Int = $f($f($x))\nsub main() { $y = twice(sub($v: Int) { $v * 3 }, 1) "
       "}\n",
       "value $f : -\nvalue $f : -\nsub twice decl@1:1 : sub(sub(Int): Int, Int): Int\n"},
  });
}

// `geo::area(...)` names geo's own declaration, the node of geo's tree.
TEST_F(CalleeTest, ModuleCallsNameTheModulesDeclaration) {
  ASSERT_EQ(check("pub sub area($w: Int, $h: Int): Int = $w * $h\n"
                  "pub class Pt {\n  has $.x: Int\n  sub origin(): Pt = Pt(x: 0)\n}\n"),
            "");
  const ModuleType* geo = iface;
  const ast::SubDecl* area = sub("area");
  const ast::Program* geoProg = prog;
  Imports imports{{"geo", geo}};
  ASSERT_EQ(check("import geo\nsub main() { $a = geo::area(2, 3); $p = geo::Pt.origin(); $q = geo::Pt(x: 1) }\n",
                  &imports),
            "");
  EXPECT_EQ(callees(),
            "sub area in geo decl@1:5 : sub(Int, Int): Int\nassoc origin in geo of Pt decl@4:3 : sub(): Pt\n"
            "construction Pt in geo of Pt : -\n");
  const ast::Node* call = stmtExpr("main", 0);
  const Callee* c = CalleeOf(info, call);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Decl, area);
  const ast::Node* pt = geoProg->Decls[1];
  const Callee* origin = CalleeOf(info, stmtExpr("main", 1));
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->Decl, ast::cast<ast::ClassDecl>(pt)->Subs[0]);
}

// A user sub named like a prelude function takes the call in both forms,
// as it does when the program runs: it is checked against its own
// signature, its result is the call's type, and the call records the sub.
// A class's own method still comes first in the method form.
TEST_F(CalleeTest, UserSubNamedLikeABuiltinTakesTheCall) {
  runCallees({
      {"sub upper($s: Str): Int = 3\nsub main() { $n = \"a\".upper() + upper(\"b\") }\n",
       "sub upper method-form decl@1:1 : sub(Str): Int\nsub upper decl@1:1 : sub(Str): Int\n"},
      {"sub sum(@xs: List[Float]): Str = \"s\"\nsub main() { $t = [1.5].sum() ~ sum([2.5]) }\n",
       "sub sum method-form decl@1:1 : sub(List[Float]): Str\nsub sum decl@1:1 : sub(List[Float]): Str\n"},
      // a class value whose class has no such method reaches the sub too
      {"class P {\n  has $.x: Int\n}\nsub count($p: P): Str = \"c\"\nsub main() { $p = P(x: 1); $s = $p.count() }\n",
       "construction P of P : -\nsub count method-form decl@4:1 : sub(P): Str\n"},
      {"class P {\n  has $.x: Int\n  sub count($self): Int = 1\n}\nsub count($p: P): Str = \"c\"\n"
       "sub main() { $p = P(x: 1); $n = $p.count() + 1 }\n",
       "construction P of P : -\nmethod count of P decl@3:3 : sub(): Int\n"},
      // a generic user sub in method form records its instantiation
      {"sub get[T](@xs: List[T], $i: Int): T = @xs[$i]\nsub main() { $s = [\"a\"].get(0) ~ \"!\" }\n",
       "sub get method-form decl@1:1 : sub(List[Str], Int): Str\n"},
  });
  // The sub's parameters check the call; the receiver is argument 1.
  run({
      {"sub count(@xs: List[Int]): Int = 9\nsub main() {\n  $n = [\"a\"].count()\n}\n",
       "3:8: argument 1 has type List[Str], expected List[Int]\n"},
      {"sub unwrap_or($o: Option[Int], $d: Int): Int = 7\nsub main() {\n  $o: Option[Str] = Some(\"a\")\n"
       "  $n = $o.unwrap_or(\"b\")\n}\n",
       "4:8: argument 1 has type Option[Str], expected Option[Int]\n"
       "4:21: argument 2 has type Str, expected Int\n"},
      {"sub trim($s: Str, $t: Str): Str = $s\nsub main() { $x = \"a\".trim() }\n",
       "2:19: expected 2 arguments, got 1\n"},
      // the sub's result, not the built-in's, types the call
      {"sub count(@xs: List[Int]): Str = \"n\"\nsub main() { $n = [1].count() + 1 }\n",
       "2:19: operator + requires matching operand types, got Str and Int\n"},
  });
}

// A receiver of open type may be of a class whose own method would take the
// call when it runs: with such a method in the module the checker cannot
// tell; without one, the sub takes the call.
TEST_F(CalleeTest, OpenReceivers) {
  runCallees({
      {"sub trim($s: Str): Str = $s\nsub f($u) { $x = $u.trim() }\n",
       "sub trim method-form decl@1:1 : sub(Str): Str\n"},
      {"class P {\n  has $.x: Int\n  sub trim($self): Int = 1\n}\nsub trim($s: Str): Str = $s\n"
       "sub f($u) { $x = $u.trim() }\n",
       "unresolved : -\n"},
  });
}

// The arguments of a call of an open function value that is no name (the
// result of a sub giving a bare Func) are typed for the records, and what is
// wrong in them is not reported: nothing checks them against a signature.
TEST_F(CalleeTest, OpenCallResultArgumentsAreRecordedOnly) {
  ASSERT_EQ(check("sub make($n: Int): Func {\n  sub($x: Int): Int { $x + $n }\n}\n"
                  "sub main() {\n  make(1)(2 + 3)\n  make(1)(\"a\" + 1)\n}\n"),
            "");
  auto* ok = ast::dynCast<ast::CallExpr>(stmtExpr("main", 0));
  auto* bad = ast::dynCast<ast::CallExpr>(stmtExpr("main", 1));
  ASSERT_TRUE(ok && bad);
  const Callee* c = CalleeOf(info, ok);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Kind, CalleeKind::FuncValue);
  ASSERT_EQ(ok->Args.size(), 1u);
  ASSERT_TRUE(TypeOf(info, ok->Args[0]));
  EXPECT_EQ(TypeOf(info, ok->Args[0])->String(), "Int");
  EXPECT_TRUE(isUnknown(TypeOf(info, ok)));
}

}  // namespace
}  // namespace vorn::typecheck
