// The prelude's rows: ids that index them, names found again, and the one
// rule of precedence between a user sub and a built-in.
#include <gtest/gtest.h>

#include <set>

#include "prelude/builtins.h"

namespace vorn::prelude {
namespace {

TEST(BuiltinRows, IdsIndexRowsAndNamesFindThem) {
  std::set<std::string_view> names;
  for (const BuiltinRow& r : kBuiltinRows) {
    EXPECT_EQ(&row(r.id), &r) << r.name;
    EXPECT_TRUE(names.insert(r.name).second) << "two rows named " << r.name;
    ASSERT_TRUE(builtinNamed(r.name)) << r.name;
    EXPECT_EQ(*builtinNamed(r.name), r.id) << r.name;
    EXPECT_TRUE(r.sig.starts_with("sub(")) << r.name;
  }
  EXPECT_FALSE(builtinNamed("Regex"));  // a value, not a function
  EXPECT_FALSE(builtinNamed("len"));
  EXPECT_FALSE(builtinNamed(""));
}

TEST(BuiltinRows, FlagsByName) {
  struct Case {
    std::string_view name;
    unsigned flag;
    bool has;
  };
  const Case cases[] = {
      {"set", kInPlace, true},         {"remove", kInPlace, true},   {"get", kInPlace, false},
      {"replace_with", kInlinesSecond, true}, {"sort_by", kInlinesSecond, false},
      {"sort_by", kInlinesFirst, true}, {"unwrap", kCarrierFn, true}, {"nothing_here", kCarrierFn, false},
  };
  for (const Case& c : cases) EXPECT_EQ(namedHas(c.name, c.flag), c.has) << c.name;
}

TEST(BuiltinRows, UserSubTakesTheCall) {
  struct Case {
    std::string_view name;
    bool userSub;
    std::optional<Builtin> takes;
  };
  const Case cases[] = {
      {"count", false, Builtin::Count},
      {"count", true, std::nullopt},
      {"sort_by", true, std::nullopt},
      {"my_sub", true, std::nullopt},
      {"my_sub", false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(builtinTakes(c.name, c.userSub), c.takes) << c.name << " " << c.userSub;
}

// The result family comes from the last "): " of the signature, so a
// function-typed parameter's own result must not be taken for it.
TEST(BuiltinRows, ResultFamilyReadsTheOuterResult) {
  struct Case {
    Builtin id;
    resultFamily family;
  };
  const Case cases[] = {
      {Builtin::Map, resultFamily::kList},       {Builtin::Split, resultFamily::kList},
      {Builtin::Get, resultFamily::kOption},     {Builtin::Match, resultFamily::kOption},
      {Builtin::OkOf, resultFamily::kOption},    {Builtin::ParseInt, resultFamily::kResult},
      {Builtin::OkOr, resultFamily::kResult},    {Builtin::UnwrapOrElse, resultFamily::kOther},
      {Builtin::Reduce, resultFamily::kOther},   {Builtin::AndThen, resultFamily::kOption},
  };
  for (const Case& c : cases) EXPECT_EQ(resultOf(row(c.id)), c.family) << row(c.id).name;
}

}  // namespace
}  // namespace vorn::prelude
