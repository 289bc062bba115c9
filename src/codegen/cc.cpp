// Running cc on the generated text. CompileModulesWithOptions writes the
// program as main.c into a fresh private directory and runs cc on it with an
// argument vector (no shell); the directory is removed on every way out.
// cc writes the executable under a fresh name beside the output path, and
// only a build that succeeded renames it into place: a build that fails or
// is stopped while the linker writes leaves whatever the path held before.
// An interrupt, quit, termination or hang-up signal that arrives while the
// directory exists stops cc and its own children (they run in a process
// group of their own), removes the directory and the unfinished executable,
// and then ends vorn by the same signal, so a build stopped by Ctrl-C leaves
// nothing behind and still reads as interrupted to whoever started it.
// Tested by tests/unit/codegen_build_test.cpp and tests/programs/cli/.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "codegen/codegen.h"

extern char** environ;

namespace vorn::codegen {

namespace {

// The signals that stop a build. While a build holds its directory they are
// caught, so that the directory is removed before vorn ends.
constexpr int kStopSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Set by the handler; read after every step that may be cut short.
volatile std::sig_atomic_t gStopSignal = 0;
// The running cc's process group, or 0. The handler signals the whole group:
// cc leaves the compiling to children of its own.
volatile std::sig_atomic_t gChildGroup = 0;

extern "C" void onStopSignal(int sig) {
  if (gStopSignal == 0) gStopSignal = sig;
  if (pid_t group = gChildGroup; group > 0) ::kill(-group, SIGTERM);
}

// Catches the stop signals for its lifetime and restores the earlier
// dispositions after; ends the process by the signal caught, if any, once
// everything declared after it (the directory) is gone.
class StopSignals {
 public:
  StopSignals() {
    gStopSignal = 0;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      ::sigaction(kStopSignals[i], &sa, &saved_[i]);
      // A signal the caller ignores (a build under nohup) stays ignored.
      if (saved_[i].sa_handler == SIG_IGN) ::sigaction(kStopSignals[i], &saved_[i], nullptr);
    }
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &saved_[i], nullptr);
    if (int sig = gStopSignal) {
      gStopSignal = 0;
      ::raise(sig);
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction saved_[std::size(kStopSignals)];
};

// Removes the directory and everything in it when the build leaves, by any
// way; a failed removal is ignored.
class TempDir {
 public:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string errnoText(int err) { return std::strerror(err); }

// The executable while cc writes it: a fresh file in the output's directory
// (so the rename into place never crosses a file system), removed when the
// build leaves without having put it in place.
class PendingOutput {
 public:
  ~PendingOutput() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Makes the file beside `output`, with the mode a file cc created would
  // get (cc only adds the execute bits to what it finds).
  std::optional<std::string> reserve(const std::string& output) {
    std::filesystem::path dir = std::filesystem::path(output).parent_path();
    std::string pattern = (dir.empty() ? std::string(".") : dir.string()) + "/.vorn-out-XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return errnoText(errno);
    path_ = pattern;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const bool made = ::fchmod(fd, 0666 & ~mask) == 0;
    const int err = errno;
    ::close(fd);
    if (!made) return errnoText(err);
    return std::nullopt;
  }
  const std::string& path() const { return path_; }

  // Puts the executable at `output`, replacing what was there in one step.
  std::optional<std::string> commit(const std::string& output) {
    if (::rename(path_.c_str(), output.c_str()) != 0) return errnoText(errno);
    path_.clear();
    return std::nullopt;
  }

 private:
  std::string path_;
};

std::optional<std::string> writeFile(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errnoText(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return errnoText(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return errnoText(errno);
  return std::nullopt;
}

// Spawn attributes and file actions, released on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the pipe to its end, so a compiler with much to say never blocks on
// a full pipe before it is waited for.
std::string readAll(int fd) {
  std::string captured;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return captured;
    captured.append(buf, static_cast<std::size_t>(n));
  }
}

// "exit status N" and the like, or nothing for a clean exit.
std::optional<std::string> waitFailure(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return errnoText(errno);
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return "exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "abnormal termination";
}

// Clears the recorded process group when cc has been waited for, on every
// way out, so a late signal never reaches a reused process id.
struct ChildGroup {
  explicit ChildGroup(pid_t pid) {
    gChildGroup = pid;
    // A signal that came between the spawn and this record found no group.
    if (gStopSignal) ::kill(-pid, SIGTERM);
  }
  ~ChildGroup() { gChildGroup = 0; }
};

}  // namespace

std::optional<std::string> runCC(const std::string& cfile, const std::string& output, bool sanitize) {
  std::vector<std::string> args = {"cc"};
  if (sanitize) args.push_back("-fsanitize=address,undefined");
  // A path that begins with "-" is spelled so that cc cannot read it as an
  // option (`-o -lm` would otherwise link a library into `--library=m`).
  args.insert(args.end(), {"-pthread", cfile, "-o", output.starts_with('-') ? "./" + output : output, "-lm"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return "cc failed: " + errnoText(errno);
  Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.fd, 2);
  // cc gets a process group of its own, so that stopping the build reaches
  // the compiler proper and the assembler too. (The handlers vorn installs
  // do not survive into cc: exec restores their default.)
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid;
  int rc = posix_spawnp(&pid, "cc", &setup.actions, &setup.attr, argv.data(), environ);
  ::close(writeEnd.fd);
  writeEnd.fd = -1;
  if (rc != 0) return "cc failed: cannot start cc: " + errnoText(rc);
  ChildGroup group(pid);
  std::string captured = readAll(readEnd.fd);
  std::optional<std::string> why = waitFailure(pid);
  if (!why) return std::nullopt;
  if (captured.empty()) return "cc failed: " + *why;
  return "cc failed: " + *why + ": " + captured;
}

std::optional<std::string> CompileModulesWithOptions(ast::Program* root, const typecheck::TypeInfo* rootInfo,
                                                     const std::vector<Module>& modules, const std::string& output,
                                                     bool sanitize) {
  auto text = GenerateCMulti(root, rootInfo, modules);
  if (!text) return std::move(text.error().message);
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string pattern = (tmp / "vorn-codegen-XXXXXX").string();
  // Declared before the directory and the unfinished executable, so both
  // are gone when it ends the process by a signal that stopped the build.
  StopSignals stop;
  if (!::mkdtemp(pattern.data())) return "create codegen temp dir: " + errnoText(errno);
  TempDir dir(pattern);
  std::string cfile = dir.path() + "/main.c";
  if (auto err = writeFile(cfile, *text)) return "write generated C: " + *err;
  PendingOutput exe;
  if (auto err = exe.reserve(output)) return "write executable " + output + ": " + *err;
  if (gStopSignal) return "stopped";
  if (auto err = runCC(cfile, exe.path(), sanitize)) return err;
  if (gStopSignal) return "stopped";
  if (auto err = exe.commit(output)) return "write executable " + output + ": " + *err;
  return std::nullopt;
}

}  // namespace vorn::codegen
