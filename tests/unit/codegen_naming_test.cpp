// Naming of emitted C identifiers and keys, and the value-kind tables:
// cIdent, mangle, subCName, qualCName, cTypeName, cFieldName, bareFieldName,
// cQuote, key building, splitting and resolution; kind names, C forms,
// annotation and carrier recognition, Float literals and interned literal
// declarations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/arena.h"
#include "codegen/assembly.h"
#include "codegen/types.h"
#include "codegen/naming.h"
#include "codegen/assembly.h"
#include "codegen/types.h"
#include "parser/parser.h"
#include "typecheck/types.h"

namespace vorn::codegen {
namespace {

struct Pair {
  std::string in, want;
};

TEST(CodegenNaming, CIdentEscapesEverythingButLettersDigitsAndUnderscore) {
  const std::vector<Pair> cases = {
      {"", "anon"},
      {"abc_1", "abc_1"},
      {"a-b", "au2db"},
      {"$x", "u24x"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // é is a letter
      {"\xf0\x9f\x98\x80", "u1f600"},               // emoji
      {"a\xff", "aufffd"},                          // invalid byte
      {"\xd9\xa3", "\xd9\xa3"},                     // Arabic-Indic digit three (Nd)
      {"a.b", "au2eb"},
  };
  for (const Pair& c : cases) EXPECT_EQ(cIdent(c.in), c.want) << c.in;
}

TEST(CodegenNaming, MangleKeepsTheSigilAsALetter) {
  const std::vector<Pair> cases = {
      {"$count", "vv_d_count"}, {"@xs", "vv_a_xs"}, {"%m", "vv_p_m"}, {"x", "vv_n_x"},
      {"$", "vv_d_"},           {"", "vv_n_"},      {"$a-b", "vv_d_au2db"},
  };
  for (const Pair& c : cases) EXPECT_EQ(mangle(c.in), c.want) << c.in;
}

TEST(CodegenNaming, SubAndStructNames) {
  EXPECT_EQ(subCName("", "", "", "main"), "vf_main");
  EXPECT_EQ(subCName("geo", "", "", "area"), "vf_3geo_area");
  EXPECT_EQ(subCName("geo", "geo.Point", "", "len"), "vf_3geo_Point_len");
  EXPECT_EQ(subCName("a::util", "", "", "f"), "vf_1a4util_f");
  EXPECT_EQ(subCName("", "Point", "", "len"), "vf_Point_len");
  EXPECT_EQ(subCName("", "", "Shape", "area"), "vf_Shape_area");
  EXPECT_EQ(subCName("", "", "", ""), "vf_anon");
  EXPECT_EQ(qualCName("", "f"), "vf_anon_f");
  EXPECT_EQ(qualCName("my-mod", "f"), "vf_8myu2dmod_f");
  EXPECT_EQ(qualCName("geo", "area"), subCName("geo", "", "", "area"));
  EXPECT_EQ(cKeyIdent("geo.Point"), "3geo_Point");
  EXPECT_EQ(cKeyIdent("Point.len"), "Point_len");
  EXPECT_EQ(cKeyIdent("a::util.Box__Int"), "1a4util_Box__Int");
  EXPECT_EQ(cTypeName("geo.Point"), "vt_3geo_Point");
  EXPECT_EQ(cTypeName("a-b.C"), "vt_5au2db_C");
  EXPECT_EQ(cTypeName("EOF"), "vt_EOF");
  EXPECT_EQ(bareFieldName("$.x"), "x");
  EXPECT_EQ(bareFieldName("$!y"), "y");
  EXPECT_EQ(bareFieldName("$x"), "$x");
  EXPECT_EQ(bareFieldName("x"), "x");
}

// A field's C member never spells a keyword or a macro of the headers, and
// the public and private forms and the bare name all give one member.
TEST(CodegenNaming, FieldMembers) {
  const std::vector<Pair> cases = {
      {"$.int", "vm_int"},     {"$!errno", "vm_errno"},  {"@.default", "vm_default"},
      {"linux", "vm_linux"},   {"$.gr\xc3\xb6\xc3\x9f" "e", "vm_gr\xc3\xb6\xc3\x9f" "e"},
      {"$.x\xf0\x9f\x99\x82", "vm_xu1f642"},
  };
  for (const Pair& c : cases) EXPECT_EQ(cFieldName(c.in), c.want) << c.in;
  EXPECT_EQ(cFieldName("$!count"), cFieldName("count"));
}

// A module's C names hold its whole path, each segment behind its length:
// two paths never give one C form, and none gives what a name of the main
// module gives (those start with a letter or "_").
TEST(CodegenNaming, ModulePathsNeverMeet) {
  const std::vector<Pair> cases = {
      {"geo", "3geo"},           {"a::util", "1a4util"},   {"b::util", "1b4util"},
      {"a_util", "6a_util"},     {"au3au3autil", "11au3au3autil"}, {"a::b::c", "1a1b1c"},
      {"ab::c", "2ab1c"},        {"a::bc", "1a2bc"},       {"", "anon"},
  };
  for (const Pair& c : cases) EXPECT_EQ(cModuleIdent(c.in), c.want) << c.in;
  EXPECT_EQ(moduleKeyOf({"a", "util"}), "a::util");
  EXPECT_EQ(moduleKeyOf({"geo"}), "geo");
  // Where a key's module part ends: keys of the main module start with a
  // class or enum name, upper case, or hold no ".".
  EXPECT_EQ(keyModuleEnd("geo.Point"), 3u);
  EXPECT_EQ(keyModuleEnd("a::util.Box.len"), 7u);
  EXPECT_EQ(keyModuleEnd("_m.Box"), 2u);
  EXPECT_EQ(keyModuleEnd("Point.len"), std::string_view::npos);
  EXPECT_EQ(keyModuleEnd("\xc3\x89t.x"), std::string_view::npos);  // É is upper case
  EXPECT_EQ(keyModuleEnd("main"), std::string_view::npos);
  EXPECT_EQ(keyModule("a::util.Box.len"), "a::util");
  EXPECT_EQ(keyModule("Pair__geo.Point"), "");
  EXPECT_EQ(shownKey("a::util.Box"), "a::util::Box");
  EXPECT_EQ(shownKey("geo.Box__Int"), "geo::Box__Int");
  EXPECT_EQ(shownKey("Box"), "Box");
  EXPECT_NE(qualCName("a::util", "f"), qualCName("b::util", "f"));
  EXPECT_NE(qualCName("a", "b_c"), subCName("", "", "", "a_b_c"));
}

TEST(CodegenNaming, CQuoteWritesEveryUnusualByteAsThreeOctalDigits) {
  const std::vector<Pair> cases = {
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r", "\"\\n\\t\\r\""},
      {"\x7f", "\"\\177\""},
      {"\xc3\xa9", "\"\\303\\251\""},
      {std::string("\x01") + "7", "\"\\0017\""},  // a digit after an escape stays apart
      {std::string(1, '\0'), "\"\\000\""},
      {"~ }", "\"~ }\""},
      {"?\?/\"", "\"\\?\\?/\\\"\""},  // no trigraph can form
  };
  for (const Pair& c : cases) EXPECT_EQ(cQuote(c.in), c.want) << c.in;
}

TEST(CodegenNaming, Keys) {
  EXPECT_EQ(splitQualifiedKey("a.b.C"), (std::pair<std::string, std::string>{"a.b", "C"}));
  EXPECT_EQ(splitQualifiedKey("C"), (std::pair<std::string, std::string>{"", "C"}));
  EXPECT_EQ(splitQualifiedKey("a."), (std::pair<std::string, std::string>{"a", ""}));
  EXPECT_EQ(qualifyModuleName("geo", "Point"), "geo.Point");
  EXPECT_EQ(qualifyModuleName("geo", "x.Point"), "x.Point");
  EXPECT_EQ(qualifyModuleName("", "Point"), "Point");

  Table<int> two = {{"geo.Point", 1}, {"shapes.Point", 2}};
  EXPECT_FALSE(resolveDeclKey(two, "", "Point").second);
  EXPECT_EQ(resolveDeclKey(two, "geo", "Point"), (std::pair<std::string, bool>{"geo.Point", true}));
  Table<int> one = {{"geo.Point", 1}, {"Line", 2}};
  EXPECT_EQ(resolveDeclKey(one, "", "Point"), (std::pair<std::string, bool>{"geo.Point", true}));
  EXPECT_EQ(resolveDeclKey(one, "geo", "Line"), (std::pair<std::string, bool>{"Line", true}));
  EXPECT_FALSE(resolveDeclKey(one, "", "oint").second);
}

TEST(CodegenTypes, KindTable) {
  EXPECT_EQ(name(kOptRes), "Option/Result");
  EXPECT_EQ(name(static_cast<ctype>(99)), "Unit");
  EXPECT_EQ(name(static_cast<ctype>(-1)), "Unit");
  EXPECT_EQ(cDecl(kStr, "x"), "\tconst char* x = VORN_EMPTY_STR;\n");
  EXPECT_EQ(cDecl(kRegex, "x"), "\tconst char* x = VORN_EMPTY_STR;\n");
  EXPECT_EQ(cDecl(kFloat, "x"), "\tdouble x = 0;\n");
  EXPECT_EQ(cDecl(kMatch, "x"), "\tvorn_match_t* x = NULL;\n");
  EXPECT_EQ(cDecl(kBush, "x"), "\tvorn_bush_t* x = NULL;\n");
  EXPECT_EQ(cDecl(kFunc, "x"), "\tvorn_fn_t x = {0};\n");
  EXPECT_EQ(cDecl(kList, "x"), "\tvorn_slice_t x = {0};\n");
  EXPECT_EQ(cDecl(kMap, "x"), "\tvorn_map_t x = {0};\n");
  for (ctype k : {kInt, kBool, kUnit, kNever, kClass, kEnum, kOptRes})
    EXPECT_EQ(cDecl(k, "x"), "\tint64_t x = 0;\n") << name(k);
  EXPECT_EQ(cArrayDecl(kStr, "a", 0), "\tconst char* a[1] = {0};\n");
  EXPECT_EQ(cArrayDecl(kFloat, "a", 1), "\tdouble a[1] = {0};\n");
  EXPECT_EQ(cArrayDecl(kInt, "a", 5), "\tint64_t a[5] = {0};\n");
  EXPECT_EQ(scalarCType(kMatch), "int64_t");
  EXPECT_EQ(carrierCType(kMatch), "vorn_match_t*");
  EXPECT_EQ(ctypeTag(kUnit), "x");
}

class AnnotationTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};

  // The annotation of `$x` in "sub f($x: <text>) = 0".
  const ast::TypeExpr* ann(const std::string& text) {
    parser::Parser p = parser::New("sub f($x: " + text + ") = 0\n");
    ast::Program* prog = p.ParseProgram();
    EXPECT_FALSE(p.HasErrors()) << text;
    if (!prog) return nullptr;
    return ast::cast<ast::SubDecl>(prog->Decls[0])->Params[0]->TypeAnn;
  }
};

TEST_F(AnnotationTest, ListsAndMaps) {
  struct C {
    std::string ann;
    bool list;
    ctype elem;
  };
  for (const C& c : std::vector<C>{{"List[Int]", true, kInt},
                                   {"List[Str]", true, kStr},
                                   {"List[Regex]", false, kUnit},
                                   {"List[List[Int]]", false, kUnit},
                                   {"List", false, kUnit},
                                   {"List[Int, Str]", false, kUnit}}) {
    Found f = listElemFromType(ann(c.ann));
    EXPECT_EQ(f.found, c.list) << c.ann;
    EXPECT_EQ(f.kind, c.elem) << c.ann;
  }
  EXPECT_EQ(listNestedElemFromType(ann("List[List[Float]]")).kind, kFloat);
  struct M {
    std::string ann;
    bool found;
    ctype val, elem;
  };
  for (const M& c : std::vector<M>{{"Map[Str, Int]", true, kInt, kUnit},
                                   {"Map[Str, List[Str]]", true, kList, kStr},
                                   {"Map[Str, Map[Str, Float]]", true, kMap, kFloat},
                                   {"Map[Int, Int]", false, kUnit, kUnit},
                                   {"Map[Str, Map[Str, List[Int]]]", false, kUnit, kUnit}}) {
    NativeField f = mapValInfoFromType(ann(c.ann));
    EXPECT_EQ(f.found, c.found) << c.ann;
    EXPECT_EQ(f.kind, c.val) << c.ann;
    EXPECT_EQ(f.elem, c.elem) << c.ann;
  }
  EXPECT_TRUE(classFieldNativeType(ann("Float")).found);
  EXPECT_FALSE(classFieldNativeType(ann("Regex")).found);
  EXPECT_EQ(classFieldNativeType(ann("List[Bool]")).kind, kList);
}

TEST_F(AnnotationTest, Carriers) {
  auto name = [&](const std::string& a) -> std::string {
    auto c = carrierFromType(ann(a));
    if (!c) return "error: " + c.error();
    return *c ? (*c)->cName : "none";
  };
  EXPECT_EQ(name("Option[Str]"), "vorn_opt_str");
  EXPECT_EQ(name("Result[Int, Str]"), "vorn_res_int_str");
  EXPECT_EQ(name("Option[Bush]"), "vorn_opt_bush");
  EXPECT_EQ(name("Option[List[Int]]"), "error: codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[List]");
  EXPECT_EQ(name("Result[Int, Unit]"),
            "error: codegen supports Result[Int|Bool|Str|Float|Regex|class|enum, Int|Bool|Str|Float|Regex|class|enum] "
            "only, got Result[Int, Unit]");
  EXPECT_EQ(name("Option[Int, Str]"), "none");
  EXPECT_EQ(name("Int"), "none");

  typecheck::Prim never(typecheck::kNever), integer(typecheck::kInt), unit(typecheck::kUnit);
  typecheck::Option optNever(&never);
  typecheck::Result resIntUnit(&integer, &unit);
  EXPECT_EQ(typeToCarrierInfo(&optNever)->cName, "vorn_opt_x");
  EXPECT_EQ(typeToCarrierInfo(&resIntUnit)->cName, "vorn_res_int_x");
  typecheck::ClassType cls("P");
  typecheck::Option optClass(&cls);
  EXPECT_FALSE(typeToCarrierInfo(&optClass));
}

// With the declarations at hand, a payload may name a class or an enum of
// this module or another; the struct holds it by value, under its key.
TEST_F(AnnotationTest, CarriersOfDeclaredTypes) {
  ast::ClassDecl point, box;
  box.TypeParams.push_back("T");
  ast::EnumDecl err;
  std::map<std::string, ast::ClassDecl*, std::less<>> classes{{"P", &point}, {"Box", &box}};
  std::map<std::string, ast::EnumDecl*, std::less<>> enums{{"geo.E", &err}};
  declNames names{&classes, &enums, "geo"};
  auto info = [&](const std::string& a) -> std::optional<carrierInfo> {
    auto c = carrierFromType(ann(a), &names);
    return c && *c ? std::optional(**c) : std::nullopt;
  };
  auto res = info("Result[P, E]");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->cName, "vorn_res_vt_P_vt_3geo_E");
  EXPECT_EQ(res->ok, kClass);
  EXPECT_EQ(res->okKey, "P");
  EXPECT_EQ(res->err, kEnum);
  EXPECT_EQ(res->errKey, "geo.E");
  EXPECT_EQ(carrierSlotCType(res->err, res->errKey), "vt_3geo_E");
  EXPECT_EQ(carrierSlotCType(kStr, ""), "const char*");
  EXPECT_EQ(info("Option[E]")->cName, "vorn_opt_vt_3geo_E");
  // A generic class has no struct of its own; an unknown name is refused.
  EXPECT_FALSE(info("Option[Box]"));
  EXPECT_FALSE(carrierFromType(ann("Option[Nope]"), &names).has_value());

  typecheck::ClassType cls("P");
  typecheck::EnumType en("E");
  typecheck::Result checked(&cls, &en);
  auto fromChecked = typeToCarrierInfo(&checked, &names);
  ASSERT_TRUE(fromChecked);
  EXPECT_EQ(fromChecked->cName, "vorn_res_vt_P_vt_3geo_E");
}

// The carrier the checker's types of several branches settle together: each
// payload from the first type that settles it (an `Err("x")` settles only
// the error), the rest from the fill when it is of the same family.
TEST(CodegenTypes, SettledCarriers) {
  namespace tc = typecheck;
  tc::Prim integer(tc::kInt), str(tc::kStr), flt(tc::kFloat);
  tc::TypeParam t("T", true), e("E", true);
  tc::Unknown unknown;
  tc::Result errStr(&t, &str), okInt(&integer, &e), okFloat(&flt, &e), open(&t, &e);
  tc::Option none(&unknown), someInt(&integer);
  const carrierInfo resBoolInt = resultCarrier({kBool, ""}, {kInt, ""});
  const carrierInfo optStr = optionCarrier({kStr, ""});
  struct C {
    std::vector<const tc::Type*> types;
    std::optional<carrierInfo> fill;
    std::string want;  // the struct's name, or "none"
  };
  const std::vector<C> cases = {
      {{&errStr, &okInt}, std::nullopt, "vorn_res_int_str"},
      {{&okInt, &errStr}, std::nullopt, "vorn_res_int_str"},
      {{&okFloat, &okInt, &errStr}, std::nullopt, "vorn_res_float_str"},
      {{&errStr}, std::nullopt, "none"},
      {{&errStr}, resBoolInt, "vorn_res_bool_str"},
      {{&okInt}, resBoolInt, "vorn_res_int_int"},
      {{&open}, resBoolInt, "vorn_res_bool_int"},
      {{&open}, optStr, "none"},
      {{&none, &someInt}, std::nullopt, "vorn_opt_int"},
      {{&none}, optStr, "vorn_opt_str"},
      {{&none}, resBoolInt, "none"},
      {{&someInt, &okInt}, std::nullopt, "none"},
      {{&integer}, optStr, "none"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto got = settledCarrierInfo(cases[i].types, cases[i].fill, nullptr);
    EXPECT_EQ(got ? got->cName : "none", cases[i].want) << "case " << i;
  }
}

TEST(CodegenTypes, FloatLiterals) {
  EXPECT_EQ(floatLit(3), "3.0");
  EXPECT_EQ(floatLit(0.25), "0.25");
  EXPECT_EQ(floatLit(1e6), "1e+06");
  EXPECT_EQ(floatLit(1e21), "1e+21");
  EXPECT_EQ(floatLit(0.0001), "0.0001");
  EXPECT_EQ(floatLit(0.00001), "1e-05");
}

TEST(CodegenTypes, InternedLiteralsAreNumberedByFirstUse) {
  strIntern s;
  EXPECT_EQ(s.decls(), "");
  EXPECT_EQ(s.ref("hi"), "vs_0.b");
  EXPECT_EQ(s.ref("a\"b"), "vs_1.b");
  EXPECT_EQ(s.ref("hi"), "vs_0.b");
  EXPECT_EQ(s.decls(),
            "/* Interned Str literals (RFC-003 \xc2\xa7" "3.1): header-backed immortal statics. */\n"
            "static const struct { vorn_obj_t h; char b[3]; } vs_0 = { {0, VORN_KIND_STR, VORN_IMMORTAL, 2}, "
            "\"hi\" };\n"
            "static const struct { vorn_obj_t h; char b[4]; } vs_1 = { {0, VORN_KIND_STR, VORN_IMMORTAL, 3}, "
            "\"a\\\"b\" };\n\n");
}

}  // namespace
}  // namespace vorn::codegen
