// Programs far larger than the generator writes, built in memory and turned
// into C by the whole back end: the acceptance pass, the lowering, the
// ownership pass and the printer. Each case once took a pass minutes,
// because it did work per item that grew with the whole input (a walk of
// the sub per name, a scan of the variants per arm, a hold across every
// later piece per piece); CTest's timeout catches such a pass again. The
// process runs under a cap on its address space, so a blow-up fails as an
// allocation failure instead of exhausting the machine.

#include <string>

#include "address_cap.h"
#include "codegen_gen_support.h"

namespace vorn::codegen {
namespace {

const auto* const kCap =
    ::testing::AddGlobalTestEnvironment(new testing_support::AddressSpaceCap(3));

class ScaleTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};
};

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Each piece's value is held across the pieces after it only where one of
// them may change it: what the later pieces do is found once, not once per
// piece.
TEST_F(ScaleTest, AStringOfTwoHundredThousandPieces) {
  constexpr int kPieces = 200000;
  std::string src = "sub main() {\n  $a = 'x'\n  print(\"";
  for (int i = 0; i < kPieces; ++i) src += "{$a}-";
  src += "\")\n}\n";
  const std::string c = testing::generateC(src);
  ASSERT_FALSE(c.starts_with("error: ")) << c.substr(0, 200);
  // One text made of every piece, the binding read in place.
  EXPECT_TRUE(contains(c, "vorn_interp((vorn_piece_t[]){{vv_d_a, 0}, {vs_1.b, 0}, {vv_d_a, 0}"));
  EXPECT_TRUE(contains(c, "{vv_d_a, 0}, {vs_1.b, 0}}, " + std::to_string(2 * kPieces) + ");"));
}

// A spliced regex is held across the splices after it in the same way.
TEST_F(ScaleTest, ARegexOfTwoHundredThousandSplices) {
  constexpr int kSplices = 200000;
  std::string src = "sub main() {\n  $r = Regex.compile('a').unwrap()\n  print('a' ~~ /";
  for (int i = 0; i < kSplices; ++i) src += "<{$r}>?";
  src += "/)\n}\n";
  const std::string c = testing::generateC(src);
  ASSERT_FALSE(c.starts_with("error: ")) << c.substr(0, 200);
  // The last splice's part, then the match over every part.
  const std::string last = std::string("[").append(std::to_string(2 * kSplices - 2)).append("].text = NULL; vreparts");
  EXPECT_TRUE(contains(c, last));
  EXPECT_TRUE(contains(c, ", " + std::to_string(2 * kSplices) + ", vs_0.b, 0, NULL);"));
}

// A map literal's values made for it are held before a later pair that
// may leave the sub: whether one does is found once, not once per value.
TEST_F(ScaleTest, AMapLiteralOfTwoHundredThousandMadeValues) {
  constexpr int kPairs = 200000;
  std::string src = "sub main() {\n  %m = {";
  for (int i = 0; i < kPairs; ++i) src += "\"k" + std::to_string(i) + "\": \"a\" ~ \"b\", ";
  src += "}\n  print(count(keys(%m)))\n}\n";
  const std::string c = testing::generateC(src);
  ASSERT_FALSE(c.starts_with("error: ")) << c.substr(0, 200);
  // Every value is made into its own temporary and taken by the literal.
  EXPECT_TRUE(contains(c, "vorn_keys_alloc(" + std::to_string(kPairs) + ");"));
  EXPECT_TRUE(contains(c, "vorn_vals[" + std::to_string(kPairs - 1) + "] = vt" + std::to_string(kPairs - 1) + ";"));
}

// Each arm finds its variant's tag by name at once, not by a scan of the
// enum's variants.
TEST_F(ScaleTest, AMatchWithFourHundredThousandArms) {
  constexpr int kVariants = 400000;
  std::string src = "enum Big { ";
  for (int i = 0; i < kVariants; ++i) src.append(i ? ", V" : "V").append(std::to_string(i));
  src += " }\nsub pick($i: Int): Big = if $i == 0 { V0 } else { V" + std::to_string(kVariants - 1) + " }\n";
  src += "sub main() {\n  $x = match pick(1) {\n";
  for (int i = 0; i < kVariants; ++i) src.append("    V").append(std::to_string(i)).append(" { 7").append(std::to_string(i)).append(" }\n");
  src += "  }\n  print($x)\n}\n";
  const std::string c = testing::generateC(src);
  ASSERT_FALSE(c.starts_with("error: ")) << c.substr(0, 200);
  const std::string last = std::to_string(kVariants - 1);
  const std::size_t test = c.find(".tag == " + last + "LL ? 1LL : 0LL");
  ASSERT_NE(test, std::string::npos);
  EXPECT_NE(c.find(" = 7" + last + "LL;", test), std::string::npos);
}

// Which names the back end gives one C local of one kind is decided from
// one count of the sub's binders, not from a walk of the sub per name.
TEST_F(ScaleTest, AHundredThousandNamesEachBoundTwice) {
  constexpr int kNames = 100000;
  std::string src = "sub main() {\n";
  for (int i = 0; i < kNames; ++i) {
    const std::string n = std::to_string(i);
    src.append("  mut $v").append(n).append(" = ").append(n).append("\n  $v").append(n).append(" = $v");
    src.append(n).append(" + 1\n");
  }
  // Bound again with another kind: refused, so the names were decided.
  src += "  $v0 = 'x'\n  print($v0)\n}\n";
  EXPECT_EQ(testing::generateC(src),
            "error: " + std::to_string(2 * kNames + 2) +
                ":3: codegen cannot rebind $v0 from Int to Str: give the Str value a name of its own");
}

// Whether a name bound to an enum's variant is bound once is asked of that
// same count.
TEST_F(ScaleTest, AHundredAndFiftyThousandVariantsBound) {
  constexpr int kNames = 150000;
  std::string src = "enum E {\n  A($x: Int)\n  B\n}\nsub main() {\n";
  for (int i = 0; i < kNames; ++i) src.append("  $e").append(std::to_string(i)).append(" = A(").append(std::to_string(i)).append(")\n");
  src += "  print($e" + std::to_string(kNames - 1) + ")\n}\n";
  const std::string c = testing::generateC(src);
  ASSERT_FALSE(c.starts_with("error: ")) << c.substr(0, 200);
  EXPECT_TRUE(contains(c, "vv_d_e" + std::to_string(kNames - 1) + " = "));
}

// Whether a call's copy of a generic sub is made already is found by the
// copy's types at once, not by a comparison with every copy made.
TEST_F(ScaleTest, AHundredThousandCopiesOfAGenericSub) {
  constexpr int kCopies = 100000;
  std::string src;
  for (int i = 0; i < kCopies; ++i) src.append("class K").append(std::to_string(i)).append(" {\n  has $.v: Int\n}\n");
  src += "sub id[T]($x: T): T = $x\nsub main() {\n";
  for (int i = 0; i < kCopies; ++i) {
    const std::string n = std::to_string(i);
    src.append("  $k").append(n).append(" = id(K").append(n).append("(v: ").append(n).append("))\n");
  }
  src += "  $again = id(K7(v: 0))\n  print($again.v)\n}\n";
  const std::string c = testing::generateC(src);
  ASSERT_FALSE(c.starts_with("error: ")) << c.substr(0, 200);
  std::size_t copies = 0;
  for (std::size_t at = c.find(" vv_d_x) {\n"); at != std::string::npos; at = c.find(" vv_d_x) {\n", at + 1)) ++copies;
  EXPECT_EQ(copies, std::size_t{kCopies});
  EXPECT_TRUE(contains(c, "static vt_K99999 vf_id__K99999_K99999(vt_K99999 vv_d_x) {\n"));
}

// A construction finds each field's value, and a read each field's slot,
// by name at once, not by a scan of the arguments or the fields.
TEST_F(ScaleTest, AClassOfThreeHundredThousandFields) {
  constexpr int kFields = 300000, kReads = 1000;
  std::string src = "class W {\n";
  for (int i = 0; i < kFields; ++i) src.append("  has $.f").append(std::to_string(i)).append(": Int\n");
  src += "}\nsub main() {\n  $w = W(";
  // in reverse: the values still run in the order the fields are declared
  for (int i = kFields; i-- > 0;) src.append("f").append(std::to_string(i)).append(": ").append(std::to_string(i)).append(i ? ", " : ")\n");
  src += "  mut $t = 0\n";
  const std::string last = std::to_string(kFields - 1);
  for (int i = 0; i < kReads; ++i) src += "  $t = $t + $w.f" + last + "\n";
  src += "  print($t)\n}\n";
  const std::string c = testing::generateC(src);
  ASSERT_FALSE(c.starts_with("error: ")) << c.substr(0, 200);
  EXPECT_TRUE(contains(c, "(vt_W){0LL, 1LL, 2LL, "));
  EXPECT_TRUE(contains(c, ", " + last + "LL};\n"));
  const std::string read = "vv_d_w.vm_f" + last + ";";
  std::size_t reads = 0;
  for (std::size_t at = c.find(read); at != std::string::npos; at = c.find(read, at + 1)) ++reads;
  EXPECT_EQ(reads, std::size_t{kReads});
}

}  // namespace
}  // namespace vorn::codegen
