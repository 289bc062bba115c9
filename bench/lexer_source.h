// A generated vorn module of a given size for the front-end benchmarks: the
// same few declarations over and over with fresh names, mixing what real
// modules hold (subs, classes, enums, matches, strings with interpolation,
// regex literals, comments, maps and lists).
#pragma once

#include <cstddef>
#include <string>

namespace vorn::bench {

inline std::string generatedModule(std::size_t minBytes) {
  std::string src = "import util::text\n\n";
  for (int i = 0; src.size() < minBytes; ++i) {
    const std::string n = std::to_string(i);
    src += "# Helpers for case " + n + ".\n";
    src += "pub sub score_" + n + "($xs: List[Int], $limit: Int): Int {\n";
    src += "    mut $total = 0\n";
    src += "    for $x in @xs {\n";
    src += "        if $x > $limit { $total = $total + $x * 2 } else if $x == 0 { continue_" + n + "() }\n";
    src += "        else { $total = $total - ($x % 7) ** 2 }\n";
    src += "    }\n";
    src += "    return $total / 3\n";
    src += "}\n\n";
    src += "class Point" + n + " {\n    has $.x: Float\n    has $!label: Str\n";
    src += "    sub norm($self): Float = ($self.x * $self.x + 1.5e-3) ** 0.5\n}\n\n";
    src += "enum Shape" + n + " { Circle($r: Float), Square($side: Float), Empty }\n\n";
    src += "sub describe_" + n + "($s: Shape" + n + ", %opts: Map[Str, Int]): Str {\n";
    src += "    $re = /^(?<word>[a-z_]+)\\s*=\\s*\\d+$/\n";
    src += "    $m = match $s {\n";
    src += "        Circle($r) if $r > 0.0 { \"circle of radius {$r} and \\\"quotes\\\"\" }\n";
    src += "        Square($side) { 'square ' ~ str($side) }\n";
    src += "        _ { \"nothing\" }\n";
    src += "    }\n";
    src += "    @names = [\"alpha\", \"beta\", \"gamma_" + n + "\", 'delta']\n";
    src += "    %counts = {\"a\": 1, \"b\": 0x_FF, \"c\": 1_000_000}\n";
    src += "    return $m ~ text::join(@names, \", \") ~ %opts{\"key\"}\n";
    src += "}\n\n";
  }
  return src;
}

}  // namespace vorn::bench
