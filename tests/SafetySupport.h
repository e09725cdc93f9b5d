// What the safety tests share: a step run in a child process under limits (a user without
// root rights, a file size limit, a small scratch file system, memory and wall-clock
// bounds), runs of tessera-cli, and snapshots of folders to show what changed.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessera::safety {

// True in a build with AddressSanitizer, which reserves more address space than any
// address-space limit allows; memory is then bounded by what the child really used.
bool UnderAddressSanitizer();

// The bounds of a child process.
struct Limits {
    bool unprivileged = true;         // run as nobody when the tests run as root
    rlim_t fileSize = RLIM_INFINITY;  // RLIMIT_FSIZE, with SIGXFSZ ignored: a full disk for one file
    rlim_t memory = RLIM_INFINITY;    // RLIMIT_AS, where the build allows one
    int wallSeconds = 120;            // the child is killed after this long
};

// How a child ended.
struct ChildOutcome {
    bool exited = false;  // ended through exit(), with status
    int status = -1;
    int signal = 0;         // the signal that ended it, else 0
    bool timedOut = false;  // killed by the wall clock
    long maxRssKb = 0;      // its peak resident memory
    std::string report;     // what its step gave back
    // True when it ran its step to the end and exited with 0.
    bool completed() const { return exited && status == 0 && !timedOut; }
    std::string describe() const;
};

// Runs prepare (with the caller's rights, e.g. root to mount a file system), then applies
// the limits and runs step, in a child process; the text that step gives comes back as
// the report.  Any exception ends the child with status 3.
ChildOutcome RunChild(const Limits& limits, const std::function<std::string()>& step,
                      const std::function<void()>& prepare = {});

// The user and group a step runs as when the tests run as root; the caller's otherwise.
unsigned UnprivilegedUid();
unsigned UnprivilegedGid();
// Hands path and everything below it to the unprivileged user (when running as root), so
// that the step may write what a user may write in their own folder.
void GiveToUser(const std::string& path);

// A tmpfs mounted over a folder in a mount namespace of the calling process only; meant
// for a child's prepare step.  Needs root; Available() says whether it can be had here.
class ScratchFileSystem {
public:
    static bool Available();
    // Mounts a roomy tmpfs over path (which must exist).  Throws when it cannot.
    explicit ScratchFileSystem(const std::string& path);
    // Shrinks the file system so that exactly `pages` pages stay free beyond what is used.
    void LeaveFree(std::uint64_t pages);
    std::uint64_t freePages() const;
    static std::uint64_t PageSize();

private:
    std::string m_path;
};

// A folder's content, recursively: relative path -> kind and content ("file 12 <hash>",
// "link target", "dir", "fifo", "other").  Two equal snapshots mean nothing there changed.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& folder);
// The differences between two snapshots, one line each; empty when equal.
std::string Differences(const Snapshot& before, const Snapshot& after);

// The name patterns of the temporary files that a save or a picture write uses:
// ".tessera-*.tmp", and ".DOC.tessera-*.tmp" for the copies of an in-place write of DOC.
bool IsTemporaryName(const std::string& name);

// A run of tessera-cli.
struct CliRun {
    std::vector<std::string> args;
    std::string cwd = "/";
    bool unprivileged = false;
    // When set: the run goes through strace, which makes the nth call of a system call
    // fail with errno ("write", 3, "ENOSPC"); nth 0 traces only (the trace comes back).
    std::optional<std::string> injectCall;
    int injectNth = 0;
    std::string injectError = "EIO";
    bool fdPaths = false;  // the trace shows the path each descriptor stands for (strace -y)
    // When set, standard input is a pipe that gives these bytes; else it is the caller's.
    std::optional<std::string> input;
};
struct CliResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    std::string out, err, trace;
};
CliResult RunCli(const CliRun& run);
// The path of the tessera-cli program under test.
std::string CliPath();
// In a child process: runs the program args[0] with args; the child ends with 127 when it
// cannot.
[[noreturn]] void Exec(std::vector<std::string> args);
// Starts tessera-cli with args, its output thrown away; inChild runs in the child first.
// Gives the child's pid.
pid_t StartCli(const std::vector<std::string>& args, const std::function<void()>& inChild = {});
// Whether system calls can be made to fail through strace here.
bool CanInjectFaults();

// Reads the whole file, or nothing when it cannot be read (like test::ReadFile, for large
// files too).
std::optional<std::string> Slurp(const std::string& path);
// Random bytes of the given length, the same for the same index.
std::string RandomBytes(std::size_t n, unsigned index);

}  // namespace tessera::safety
