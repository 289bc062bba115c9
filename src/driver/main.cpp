// The vorn executable: `vorn` runs the interactive loop, `vorn file.vorn`
// runs a program, `vorn build [-o output] file.vorn` builds one. The command
// runs on a thread with a 512 MiB stack, so that the recursive stages (parser,
// checker, interpreter) have room for deeply nested programs; their own depth
// guards turn anything deeper into an error. Running out of memory anywhere
// in a command ends it with "vorn: out of memory" and status 1.
// Tested end to end by tests/programs/ and tests/limits/.
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/repl.h"

namespace {

constexpr std::size_t kCommandStack = std::size_t{512} << 20;

struct Command {
  std::vector<std::string> args;
  int status = 0;
};

int runCommand(const std::vector<std::string>& args) {
  using namespace vorn::driver;
  if (args.empty()) return repl(stdin, stdout);
  if (args[0] == "build") return buildFile({args.begin() + 1, args.end()});
  if (args.size() > 1) {
    std::fputs("usage: vorn [file.vorn] | vorn build [-o output] file.vorn\n", stderr);
    return 2;
  }
  return runFile(args[0], stdout);
}

// Flushes what the program wrote before the message.
int outOfMemory() {
  std::fflush(stdout);
  std::fputs("vorn: out of memory\n", stderr);
  return 1;
}

// The stages allocate freely; an allocation that fails (a huge input under a
// memory limit) unwinds to here, freeing what the command held on the way.
// A length_error is a request larger than any allocation can be.
void* commandThread(void* arg) {
  auto* cmd = static_cast<Command*>(arg);
  try {
    cmd->status = runCommand(cmd->args);
  } catch (const std::bad_alloc&) {
    cmd->status = outOfMemory();
  } catch (const std::length_error&) {
    cmd->status = outOfMemory();
  }
  return nullptr;
}

// Runs the command on the big-stack thread; on the calling thread if no such
// thread can be made.
int runOnLargeStack(Command& cmd) {
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  started = started && pthread_attr_setstacksize(&attr, kCommandStack) == 0 &&
            pthread_create(&thread, &attr, commandThread, &cmd) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    commandThread(&cmd);
    return cmd.status;
  }
  pthread_join(thread, nullptr);
  return cmd.status;
}

// A program run builds and drops large lists and texts over and over.
// Freed heap memory is kept (up to 256 MiB of it) and reused rather than
// handed back at once, so that new small objects do not pay their page
// faults again. Blocks of 1 MiB or more are mapped on their own: a text or
// list grown by doubling then gives each outgrown block back whole, where
// on the heap it would leave a hole no larger block fits, and the peak
// would be the sum of all the sizes it passed through. The heap grows a
// huge page (2 MiB, advised in heap.cpp) past each request; a larger pad
// is memory the program may never use, touched a huge page at a time.
// The command thread takes its memory from the main heap: a thread's own
// heap grows a page or so per step, one system call each.
void keepFreedMemory() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 2 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  keepFreedMemory();
  Command cmd{{argv + 1, argv + argc}};
  const int status = runOnLargeStack(cmd);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
