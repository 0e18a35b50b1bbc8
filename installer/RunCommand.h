// The installer's command runner: shell commands (archive tools, kit scripts)
// run through system(), with their outcome worded for the trace.
#pragma once

#include <string>

/// Result of a command that did not end normally (signal, stop, no shell).
inline constexpr int kCommandFailed = -1;

/// Words the outcome of system() for command: status is what system()
/// returned, error the system error number after it.  Returns 0, the exit code
/// of a normal exit, or -1; message (when given) gets the text for a warning
/// or failure and is left alone otherwise.
int CommandOutcome(const char* command, int status, int error, std::string* message);

/// Runs command through the shell with the system error number cleared
/// beforehand; result and message as CommandOutcome.
int RunCommand(const char* command, std::string* message);

/// The installer's way to run a command: traces "++ cmd %s", flushes every
/// output stream (so what the installer printed comes before what the command
/// prints), runs it with SIGCHLD at its default action (so the reaper cannot
/// take the shell's status) and with SIGINT and SIGPIPE at their default
/// actions for the command, and traces the runner's text when the result is
/// not 0.
int ExecuteCommand(const std::string& command);
