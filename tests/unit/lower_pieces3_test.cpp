// The list rows that take a lambda inside an interpolation's pieces, and
// generic subs called there in the method form on a call's value.
#include <gtest/gtest.h>

#include <string>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerPieces3Test : public LowerFixture {};

// find, reduce, each and sort_by over a list the back end types in a
// piece expand in place there as map and filter do: no closure is made.
TEST_F(LowerPieces3Test, ListCallbacksInPiece) {
  const std::string find = lower("sub main() {\n  @xs = [3, 1]\n  print(\"{@xs.find({ $_ > 2 })}\")\n}\n");
  EXPECT_NE(find.find("ForEach"), std::string::npos) << find;
  EXPECT_NE(find.find("MakeSome"), std::string::npos) << find;
  EXPECT_EQ(find.find("MakeClosure"), std::string::npos) << find;
  const std::string reduce =
      lower("sub main() {\n  @xs = [3, 1]\n  print(\"{@xs.reduce(0, sub($a: Int, $x: Int): Int = $a + $x)}\")\n}\n");
  EXPECT_NE(reduce.find("ForEach"), std::string::npos) << reduce;
  EXPECT_EQ(reduce.find("declined"), std::string::npos) << reduce;
  // sort_by's key type comes from the piece's record of the lambda.
  const std::string sort = lower("sub main() {\n  @ws = [\"b\", \"a\"]\n  print(\"{@ws.sort_by({ $_ })}\")\n}\n");
  EXPECT_NE(sort.find("SortBy"), std::string::npos) << sort;
  const std::string each = lower("sub main() {\n  @xs = [3]\n  print(\"{@xs.each({ $_ + 1 })}\")\n}\n");
  EXPECT_NE(each.find("ForEach"), std::string::npos) << each;
  EXPECT_NE(each.find("\"()\""), std::string::npos) << each;
}

// In such a lambda's body, the rows the back end types there as the
// checker does: sum of a list it types, unwrap_or of parse_int or of a
// plain sub's Option or Result of scalars, the tag of such a carrier.
TEST_F(LowerPieces3Test, RowsInPieceCallbackBodies) {
  const std::string head =
      "sub half($n: Int): Option[Int] = if $n > 0 { Some($n) } else { None }\n"
      "sub main() {\n  @xs = [3, 1]\n  @ws = [\"1\"]\n  print(\"";
  struct Case {
    const char* piece;
    bool taken;
  };
  const Case cases[] = {
      {"{@xs.map({ [1, $_].sum() })}", true},
      {"{@ws.map({ parse_int($_).unwrap_or(0) })}", true},
      {"{@xs.map({ half($_).unwrap_or(0) })}", true},
      {"{@xs.map({ [$_].count() })}", true},
      {"{@xs.map({ @xs.sort().count() })}", false},
      {"{@xs.map({ half($_ + 1).unwrap_or($_) * 2 })}", true},
      {"{@xs.map({ half($_).is_some() })}", true},
      {"{@xs.map({ @xs.get($_).is_none() || half($_).is_some() })}", true},
  };
  for (const Case& c : cases) {
    const std::string got = lower(head + c.piece + "\")\n}\n");
    EXPECT_EQ(got.starts_with("declined: "), !c.taken) << c.piece << "\n" << got;
    if (!c.taken) {
      EXPECT_NE(got.find("a call of map inside an interpolation"), std::string::npos) << c.piece << got;
    }
  }
}

// A match in a piece over a binding of a generic enum: the piece's record
// names the enum alone, the binding its instantiation; a binding the
// piece's record does not type declines.
TEST_F(LowerPieces3Test, GenericEnumMatchInPiece) {
  const std::string head = "enum Box[T] {\n  Full($v: T)\n  Empty\n}\nsub main() {\n";
  const std::string taken =
      lower(head + "  $b: Box[Float] = Full(0.5)\n  print(\"{(match $b { Full($v) { $v } _ { 1.5 } })}\")\n}\n");
  EXPECT_FALSE(taken.starts_with("declined: ")) << taken;
  EXPECT_NE(taken.find("VariantField"), std::string::npos) << taken;
  EXPECT_EQ(lower(head + "  $b = Full(2)\n  print(\"{(match $b { Full($v) { $v + 1 } _ { 0 } })}\")\n}\n"),
            "declined: 7:12: a match inside an interpolation");
}

// A variant fixing none of its enum's parameters, matched in a piece, is
// built as the one instance the program makes, as outside a piece; with
// none made, nothing tells which, and it is refused as outside a piece.
TEST_F(LowerPieces3Test, OpenVariantMatchInPiece) {
  const std::string head = "enum Step[T] {\n  Full($v: T)\n  Up($n: Int)\n}\nsub main() {\n";
  const std::string piece = "  print(\"<{(match Up(28) { Full($v) { 1 } Up($n) { $n } })}>\")\n}\n";
  const std::string taken = lower(head + "  $f = Full('a')\n" + piece);
  EXPECT_FALSE(taken.starts_with("declined: ")) << taken;
  EXPECT_NE(taken.find("%2:Step[Str] = Variant 28, part 1"), std::string::npos) << taken;
  EXPECT_EQ(lower(head + piece),
            "refused: 6:19: codegen cannot tell which instance of generic enum Step the variant Up builds; bind it to "
            "a name annotated with the enum's type first");
}

// A carrier's constructor in a piece is made as the Option or Result of
// the plain sub's parameter it is given to; anywhere else there it is
// refused or declined, as the back end cannot tell its type there.
TEST_F(LowerPieces3Test, CarrierArgumentsInPiece) {
  const std::string head = "sub f($o: Option[Int]): Int = $o.unwrap_or(0)\n"
                           "sub g[T]($o: Option[T]): Int = 1\n"
                           "sub main() {\n  print(\"";
  const std::string some = lower(head + "{f(Some(2))}\")\n}\n");
  EXPECT_NE(some.find("Option[Int] = MakeSome 2"), std::string::npos) << some;
  const std::string none = lower(head + "{f(None)}\")\n}\n");
  EXPECT_NE(none.find("Option[Int] = MakeNone"), std::string::npos) << none;
  EXPECT_EQ(lower(head + "{Some(2)}\")\n}\n"),
      "refused: 4:11: cannot infer the Option/Result type for Some in codegen");
  // The scan before any body types no bare carrier given to a generic sub.
  EXPECT_EQ(lower(head + "{g(Some(2))}\")\n}\n"),
            "refused: 4:9: codegen cannot specialize generic sub g without interpolation argument types");
}

// What the back end types otherwise in a piece declines: a body
// holding a statement of a row, a receiver it cannot type, an accumulator that is a
// call of a row, a carrier's row over a body it types otherwise.
TEST_F(LowerPieces3Test, CallbacksInPieceDeclined) {
  struct Case {
    const char* piece;
    const char* reason;
  };
  const Case cases[] = {
      {"{@xs.find(sub($x: Int): Bool { print($x); true })}", "a call of find inside an interpolation"},
      {"{mk().find({ $_ > 1 })}", "a call of find inside an interpolation"},
      {"{@xs.reduce(@xs.sort().count(), sub($a: Int, $x: Int): Int = $a + $x)}", "a call of reduce inside an interpolation"},
      {"{@xs.sort_by({ @xs.sort().count() })}", "a call of sort_by inside an interpolation"},
      {"{mk_o().filter({ @xs.sort().count() > 0 }).map({ $_ + 1 })}", "a call of filter inside an interpolation"},
  };
  for (const Case& c : cases) {
    const std::string got = lower(std::string("sub mk(): List[Int] = [1]\n"
                                              "sub mk_o(): Option[Int] = Some(1)\n"
                                              "sub main() {\n  @xs = [3, 1]\n  print(\"") +
                                  c.piece + "\")\n}\n");
    EXPECT_NE(got.find(std::string("declined: ")), std::string::npos) << c.piece << "\n" << got;
    EXPECT_NE(got.find(c.reason), std::string::npos) << c.piece << "\n" << got;
  }
}

}  // namespace
}  // namespace vorn::lower
