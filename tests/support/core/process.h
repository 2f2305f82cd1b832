#pragma once

#include <map>
#include <string>
#include <vector>

namespace CoreTestSupport {

struct ProcessResult {
    int exitCode = -1;   // -1 when the program could not run or did not exit normally
    std::string output;  // standard output
};

// Runs a program with these arguments (raw bytes, no shell) and collects its standard output. The
// child gets this process's environment with `environment`'s variables set on top.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment = {});

}  // namespace CoreTestSupport
