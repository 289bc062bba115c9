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
