// The three commands of the vorn executable.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vorn::driver {

// The interactive loop over a line reader and a text writer; its status.
int repl(std::FILE* in, std::FILE* out);

// Runs a program; `out` receives what it prints. Gives the exit status.
int runFile(const std::string& file, std::FILE* out);

// The build command on the arguments after "build". Gives the exit status.
int buildFile(const std::vector<std::string>& args);

}  // namespace vorn::driver
