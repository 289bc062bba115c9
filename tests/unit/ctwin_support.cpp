/*
 * Turns results of the host regex engine and of its C twin into the same text or the same integer
 * vector, so that a test can compare the two with plain equality. Matches pass through one span
 * formatter, and the find-all functions join those texts. Programs are flattened on the host side
 * by a recursive walk that must produce the layout of ctwin_encode. The remaining functions screen
 * fuzz inputs and programs by encoding, size and number of splits.
 */
#include "ctwin_support.h"

#include "text/utf8.h"

namespace vorn::ctwin {

namespace {

std::string formatSpan(std::int64_t start, std::int64_t end) {
  // Both ends must be -1 to print as "-"; a half-set span such as (-1, 3) prints "-1,3" and so
  // stays visible in a comparison.
  if (start == -1 && end == -1) return "-";
  return std::to_string(start) + "," + std::to_string(end);
}

// Each variable-length part is preceded by its count, so programs of different shape cannot run
// together. A non-negated class holding only the range 97 to 122 gives 0, 1, 97, 122.
void encode(const regex::Program& p, std::vector<std::int32_t>& out) {
  out.push_back(p.Version);
  out.push_back(static_cast<std::int32_t>(p.NumCap));
  out.push_back(static_cast<std::int32_t>(p.Insts.size()));
  for (const auto& in : p.Insts) {
    out.insert(out.end(), {static_cast<std::int32_t>(in.Op), in.Rune, in.Class, in.Out, in.Out1, in.Slot,
                           in.Fold ? 1 : 0, in.ASCII ? 1 : 0});
  }
  out.push_back(static_cast<std::int32_t>(p.Classes.size()));
  for (const auto& c : p.Classes) {
    out.push_back(c.Negated ? 1 : 0);
    out.push_back(static_cast<std::int32_t>(c.Ranges.size()));
    for (const auto& r : c.Ranges) out.insert(out.end(), {r.Lo, r.Hi});
  }
  out.push_back(static_cast<std::int32_t>(p.Looks.size()));
  for (const auto& l : p.Looks) {
    out.insert(out.end(), {l.Kind, static_cast<std::int32_t>(l.MinW), static_cast<std::int32_t>(l.MaxW), l.AfterPC});
  }
  out.push_back(static_cast<std::int32_t>(p.SubProgs.size()));
  // Sub-programs append to the same vector, depth first, each with its own full header.
  for (const auto& sub : p.SubProgs) encode(sub, out);
}

}  // namespace

std::string Twin::error() const { return std::to_string(c.pos) + ": " + c.msg; }

std::string formatError(const regex::SyntaxError& e) { return std::to_string(e.Pos) + ": " + e.Msg; }

std::string formatHost(const std::optional<regex::Match>& m) {
  if (!m) return "nomatch";
  std::string out;
  for (const auto& s : m->Spans) {
    if (!out.empty()) out += ' ';
    out += formatSpan(s.start, s.end);
  }
  return out;
}

std::string formatTwin(const ctwin_match& m) {
  if (!m.matched) return "nomatch";
  std::string out;
  for (int g = 0; g < m.span_count; ++g) {
    if (!out.empty()) out += ' ';
    out += formatSpan(m.spans[g][0], m.spans[g][1]);
  }
  return out;
}

std::string hostFindAll(const regex::Regexp& re, const std::string& s) {
  std::string out;
  for (const auto& m : re.FindAll(s)) out += (out.empty() ? "" : " | ") + formatHost(m);
  return out.empty() ? "nomatch" : out;
}

std::string twinFindAll(const ctwin_program* prog, const std::string& s) {
  const auto len = static_cast<std::int32_t>(s.size());
  std::int32_t a = 0, prevEnd = -1;
  std::string out;
  while (a <= len) {
    const ctwin_match m = ctwin_find(prog, s.c_str(), a);
    if (!m.matched) break;
    const std::int32_t c = m.spans[0][0], d = m.spans[0][1];
    // An empty match at the search position is dropped if the previous match ended there. With a*
    // on "ab", 0,1 is kept, the empty 1,1 is dropped, and 2,2 is kept.
    const bool keep = !(c == a && d == a) || c != prevEnd;
    if (keep) out += (out.empty() ? "" : " | ") + formatTwin(m);
    // An empty match at the search position must move the start forward or the loop would never
    // end; at the end of the text, len + 1 stops it.
    a = c == a && d == a ? (a < len ? ctwin_next_start(s.c_str(), len, a) : len + 1) : d;
    prevEnd = d;
  }
  return out.empty() ? "nomatch" : out;
}

std::vector<std::int32_t> hostEncoding(const regex::Program& p) {
  std::vector<std::int32_t> out;
  encode(p, out);
  return out;
}

std::vector<std::int32_t> twinEncoding(const ctwin_program* prog) {
  // The first call, with no buffer, only yields the length that sizes the vector for the second.
  std::vector<std::int32_t> out(static_cast<std::size_t>(ctwin_encode(prog, nullptr, 0)));
  ctwin_encode(prog, out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = text::decodeRune(s, i);
    // U+FFFD is also what decoding yields for bad bytes, so it counts as valid only where the text
    // really spells it as EF BF BD.
    if (d.rune == 0xFFFD && s.compare(i, 3, "\xEF\xBF\xBD") != 0) return false;
    i += d.size;
  }
  return true;
}

bool twinReadsDifferently(std::string_view s) { return !validUtf8(s) || s.find('\0') != std::string_view::npos; }

std::size_t splits(const regex::Program& p) {
  std::size_t n = 0;
  for (const auto& in : p.Insts) n += in.Op == regex::OpCode::SPLIT;
  for (const auto& sub : p.SubProgs) n += splits(sub);
  return n;
}

// Both limits are inclusive, and splits inside sub-programs count towards the 16.
bool cheapToMatch(const regex::Program& p) { return p.Insts.size() <= 2000 && splits(p) <= 16; }

std::optional<FuzzInput> splitFuzzInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return std::nullopt;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto nul = in.find('\0');
  // Only the first NUL separates; later ones stay in the subject. Both views point into data,
  // which must outlive the result.
  const FuzzInput input{in.substr(0, nul), nul == std::string_view::npos ? "" : in.substr(nul + 1)};
  if (input.subject.size() > 24) return std::nullopt;
  return input;
}

}  // namespace vorn::ctwin
