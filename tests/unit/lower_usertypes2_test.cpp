// Generic classes and enums with richer fields and payloads: list fields of
// a generic class, list and enum payloads of a generic enum, and a generic
// enum instantiated at an enum. Their C names are fixed (a class by its
// fields' tags, an enum by its arguments' keys), and what the back end
// refuses must be declined.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerUserTypes2Test : public LowerFixture {
 protected:
  // The C names of the lowered program's functions, one a line, as the
  // printer writes them ("vf_Bag__Int_count").
  std::string names(std::string_view src) {
    auto l = lowered(src);
    if (!l) return "declined: " + l.error().String();
    std::string out;
    long long frame = 0;
    for (Function& f : l->funcs) {
      std::string c = codegen::printFunction(f, *l, frame);
      std::size_t open = c.find('(');
      std::size_t from = c.rfind(' ', open) + 1;
      out += c.substr(from, open - from);
      out += '\n';
    }
    return out;
  }
};

// A list field is tagged "List_" and its element, a type parameter by its
// argument: Bag[Int] of (Str, List[T], List[Str]) is Bag__Str_List_Int_List_Str.
TEST_F(LowerUserTypes2Test, GenericClassListFieldsNameTheSpecialisation) {
  EXPECT_EQ(names("class Bag[T] {\n"
                  "  has $.name: Str\n"
                  "  has @.items: List[T]\n"
                  "  has @.tags: List[Str]\n"
                  "  sub count($self): Int = $self.items.count()\n"
                  "}\n"
                  "sub main() {\n"
                  "  $b = Bag(name: \"a\", items: [1, 2], tags: [\"t\"])\n"
                  "  $c = Bag(name: \"b\", items: [1.5], tags: [\"u\"])\n"
                  "  print(\"{$b.count()} {$c.count()} {$b.items}\")\n"
                  "}\n"),
            "vf_main\n"
            "vf_Bag__Str_List_Int_List_Str_count\n"
            "vf_Bag__Str_List_Float_List_Str_count\n");
}

// A generic enum's instantiation at an enum is named by that enum's key,
// and its payloads may be flat lists and enums laid out before it.
TEST_F(LowerUserTypes2Test, GenericEnumPayloadsAndEnumArguments) {
  EXPECT_EQ(names("enum Dir {\n"
                  "  N\n"
                  "  S($k: Int)\n"
                  "}\n"
                  "enum Tok[T] {\n"
                  "  Leaf($v: T)\n"
                  "  Item($n: Int, @l: List[Int])\n"
                  "  Way($a: Int, $b: Int, $d: Dir)\n"
                  "  sub weight($self): Int = match $self {\n"
                  "    Item($n, @l) { $n + @l.count() }\n"
                  "    _ { 0 }\n"
                  "  }\n"
                  "}\n"
                  "enum Wrap[T] {\n"
                  "  Has($v: T)\n"
                  "  Nope\n"
                  "  sub get($self, $d: T): T = match $self {\n"
                  "    Has($v) { $v }\n"
                  "    Nope { $d }\n"
                  "  }\n"
                  "}\n"
                  "sub main() {\n"
                  "  $a: Wrap[Dir] = Has(S(2))\n"
                  "  $b: Tok[Int] = Item(1, [2, 3])\n"
                  "  $c: Tok[Int] = Way(1, 2, N)\n"
                  "  print(\"{$a} {$b} {$c} {$a.get(N)} {$b.weight()}\")\n"
                  "}\n"),
            "vf_main\n"
            "vf_Wrap__Diru2eget\n"
            "vf_Tok__Intu2eweight\n");
}

// What the back end refuses is refused as the build refuses it; what it
// lays out otherwise is declined.
TEST_F(LowerUserTypes2Test, FormsNotBuiltYet) {
  struct Case {
    const char* what;
    const char* src;
  } cases[] = {
      // An empty list takes the element type Int there, whatever the field's.
      {"an empty list as a field of a generic class",
       "class Bag[T] {\n  has $.v: T\n  has @.tags: List[Str]\n}\n"
       "sub main() {\n  print(Bag(v: 1, tags: []))\n}\n"},
      {"refused: 6:9: generic class Bag field m has unsupported type List[List[Int]] for monomorphization; codegen "
       "supports scalar and List[scalar] generic fields only",
       "class Bag[T] {\n  has $.v: T\n  has @.m: List[List[Int]]\n}\n"
       "sub main() {\n  print(Bag(v: 1, m: [[1]]).v)\n}\n"},
      {"refused: 4:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types",
       "enum Dir {\n  N\n}\n"
       "enum Tok[T] {\n  Leaf($v: T)\n  Way($d: Dir)\n}\n"
       "sub main() {\n  $a: Tok[Int] = Leaf(1)\n  print($a)\n}\n"},
      // A payload enum that nests through a box.
      {"an instantiation Tok[Chain]",
       "enum Chain {\n  End\n  Link($c: Chain)\n}\n"
       "enum Tok[T] {\n  Leaf($v: T)\n  No\n}\n"
       "sub main() {\n  $a: Tok[Chain] = Leaf(End)\n  print(1)\n}\n"},
  };
  for (const Case& c : cases) {
    std::string got = lower(c.src);
    EXPECT_TRUE(stopsAs(got, c.what)) << c.src << "\n" << got;
  }
}

}  // namespace
}  // namespace vorn::lower
