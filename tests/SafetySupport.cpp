/*
 * Runs code and the command-line program in child processes whose limits, user, input and failures
 * a test controls, and compares what they leave on disk. RunChild forks, applies Limits inside the
 * child and runs a function there, sending its text back through a pipe; RunCli and StartCli fork
 * and then replace the child with the program by way of Exec. Set-up that cannot be undone, such
 * as dropping root or mounting a scratch file system, belongs in such a child so that the test
 * process keeps its own state. Snapshots flatten a folder into path and description pairs, which
 * Differences then compares.
 */
#include "SafetySupport.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tessera::safety {
namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// A write to a pipe may take a part of the text, so the loop moves on by what was taken. An
// interrupted write is tried again; another failure ends the loop without a word, as the child has
// no other way to report.
void WriteAllTo(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t n = text.size();
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Does nothing unless root. The groups go first, because setgroups and setgid need the privilege
// that setuid gives up; for root, setuid changes the saved id too, so there is no way back.
void DropPrivileges() {
    if (::geteuid() != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0)
        throw std::runtime_error("cannot drop privileges");
}

// Runs in the child, since these changes last as long as the process. Soft and hard limits are set
// alike, so a process without privilege cannot raise them again, and root is dropped last.
void ApplyLimits(const Limits& limits) {
    if (limits.fileSize != RLIM_INFINITY) {
        // By default the signal would kill a process that writes past the limit; ignored, it lets
        // the write fail with EFBIG, which the code under test can then handle. An ignored signal
        // stays ignored across exec.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r {
            limits.fileSize, limits.fileSize
        };
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) throw std::runtime_error("RLIMIT_FSIZE");
    }
    // AddressSanitizer reserves a vast range of addresses for its shadow memory, so a build with
    // it could not run under a limit on address space.
    if (limits.memory != RLIM_INFINITY && !UnderAddressSanitizer()) {
        struct rlimit r {
            limits.memory, limits.memory
        };
        if (::setrlimit(RLIMIT_AS, &r) != 0) throw std::runtime_error("RLIMIT_AS");
    }
    if (limits.unprivileged) DropPrivileges();
}

// Reads everything from fd until its end or the deadline; false when the deadline came.
bool DrainUntil(int fd, std::string& out, std::chrono::steady_clock::time_point deadline) {
    char buf[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        struct pollfd p {
            fd, POLLIN, 0
        };
        // Waits at most a second at a time, which also keeps the value within int; the deadline is
        // looked at again on each turn. With 2500 ms left the waits are 1000, 1000 and about 500
        // ms.
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

std::uint64_t Fnv1a(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// Adds the entry at relative, then goes down into it if it is a directory. Keys are relative to
// root, with "." for root itself, so snapshots of different folders can be compared. lstat keeps
// links from being followed: a link is recorded by its target, and a loop of links cannot trap the
// walk. A path that cannot be examined gets no entry.
void SnapshotInto(const std::string& root, const std::string& relative, Snapshot& out) {
    std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    std::string key = relative.empty() ? "." : relative;
    char mode[16];
    // Keeps the permission bits along with set-user-id, set-group-id and sticky, so a change of
    // mode alone shows up as a difference: 0644 gives " 0644".
    std::snprintf(mode, sizeof mode, " %04o", static_cast<unsigned>(st.st_mode & 07777));
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        out[key] = "link " + fs::read_symlink(path, ec).string();
    } else if (S_ISREG(st.st_mode)) {
        std::string content = Slurp(path).value_or("<unreadable>");
        out[key] = "file " + std::to_string(content.size()) + " " + std::to_string(Fnv1a(content)) + mode;
    } else if (S_ISDIR(st.st_mode)) {
        out[key] = std::string("dir") + mode;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(path, ec)) {
            std::string name = entry.path().filename().string();
            SnapshotInto(root, relative.empty() ? name : relative + "/" + name, out);
        }
    } else {
        out[key] = S_ISFIFO(st.st_mode) ? "fifo" : "other";
    }
}

// Gives the first executable match in the order of PATH, or an empty string when there is none,
// which CanInjectFaults takes as absent.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

// GCC defines a macro, while Clang answers through __has_feature. The second test is nested
// because a preprocessor without __has_feature could not parse the call, even behind a defined()
// in the same condition.
bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

std::string ChildOutcome::describe() const {
    std::string s;
    // The timeout is tested first because RunChild ends such a child with SIGKILL, so signal is
    // set as well and would hide the real reason.
    if (timedOut)
        s = "killed by the wall clock";
    else if (signal)
        s = std::string("ended by signal ") + strsignal(signal);
    else if (exited)
        s = "exited with " + std::to_string(status);
    else
        s = "did not run";
    s += ", peak memory " + std::to_string(maxRssKb / 1024) + " MiB";
    if (!report.empty()) s += ", report: " + report.substr(0, 2000);
    return s;
}

// The parent reads the report until the pipe closes, and only then waits for the child; waiting
// first would hang on a report larger than the pipe holds. If the pipe or the fork fails, the
// outcome comes back with nothing filled in.
ChildOutcome RunChild(const Limits& limits, const std::function<std::string()>& step,
                      const std::function<void()>& prepare) {
    // Text still in stdio buffers would be copied by fork and could be printed a second time by
    // the child.
    std::fflush(nullptr);
    int fds[2];
    ChildOutcome outcome;
    if (::pipe2(fds, O_CLOEXEC) != 0) return outcome;
    pid_t pid = ::fork();
    if (pid < 0) return outcome;
    if (pid == 0) {
        ::close(fds[0]);
        int code = 0;
        std::string report;
        try {
            // Comes before the limits, so it still has the caller's privileges and unlimited
            // files. An exception from here, from the limits or from step becomes the report, with
            // exit status 3.
            if (prepare) prepare();
            ApplyLimits(limits);
            report = step();
        } catch (const std::exception& e) {
            report = std::string("exception: ") + e.what();
            code = 3;
        }
        WriteAllTo(fds[1], report);
        ::_exit(code);
    }
    ::close(fds[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.wallSeconds);
    if (!DrainUntil(fds[0], outcome.report, deadline)) {
        outcome.timedOut = true;
        ::kill(pid, SIGKILL);
    }
    ::close(fds[0]);
    int wstatus = 0;
    struct rusage usage {};
    // wait4 rather than waitpid, because it also hands back the resource use of this one child;
    // Linux gives ru_maxrss in KiB.
    while (::wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    outcome.maxRssKb = usage.ru_maxrss;
    if (WIFEXITED(wstatus)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        outcome.signal = WTERMSIG(wstatus);
    }
    return outcome;
}

unsigned UnprivilegedUid() { return ::geteuid() == 0 ? Nobody : ::geteuid(); }
unsigned UnprivilegedGid() { return ::geteuid() == 0 ? NoGroup : ::getegid(); }

// Hands a path, and what lies below it if it is a directory, to the user that DropPrivileges
// switches to. Without root there is no switch, so nothing needs to change. Links are changed
// themselves, and a link to a directory is not entered.
void GiveToUser(const std::string& path) {
    if (::geteuid() != 0) return;
    if (::lchown(path.c_str(), Nobody, NoGroup) != 0) throw std::runtime_error("lchown " + path);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) return;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (::lchown(it->path().c_str(), Nobody, NoGroup) != 0) throw std::runtime_error("lchown");
}

// Finds out by trying, once per process, as a container may refuse mounts even to root. The
// attempt runs in a child because the constructor moves its caller into a new mount namespace; the
// mount goes away with that child, and rmdir then finds an empty folder.
bool ScratchFileSystem::Available() {
    static const bool available = [] {
        if (::geteuid() != 0) return false;
        std::string dir = (fs::temp_directory_path() / "tessera-mount-XXXXXX").string();
        if (!::mkdtemp(dir.data())) return false;
        Limits none;
        // ApplyLimits runs before the step, and without root the mount would fail.
        none.unprivileged = false;
        ChildOutcome probe = RunChild(none, [&] {
            ScratchFileSystem fsys(dir);
            return std::string("mounted");
        });
        ::rmdir(dir.c_str());
        return probe.completed() && probe.report == "mounted";
    }();
    return available;
}

// Call it in a child process, as it changes the mounts the whole process sees. The order matters:
// a new namespace first, then its mounts made private, and only then the tmpfs, which could
// otherwise spread to the outer namespace through shared mounts.
ScratchFileSystem::ScratchFileSystem(const std::string& path) : m_path(path) {
    if (::unshare(CLONE_NEWNS) != 0) throw std::runtime_error(std::string("unshare: ") + std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw std::runtime_error(std::string("private mounts: ") + std::strerror(errno));
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0777") != 0)
        throw std::runtime_error(std::string("mount tmpfs: ") + std::strerror(errno));
}

std::uint64_t ScratchFileSystem::PageSize() { return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)); }

std::uint64_t ScratchFileSystem::freePages() const {
    struct statvfs sv;
    if (::statvfs(m_path.c_str(), &sv) != 0) return 0;
    return sv.f_bavail * sv.f_frsize / PageSize();
}

// Resizes the tmpfs so that exactly this many pages are free. With 3 pages used, 5 wanted and
// pages of 4096 bytes, the size becomes 8 * 4096 = 32768. The flags are given again because a
// remount replaces them.
void ScratchFileSystem::LeaveFree(std::uint64_t pages) {
    struct statvfs sv;
    if (::statvfs(m_path.c_str(), &sv) != 0) throw std::runtime_error("statvfs");
    std::uint64_t used = (sv.f_blocks - sv.f_bfree) * sv.f_frsize / PageSize();
    std::string options = "size=" + std::to_string((used + pages) * PageSize());
    if (::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        throw std::runtime_error(std::string("remount tmpfs: ") + std::strerror(errno));
    if (freePages() != pages) throw std::runtime_error("tmpfs did not take its size");
}

Snapshot TakeSnapshot(const std::string& folder) {
    Snapshot out;
    SnapshotInto(folder, "", out);
    return out;
}

// Gives an empty string when the snapshots are equal. The first pass finds what was removed or
// changed, the second what is new.
std::string Differences(const Snapshot& before, const Snapshot& after) {
    std::string out;
    for (const auto& [path, what] : before) {
        auto it = after.find(path);
        if (it == after.end())
            out += "removed: " + path + "\n";
        else if (it->second != what)
            out += "changed: " + path + " (" + what + " -> " + it->second + ")\n";
    }
    for (const auto& [path, what] : after)
        if (!before.count(path)) out += "added: " + path + " (" + what + ")\n";
    return out;
}

// The first pattern takes names such as ".tessera-x-1.tmp", the second those that carry a
// document's name, such as ".doc.xml.tessera-old-x-1.tmp". Both need the leading dot, so "doc.xml"
// matches neither.
bool IsTemporaryName(const std::string& name) {
    return ::fnmatch(".tessera-*.tmp", name.c_str(), 0) == 0 || ::fnmatch(".*.tessera-*.tmp", name.c_str(), 0) == 0;
}

std::string CliPath() { return TESSERA_CLI; }

namespace {

// In a child: makes standard input a pipe that a process of its own fills with bytes.
void FeedStandardInput(const std::string& bytes) {
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(126);
    // A separate process writes because input larger than the pipe would block before the program
    // had started to read. It closes its own read end so that its writes fail once the program is
    // gone; otherwise it could block for good, holding the output pipes open and RunCli with them.
    // The other side closes the write end, or the program would never see the end of its input.
    if (::fork() == 0) {
        ::close(fds[0]);
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fds[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0) ::_exit(1);
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    if (::dup2(fds[0], 0) != 0) ::_exit(126);
    ::close(fds[0]);
}

}  // namespace

// Runs the program to its end and collects both outputs, under strace when injectCall is set. Exit
// statuses 125, 126 and 127 can also come from the child's set-up: dropping privileges, the folder
// or the input, and exec. The trace file is opened to everyone because strace itself may run
// without privilege.
CliResult RunCli(const CliRun& run) {
    CliResult result;
    std::fflush(nullptr);
    std::string traceFile = (fs::temp_directory_path() / "tessera-trace-XXXXXX").string();
    bool tracing = run.injectCall.has_value();
    if (tracing) {
        int fd = ::mkstemp(traceFile.data());
        if (fd < 0) return result;
        ::close(fd);
        ::chmod(traceFile.c_str(), 0666);
    }
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (::chdir(run.cwd.c_str()) != 0) ::_exit(126);
        if (run.input) FeedStandardInput(*run.input);
        if (run.unprivileged) {
            try {
                DropPrivileges();
            } catch (...) {
                ::_exit(125);
            }
        }
        std::vector<std::string> args;
        if (tracing) {
            // LeakSanitizer cannot run under a tracer; everything else stays on.
            std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
            ::setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
            args = {FindProgram("strace"), "-f", "-qq", "-o", traceFile, "-e", "trace=" + *run.injectCall};
            // With injectNth at 0 the calls are traced but none fails. For "write", "ENOSPC" and 3
            // the option reads "inject=write:error=ENOSPC:when=3", which makes the third write
            // fail.
            if (run.injectNth > 0)
                args.push_back("-e"), args.push_back("inject=" + *run.injectCall + ":error=" + run.injectError +
                                                     ":when=" + std::to_string(run.injectNth));
            if (run.fdPaths) args.push_back("-y");
            args.push_back("--");
        }
        args.push_back(CliPath());
        args.insert(args.end(), run.args.begin(), run.args.end());
        Exec(std::move(args));
    }
    ::close(out[1]);
    ::close(err[1]);
    // Both pipes at once, so that neither can fill up and block the program.
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll passes over a negative descriptor, so the other pipe can still be drained;
                // the loop ends when both have closed.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (tracing) {
        result.trace = Slurp(traceFile).value_or("");
        ::unlink(traceFile.c_str());
    }
    return result;
}

// Never returns: it becomes the program or exits with 127. args[0] must be a path, as execv does
// not search PATH.
void Exec(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Returns at once, and the caller must reap the child. Exec keeps the process id, so a signal sent
// to it reaches the program itself. inChild runs after the output is redirected, so what it prints
// is lost too.
pid_t StartCli(const std::vector<std::string>& args, const std::function<void()>& inChild) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (inChild) inChild();
        std::vector<std::string> all{CliPath()};
        all.insert(all.end(), args.begin(), args.end());
        Exec(std::move(all));
    }
    return pid;
}

// An installed strace may still be forbidden to trace, so a harmless run has to succeed and show a
// write in its trace. The answer is kept for the life of the process.
bool CanInjectFaults() {
    static const bool can = [] {
        if (FindProgram("strace").empty()) return false;
        CliRun run;
        run.args = {"--version"};
        run.injectCall = "write";
        CliResult r = RunCli(run);
        return r.exitStatus == 0 && r.trace.find("write(") != std::string::npos;
    }();
    return can;
}

// An empty file gives an empty string; a missing one, or something other than a regular file,
// gives nullopt. O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, which
// fstat then turns away.
std::optional<std::string> Slurp(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// The same n and index give the same bytes on every run, so a test can build its expected content
// anew. The last step copies only what is left: for n = 1048577 it takes one byte of the eight.
std::string RandomBytes(std::size_t n, unsigned index) {
    std::mt19937_64 gen(0x7e55e7aULL + index);
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t v = gen();
        std::memcpy(out.data() + i, &v, std::min<std::size_t>(8, n - i));
    }
    return out;
}

}  // namespace tessera::safety
