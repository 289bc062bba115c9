// A scalar or a text bound to an `@` or a `%` name: the back end refuses
// the binding before its value is computed, from the acceptance pass. A
// list or a map bound there is built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::New;


std::vector<Case> cases() {
  return {
      {"a text to an @ name", "sub main() {\n  @a = \"x\"\n  print(1)\n}\n", New::RefusesAlike,
       "2:3: codegen supports list bindings from list expressions only"},
      {"an Int to a % name", "sub main() {\n  %m = 3\n  print(1)\n}\n", New::RefusesAlike,
       "2:3: codegen supports map bindings from map expressions only"},
      {"a Float to a mutable @ name in a branch",
       "sub main() {\n  if true {\n    mut @a = 1.5\n    print(@a)\n  }\n}\n", New::RefusesAlike,
       "3:5: codegen supports list bindings from list expressions only"},
      // The value is never computed: the refusal comes before its own.
      {"before a refused value",
       "sub main() {\n  @a = \"{match 1 { _ { 2 } }}\"\n  print(1)\n}\n", New::RefusesAlike,
       "2:3: codegen supports list bindings from list expressions only"},
      {"a list to an @ name", "sub main() {\n  @a = [1]\n  print(@a)\n}\n", New::Builds, ""},
  };
}

TEST(CollectionNames, ScalarsBoundThereAreRefusedBeforeTheirValue) {
  verdicts::expectEach(cases());
}

}  // namespace
}  // namespace vorn::lower
