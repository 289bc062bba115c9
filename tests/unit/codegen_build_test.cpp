// The build driver: main.c is written into a private temporary directory
// that is gone after success and after every failure (cc's diagnostics, cc
// missing from the search path, a refusal of the generator), and cc's
// standard error reaches the message unchanged.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>
#include <string>

#include "ast/arena.h"
#include "codegen/codegen.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::codegen {
namespace {

namespace fs = std::filesystem;

// Points TMPDIR (and, when asked, PATH) elsewhere for one test.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class BuildTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};
  std::string tmp;

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorn-build-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    tmp = pattern;
  }
  void TearDown() override { fs::remove_all(tmp); }

  std::optional<std::string> build(std::string_view src, const std::string& output) {
    parser::Parser p = parser::New(src);
    ast::Program* prog = p.ParseProgram();
    EXPECT_FALSE(p.HasErrors());
    auto checked = typecheck::CheckModule(prog, nullptr);
    EXPECT_TRUE(checked);
    EnvGuard dir("TMPDIR", tmp);
    return CompileModulesWithOptions(prog, checked->Info, {}, output, false);
  }

  // Whatever the build left in the temporary directory, the output aside.
  std::vector<std::string> leftovers(const std::string& output = "") {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp))
      if (e.path().string() != output) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(BuildTest, SuccessLeavesOnlyTheExecutable) {
  std::string exe = tmp + "/prog";
  EXPECT_EQ(build("sub main(): Int = 4\n", exe), std::nullopt);
  EXPECT_TRUE(leftovers(exe).empty());
  EXPECT_EQ(WEXITSTATUS(std::system(exe.c_str())), 4);
}

TEST_F(BuildTest, AnOutputDirectoryThatIsMissingIsReportedAndTheDirectoryGoes) {
  auto err = build("sub main() {}\n", tmp + "/missing-dir/prog");
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "write executable " + tmp + "/missing-dir/prog: No such file or directory");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BuildTest, CcDiagnosticsFollowTheSecondColonAndNothingIsLeft) {
  // A cc that fails and says why; what the output path held stays.
  std::string exe = tmp + "/prog";
  ASSERT_EQ(std::system(("printf old >" + exe).c_str()), 0);
  EnvGuard path("PATH", tmp + "/bin:" + std::string(std::getenv("PATH")));
  fs::create_directory(tmp + "/bin");
  ASSERT_EQ(std::system(("printf '#!/bin/sh\\necho broken >&2\\nexit 3\\n' >" + tmp + "/bin/cc && chmod +x " + tmp +
                         "/bin/cc").c_str()),
            0);
  auto err = build("sub main() {}\n", exe);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "cc failed: exit status 3: broken\n");
  std::vector<std::string> left = leftovers();
  std::ranges::sort(left);
  EXPECT_EQ(left, std::vector<std::string>({"bin", "prog"}));
  std::ifstream in(exe);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

TEST_F(BuildTest, MissingCcIsReportedAndTheDirectoryGoes) {
  EnvGuard path("PATH", tmp + "/no-such-bin");
  auto err = build("sub main() {}\n", tmp + "/prog");
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "cc failed: cannot start cc: No such file or directory");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BuildTest, RefusalWritesNothing) {
  auto err = build("sub main() {\n  @xs = [[[1]]]\n}\n", tmp + "/prog");
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "2:10: codegen supports one level of list nesting only (List[List[List]] is unsupported)");
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace vorn::codegen
