// Built-in calls: `print` writes the Str form of its argument through the
// runtime (Lists, Maps, class and enum values through vorn_show), holding every fresh string it
// made until the line is written;
// `panic` ends the program with its message. The remaining built-ins (text,
// regex and carrier functions) join here as their lowerings are built.
#include "codegen/cgen.h"

namespace vorn::codegen {

Val cgen::printCall(const ast::CallExpr* c) {
  if (c->Args.size() != 1) refuse(c, Rule::checked, "print expects 1 argument, got " + std::to_string(c->Args.size()));
  std::size_t mark = strTempMark();
  if (auto shown = collectionStrBorrow(c->Args[0])) {
    line("vorn_print(" + *shown + ");");
    releaseStrTempsFrom(mark);
    return Val{"0LL", kUnit};
  }
  Val v = borrowedExpr(c->Args[0]);
  std::optional<std::string> shown;
  if (auto l = listOf(v.text); v.kind == kList && l) shown = showList(*l, c);
  if (auto m = mapOf(v.text); v.kind == kMap && m) shown = showMap(*m, c);
  if (v.kind == kClass && classKeyOf(v.text)) shown = showClass(v.text, c);
  if (v.kind == kEnum && enumKeyOf(v.text)) shown = showEnum(v.text, c);
  if (shown) {
    line("vorn_print(" + *shown + ");");
    releaseStrTempsFrom(mark);
    return Val{"0LL", kUnit};
  }
  if (v.kind == kOptRes) {
    auto t = carrierStrBorrow(v.text);
    if (!t) refuse(c, Rule::unprintable, "codegen cannot print this Option/Result value");
    line("vorn_print(" + *t + ");");
    releaseStrTempsFrom(mark);
    return Val{"0LL", kUnit};
  }
  switch (v.kind) {
    case kClass: case kEnum: case kFunc: case kOptRes: case kList: case kMap:
      refuse(c, Rule::unprintable, "codegen cannot print a " + std::string(name(v.kind)) + " value");
    default: break;
  }
  std::string s = v.kind == kNever ? toStr(v.text, kInt) : toStrBorrow(v.text, v.kind);
  line("vorn_print(" + s + ");");
  releaseStrTempsFrom(mark);
  return Val{"0LL", kUnit};
}

Val cgen::panicCall(const ast::CallExpr* c) {
  if (c->Args.size() != 1) refuse(c, Rule::checked, "panic expects 1 argument, got " + std::to_string(c->Args.size()));
  Val v = expr(c->Args[0]);
  if (v.kind != kStr) refuse(c, Rule::checked, "panic requires a Str message, got " + std::string(name(v.kind)));
  line("vorn_panic(" + v.text + ");");
  return Val{"0LL", kNever};
}

}  // namespace vorn::codegen
