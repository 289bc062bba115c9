// Test-only reference matcher: runs a compiled program exactly as the
// matching rules are stated, copying the captures, the visited set and the
// cut stack into every saved alternative. Slow and plain on purpose; the
// engine's undo trail, start filter and find loops are checked against it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "regex/regex.h"

namespace vorn::regex::reference {

std::optional<Match> Find(const Program& p, std::string_view s, std::int64_t pos);
std::optional<Match> FindAnchored(const Program& p, std::string_view s, std::int64_t pos);
std::vector<Match> FindAll(const Program& p, std::string_view s);

}  // namespace vorn::regex::reference
