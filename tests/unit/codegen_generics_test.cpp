// Generic specialisation: the tags and substitutions of written annotations
// and checker types, the clones of generic classes, and, through whole
// programs, the keys and C names of specialisations, the struct of each
// class specialisation, and the refusals of what the back end does not
// specialise (with positions).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/arena.h"
#include "codegen/codegen.h"
#include "codegen/generics.h"
#include "parser/parser.h"
#include "typecheck/checker.h"
#include "codegen_gen_support.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::codegen {
namespace {

namespace tc = typecheck;

// "Name[A, B[C]]" as an annotation.
ast::TypeExpr* ann(std::string_view& s) {
  std::size_t end = s.find_first_of("[],");
  auto* t = bareTypeExpr(std::string(s.substr(0, end)));
  s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  if (s.starts_with('[')) {
    do {
      s.remove_prefix(1);
      while (s.starts_with(' ')) s.remove_prefix(1);
      t->Params.push_back(ann(s));
    } while (s.starts_with(','));
    s.remove_prefix(1);  // ]
  }
  return t;
}
ast::TypeExpr* parseAnn(std::string text) {
  std::string_view s = text;
  return ann(s);
}

class GenericsTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};

  std::string generate(std::string_view src) { return testing::generateC(src); }
};

TEST_F(GenericsTest, AnnotationTags) {
  struct Case {
    std::string ann, tag;
  } cases[] = {
      {"Int", "Int"},           {"T", "T"},       {"Box__Int", "Box__Int"}, {"List[Int]", "List_Int"},
      {"List[Str]", "List_Str"}, {"List[T]", ""}, {"List[List[Int]]", ""},  {"Map[Str, Int]", ""},
      {"Option[Int]", ""},       {"Box[Int]", ""},
  };
  for (const Case& c : cases) {
    auto [tag, ok] = typeExprSpecTag(parseAnn(c.ann));
    EXPECT_EQ(ok ? tag : "", c.tag) << c.ann;
    EXPECT_EQ(ok, !c.tag.empty()) << c.ann;
  }
}

TEST_F(GenericsTest, SubstitutionAndBinding) {
  Substitution table;
  ast::TypeExpr* intAnn = parseAnn("Int");
  table["T"] = intAnn;
  EXPECT_EQ(substituteTypeExpr(parseAnn("T"), table), intAnn);  // the table's own record
  EXPECT_EQ(substituteTypeExpr(parseAnn("List[T]"), table)->String(), parseAnn("List[Int]")->String());
  EXPECT_EQ(substituteTypeExpr(nullptr, table), nullptr);

  Substitution bound;
  std::vector<std::string> ab = {"A", "B"};
  EXPECT_TRUE(bindTypeParamsFromAnnotation(parseAnn("Pair[A, B]"), parseAnn("Pair[Int, Str]"), ab, bound));
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound["A"]->Name, "Int");
  EXPECT_EQ(bound["B"]->Name, "Str");
  Substitution none;
  EXPECT_FALSE(bindTypeParamsFromAnnotation(parseAnn("Pair[A, B]"), parseAnn("Box[Int]"), ab, none));
  EXPECT_FALSE(bindTypeParamsFromAnnotation(parseAnn("Int"), parseAnn("Int"), ab, none));
  EXPECT_TRUE(none.empty());
}

TEST_F(GenericsTest, UnsupportedGenericFieldAnnotations) {
  std::vector<std::string> t = {"T"};
  for (const char* bad : {"Map[Str, T]", "List[List[T]]", "List[Foo]", "List"})
    EXPECT_TRUE(unsupportedGenericAnnotation(parseAnn(bad), t)) << bad;
  for (const char* good : {"List[T]", "List[Int]", "T", "Option[T]"})
    EXPECT_FALSE(unsupportedGenericAnnotation(parseAnn(good), t)) << good;
}

TEST_F(GenericsTest, CheckerTypeTags) {
  struct Case {
    const tc::Type* type;
    bool result;
    std::string tag;  // empty: refused
  } cases[] = {
      {tc::intType(), false, "Int"},
      {tc::unitType(), false, ""},
      {tc::unitType(), true, "Unit"},
      {tc::newOption(tc::intType()), false, "Option_int"},
      {tc::newResult(tc::intType(), tc::strType()), false, "Result_int_str"},
      {tc::newList(tc::floatType()), false, "List_float"},
      {tc::newMap(tc::strType(), tc::boolType()), false, "Map_Str_bool"},
      {tc::newMap(tc::intType(), tc::boolType()), false, ""},
      {tc::newOption(tc::newClassType("Box")), false, ""},
      {tc::newList(tc::newList(tc::intType())), false, ""},
      {tc::newClassType("Box__Int"), false, "Box__Int"},
      {tc::matchType(), false, ""},
      {tc::newTypeParam("T"), false, ""},
  };
  for (const Case& c : cases) {
    MonoType m = monoSpecializeType(c.type, c.result);
    EXPECT_EQ(m.found ? m.tag : "", c.tag) << c.type->String();
  }
  // Class keys tag lists by the written element name.
  EXPECT_EQ(monoTypeExprTag(tc::newList(tc::intType())).tag, "List_Int");
  EXPECT_FALSE(monoTypeExprTag(tc::newOption(tc::intType())).found);
}

TEST_F(GenericsTest, ClassClonesAndOwnerKeys) {
  parser::Parser p = parser::New(
      "class Box[T] {\n  has $.v: T\n  has $.n: Int\n  sub again($self): Box[T] = $self\n  sub odd($self): "
      "Box[Map[Str, Int]] = $self\n}\n");
  ast::Program* prog = p.ParseProgram();
  ASSERT_FALSE(p.HasErrors());
  auto* box = ast::cast<ast::ClassDecl>(prog->Decls[0]);
  Substitution t;
  t["T"] = parseAnn("Str");
  ast::ClassDecl* clone = cloneClassDeclForSpec(box, t, {"Str", "Int"});
  EXPECT_EQ(clone->Name, "Box__Str_Int");
  EXPECT_TRUE(clone->TypeParams.empty());
  ASSERT_EQ(clone->Fields.size(), 2u);
  EXPECT_EQ(clone->Fields[0]->TypeAnn->Name, "Str");
  EXPECT_EQ(clone->Fields[0]->Pos.Line, 0);  // fields carry no position
  EXPECT_EQ(clone->Subs[0]->RetType->String(), parseAnn("Box__Str_Int")->String());
  EXPECT_EQ(clone->Subs[1]->RetType->String(), parseAnn("Box[Map[Str, Int]]")->String());
  EXPECT_EQ(clone->Subs[0]->Body, box->Subs[0]->Body);
  EXPECT_EQ(clone->Subs[0]->Params[0]->Pos.Line, box->Subs[0]->Params[0]->Pos.Line);

  EXPECT_EQ(genericOwnerTemplateKey("Box__Int"), "Box");
  EXPECT_EQ(genericOwnerTemplateKey("m.Box__Int_Str"), "m.Box");
  EXPECT_EQ(genericOwnerTemplateKey("Box"), "Box");
}

// Generic enums: the clones and keys the enum layout receives.
TEST_F(GenericsTest, EnumSpecialisationsFromVariantConstructions) {
  parser::Parser p = parser::New(
      "enum Opt[T] {\n  Some($v: T)\n  None\n  sub again($self): Opt[T] = $self\n}\n"
      "enum Both[A, B] {\n  Two($a: A, $b: B)\n}\n"
      "sub main() {\n  $a = Some(1)\n  $b = Some(\"s\")\n  $c = Some(2)\n  $d = Two(1.5, true)\n}\n");
  ast::Program* prog = p.ParseProgram();
  ASSERT_FALSE(p.HasErrors());
  auto checked = typecheck::CheckModule(prog, nullptr);
  ASSERT_TRUE(checked);
  Table<ast::EnumDecl*> enums;
  for (ast::Node* d : prog->Decls)
    if (auto* e = ast::dynCast<ast::EnumDecl>(d)) enums[e->Name] = e;
  Table<ast::SubDecl*> subs;
  Table<ast::ClassDecl*> classes;
  Table<const tc::TypeInfo*> infos = {{"", checked->Info}};
  VariantTemplates templates = genericEnumVariantTemplates({{"", prog}});
  SpecTables tabs{&subs, &classes, &enums, &infos, &templates};
  Table<ast::EnumDecl*> specs = collectGenericEnumSpecs({{"", prog}}, tabs);
  std::vector<std::string> keys;
  for (const auto& [k, e] : specs) keys.push_back(k + "=" + e->Name);
  EXPECT_EQ(keys, (std::vector<std::string>{"Both__Float_Bool=Both__Float_Bool", "Opt__Int=Opt__Int",
                                            "Opt__Str=Opt__Str"}));
  const ast::EnumDecl* opt = specs.at("Opt__Int");
  EXPECT_TRUE(opt->TypeParams.empty());
  ASSERT_EQ(opt->Variants.size(), 2u);
  EXPECT_EQ(opt->Variants[0]->Params[0]->TypeAnn->Name, "Int");
  EXPECT_EQ(opt->Subs[0]->RetType->String(), parseAnn("Opt__Int")->String());

  // A construction names an existing specialisation only.
  for (const auto& [k, e] : specs) enums[k] = e;
  auto* call = ast::cast<ast::CallExpr>(
      ast::cast<ast::BindingStmt>(ast::cast<ast::SubDecl>(prog->Decls[2])->Body->Stmts[1])->Init);
  Typer typer = [&](const ast::Node* n) { return tc::TypeOf(checked->Info, n); };
  const tc::Type* t = genericEnumSpecTypeForCall(call, "", nullptr, templates, enums, typer);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(tc::as<tc::EnumType>(t)->Name, "Opt__Str");
  enums.erase("Opt__Str");
  EXPECT_EQ(genericEnumSpecTypeForCall(call, "", nullptr, templates, enums, typer), nullptr);
}

// A bare variant name denotes the variant of the enum declared last in its
// unit, generic or not, as the interpreter's scopes bind it; a module's
// names are its own.
TEST_F(GenericsTest, VariantNamesByScope) {
  auto parse = [](std::string_view src) {
    parser::Parser p = parser::New(src);
    ast::Program* prog = p.ParseProgram();
    EXPECT_FALSE(p.HasErrors());
    return prog;
  };
  ast::Program* root = parse(
      "enum Alpha[T] { Val($a: T), One($a: T) }\n"
      "enum Zed[T] { Val($z: T) }\n"
      "enum Plain { One($p: Int) }\n"
      "enum Late[T] { Two($l: T) }\n");
  ast::Program* mod = parse("enum Mine[T] { Val($m: T) }\n");
  VariantTemplates t = genericEnumVariantTemplates({{"", root}, {"geo", mod}});
  std::vector<std::string> got;
  for (const auto& [at, v] : t) got.push_back(at + "=" + v.enumKey);
  EXPECT_EQ(got, (std::vector<std::string>{"Two=Late", "Val=Zed", "geo.Val=geo.Mine"}));
}

TEST_F(GenericsTest, SpecialisationsByKeyWithTheirCNames) {
  std::string c = generate(
      "sub id[T]($x: T): T = $x\n"
      "sub unit[T]($x: T) { print(\"{$x}\") }\n"
      "sub main(): Int {\n"
      "  $a = id(1)\n  $b = id(2)\n  $s = id(\"s\")\n  unit(true)\n"
      "  print(\"{id(2.5)}\")\n  $a + $b\n}\n");
  for (const char* sig : {"static int64_t vf_id__Int_Int(int64_t vv_d_x)",
                          "static const char* vf_id__Str_Str(const char* vv_d_x)",
                          "static double vf_id__Float_Float(double vv_d_x)",
                          "static int64_t vf_unit__Bool_Unit(int64_t vv_d_x)"}) {
    EXPECT_NE(c.find(std::string(sig) + " {\n"), std::string::npos) << sig;
    EXPECT_NE(c.find(std::string(sig) + ";\n"), std::string::npos) << sig;
  }
  // Two calls at one type share one function, emitted in key order.
  std::size_t first = c.find("static int64_t vf_id__Int_Int(int64_t vv_d_x) {");
  EXPECT_EQ(c.find("static int64_t vf_id__Int_Int(int64_t vv_d_x) {", first + 1), std::string::npos);
  EXPECT_LT(c.find("vf_id__Float_Float(double vv_d_x) {"), first);
  EXPECT_EQ(c, generate("sub id[T]($x: T): T = $x\n"
                        "sub unit[T]($x: T) { print(\"{$x}\") }\n"
                        "sub main(): Int {\n"
                        "  $a = id(1)\n  $b = id(2)\n  $s = id(\"s\")\n  unit(true)\n"
                        "  print(\"{id(2.5)}\")\n  $a + $b\n}\n"));
}

// The call-site scan enters list and map literals: a generic call met only
// as an element, key or value is specialised like any other.
TEST_F(GenericsTest, CallsInsideCollectionLiteralsAreSpecialised) {
  std::string c = generate(
      "sub id[T]($x: T): T = $x\n"
      "sub main() {\n  @a = [id(1), 2]\n  %m = {\"k\": id(\"v\"), id(\"w\"): \"x\"}\n"
      "  print(@a[0])\n  print(%m{\"w\"})\n}\n");
  EXPECT_NE(c.find("static int64_t vf_id__Int_Int(int64_t vv_d_x) {\n"), std::string::npos) << c;
  EXPECT_NE(c.find("static const char* vf_id__Str_Str(const char* vv_d_x) {\n"), std::string::npos) << c;
}

// A parameter written as an instantiation of a generic class or enum is
// typed and tagged by that instantiation's specialisation.
TEST_F(GenericsTest, InstantiatedAnnotationsNameTheirSpecialisations) {
  std::string c = generate(
      "enum Opt[T] {\n  Som($v: T)\n  Non\n}\nclass Box[T] {\n  has $.v: T\n}\n"
      "sub pick[T]($o: Opt[T], $d: T): T = $d\nsub open[T]($b: Box[T], $d: T): T = $d\n"
      "sub main(): Int {\n  $a = Som(3)\n  $b = Box(v: 2)\n  print(pick($a, 0))\n  print(open($b, 1))\n  0\n}\n");
  EXPECT_NE(c.find("static int64_t vf_pick__Opt__Int_Int_Int(vt_Opt__Int vv_d_o, int64_t vv_d_d) {"),
            std::string::npos);
  EXPECT_NE(c.find("static int64_t vf_open__Box__Int_Int_Int(vt_Box__Int vv_d_b, int64_t vv_d_d) {"), std::string::npos);
}

// Plain code naming Opt[Str] and Pair[Int, Str] gets those clones although
// no construction makes them; a method of Box__Str returning Pair[T, Int]
// returns the clone Pair__Str_Int, which the class pass registers.
TEST_F(GenericsTest, AnnotationsOfPlainCodeAndCloneMethodsMakeTheirClones) {
  std::string c = generate(
      "enum Opt[T] {\n  Som($v: T)\n  Non\n  sub tag($self): Str = \"o\"\n}\n"
      "class Pair[A, B] {\n  has $.a: A\n  has $.b: B\n}\n"
      "class Box[T] {\n  has $.v: T\n  sub pair($self): Pair[T, Int] = Pair(a: $self.v, b: 1)\n}\n"
      "sub show($o: Opt[Str]): Str = $o.tag()\nsub first($p: Pair[Int, Str]): Int = $p.a\n"
      "sub main(): Int {\n  $n: Opt[Str] = Non\n  print(show($n))\n  $b = Box(v: \"s\")\n  $p = $b.pair()\n"
      "  print($p.b)\n  0\n}\n");
  EXPECT_NE(c.find("static const char* vf_show(vt_Opt__Str vv_d_o) {"), std::string::npos) << c;
  EXPECT_NE(c.find("static int64_t vf_first(vt_Pair__Int_Str vv_d_p) {"), std::string::npos);
  EXPECT_NE(c.find("static vt_Pair__Str_Int vf_Box__Str_pair(vt_Box__Str vv_d_self) {"), std::string::npos);
  EXPECT_NE(c.find("} vt_Pair__Str_Int;"), std::string::npos);
}

// A generic method of a generic enum's clone: T is what the clone's
// payloads say, U comes from the call.
TEST_F(GenericsTest, GenericMethodsOfEnumClonesBindTheOwnersParameters) {
  std::string c = generate(
      "enum Opt[T] {\n  Som($v: T)\n  Non\n  sub with[U]($self, $x: T, $u: U): Str = \"{$x}{$u}\"\n}\n"
      "sub main(): Int {\n  $o = Som(1)\n  print($o.with(2, \"u\"))\n  0\n}\n");
  EXPECT_NE(c.find("vf_Opt__Int_with__Opt__Int_Int_Str_Str(vt_Opt__Int vv_d_self, int64_t vv_d_x, const char* vv_d_u)"),
            std::string::npos)
      << c;
}

TEST_F(GenericsTest, ClassSpecialisationStructsAndMethods) {
  std::string c = generate(
      "class Box[T] {\n  has $.v: T\n  has $.n: Int\n  sub get($self): T = $self.v\n}\n"
      "sub main(): Int {\n  $b = Box(v: \"x\", n: 1)\n  print($b.get())\n  $b.n\n}\n");
  EXPECT_NE(c.find("typedef struct {\n\tconst char* vm_v;\n\tint64_t vm_n;\n} vt_Box__Str_Int;\n"), std::string::npos);
  EXPECT_NE(c.find("static const char* vf_Box__Str_Int_get(vt_Box__Str_Int vv_d_self) {"), std::string::npos);
  EXPECT_NE(c.find("vv_d_self.vm_v"), std::string::npos);  // the member, not the field's own name
  // The Str field holds a reference of its own, taken from the literal.
  EXPECT_NE(c.find(" = vs_"), std::string::npos);
  EXPECT_NE(c.find("(vt_Box__Str_Int){vt"), std::string::npos);
  EXPECT_EQ(c.find("} vt_Box;"), std::string::npos);  // the generic class has no struct
}

// A class-valued if-expression's result has the class's struct type, and
// each field value of a generic construction is lowered once.
TEST_F(GenericsTest, ClassValuesInIfExpressionsAndConstructions) {
  std::string c = generate(
      "class P {\n  has $.x: Int\n}\nclass Box[T] {\n  has $.v: T\n}\nsub n(): Int = 3\n"
      "sub main(): Int {\n  $p = P(x: 1)\n  $r = if $p.x > 0 { $p } else { P(x: 2) }\n"
      "  $b = Box(v: n())\n  $r.x\n}\n");
  EXPECT_NE(c.find("\tvt_P vt"), std::string::npos);
  EXPECT_FALSE(testing::hasUpToTemps(c, "int64_t vt0 = 0;\n\tif"));
  std::size_t first = c.find("vf_n()");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(c.find("vf_n()", first + 1), std::string::npos) << c.substr(c.find("static int64_t vf_main"));
  EXPECT_NE(c.find("(vt_Box__Int){"), std::string::npos);
}

TEST_F(GenericsTest, Refusals) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"class Box[T] {\n  has @.items: List[T]\n}\nsub main() {\n  $b = Box(items: [[1]])\n}\n",
       "error: 5:8: generic class Box field items binds to List[List]; codegen supports scalar and List[scalar] "
       "generic fields only"},
      {"class Box[T] {\n  has %.m: Map[Str, T]\n}\nsub main() {\n  $b = Box(m: {\"a\": 1})\n}\n",
       "error: 5:8: generic class Box field m has unsupported type Map[Str, T] for monomorphization; codegen "
       "supports scalar and List[scalar] generic fields only"},
      {"class P {\n  has $.x: Int\n  sub f($self, $s: Str): Int = 1\n}\nsub main() {\n  $p = P(x: 1)\n  "
       "print($p.f(\"a\"))\n}\n",
       "error: 3:3: codegen requires method P.f parameter $s to be Int or Float"},
      {"sub k[T]($x: T): Int = 1\nsub main() {\n  print(k(/a/))\n}\n",
       "error: 3:9: codegen supports generic sub k specialization parameters as Int, Bool, Str, Float, List, Map, "
       "Option, Result, a function value, a class, or an enum only"},
      {"class P {\n  has $.x: Int\n  sub f($self) = sub ($y: Int) { $y + 1 }\n}\nsub main() {\n  $p = P(x: 1)\n  "
       "$g = $p.f()\n}\n",
       "error: 7:8: codegen does not support calls of methods returning functions yet"},
      // Methods returning collections are refused, never passed off as Int.
      {"class P {\n  has $.x: Int\n  sub m($self): Map[Str, Int] = {\"a\": $self.x}\n}\nsub main() {\n  "
       "$p = P(x: 1)\n  $q = $p.m()\n}\n",
       "error: 7:8: codegen does not support calls of methods returning Map yet"},
      {"class P {\n  has $.x: Int\n  sub xs($self): List[Int] = [$self.x]\n}\nsub main() {\n  $p = P(x: 1)\n  "
       "@l = $p.xs()\n  print(@l[0])\n}\n",
       "error: 7:8: codegen does not support calls of methods returning List yet"},
      {"class P {\n  has $.x: Int\n  sub m($self): Map[Str, Int] = {\"a\": $self.x}\n}\nsub main() {\n  "
       "$p = P(x: 1)\n  %q = $p.m()\n  print(%q)\n}\n",
       "error: 7:8: codegen does not support calls of methods returning Map yet"},
      // The checker's class types carry no type arguments: a generic sub
      // over Pair[A, B] cannot learn A and B.
      {"class Pair[A, B] {\n  has $.a: A\n  has $.b: B\n}\nsub swap[A, B]($p: Pair[A, B]): B = $p.b\n"
       "sub main() {\n  print(swap(Pair(a: 1, b: \"x\")))\n}\n",
       "error: 7:9: codegen cannot specialize generic sub swap: parameter $p names the generic Pair without bound "
       "type arguments"},
      // A braced piece is parsed again from its own text: a refusal inside
      // it points at its string literal, not at the piece's first column.
      {"sub cell[T]($v: T): Str = \"$v\"\nsub main() {\n  print(\"a {cell(if true { 1 } else { 2 })}\")\n}\n",
       "error: 3:9: codegen cannot specialize generic sub cell without interpolation argument types"},
      // A computed receiver is lowered once and its value handed to the
      // specialised method.
      {"class Box[T] {\n  has $.v: T\n  sub pick[U]($self, $o: U): U = $o\n}\nsub mk(): Box[Int] = Box(v: 1)\n"
       "sub main() {\n  print(mk().pick(2))\n}\n",
       "no error"},
      {"class Pair[A, B] {\n  has $.a: A\n  has $.b: B\n}\nclass Box[T] {\n  has $.v: T\n}\nsub main() {\n  "
       "$b: Box[Pair[Int, Str]] = Box(v: Pair(a: 1, b: \"x\"))\n}\n",
       "error: 9:29: generic class Box field v has unsupported type Class for monomorphization; codegen supports "
       "scalar and List[scalar] generic fields only"},
      {"sub k[T]($x: T) = $x\nsub main() {\n  k(())\n}\n",
       "error: 3:3: codegen supports generic sub k specialization parameters as Int, Bool, Str, Float, List, Map, "
       "Option, Result, a function value, a class, or an enum only"},
  };
  for (const Case& c : cases) {
    ast::Arena local;
    ast::ArenaScope in{local};
    std::string got = generate(c.src);
    if (!got.starts_with("error: ")) got = "no error";
    EXPECT_EQ(got, c.want) << c.src;
  }
}

}  // namespace
}  // namespace vorn::codegen
