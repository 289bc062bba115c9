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
#include "../tests/unit/ctwin_support.h"

namespace {

using namespace vorn::ctwin;
using vorn::regex::Regexp;

[[noreturn]] void mismatch(const std::string& what, std::string_view pattern, std::string_view subject) {
  std::fprintf(stderr, "twin mismatch: %s\npattern: %.*s\nsubject: %.*s\n", what.c_str(),
               static_cast<int>(pattern.size()), pattern.data(), static_cast<int>(subject.size()), subject.data());
  std::abort();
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
  const auto input = splitFuzzInput(data, size);
  if (!input) return 0;
  const std::string_view pattern = input->pattern;
  const std::string subject(input->subject);
  if (twinReadsDifferently(pattern) || twinReadsDifferently(subject)) return 0;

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
      mismatch("errors differ: host " + formatError(host.error()) + ", twin " + twin.error(), pattern, subject);
    }
    return 0;
  }
  if (!host) mismatch("host refuses: " + host.error().Msg, pattern, subject);

  if (hostEncoding(host->Prog()) != twinEncoding(twin.c.prog)) mismatch("programs differ", pattern, subject);

  if (!cheapToMatch(host->Prog())) return 0;
  if (formatHost(host->Find(subject, 0)) != formatTwin(ctwin_find(twin.c.prog, subject.c_str(), 0))) {
    mismatch("Find differs", pattern, subject);
  }
  if (formatHost(host->FindAnchored(subject, 1)) !=
      formatTwin(ctwin_find_anchored(twin.c.prog, subject.c_str(), 1))) {
    mismatch("FindAnchored differs", pattern, subject);
  }
  if (hostFindAll(*host, subject) != twinFindAll(twin.c.prog, subject)) mismatch("FindAll differs", pattern, subject);
  return 0;
}
