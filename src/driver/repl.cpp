// The interactive loop: banner, prompt, one line at a time parsed on its own
// and handed to the loop's evaluator; syntax and evaluation errors are
// written on the loop's output and the loop goes on. Lines are read by a
// reader that holds at most 65,536 bytes of one line; a longer line or a read
// error ends the loop with a message and status 1 (it is not taken for the
// end of the input).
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

void write(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// Parses and runs one line, writing what it gives.
void runLine(const std::string& line, ReplEvaluator& evaluator, std::FILE* out) {
  parser::Parser p = parser::New(line);
  const std::vector<ast::Stmt*> stmts = p.ParseStatements();
  if (p.HasErrors()) {
    write(out, errorListText(p.Errors(), p.ErrorCount()) + "\n");
    return;
  }
  if (stmts.empty()) return;
  if (auto text = evaluator.evalLine(stmts)) write(out, *text + "\n");
}

}  // namespace

int repl(std::FILE* in, std::FILE* out) {
  write(out, "vorn REPL (v0) \u2014 type :quit to exit\n");
  ReplEvaluator evaluator(out);
  std::string line;
  int err = 0;
  for (;;) {
    write(out, "> ");
    std::fflush(out);
    switch (readLine(in, line, err)) {
      case ReadStatus::kLine: break;
      case ReadStatus::kEnd: return 0;
      case ReadStatus::kTooLong:
        write(out, "vorn: input line too long (limit " + std::to_string(kMaxLineBytes) + " bytes with its line end)\n");
        return 1;
      case ReadStatus::kError:
        write(out, std::string("vorn: cannot read input: ") + std::strerror(err) + "\n");
        return 1;
    }
    if (line == ":quit") return 0;
    if (lexer::trimSpace(line).empty()) continue;
    runLine(line, evaluator, out);
  }
}

}  // namespace vorn::driver
