// Built executables of the collection built-ins whose interpreter side lands
// with the prelude: split and lines at their edges, set and remove on fresh
// and shared maps (the receiver unchanged), keys and values in key order,
// get and has_key. Built with the sanitizers on, so a use of freed memory or
// a leak fails the run; the output is what the interpreter's rules give.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ast/arena.h"
#include "codegen/codegen.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::codegen {
namespace {

namespace fs = std::filesystem;

struct Ran {
  std::string out;
  int status = -1;
};

// Builds the program (sanitized) in a fresh directory and runs it.
Ran buildAndRun(std::string_view src) {
  ast::Arena arena;
  ast::ArenaScope scope{arena};
  std::string dir = (fs::temp_directory_path() / "vorn-coll-test-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return {};
  parser::Parser p = parser::New(src);
  ast::Program* prog = p.ParseProgram();
  EXPECT_FALSE(p.HasErrors());
  auto checked = typecheck::CheckModule(prog, nullptr);
  EXPECT_TRUE(checked);
  std::string exe = dir + "/prog";
  auto err = CompileModulesWithOptions(prog, checked->Info, {}, exe, true);
  EXPECT_EQ(err, std::nullopt);
  Ran r;
  if (!err) {
    FILE* f = ::popen((exe + " 2>&1").c_str(), "r");
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), f)) r.out.append(buf.data(), n);
    r.status = ::pclose(f);
  }
  fs::remove_all(dir);
  return r;
}

TEST(CollectionsNative, SplitAndLines) {
  Ran r = buildAndRun(R"(sub main() {
  for $p in split("a,b,,c,", ",") {
    print("[$p]")
  }
  for $c in "héy".split("") {
    print($c)
  }
  for $e in split("", ",") {
    print("empty <$e>")
  }
  for $w in split("no separator", ";") {
    print($w)
  }
  @ls = lines("one\ntwo\n\nthree\n")
  for $l in @ls {
    print("line <$l>")
  }
  for $l in lines("") {
    print("never")
  }
  $s = "x-y"
  for $t in split($s ~ "-z", "-") {
    print($t)
  }
}
)");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "[a]\n[b]\n[]\n[c]\n[]\nh\n\u00e9\ny\nempty <>\nno separator\nline <one>\nline <two>\nline <>\n"
            "line <three>\nx\ny\nz\n");
}

TEST(CollectionsNative, SetRemoveKeysValuesGetHasKey) {
  Ran r = buildAndRun(R"(sub main() {
  %m = {"b": 2, "a": 1}
  %m2 = set(%m, "c", 3)
  %m3 = %m2.set("a", 10).remove("b")
  for $k, $v in %m3 {
    print("$k=$v")
  }
  print(%m{"a"})
  print(has_key(%m3, "b"))
  print(%m3.has_key("c"))
  for $k in keys(%m3) {
    print("key $k")
  }
  for $v in %m2.values() {
    print("value $v")
  }
  print(unwrap_or(get(%m, "a"), -1))
  print(unwrap_or(get(%m, "zz"), -1))
  @xs = [5, 6]
  print(@xs.get(1).unwrap_or(0))
  print(unwrap_or(get(@xs, 2), 0))
  %s = {"k": "v"}
  %s2 = set(%s, "k" ~ "", "w" ~ "!")
  %s3 = remove(%s2, "k" ~ "")
  print(%s2{"k"})
  print(has_key(%s3, "k"))
  print(%s{"k"})
  mut %acc = {"n": "0"}
  mut $i = 0
  while $i < 3 {
    %acc = set(%acc, "n" ~ "$i", "v" ~ "$i")
    $i = $i + 1
  }
  for $ak, $av in %acc {
    print("$ak:$av")
  }
}
)");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "a=10\nc=3\n1\nfalse\ntrue\nkey a\nkey c\nvalue 1\nvalue 2\nvalue 3\n1\n-1\n6\n0\nw!\nfalse\nv\n"
            "n:0\nn0:v0\nn1:v1\nn2:v2\n");
}

}  // namespace
}  // namespace vorn::codegen
