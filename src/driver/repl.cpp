// The interactive loop: banner, prompt, one line at a time parsed on its own
// and handed to the loop's evaluator; syntax and evaluation errors are
// written on the loop's output and the loop goes on. Lines are read by a
// reader that holds at most 65,536 bytes of one line; a longer line or a read
// error ends the loop with a message and status 1 (it is not taken for the
// end of the input). Every write of the loop, `print` included, goes through
// one output that keeps the first failure; a failed write ends the loop as
// it ends a program, with "print failed" on standard error and status 1, so
// output on a full disk is never lost behind a success, and a loop whose
// reader went away (SIGPIPE ignored) stops instead of evaluating its input
// for nobody.
// Tested end to end by tests/programs/repl/.
#include "driver/repl.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "driver/loader.h"
#include "driver/stages.h"
#include "lexer/lexer.h"
#include "parser/parser.h"

namespace vorn::driver {

namespace {

constexpr std::size_t kMaxLineBytes = 65536;  // a line with its line end

enum class ReadStatus { kLine, kEnd, kTooLong, kError };

// Reads the next line without its line feed and without a carriage return
// right before the line feed; a last line without a line feed counts too.
// On a read error, err holds the cause.
ReadStatus readLine(std::FILE* in, std::string& line, int& err) {
  line.clear();
  for (;;) {
    const int c = std::getc(in);
    if (c == EOF) {
      if (std::ferror(in)) {
        err = errno;
        return ReadStatus::kError;
      }
      return line.empty() ? ReadStatus::kEnd : ReadStatus::kLine;
    }
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return ReadStatus::kLine;
    }
    if (line.size() + 1 >= kMaxLineBytes) return ReadStatus::kTooLong;
    line.push_back(static_cast<char>(c));
  }
}

// The loop's output: a stream that remembers the first write or flush that
// failed (the stream buffers, so a failure may only show when flushed).
class LoopOutput : public eval::Output {
 public:
  explicit LoopOutput(std::FILE* f) : f_(f) {}

  std::optional<std::string> Write(std::string_view text) override {
    if (!failed() && std::fwrite(text.data(), 1, text.size(), f_) != text.size()) fail();
    if (failed()) return std::string(std::strerror(err_));
    return std::nullopt;
  }
  void flush() {
    if (!failed() && std::fflush(f_) != 0) fail();
  }
  bool failed() const { return err_ != 0; }

  // Ends the loop over a failed write: the message goes where it can still
  // be read.
  int failure() const {
    std::fprintf(stderr, "runtime error: print failed: %s\n", std::strerror(err_));
    return 1;
  }

 private:
  void fail() {
    err_ = errno ? errno : EIO;
    std::clearerr(f_);
  }

  std::FILE* f_;
  int err_ = 0;
};

// Parses and runs one line, writing what it gives.
void runLine(const std::string& line, ReplEvaluator& evaluator, LoopOutput& out) {
  parser::Parser p = parser::New(line);
  const std::vector<ast::Stmt*> stmts = p.ParseStatements();
  if (p.HasErrors()) {
    out.Write(errorListText(p.Errors(), p.ErrorCount()) + "\n");
    return;
  }
  if (stmts.empty()) return;
  if (auto text = evaluator.evalLine(stmts)) out.Write(*text + "\n");
}

}  // namespace

int repl(std::FILE* in, std::FILE* out) {
  LoopOutput output(out);
  output.Write("vorn REPL (v0) \u2014 type :quit to exit\n");
  ReplEvaluator evaluator(output);
  std::string line;
  int err = 0;
  for (;;) {
    output.Write("> ");
    output.flush();
    if (output.failed()) return output.failure();
    switch (readLine(in, line, err)) {
      case ReadStatus::kLine: break;
      case ReadStatus::kEnd: return 0;
      case ReadStatus::kTooLong:
        output.Write("vorn: input line too long (limit " + std::to_string(kMaxLineBytes) + " bytes with its line end)\n");
        return 1;
      case ReadStatus::kError:
        output.Write(std::string("vorn: cannot read input: ") + std::strerror(err) + "\n");
        return 1;
    }
    if (line == ":quit") return 0;
    if (lexer::trimSpace(line).empty()) continue;
    runLine(line, evaluator, output);
    // A `print` that failed ends the loop even when its error text could
    // be written after it.
    if (output.failed()) return output.failure();
  }
}

}  // namespace vorn::driver
