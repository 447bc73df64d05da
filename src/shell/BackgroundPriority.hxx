#pragma once
// Keeps the window's page ahead of Korvel's own background work when the CPUs are busy. The page's
// frames are drawn by the web process's main thread; during an ingestion that thread competes for
// a CPU with the tag and search workers, the database's storage thread in the web engine's network
// process and the SMB reader processes, none of which the page waits on while it draws. Those run
// at a lower scheduling priority (a higher nice value), so under load the scheduler gives the
// page's thread the CPU first; on an idle machine nothing changes, every thread gets a CPU at once.
//
// The engine starts its processes and threads as it needs them (a worker when the page makes one,
// the storage thread at the first request), so a watcher looks through this process's children every
// few seconds and lowers what is new. Only ever lowered: an unprivileged process may raise a nice
// value but never take it back.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace korvel::shell {

// The nice value the background threads run at.
inline constexpr int kBackgroundNice = 10;

// The nice value a thread named `thread` of a child process named `process` (both as /proc's comm
// fields give them, at most 15 characters) runs at, or nothing for a thread left as it is: the
// page's own threads (main thread, compositor, the script engine's collectors and compiler threads,
// which the main thread waits for) and any process Korvel does not know.
std::optional<int> backgroundNiceOf(std::string_view process, std::string_view thread);

// Lowers, once each, the threads of the children of `parent` (as `proc`, a folder laid out as
// /proc, lists them) that backgroundNiceOf names, by `lower(tid, nice)`; a thread whose nice value
// is already at least that is left alone. Answers how many were lowered. Throws nothing: a process
// or thread that ends meanwhile is passed over.
int lowerBackgroundThreads(const std::filesystem::path& proc, pid_t parent,
                           const std::function<bool(pid_t tid, int nice)>& lower);

// Starts the watcher of this process's children: a thread of its own (itself at the background
// nice value) that lowers their background threads at once and then every 2 s, for the life of
// the process. Once per process; later calls do nothing.
void watchBackgroundPriority();

}  // namespace korvel::shell
