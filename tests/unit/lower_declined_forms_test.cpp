// Forms the new lowering once declined and now builds or refuses as the
// older lowering does: operators in a piece the checker left untyped, ...
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::expectEach;
using verdicts::New;

const std::string kWrap = "class Wrap[T] {\n  has $.int: T\n  has $.ok: Float\n}\n";

std::string wrapMain(const std::string& piece) {
  return kWrap + "sub main() {\n  $w = Wrap(int: 5, ok: 1.5)\n  print(\"" + piece + "\")\n}\n";
}

// The checker types a piece apart and records nothing where an operand is
// the generic field: the build types the operator by what the field holds.
TEST(LowerDeclinedForms, PieceOperatorsOnGenericFields) {
  expectEach({
      {"arithmetic on an Int field", wrapMain("{$w.int * 3 - 1}"), New::Builds, ""},
      {"a comparison", wrapMain("{$w.int < 7} {$w.int == 5}"), New::Builds, ""},
      {"a negation", wrapMain("{-$w.int}"), New::Builds, ""},
      {"the field beside a Float field", wrapMain("{$w.ok + 1.0}"), New::Builds, ""},
      // Operands of two kinds: the older lowering refuses them, this one
      // leaves the program to it.
      {"an Int field and a Float", wrapMain("{$w.int + 1.5}"), New::Declines,
       "7:11: operator \"+\" requires matching Int or Float operands for codegen, got Int and Float"},
      {"two fields of two kinds", wrapMain("{$w.int + $w.ok}"), New::Declines,
       "7:11: operator \"+\" requires matching Int or Float operands for codegen, got Int and Float"},
  });
}

}  // namespace
}  // namespace vorn::lower
