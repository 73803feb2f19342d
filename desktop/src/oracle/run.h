// One run of the corpus QA oracle from the command line to the exit status.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace tarvik::oracle {

// Runs the oracle with the arguments after the program name, the repository
// root `root`, printing to `out` and `err`; returns the exit status (0, 1, 2
// or 101). Every engine process it starts is stopped before it returns.
int run_qa_oracle(const std::vector<std::string>& args, const std::filesystem::path& root,
                  std::ostream& out, std::ostream& err);

}  // namespace tarvik::oracle
