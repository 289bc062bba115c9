// Differential fuzzing of the regex engine against its C twin. The input is a
// pattern, a NUL byte and a subject; a pattern holding the byte 0x01 is a
// spliced literal whose pieces between 0x01 bytes alternate between pattern
// text and spliced regexes. Both engines compile it: they must agree on
// success (or on the error's position and message), on the program, and on
// the spans of Find, FindAnchored and the find-all loop. Differences the
// twin has by design are allowed: lenient reading of invalid UTF-8, texts
// ending at NUL, and the patterns only the twin refuses. Programs and
// subjects stay small, since backtracking may take exponential time by design.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regex.h"
#include "text/utf8.h"
#include "../tests/unit/c/regex_twin_shim.h"

namespace {

using vorn::regex::Regexp;

[[noreturn]] void mismatch(const std::string& what, std::string_view pattern, std::string_view subject) {
  std::fprintf(stderr, "twin mismatch: %s\npattern: %.*s\nsubject: %.*s\n", what.c_str(),
               static_cast<int>(pattern.size()), pattern.data(), static_cast<int>(subject.size()), subject.data());
  std::abort();
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = vorn::text::decodeRune(s, i);
    if (d.rune == 0xFFFD && s.compare(i, 3, "\xEF\xBF\xBD") != 0) return false;
    i += d.size;
  }
  return true;
}

std::vector<std::int32_t> runes(std::string_view s) {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = vorn::text::decodeRune(s, i);
    out.push_back(static_cast<std::int32_t>(d.rune));
    i += d.size;
  }
  return out;
}

std::int32_t runeAt(const std::vector<std::int32_t>& r, std::int64_t i) {
  return i >= 0 && i < static_cast<std::int64_t>(r.size()) ? r[static_cast<std::size_t>(i)] : -1;
}

bool isShorthandLetter(std::int32_t c) {
  return c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S';
}

// The index after white space and # comments from i (what the verbose flag
// skips; a blank outside verbose mode never reaches these checks).
std::int64_t skipBlanks(const std::vector<std::int32_t>& r, std::int64_t i) {
  for (;;) {
    const std::int32_t c = runeAt(r, i);
    if ((c >= 0x09 && c <= 0x0D) || c == ' ') {
      ++i;
    } else if (c == '#') {
      while (runeAt(r, i) != -1 && runeAt(r, i) != '\n') ++i;
    } else {
      return i;
    }
  }
}

// Whether the twin's refusal at pos is one of its listed differences: a
// "<{", "(?)" (blanks allowed between under the verbose flag), more than 63
// groups, or RGI_Emoji (which it measures as unbounded) inside a lookbehind.
bool twinOnlyRefusal(const std::vector<std::int32_t>& r, std::int64_t pos, std::string_view msg) {
  if (msg == "regex splicing requires host-provided parts") return runeAt(r, pos) == '<' && runeAt(r, pos + 1) == '{';
  if (msg == "too many capture groups (at most 63)") return true;
  if (msg == "lookbehind requires bounded width") return true;  // checked against the host tree below
  if (msg == "invalid group syntax" && runeAt(r, pos) == '(') {
    std::int64_t i = skipBlanks(r, pos + 1);
    return runeAt(r, i) == '?' && runeAt(r, skipBlanks(r, i + 1)) == ')';
  }
  return false;
}

bool hasRgi(const vorn::regex::Node* n);

template <class T>
bool subHasRgi(const vorn::regex::Node& n) {
  return hasRgi(vorn::regex::as<T>(n).Sub.get());
}

bool hasRgi(const vorn::regex::Node* n) {
  using namespace vorn::regex;
  if (!n) return false;
  switch (n->kind) {
    case NodeKind::UnicodeProperty: return as<UnicodeProperty>(*n).Name == "RGI_Emoji";
    case NodeKind::Concat:
      for (const auto& s : as<Concat>(*n).Subs) if (hasRgi(s.get())) return true;
      return false;
    case NodeKind::Alternate:
      for (const auto& s : as<Alternate>(*n).Subs) if (hasRgi(s.get())) return true;
      return false;
    case NodeKind::Quantifier: return subHasRgi<Quantifier>(*n);
    case NodeKind::Group: return subHasRgi<Group>(*n);
    case NodeKind::Atomic: return subHasRgi<Atomic>(*n);
    case NodeKind::Lookaround: return subHasRgi<Lookaround>(*n);
    case NodeKind::Splice: return subHasRgi<Splice>(*n);
    default: return false;
  }
}

// The twin's version of a host error message: no name in "unknown POSIX
// class", the raw name in "unknown Unicode property", and at most 159 bytes.
bool sameError(const vorn::regex::SyntaxError& host, const ctwin_compiled& twin, const std::vector<std::int32_t>& r) {
  std::string want = host.Msg;
  std::int64_t pos = host.Pos;
  if (want.starts_with("unknown POSIX class")) want = "unknown POSIX class";
  if (want.starts_with("unknown Unicode property") && std::string_view(twin.msg).starts_with("unknown Unicode property")) {
    return pos == twin.pos;  // %q against raw quoting
  }
  if (want == "invalid character class range" && twin.pos > pos && runeAt(r, twin.pos) == '\\' &&
      isShorthandLetter(runeAt(r, twin.pos + 1))) {
    pos = twin.pos;  // the twin points at a shorthand ending the range
  }
  if (want.size() > 159) want.resize(159);
  return pos == twin.pos && want == twin.msg;
}

struct Twin {
  ctwin_compiled c;
  ~Twin() { ctwin_free(c.prog); }
};

void encode(const vorn::regex::Program& p, std::vector<std::int32_t>& out) {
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
  for (const auto& sub : p.SubProgs) encode(sub, out);
}

std::size_t splits(const vorn::regex::Program& p) {
  std::size_t n = 0;
  for (const auto& in : p.Insts) n += in.Op == vorn::regex::OpCode::SPLIT;
  for (const auto& sub : p.SubProgs) n += splits(sub);
  return n;
}

std::string spans(const std::optional<vorn::regex::Match>& m) {
  if (!m) return "none";
  std::string out;
  for (const auto& s : m->Spans) out += std::to_string(s.start) + "," + std::to_string(s.end) + " ";
  return out;
}

std::string spans(const ctwin_match& m) {
  if (!m.matched) return "none";
  std::string out;
  for (int g = 0; g < m.span_count; ++g) {
    out += std::to_string(m.spans[g][0]) + "," + std::to_string(m.spans[g][1]) + " ";
  }
  return out;
}

std::string twinFindAll(const ctwin_program* prog, const std::string& s) {
  const auto len = static_cast<std::int32_t>(s.size());
  std::int32_t a = 0, prevEnd = -1;
  std::string out;
  while (a <= len) {
    const ctwin_match m = ctwin_find(prog, s.c_str(), a);
    if (!m.matched) break;
    const std::int32_t c = m.spans[0][0], d = m.spans[0][1];
    if (!(c == a && d == a) || c != prevEnd) out += spans(m) + "| ";
    a = c == a && d == a ? (a < len ? ctwin_next_start(s.c_str(), len, a) : len + 1) : d;
    prevEnd = d;
  }
  return out;
}

std::string hostFindAll(const Regexp& re, const std::string& s) {
  std::string out;
  for (const auto& m : re.FindAll(s)) out += spans(m) + "| ";
  return out;
}

// Compiles a spliced literal in both engines; the host's spliced regexes are
// compiled first, and a failure there stands for the whole literal. The twin
// parses and strips each spliced piece in turn, so a piece that cannot be
// spliced (it holds a back-reference) fails before any later piece does.
std::expected<Regexp, vorn::regex::SyntaxError> hostSpliced(const std::vector<std::string>& pieces) {
  std::vector<vorn::regex::Part> parts;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    vorn::regex::Part p;
    if (i % 2 == 1) {
      auto re = vorn::regex::CompileString(pieces[i]);
      if (!re) return std::unexpected(re.error());
      p.Regex = std::make_shared<const Regexp>(std::move(*re));
      auto alone = vorn::regex::ParseSpliced({p});
      if (!alone) return std::unexpected(alone.error());
    } else {
      p.Text = pieces[i];
    }
    parts.push_back(std::move(p));
  }
  return vorn::regex::CompileSpliced(parts);
}

ctwin_compiled twinSpliced(const std::vector<std::string>& pieces) {
  std::vector<const char*> texts, patterns;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    texts.push_back(i % 2 == 1 ? nullptr : pieces[i].c_str());
    patterns.push_back(i % 2 == 1 ? pieces[i].c_str() : nullptr);
  }
  return ctwin_compile_spliced(texts.data(), patterns.data(), static_cast<std::int32_t>(pieces.size()));
}

// The piece of a spliced literal that the twin's error position counts in:
// the failing spliced piece, or the assembled text with one code point per
// spliced piece.
std::vector<std::int32_t> errorText(const std::vector<std::string>& pieces, const ctwin_compiled& twin) {
  if (pieces.size() == 1) return runes(pieces[0]);
  for (std::size_t i = 1; i < pieces.size(); i += 2) {
    Twin alone{ctwin_compile(pieces[i].c_str())};
    if (!alone.c.ok && alone.c.pos == twin.pos && std::string_view(alone.c.msg) == twin.msg) {
      return runes(pieces[i]);
    }
  }
  std::vector<std::int32_t> all;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i % 2 == 1) {
      all.push_back(0xE000);
    } else {
      const auto r = runes(pieces[i]);
      all.insert(all.end(), r.begin(), r.end());
    }
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto nul = in.find('\0');
  const std::string_view pattern = in.substr(0, nul);
  const std::string subject(nul == std::string_view::npos ? "" : in.substr(nul + 1));
  if (subject.size() > 24 || subject.find('\0') != std::string::npos) return 0;
  if (!validUtf8(pattern) || !validUtf8(subject)) return 0;  // the twin reads invalid bytes leniently

  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const auto cut = pattern.find('\x01', start);
    pieces.emplace_back(pattern.substr(start, cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  auto host = pieces.size() == 1 ? vorn::regex::CompileString(pieces[0]) : hostSpliced(pieces);
  // A spliced regex is a value that compiled once; one too large to compile
  // stands for nothing the twin is ever given.
  if (!host && pieces.size() > 1 && host.error().Msg == vorn::regex::kProgramTooLarge) return 0;
  Twin twin{pieces.size() == 1 ? ctwin_compile(pieces[0].c_str()) : twinSpliced(pieces)};

  if (!twin.c.ok) {
    const auto text = errorText(pieces, twin.c);
    if (host && twinOnlyRefusal(text, twin.c.pos, twin.c.msg)) {
      if (std::string_view(twin.c.msg) == "lookbehind requires bounded width" && !hasRgi(host->Root().get())) {
        mismatch("twin refuses a bounded lookbehind", pattern, subject);
      }
      return 0;
    }
    if (host) mismatch(std::string("twin refuses: ") + twin.c.msg, pattern, subject);
    if (!sameError(host.error(), twin.c, text) && !twinOnlyRefusal(text, twin.c.pos, twin.c.msg)) {
      mismatch("errors differ: host " + std::to_string(host.error().Pos) + " " + host.error().Msg + ", twin " +
                   std::to_string(twin.c.pos) + " " + twin.c.msg,
               pattern, subject);
    }
    return 0;
  }
  if (!host) mismatch("host refuses: " + host.error().Msg, pattern, subject);

  std::vector<std::int32_t> want;
  encode(host->Prog(), want);
  std::vector<std::int32_t> got(static_cast<std::size_t>(ctwin_encode(twin.c.prog, nullptr, 0)));
  ctwin_encode(twin.c.prog, got.data(), static_cast<std::int32_t>(got.size()));
  if (want != got) mismatch("programs differ", pattern, subject);

  if (host->Prog().Insts.size() > 2000 || splits(host->Prog()) > 16) return 0;
  if (spans(host->Find(subject, 0)) != spans(ctwin_find(twin.c.prog, subject.c_str(), 0))) {
    mismatch("Find differs", pattern, subject);
  }
  if (spans(host->FindAnchored(subject, 1)) != spans(ctwin_find_anchored(twin.c.prog, subject.c_str(), 1))) {
    mismatch("FindAnchored differs", pattern, subject);
  }
  if (hostFindAll(*host, subject) != twinFindAll(twin.c.prog, subject)) mismatch("FindAll differs", pattern, subject);
  return 0;
}
