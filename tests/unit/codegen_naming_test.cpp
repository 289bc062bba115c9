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

TEST_F(AnnotationTest, ClassFields) {
  EXPECT_TRUE(classFieldNativeType(ann("Float")).found);
  EXPECT_FALSE(classFieldNativeType(ann("Regex")).found);
  EXPECT_EQ(classFieldNativeType(ann("List[Bool]")).kind, kList);
  EXPECT_EQ(classFieldNativeType(ann("List[Bool]")).elem, kBool);
  EXPECT_FALSE(classFieldNativeType(ann("List[List[Int]]")).found);
  EXPECT_FALSE(classFieldNativeType(ann("List[Int, Str]")).found);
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
