/*
 * Scans the argument vector for the help and version switches and builds the matching text with
 * exit code 0, or returns nothing so that start-up goes on. The scan only sets two flags and the
 * choice is made after it, so the order of the switches does not matter.
 */
#include "Quillmar/App/CommandLine.h"

#include "Platform/Core/Paths.h"

#include <cstring>

namespace {
constexpr const char* kHelp =
    "Usage: quillmar [OPTION | quillmar:URL ...]\n"
    "A clipboard manager for the X11 desktop: it keeps what you copy and pastes it again from a\n"
    "panel that the show-interface shortcut (Ctrl+Shift+V unless changed) opens.\n"
    "\n"
    "Started with no argument, it runs in the tray; a second start hands its command line to the\n"
    "running copy and ends.\n"
    "\n"
    "  --stop-monitoring    ask the running copy to stop keeping copies\n"
    "  --resume-monitoring  ask the running copy to keep copies again\n"
    "  quillmar:URL         a link of the program's own (quillmar://show-sync-status),\n"
    "                       handed to the running copy\n"
    "  -h, --help           print this text and exit\n"
    "  -v, --version        print the version and exit\n";
} // namespace

std::optional<CommandLineAnswer> informationalAnswer(int argc, const char* const* argv) {
    bool help = false, version = false;
    // Index 0 is the program name, so with argc 0 or 1 the loop never runs.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a) continue;
        // Only a whole, case-sensitive match counts: "-hv" sets neither flag, and a quillmar: link
        // passes without an error.
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) help = true;
        else if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-v") == 0) version = true;
    }
    if (help) return CommandLineAnswer{kHelp, 0};
    if (version) {
        const std::string line = std::string(platform::kAppName) + " " + platform::shortVersionString().toStdString() +
                                 " (" + platform::buildVersionString().toStdString() + ")\n";
        return CommandLineAnswer{line, 0};
    }
    return std::nullopt;
}
