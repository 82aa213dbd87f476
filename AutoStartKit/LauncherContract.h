#pragma once
// The "killLauncher" signal between the main program and the login launcher, on the session bus.
// The launcher owns kLauncherServiceName; the main program sends the signal (one argument: the
// main program's bundle identifier) only while that name has an owner, and the launcher quits
// when it receives it with that argument.

namespace autostart::launcher {

inline constexpr const char* kLauncherServiceName = "app.quillmar.Quillmar.Helper";
inline constexpr const char* kObjectPath = "/app/quillmar/Quillmar";
inline constexpr const char* kInterface = "app.quillmar.Quillmar.Launcher";
inline constexpr const char* kKillLauncher = "killLauncher";

} // namespace autostart::launcher
