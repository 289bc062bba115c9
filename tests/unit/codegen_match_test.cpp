// The refusals of match expressions, with their positions. What the
// programs that build print is checked end to end by
// tests/programs/native/match_*.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/arena.h"
#include "codegen_gen_support.h"

namespace vorn::codegen {
namespace {

const char* kShape = "enum Shape {\n  Circle($r: Float)\n  Rect($w: Float, $h: Float)\n  Dot\n}\n";

class MatchGenTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  // Must stay declared after arena: members are constructed in declaration order and destroyed in
  // reverse, so the scope ends before the arena it refers to.
  ast::ArenaScope scope{arena};
};

TEST_F(MatchGenTest, Refusals) {
  struct C {
    std::string src, want;
  };
  // A std::string because two plain character pointers cannot be joined with +.
  const std::string shape(kShape);
  const std::vector<C> cases = {
      {shape + "sub f($s: Shape): Int {\n  match $s {\n    Dot { 0 }\n    $x { 1 }\n  }\n}\nsub main() {}\n",
       "error: 9:5: codegen does not support a binding pattern on an enum, Option or Result value; use a variant "
       "pattern or _"},
      {"sub f(@xs: List[Int]): Int {\n  match @xs {\n    _ { 1 }\n  }\n}\nsub main() {}\n",
       "error: 2:9: codegen does not support a match over @xs, a list: match over an enum, Option, Result, Int, "
       "Bool, Float or Str"},
      {"sub f($s: Str): Int {\n  $m = match $s ~~ /a/ {\n    Some($m) { $m }\n    None { panic(\"no\") }\n  }\n"
       "  0\n}\nsub main() {}\n",
       "error: 2:8: match arms yielding Match values are unsupported for codegen"},
      {"sub f($o: Option[Int]): Int {\n  $l = match $o {\n    Some($x) { [$x] }\n    None { [0] }\n  }\n"
       "  0\n}\nsub main() {}\n",
       "error: 2:8: match arms yielding List values are unsupported for codegen"},
      // Bound to a collection name, the refusal still names the match.
      {"sub f($o: Option[Int]): Int {\n  @l = match $o {\n    Some($x) { [$x] }\n    None { [0] }\n  }\n"
       "  0\n}\nsub main() {}\n",
       "error: 2:8: match arms yielding List values are unsupported for codegen"},
      {"sub f($o: Option[Int]): Int {\n  %m = match $o {\n    Some($x) { {\"a\": $x} }\n    None { {\"b\": 0} }\n"
       "  }\n  0\n}\nsub main() {}\n",
       "error: 2:8: match arms yielding Map values are unsupported for codegen"},
  };
  for (const C& c : cases) {
    std::string got = testing::generateC(c.src);
    // Generated C is reduced to a short marker. No case expects it, so a program that builds fails
    // the comparison below without printing its whole C text.
    if (!got.starts_with("error: ")) got = "no error";
    EXPECT_EQ(got, c.want) << c.src;
  }
}

}  // namespace
}  // namespace vorn::codegen
