// State of the installer process that its modules share: the program name
// for messages and the trace level of -t and -T.
#pragma once

#include <string>

/// Last component of argv[0]; prefixes many messages.
const char* InstallerProgramName();
void SetInstallerProgramName(const char* argv0);

/// Trace level: 0 quiet, raised by -t and -T.
int InstallerTraceLevel();
void RaiseInstallerTraceLevel();

/// Writes the formatted text as it is to the trace stream when tracing is on.
void InstallerTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
