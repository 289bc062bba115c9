// Variants of a generic enum whose payloads fix no type parameter: built as
// the instantiation the sub's declared result names (the checker's record,
// TypeInfo::InstTypeOf), or, with nothing around them, as the one of the
// least key among those the program makes; declined where it cannot tell
// the instantiation.
#include <gtest/gtest.h>

#include <string>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerGenEnumTest : public LowerFixture {};

constexpr const char* kStep =
    "enum Step[T] {\n"
    "  Pair($p: T)\n"
    "  Word($n: Int)\n"
    "  Up\n"
    "  sub describe($self): Str = match $self {\n"
    "    Pair($q) { \"pair {$q}\" }\n"
    "    Word($q) { \"word {$q}\" }\n"
    "    Up { \"up\" }\n"
    "  }\n"
    "}\n";

TEST_F(LowerGenEnumTest, OpenVariantsTakeTheResultOrTheLeastInstance) {
  const std::string dump = lower(std::string(kStep) +
                                 "sub strs($s: Step[Str]): Str = $s.describe()\n"
                                 "sub ints($s: Step[Int]): Str = $s.describe()\n"
                                 "sub made(): Step[Str] {\n"
                                 "  $w = Word(4)\n"
                                 "  print(strs($w))\n"
                                 "  Up\n"
                                 "}\n"
                                 "sub main() {\n"
                                 "  $b = Word(2)\n"
                                 "  print(ints($b))\n"
                                 "  print(Word(3).describe())\n"
                                 "  print(made().describe())\n"
                                 "}\n");
  ASSERT_EQ(dump.find("declined"), std::string::npos) << dump;
  // In made, the sub's result: Step[Str].
  const std::size_t made = dump.find("func made(");
  const std::size_t main = dump.find("func main(");
  ASSERT_NE(made, std::string::npos) << dump;
  ASSERT_NE(main, std::string::npos) << dump;
  const std::string madeBody = dump.substr(made, dump.find("\nfunc ", made + 1) - made);
  EXPECT_NE(madeBody.find(":Step[Str] = Variant"), std::string::npos) << madeBody;
  EXPECT_EQ(madeBody.find(":Step[Int] = Variant"), std::string::npos) << madeBody;
  // In main, nothing around: Step[Int], whose key sorts before Step[Str]'s.
  const std::string mainBody = dump.substr(main, dump.find("\nfunc ", main + 1) - main);
  EXPECT_NE(mainBody.find("%1($b):Step[Int] = Bind"), std::string::npos) << mainBody;
  EXPECT_NE(mainBody.find("%3:Step[Int] = Variant 3, part 1"), std::string::npos) << mainBody;
  EXPECT_EQ(mainBody.find(":Step[Str] = Variant"), std::string::npos) << mainBody;
}

// Where the back end cannot tell the instantiation (it refuses) or
// where the checker's records do not tell every instantiation it makes.
TEST_F(LowerGenEnumTest, DeclinedWhereNoInstanceIsTold) {
  struct Row {
    std::string src;
    const char* why;
    const char* want;
  };
  const Row rows[] = {
      // No instantiation of Step anywhere.
      {std::string(kStep) + "sub main() {\n  print(Word(2))\n}\n", "no instance",
       "refused: 12:9: codegen cannot tell which instance of generic enum Step the variant Word builds; bind it to a "
       "name annotated with the enum's type first"},
      // The variant holds the type parameter, which its payload leaves open.
      {std::string(kStep) + "sub ints($s: Step[Int]): Int = 1\nsub main() {\n  print(ints(Up))\n  print(Pair([]))\n}\n",
       "a payload naming T", "declined: 14:9: a value whose type the checker left unknown"},
      // An instantiation only a generic sub's copy makes.
      {std::string(kStep) +
           "sub wrap[T]($x: T): Step[T] = Pair($x)\nsub main() {\n  print(wrap(1))\n  print(Word(2))\n}\n",
       "a generic sub's instance", "declined: 14:9: a value whose type the checker left unknown"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(lower(r.src), r.want) << r.why;
  }
}

}  // namespace
}  // namespace vorn::lower
