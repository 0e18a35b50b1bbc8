// Hostile stand-ins for product files, and a guard that runs a check in a
// child process so that a reader that hangs or fills memory fails the test
// instead of stopping it.  The readers must refuse all three kinds: a pipe
// without writer (opening it blocks), a device without end and a sparse file
// of gigabytes (both would fill the memory).
#pragma once

#include <array>
#include <functional>
#include <string>

namespace testsupport {

enum class HostileKind { kFifo, kEndlessDevice, kSparseGiant };
inline constexpr std::array<HostileKind, 3> kHostileKinds = {HostileKind::kFifo, HostileKind::kEndlessDevice,
                                                             HostileKind::kSparseGiant};
/// Size of the sparse file: far beyond any product file limit.
inline constexpr long long kSparseGiantSize = 8LL << 30;

const char* HostileName(HostileKind kind);
/// Creates the hostile object at path (parents created): a FIFO, a symbolic
/// link to /dev/urandom, or a sparse file of kSparseGiantSize bytes.
void MakeHostile(HostileKind kind, const std::string& path);

/// Runs check in a forked child under an alarm and (without the address
/// sanitizer, which reserves much address space) a 1 GiB address-space
/// limit.  The check returns "" when everything held, else what went wrong.
/// Returns "" when the child finished with an empty answer, else the answer
/// or how the child ended (killed by the alarm, out of memory, ...).
std::string RunBounded(const std::function<std::string()>& check);

}  // namespace testsupport
