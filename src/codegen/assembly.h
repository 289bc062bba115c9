// The program assembly both lowerings share: the interned Str literals a
// file declares ahead of its functions and the C text of a Float literal.
// The runtime texts that open the file and its `main` are c_texts.h's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codegen/types.h"

namespace vorn::codegen {

// The program's interned Str literals, numbered by first use.
class strIntern {
 public:
  std::string ref(std::string_view text);  // "vs_N.b"
  std::string decls() const;
  std::size_t size() const { return ordered_.size(); }

 private:
  Table<std::string> refs_;
  std::vector<std::string> ordered_;
};

// The Float literal text: the shortest round-trip decimal with ".0" added
// when it has neither "." nor an exponent.
std::string floatLit(double v);

}  // namespace vorn::codegen
