// The emitter's operations: lines at the current indentation, numbered
// temporaries and the fixed arrays of the frame. They touch only the
// function's text and its counter, so any lowering may call them in any
// order. Tested through every codegen unit test and native case.
#include "codegen/emitter.h"

namespace vorn::codegen {

void emitter::line(std::string_view text) {
  body += indent;
  body += text;
  body += '\n';
}

std::string emitter::newTempName() { return "vt" + std::to_string(tempCounter++); }

std::string emitter::newTemp() {
  std::string name = newTempName();
  decls += cDecl(kInt, name);
  return name;
}

std::string emitter::newScratch() {
  std::string name = newTempName();
  decls += "\tint64_t " + name + ";\n";
  return name;
}

std::string emitter::checkedStatement(std::string_view macro, std::string_view fn, std::string_view args) {
  std::string t = newScratch();
  std::string text;
  if (inlineChecks < kInlineCheckBudget) {
    ++inlineChecks;
    text.append(macro).append("(").append(t).append(", ").append(args).append(");");
  } else {
    text.append(t).append(" = ").append(fn).append("(").append(args).append(");");
  }
  line(text);
  return t;
}

std::string emitter::openLoop(const std::string& n) {
  std::string i = newTemp();
  // i < n bounds i, so the step cannot overflow and needs no check.
  line("for (" + i + " = 0; " + i + " < " + n + "; " + i + "++) {");
  indentIn();
  return i;
}

void emitter::closeLoop() {
  indentOut();
  line("}");
}

void emitter::declareArray(ctype elem, const std::string& cname, long long cap) {
  decls += cArrayDecl(elem, cname, cap);
  fixedBytes += (cap < 2 ? 1 : cap) * cSlotBytes(elem);
}

}  // namespace vorn::codegen
