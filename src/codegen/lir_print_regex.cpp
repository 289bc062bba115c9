/*
 * Turns each regex instruction of the lowered program into C statements on an emitter, from
 * operands that arrive as ready C text. A site without splices runs a program cached in a static
 * slot, while a spliced one fills a part array at the point of use. A replace_with loop is spread
 * over four instructions that meet on `loops_`: Init pushes the names of its C variables, Next and
 * Piece read the top entry, and Done pops it. They must therefore be printed in that order and
 * properly nested, or one loop would write to another's buffer.
 */
#include "codegen/lir_print_regex.h"

#include "codegen/regexparse.h"
#include "codegen/naming.h"

namespace vorn::codegen {

namespace {

// The part array of a spliced site: a Regex part is its pattern, a Str part
// pattern text (a splice's already escaped).
std::string partArray(const std::vector<std::string>& args, const lower::Inst& in, emitter& e) {
  // The counter keeps the name unique in the function: at 7 the array is `vreparts7`. Only the
  // declaration goes to `decls`; the slots are filled where the instruction stands, so a site
  // inside a loop gets fresh parts on each pass.
  std::string parts = "vreparts";
  parts += std::to_string(e.tempCounter++);
  const std::string count = std::to_string(args.size());
  e.decls.append("\tvorn_regex_part_t ").append(parts).append("[").append(count).append("];\n");
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string slot = parts + "[" + std::to_string(i) + "]";
    if (in.args[i].ty->kind == lower::TyKind::Regex)
      e.line(slot + ".text = NULL; " + slot + ".pattern = " + args[i] + ";");
    else
      e.line(slot + ".text = " + args[i] + "; " + slot + ".pattern = NULL;");
  }
  return parts;
}

// The program of a site without splices: its static slot, compiled on
// first use, once for the whole program.
std::string siteProgram(const lower::RegexSite& site, emitter& e) {
  // The slot is `static` so that the compiled program survives the call, and its address is passed
  // so that the runtime can fill it.
  return "vorn_re_site(&" + e.temp("vresite", "static vorn_regex_program_t*", "NULL") + ", " + cQuote(site.pattern) +
         ")";
}

// Some(text) of an Option[Str] d, the text gaining an owner; else None.
void someText(emitter& e, const std::string& d, const std::string& test, const std::string& text) {
  // The test runs before the text is computed, so the text expression may rely on it, as
  // MatchGroup does for its bounds. Both branches write both fields, leaving nothing from an
  // earlier pass of a loop.
  e.line("if (" + test + ") { " + d + ".tag = 1LL; " + d + ".val = " + text + "; vorn_retain(" + d +
         ".val); } else { " + d + ".tag = 0LL; " + d + ".val = VORN_EMPTY_STR; }");
}

// The program of a site as a C expression; a spliced site's is compiled
// now from the part array filled from `args`.
std::string regexProgram(const lower::RegexSite& site, const std::vector<std::string>& args, const lower::Inst& in,
                         emitter& e) {
  // Ownership differs between the two results: the site's program is shared and must not be freed
  // by its user, while the spliced one belongs to this evaluation. Loop::spliced remembers which
  // it was.
  if (site.parts == 0) return siteProgram(site, e);
  const std::string parts = partArray(args, in, e);
  return "vorn_re_program(vorn_regex_compile_spliced(" + parts + ", " + std::to_string(args.size()) + "))";
}

}  // namespace

bool RegexPrinter::print(const lower::Inst& in, const lower::Program& p, const RegexOperands& o, emitter& e) {
  using lower::Op;
  const std::string& d = o.dst;
  switch (in.op) {
    case Op::Replace: {
      // A spliced site is compiled for this call from a part array filled
      // here, in the parts' order.
      const lower::RegexSite& site = p.regexes[in.regex];
      // The count printed before the names is one less than their number, so three names give 2.
      // `names` must hold at least one entry, since the unsigned subtraction would wrap on none.
      const std::string rest = std::to_string(site.names.size() - 1) + ", " + o.b + ", " +
                               captureNamesExpr(site.names) + ");";
      if (site.parts == 0) {
        e.line(d + " = vorn_re_replace_prog(" + siteProgram(site, e) + ", " + o.a + ", " + rest);
        return true;
      }
      // partArray writes statements of its own, so it has to run before the line that uses the
      // array is written.
      const std::string parts = partArray(o.args, in, e);
      e.line(d + " = vorn_regex_replace_engine_parts(" + o.a + ", " + parts + ", " + std::to_string(o.args.size()) +
             ", " + rest);
      return true;
    }
    case Op::MatchRegex: {
      const lower::RegexSite& site = p.regexes[in.regex];
      const std::string rest =
          ", " + o.a + ", " + std::to_string(site.names.size() - 1) + ", " + captureNamesExpr(site.names) + ");";
      if (site.parts == 0) {
        e.line(d + ".val = vorn_re_match_temp(" + siteProgram(site, e) + rest);
      } else {
        const std::string parts = partArray(o.args, in, e);
        e.line(d + ".val = vorn_regex_match_parts_temp(" + parts + ", " + std::to_string(o.args.size()) + rest);
      }
      e.line(d + ".tag = " + d + ".val != NULL ? 1LL : 0LL;");
      return true;
    }
    case Op::MatchTest: {
      const lower::RegexSite& site = p.regexes[in.regex];
      if (site.parts == 0) {
        e.line(d + " = vorn_re_match_test(" + siteProgram(site, e) + ", " + o.a + ") != NULL ? 1LL : 0LL;");
        return true;
      }
      const std::string parts = partArray(o.args, in, e);
      // Only the outcome is wanted, so the match is made with no names, compared with NULL, and
      // then freed.
      const std::string m = e.temp("vt", "vorn_match_t*", "NULL");
      e.line(m + " = vorn_regex_match_parts_temp(" + parts + ", " + std::to_string(o.args.size()) + ", " + o.a +
             ", 0, NULL);");
      e.line(d + " = " + m + " != NULL ? 1LL : 0LL;");
      e.line("vorn_match_free(" + m + ");");
      return true;
    }
    // `site.parts` is not consulted here, so this instruction must only be used for a site without
    // splices.
    case Op::MatchRegexUnread:
      e.line(d + ".val = vorn_re_match_test(" + siteProgram(p.regexes[in.regex], e) + ", " + o.a + ");");
      e.line(d + ".tag = " + d + ".val != NULL ? 1LL : 0LL;");
      return true;
    case Op::MatchPayloadUnread: e.line(d + " = (" + o.a + ").val;"); return true;
    case Op::MatchText: e.line(d + " = (const char*)vorn_retain(" + o.a + "->text);"); return true;
    case Op::MatchGroup: {
      // Group 0 is the whole match; one that did not take part reads as "".
      const std::string i = e.temp("vt", "int64_t");
      // The index is used several times below, so it is computed once into a temporary.
      e.line(i + " = " + o.b + ";");
      // Groups are numbered from 0 in the runtime call, so index 2 asks for 1. An index below 0 or
      // above group_count gives None, and the narrowing to int happens only after that check.
      someText(e, d, i + " >= 0 && " + i + " <= " + o.a + "->group_count",
               "(" + i + " == 0 ? " + o.a + "->text : vorn_match_group_text(" + o.a + ", (int)(" + i + " - 1)))");
      return true;
    }
    case Op::MatchCapture:
      // A name some group bears gives the text of the last group bearing it.
      someText(e, d, "vorn_match_cap(" + o.a + ", " + o.b + ") != NULL", "vorn_match_named(" + o.a + ", " + o.b + ")");
      return true;
    case Op::MatchParseInt: {
      // The error text is new, and the Result takes it over; group 0 is
      // the whole match, a text the Match already holds.
      const std::string err = e.temp("vt", "const char*", "NULL");
      // Starting as Ok means success only has to fill `.ok`, and failure only the tag and the
      // error.
      e.line(d + " = (vorn_res_int_str){0LL, 0LL, VORN_EMPTY_STR};");
      if (in.index == 0)
        e.line(err + " = vorn_parse_int(" + o.a + "->text, &" + d + ".ok);");
      else
        e.line(err + " = vorn_match_parse_int(" + o.a + ", " + std::to_string(in.index - 1) + ", &" + d + ".ok);");
      e.line("if (" + err + " != NULL) { " + d + ".tag = 1LL; " + d + ".err = " + err + "; }");
      return true;
    }
    case Op::RegexCompile: {
      // The checked pattern is kept for the program's life; the error is a
      // new text the Result owns.
      const std::string cr = "vcr";
      // The compiled program serves only to check the pattern and is freed at once; the Regex
      // value is the pattern text. The braces give `vcr` its own scope, so the fixed name can
      // recur.
      e.line("{ vorn_regex_compile_result_t " + cr + " = vorn_regex_compile(" + o.a + "); if (" + cr + ".ok) { " + d +
             ".tag = 0LL; " + d + ".ok = vorn_re_keep((const char*)vorn_retain(" + o.a + ")); " + d +
             ".err = VORN_EMPTY_STR; vorn_regex_program_free(" + cr + ".prog); } else { " + d + ".tag = 1LL; " + d +
             ".ok = VORN_EMPTY_STR; " + d + ".err = vorn_regex_compile_error_message(&" + cr + "); } }");
      return true;
    }
    case Op::ReplaceWithInit: {
      const lower::RegexSite& site = p.regexes[in.regex];
      Loop l;
      l.out = e.temp("vt", "char*", "NULL");
      l.prog = e.temp("vprog", "vorn_regex_program_t*", "NULL");
      l.pos = e.temp("vpos", "int32_t");
      l.slen = e.temp("vslen", "int32_t");
      l.pre = e.temp("vpre", "int32_t");
      l.last = e.temp("vlast", "int32_t");
      l.cap = e.temp("vcap", "size_t");
      l.len = e.temp("vlen", "size_t");
      l.acc = e.temp("vacc", "int", "1");
      l.start = e.temp("vstart", "int32_t");
      l.end = e.temp("vend", "int32_t");
      l.spliced = site.parts != 0;
      e.line(l.prog + " = " + regexProgram(site, o.args, in, e) + ";");
      // Every evaluation starts afresh, also on later passes of a loop around.
      e.line(l.slen + " = vorn_re_subject_len(" + o.a + ");");
      // One byte more than the subject, for the terminator: a subject of 3 bytes starts with 4.
      e.line(l.cap + " = (size_t)" + l.slen + " + 1;");
      e.line(l.out + " = (char*)vorn_alloc(VORN_KIND_STR, 0, " + l.cap + ");");
      e.line(l.out + "[0] = '\\0';");
      // `pre` is the end of the match before; -1 equals no offset, so an empty match at 0 is
      // accepted.
      e.line(l.len + " = 0; " + l.last + " = 0; " + l.pre + " = -1; " + l.pos + " = 0;");
      loops_.push_back(std::move(l));
      return true;
    }
    case Op::ReplaceWithNext: {
      const Loop& l = loops_.back();
      const lower::RegexSite& site = p.regexes[in.regex];
      const std::string rm = "vrm" + std::to_string(e.tempCounter++);
      const std::string& s = o.a;
      // The bound includes the subject's length, so an empty match at the very end is still found.
      e.line("while (" + l.pos + " <= " + l.slen + ") {");
      e.indentIn();
      e.line("vorn_regex_match_t " + rm + ";");
      e.line("if (!vorn_re_find(" + l.prog + ", " + s + ", " + l.slen + ", " + l.pos + ", &" + rm + ")) { break; }");
      e.line(l.start + " = " + rm + ".spans[0][0]; " + l.end + " = " + rm + ".spans[0][1]; " + l.acc + " = 1;");
      // With `a*` on "ab", 0..1 is accepted and `pos` becomes 1. The empty match at 1 equals `pre`
      // and is rejected, and `pos` steps to 2. The empty match there is accepted, and `pos`
      // becomes 3, which ends the loop.
      e.line("if (" + l.start + " == " + l.pos + " && " + l.end + " == " + l.pos + ") {");
      e.line("\tif (" + l.start + " == " + l.pre + ") { " + l.acc + " = 0; }");
      e.line("\tif (" + l.pos + " < " + l.slen + ") { " + l.pos + " = vorn_regex_next_start(" + s + ", " + l.slen +
             ", " + l.pos + "); } else { " + l.pos + " = " + l.slen + " + 1; }");
      e.line("} else {");
      // An empty match beyond `pos` also comes here. The next pass finds it again at `pos`,
      // rejects it through `pre` and steps on.
      e.line("\t" + l.pos + " = " + l.end + ";");
      e.line("}");
      // `pre` is updated for rejected matches too. The `continue` leaves `last` alone, so the text
      // passed over is copied before the next accepted match.
      e.line(l.pre + " = " + l.end + "; if (!" + l.acc + ") { continue; }");
      e.line(l.out + " = vorn_buf_append(" + l.out + ", &" + l.len + ", &" + l.cap + ", " + s + " + " + l.last +
             ", (size_t)(" + l.start + " - " + l.last + "));");
      // The `while` stays open after this line: the callback's code and ReplaceWithPiece belong
      // inside it, ReplaceWithDone after its closing brace.
      e.line(d + " = vorn_re_match_spans(" + s + ", &" + rm + ", " + std::to_string(site.names.size() - 1) + ", " +
             captureNamesExpr(site.names) + ");");
      return true;
    }
    case Op::ReplaceWithPiece: {
      const Loop& l = loops_.back();
      e.line(l.out + " = vorn_buf_append(" + l.out + ", &" + l.len + ", &" + l.cap + ", " + o.a + ", strlen(" + o.a +
             "));");
      // Moved only once the piece is in, so the next copy starts right after the text just
      // replaced.
      e.line(l.last + " = " + l.end + ";");
      return true;
    }
    case Op::ReplaceWithDone: {
      const Loop l = std::move(loops_.back());
      loops_.pop_back();
      // Copies what follows the last accepted match; with no match `last` is still 0 and the whole
      // subject is copied.
      e.line(l.out + " = vorn_buf_append(" + l.out + ", &" + l.len + ", &" + l.cap + ", " + o.a + " + " + l.last +
             ", (size_t)(" + l.slen + " - " + l.last + "));");
      e.line("VORN_HDR(" + l.out + ")->count = (int64_t)" + l.len + ";");
      // Freeing an unspliced site's program would leave its static slot pointing at freed memory
      // for the next evaluation.
      if (l.spliced) e.line("vorn_regex_program_free(" + l.prog + ");");
      e.line(d + " = " + l.out + ";");
      return true;
    }
    default: return false;
  }
}

}  // namespace vorn::codegen
