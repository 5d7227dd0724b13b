#ifndef __TESTS_SUPPORT_PROCESS_H_
#define __TESTS_SUPPORT_PROCESS_H_

#include <string>
#include <vector>

// Runs a program (looked up in PATH) with its arguments, without a shell, and
// waits for it. The exit code, or -1 when it could not start; standard output
// goes to *output when given.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr);

#endif
