// The installer's command runner: shell commands (archive tools, kit scripts)
// run through system(), with their outcome worded for the trace.
#pragma once

#include <cstddef>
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

/// Text of a command that was ended at its deadline.
std::string TimedOutText(const char* command, int timeoutSeconds);

/// RunCommand with a deadline (0: none): the command and what it starts run
/// in a process group of their own, which is ended at the deadline (SIGTERM,
/// SIGKILL two seconds later); the result is then -1 with the text
/// "++ cmd %s -> command did not finish within %d seconds".  Standard input
/// and output are the installer's own; the command starts with the default
/// actions of SIGINT and SIGPIPE.
int RunCommandWithin(const char* command, int timeoutSeconds, std::string* message);

/// Runs command with a deadline (0: none), standard input from /dev/null and
/// standard output captured into *output, at most outputLimit bytes (the
/// command is ended when it prints more; what it printed up to the bound is
/// kept).  Result and message as RunCommandWithin; a command ended at the
/// bound gives -1 with "++ cmd %s -> output exceeds %zu bytes".
int CaptureCommandWithin(const char* command, int timeoutSeconds, std::size_t outputLimit, std::string* output,
                         std::string* message);

/// The installer's way to run a command: traces "++ cmd %s", flushes every
/// output stream (so what the installer printed comes before what the command
/// prints), runs it with SIGCHLD at its default action (so the reaper cannot
/// take the shell's status) and with SIGINT and SIGPIPE at their default
/// actions for the command, and traces the runner's text when the result is
/// not 0.
int ExecuteCommand(const std::string& command);
/// The same with a deadline in seconds (0: none), as RunCommandWithin.
int ExecuteCommand(const std::string& command, int timeoutSeconds);
