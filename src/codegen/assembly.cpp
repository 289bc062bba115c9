// The program assembly both lowerings share: the runtime texts that open
// the file, `main` on its sized stack, the interned Str literals and the
// text of a Float literal.
#include <algorithm>

#include "codegen/assembly.h"
#include "codegen/c_texts.h"
#include "codegen/naming.h"
#include "regex/c_texts.h"
#include "text/format.h"

namespace vorn::codegen {

std::string runtimeOpening(std::size_t rest) {
  const std::string_view texts[] = {preludeText,        regex::unicodeTablesText, regex::regexMatcherText,
                                    regex::regexCompilerText, matchHelpersText,    showText};
  std::size_t size = rest;
  for (std::string_view text : texts) size += text.size() + 2;
  std::string out;
  out.reserve(size);
  for (std::string_view text : texts) {
    out += text;
    out += "\n\n";
  }
  return out;
}

// The least stack a level of calls is given: what the simplest frames take,
// with a sanitizer's red zones, and room for the runtime functions they call.
constexpr long long kLeastFrameBytes = 16 << 10;

std::string cMain(long long frameBytes) {
  // The locale's character classes serve the wide-character functions;
  // numbers are written and read the same in every locale.
  std::string out = "\n\nint main(void) {\n\tsetlocale(LC_ALL, \"\");\n\tsetlocale(LC_NUMERIC, \"C\");\n";
  out += "\treturn vorn_run_main(vf_main, " + std::to_string(std::max(frameBytes, kLeastFrameBytes)) + ");\n}\n";
  return out;
}

std::string strIntern::ref(std::string_view text) {
  if (auto it = refs_.find(text); it != refs_.end()) return it->second;
  std::string r = "vs_" + std::to_string(ordered_.size()) + ".b";
  ordered_.emplace_back(text);
  refs_.emplace(std::string(text), r);
  return r;
}

std::string strIntern::decls() const {
  if (ordered_.empty()) return "";
  std::string out = "/* Interned Str literals (RFC-003 \xc2\xa7" "3.1): header-backed immortal statics. */\n";
  for (std::size_t n = 0; n < ordered_.size(); ++n) {
    const std::string& t = ordered_[n];
    out += "static const struct { vorn_obj_t h; char b[" + std::to_string(t.size() + 1) + "]; } vs_" +
           std::to_string(n) + " = { {0, VORN_KIND_STR, VORN_IMMORTAL, " + std::to_string(t.size()) + "}, ";
    appendCQuote(out, t);
    out += " };\n";
  }
  out += '\n';
  return out;
}

std::string floatLit(double v) {
  std::string s = text::formatFloat(v);
  if (s.find_first_of(".eE") == std::string::npos && s != "NaN" && s != "+Inf" && s != "-Inf") s += ".0";
  return s;
}

}  // namespace vorn::codegen
