// What the generator tests share: a program checked and turned into C, with
// the refusal as "error: " and its text, the part of the file after the
// runtime texts, and comparisons that ignore how temporaries are numbered, so
// that a change in the order the generator makes them rewrites no golden text.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <string_view>

#include "codegen/c_texts.h"
#include "codegen/codegen.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::codegen::testing {

// The whole generated file, or "error: " and the refusal; the program must
// parse and check. Call with an arena in scope.
inline std::string generateC(std::string_view src) {
  parser::Parser p = parser::New(src);
  ast::Program* prog = p.ParseProgram();
  EXPECT_FALSE(p.HasErrors()) << src;
  if (!prog) return "parse error";
  auto checked = typecheck::CheckModule(prog, nullptr);
  EXPECT_TRUE(checked) << src << (checked ? "" : checked.error()[0].String());
  if (!checked) return "check error";
  auto text = GenerateCMulti(prog, checked->Info, {});
  if (!text) return "error: " + text.error().message;
  return *text;
}

// The prefixes of the numbered temporaries the generator makes. A number
// follows the prefix at once, so vlen3 is never read as vl and letters.
inline constexpr std::string_view kTempPrefixes[] = {"vt",    "vo",   "vk",   "vl",     "vm",   "vr",    "vresite",
                                                     "vreparts", "vresc", "vprog", "vpos", "vslen", "vpre", "vlast",
                                                     "vcap",  "vlen", "vacc", "vstart", "vend"};

// The length of the temporary's name that starts at `at`, or 0. A name counts
// only at the start of an identifier, and its number is every digit that
// follows, so vt1 is never found inside vt12.
inline std::size_t tempAt(std::string_view text, std::size_t at) {
  if (at > 0) {
    char before = text[at - 1];
    if (std::isalnum(static_cast<unsigned char>(before)) || before == '_') return 0;
  }
  for (std::string_view prefix : kTempPrefixes) {
    if (text.substr(at, prefix.size()) != prefix) continue;
    std::size_t end = at + prefix.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at + prefix.size()) return end - at;
  }
  return 0;
}

// The text with each distinct temporary renamed after the order it first
// appears in, counted per prefix: golden texts then survive a change in how
// many temporaries come before, but not one in which uses share a temporary.
inline std::string renumberTemps(std::string_view text) {
  std::map<std::string, std::string, std::less<>> names;
  std::map<std::string_view, int> next;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = tempAt(text, i);
    if (len == 0) {
      out += text[i++];
      continue;
    }
    std::string_view temp = text.substr(i, len);
    auto it = names.find(temp);
    if (it == names.end()) {
      std::string_view prefix = temp.substr(0, temp.find_first_of("0123456789"));
      it = names.emplace(std::string(temp), std::string(prefix) + std::to_string(next[prefix]++)).first;
    }
    out += it->second;
    i += len;
  }
  return out;
}

// Whether `piece` occurs in `text` once its temporaries are renamed one to one
// into those of the text: the same temporary of the piece always meets the
// same one of the text, distinct ones meet distinct ones, and a name keeps
// its prefix.
inline bool hasUpToTemps(std::string_view text, std::string_view piece) {
  auto prefix = [](std::string_view temp) { return temp.substr(0, temp.find_first_of("0123456789")); };
  for (std::size_t start = 0; start <= text.size(); ++start) {
    std::map<std::string_view, std::string_view> to, from;
    std::size_t t = start, p = 0;
    bool ok = true;
    while (ok && p < piece.size()) {
      std::size_t plen = tempAt(piece, p);
      if (plen == 0) {
        ok = t < text.size() && text[t] == piece[p];
        ++t, ++p;
        continue;
      }
      std::size_t tlen = t < text.size() ? tempAt(text, t) : 0;
      std::string_view mine = piece.substr(p, plen), theirs = text.substr(t, tlen);
      ok = tlen != 0 && prefix(mine) == prefix(theirs) && to.emplace(mine, theirs).first->second == theirs &&
           from.emplace(theirs, mine).first->second == mine;
      t += tlen, p += plen;
    }
    if (ok) return true;
  }
  return false;
}

// The two forms for EXPECT_PRED_FORMAT2, which print both texts when they fail.
inline ::testing::AssertionResult SameUpToTemps(const char* gotExpr, const char* wantExpr, std::string_view got,
                                                std::string_view want) {
  if (renumberTemps(got) == renumberTemps(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << gotExpr << " and " << wantExpr << " differ beyond temporary numbers:\n"
                                       << got << "\n---- wanted ----\n" << want;
}

inline ::testing::AssertionResult HasUpToTemps(const char* textExpr, const char* pieceExpr, std::string_view text,
                                               std::string_view piece) {
  if (hasUpToTemps(text, piece)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << pieceExpr << " not in " << textExpr << " up to temporary numbers:\n"
                                       << piece << "\n---- in ----\n" << text;
}

// The part of a generated file written after the runtime texts.
inline std::string afterRuntime(const std::string& all) {
  if (all.starts_with("error: ")) return all;
  std::size_t at = all.find(showText);
  if (at == std::string::npos) return "no runtime texts";
  return all.substr(at + showText.size() + 2);
}

}  // namespace vorn::codegen::testing
