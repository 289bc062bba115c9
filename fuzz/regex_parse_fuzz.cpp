// Fuzzes the regex parser: any byte string is a pattern. A parse must either
// fail with a position inside the pattern or give a tree whose capture names
// match its group count; every accepted tree must also print and measure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "regex/regex.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view pattern(reinterpret_cast<const char*>(data), size);
  auto parsed = vorn::regex::Parse(pattern);
  if (!parsed) {
    const auto pos = parsed.error().Pos;
    if (pos < 0 || static_cast<std::size_t>(pos) > vorn::text::runeCount(pattern)) std::abort();
    if (parsed.error().Msg.empty()) std::abort();
    return 0;
  }
  if (parsed->Names.size() != static_cast<std::size_t>(parsed->NumCap) + 1) std::abort();
  if (!parsed->Names[0].empty()) std::abort();
  (void)vorn::regex::Dump(parsed->Root.get());
  (void)vorn::regex::astWidth(parsed->Root.get());
  return 0;
}
