#pragma once
// The options the program answers on its own, before anything else starts: no display, no
// session bus, no settings or store are touched.
//
//   quillmar --help | -h        how to start it, then exit 0
//   quillmar --version | -v     "Quillmar <version> (<build>)", then exit 0

#include <optional>
#include <string>

struct CommandLineAnswer {
    std::string text; // printed on standard output, ends with a newline
    int exitCode = 0;
};

// The answer when the arguments (argv[1] …) ask for help or the version (help wins); none when
// the program is to start.
std::optional<CommandLineAnswer> informationalAnswer(int argc, const char* const* argv);
