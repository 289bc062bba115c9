// The C back end: generating C for programs of growing size (the time per
// sub must stay flat: generation is linear), also with many generic
// specialisations, a whole `vorn build` against cc
// alone on the same main.c (the floor every build pays for the runtime
// texts), and a scalar loop built by vorn against the same loop written by
// hand in C, both run as processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ast/arena.h"
#include "codegen/codegen.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// n subs of loops, arithmetic, interpolation and concatenation, and a main
// that calls each.
std::string scalarProgram(int n) {
  std::string src;
  for (int i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    src += "sub f" + k + "($n: Int, $s: Str): Str {\n  mut $acc = 0\n  mut $t = $s\n";
    src += "  for $i in 1..$n {\n    $acc = $acc + $i * " + k + " % 7\n";
    src += "    $t = if $acc > 100 { \"big $acc\" } else { $t ~ \"{$i}\" }\n  }\n";
    src += "  \"f" + k + ": $acc, {$t}, {$n * 2 > 1}\"\n}\n";
  }
  src += "sub main() {\n";
  for (int i = 0; i < n; ++i) src += "  print(f" + std::to_string(i) + "(3, \"x\"))\n";
  src += "}\n";
  return src;
}

// Parses and checks `src` into the current arena.
struct Checked {
  vorn::ast::Program* prog = nullptr;
  const vorn::typecheck::TypeInfo* info = nullptr;
};

Checked check(const std::string& src) {
  vorn::parser::Parser p = vorn::parser::New(src);
  Checked c;
  c.prog = p.ParseProgram();
  auto checked = vorn::typecheck::CheckModule(c.prog, nullptr);
  if (checked) c.info = checked->Info;
  return c;
}

// Generation of the program `make` writes for the benchmark's size, as
// `vorn build` generates it; items are that size times `perSize`.
void generate(benchmark::State& state, std::string (*make)(int), int perSize) {
  const std::string src = make(static_cast<int>(state.range(0)));
  vorn::ast::Arena arena;
  vorn::ast::ArenaScope scope(arena);
  Checked c = check(src);
  if (!c.info) return state.SkipWithError("the generated program does not check");
  for (auto _ : state) {
    auto text = vorn::codegen::GenerateCMulti(c.prog, c.info, {});
    if (!text) return state.SkipWithError(text.error().message.c_str());
    benchmark::DoNotOptimize(text->data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * perSize);
}

void BM_GenerateC(benchmark::State& state) { generate(state, scalarProgram, 1); }  // subs per second
BENCHMARK(BM_GenerateC)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// n classes, each passed through generic subs (two specialisations per
// class, one of them reached only through another generic body) and a
// generic method: the collection passes and the compilation of the copies
// must stay linear in the number of specialisations.
std::string genericProgram(int n) {
  std::string src =
      "sub id[T]($x: T): T = keep($x)\nsub keep[T]($x: T): T = $x\n"
      "sub tag[T]($x: T, $n: Int): Str = \"{$n}\"\n"
      "class Box[T] {\n  has $.v: T\n  has $.n: Int\n  sub with[U]($self, $u: U): Str = \"{$self.n}:{$u}\"\n}\n";
  for (int i = 0; i < n; ++i) src += "class C" + std::to_string(i) + " {\n  has $.v: Int\n}\n";
  src += "sub main() {\n  $b = Box(v: 1, n: 2)\n";
  for (int i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    src += "  $c" + k + " = id(C" + k + "(v: " + k + "))\n";
    src += "  print(tag($c" + k + ", $c" + k + ".v) ~ $b.with($c" + k + ".v))\n";
  }
  src += "}\n";
  return src;
}

// Specialisations per second.
void BM_GenerateCGenerics(benchmark::State& state) { generate(state, genericProgram, 3); }
BENCHMARK(BM_GenerateCGenerics)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// n enums (one generic), each with a method and a sub that builds its values
// and runs Option and Result values through ?, the prelude and the lambda
// methods: the layouts, variant look-ups and carrier collection must stay
// linear in the number of enums and constructions.
std::string enumCarrierProgram(int n) {
  std::string src =
      "enum Maybe[T] {\n  Nothing\n  Just($v: T)\n}\n"
      "sub half($n: Int): Option[Int] {\n  if $n % 2 == 0 { Some($n / 2) } else { None }\n}\n"
      "sub digit($s: Str): Result[Int, Str] {\n  if $s == \"1\" { Ok(1) } else { Err(\"bad \" ~ $s) }\n}\n";
  for (int i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    src += "enum E" + k + " {\n  A" + k + "\n  B" + k + "($x: Int, $s: Str)\n  C" + k + "($f: Float, $e: E" + k +
           ")\n  sub m($self, $d: Int): Int = $d + " + k + "\n}\n";
    src += "sub g" + k + "($n: Int): Option[Int] {\n  $e = C" + k + "(1.5, B" + k + "($n, \"s\"))\n  $j = Just($n)\n";
    src += "  $q = half($e.m($n))?\n  $r = digit(\"1\").map(sub($v) = $v + $q).unwrap_or(0)\n";
    src += "  half($r).filter(sub($v) = $v > 0)\n}\n";
  }
  src += "sub main() {\n";
  for (int i = 0; i < n; ++i) src += "  print(g" + std::to_string(i) + "(4).unwrap_or(-1))\n";
  src += "}\n";
  return src;
}

// Enums and their subs per second.
void BM_GenerateCEnumsCarriers(benchmark::State& state) { generate(state, enumCarrierProgram, 1); }
BENCHMARK(BM_GenerateCEnumsCarriers)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// One list literal of n elements, names and literals mixed with a few
// branches, a map literal of n keys, and a sub called with n arguments:
// each value read before the later ones is held across them, and the keys
// are told distinct, which must stay linear in n.
std::string longLiteralProgram(int n) {
  std::string src = "sub wide(";
  for (int i = 0; i < n; ++i) src += (i ? ", $a" : "$a") + std::to_string(i) + ": Int";
  src += "): Int = $a0 + $a" + std::to_string(n - 1) + "\nsub main() {\n  $x = 3\n  @xs = [";
  for (int i = 0; i < n; ++i)
    src += std::string(i ? ", " : "") + (i % 3 == 0 ? "$x" : i % 100 == 1 ? "if $x > 1 { 1 } else { 2 }" : std::to_string(i));
  src += "]\n  print(@xs.sum())\n  %m = {";
  for (int i = 0; i < n; ++i) src += std::string(i ? ", " : "") + "\"k" + std::to_string(i) + "\": " + std::to_string(i);
  src += "}\n  print(%m{\"k0\"})\n  print(wide(";
  for (int i = 0; i < n; ++i) src += std::string(i ? ", " : "") + (i % 2 ? "$x" : std::to_string(i));
  src += "))\n}\n";
  return src;
}

// Elements per second.
void BM_GenerateCLongLiterals(benchmark::State& state) { generate(state, longLiteralProgram, 3); }
BENCHMARK(BM_GenerateCLongLiterals)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// A private directory for one benchmark's files.
struct Scratch {
  std::string dir;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vorn-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const char* kLoop =
    "sub main(): Int {\n"
    "  mut $sum = 0\n"
    "  for $i in 1..200000000 {\n"
    "    $sum = $sum + $i * $i % 7\n"
    "  }\n"
    "  print($sum)\n"
    "  0\n"
    "}\n";

// The same loop by hand, with the same checked arithmetic on Int.
const char* kLoopC =
    "#include <stdint.h>\n#include <stdio.h>\n#include <stdlib.h>\n"
    "static int64_t chk(int64_t v, int bad) { if (bad) { fputs(\"panic: integer overflow\\n\", stderr); "
    "exit(1); } return v; }\n"
    "int main(void) {\n  int64_t sum = 0;\n  for (int64_t i = 1; i <= 200000000; i++) {\n"
    "    int64_t sq, s; int b1 = __builtin_mul_overflow(i, i, &sq);\n    chk(0, b1);\n"
    "    int b2 = __builtin_add_overflow(sum, sq % 7, &s);\n    sum = chk(s, b2);\n  }\n"
    "  printf(\"%lld\\n\", (long long)sum);\n  return 0;\n}\n";

// Builds the scalar loop with vorn's back end into `exe`.
bool buildLoop(const std::string& exe) {
  vorn::ast::Arena arena;
  vorn::ast::ArenaScope scope(arena);
  Checked c = check(kLoop);
  return c.info && !vorn::codegen::CompileModulesWithOptions(c.prog, c.info, {}, exe, false);
}

void BM_VornBuild(benchmark::State& state) {
  Scratch s;
  for (auto _ : state) {
    if (!buildLoop(s.dir + "/loop")) return state.SkipWithError("vorn build failed");
  }
}
BENCHMARK(BM_VornBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CcAloneOnTheSameMainC(benchmark::State& state) {
  Scratch s;
  std::string text;
  {
    vorn::ast::Arena arena;
    vorn::ast::ArenaScope scope(arena);
    Checked c = check(kLoop);
    auto t = vorn::codegen::GenerateCMulti(c.prog, c.info, {});
    if (!t) return state.SkipWithError("generation failed");
    text = *t;
  }
  std::ofstream(s.dir + "/main.c") << text;
  for (auto _ : state) {
    if (vorn::codegen::runCC(s.dir + "/main.c", s.dir + "/loop", false))
      return state.SkipWithError("cc failed");
  }
}
BENCHMARK(BM_CcAloneOnTheSameMainC)->Unit(benchmark::kMillisecond)->Iterations(5);

// Runs an executable with its output on the null device; its exit status.
int runQuietly(const std::string& exe) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ScalarLoopBuiltByVorn(benchmark::State& state) {
  Scratch s;
  if (!buildLoop(s.dir + "/loop")) return state.SkipWithError("vorn build failed");
  for (auto _ : state)
    if (runQuietly(s.dir + "/loop") != 0) return state.SkipWithError("the loop failed");
}
BENCHMARK(BM_ScalarLoopBuiltByVorn)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScalarLoopHandWrittenC(benchmark::State& state) {
  Scratch s;
  std::ofstream(s.dir + "/loop.c") << kLoopC;
  if (vorn::codegen::runCC(s.dir + "/loop.c", s.dir + "/loop", false)) return state.SkipWithError("cc failed");
  for (auto _ : state)
    if (runQuietly(s.dir + "/loop") != 0) return state.SkipWithError("the loop failed");
}
BENCHMARK(BM_ScalarLoopHandWrittenC)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
