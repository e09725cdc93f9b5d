#include "CliJobs.h"

#include "CliCommands.h"
#include "CliSink.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using tessera::UniqueFd;

// A task handed to a child: where its output waits, and how it ended.
struct Job {
    pid_t pid = -1;
    UniqueFd out, err;
    bool done = false;
    int status = ExitOk;
    int signal = 0;  // the signal that ended the child, else 0
};

std::string ReadBack(int fd) {
    std::string bytes;
    if (::lseek(fd, 0, SEEK_SET) != 0) return bytes;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Runs the tasks from begin to end in turn; gives the worst status.
int RunRange(std::size_t begin, std::size_t end, const std::function<int(std::size_t)>& task) {
    int worst = ExitOk;
    for (std::size_t i = begin; i < end; ++i) worst = std::max(worst, task(i));
    return worst;
}

// Starts the tasks from begin to end in a child writing to memory files; false when it
// cannot be started.
bool Start(Job& job, std::size_t begin, std::size_t end, const std::function<int(std::size_t)>& task) {
    job.out.reset(::memfd_create("tessera-cli-out", MFD_CLOEXEC));
    job.err.reset(::memfd_create("tessera-cli-err", MFD_CLOEXEC));
    if (!job.out || !job.err) return false;
    std::fflush(nullptr);
    job.pid = ::fork();
    if (job.pid < 0) return false;
    if (job.pid > 0) return true;
    int status = ExitFailed;
    if (::dup2(job.out.get(), STDOUT_FILENO) >= 0 && ::dup2(job.err.get(), STDERR_FILENO) >= 0) {
        try {
            status = RunRange(begin, end, task);
        } catch (...) {
            status = ExitFailed;
        }
    }
    std::fflush(nullptr);
    ::_exit(status);
}

// Copies a finished job's output out and lets go of it.
int Emit(Job& job, CliSink& sink) {
    sink.CopyOut(ReadBack(job.out.get()));
    sink.CopyErr(ReadBack(job.err.get()));
    if (job.signal != 0) sink.Error("a worker process ended with signal " + std::to_string(job.signal));
    job.out.reset();
    job.err.reset();
    return job.status;
}

int StatusOf(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    return ExitFailed;
}

}  // namespace

unsigned ProcessorCount() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

int RunInParallel(std::size_t count, unsigned jobs, CliSink& sink, const std::function<int(std::size_t)>& task) {
    // A child takes a run of documents, so that starting it costs little beside its work,
    // while every worker still gets several runs to even out slow documents.
    const std::size_t chunk = std::max<std::size_t>(1, count / (std::size_t{jobs} * 8));
    const std::size_t chunks = (count + chunk - 1) / chunk;
    const auto end = [&](std::size_t c) { return std::min(count, (c + 1) * chunk); };
    std::vector<Job> all(chunks);
    std::map<pid_t, std::size_t> running;
    // Finished output waits for the documents before it; the window bounds what waits.
    const std::size_t window = std::size_t{jobs} * 4;
    std::size_t next = 0, printed = 0;
    int worst = ExitOk;
    while (printed < chunks) {
        while (next < chunks && running.size() < jobs && next - printed < window) {
            if (Start(all[next], next * chunk, end(next), task)) {
                running[all[next].pid] = next;
                ++next;
                continue;
            }
            if (!running.empty()) break;  // wait for a child to end, then try again
            // No child can be had at all: what is done is printed, then this one runs here.
            for (; printed < next; ++printed) worst = std::max(worst, Emit(all[printed], sink));
            all[next] = Job{};
            worst = std::max(worst, RunRange(next * chunk, end(next), task));
            printed = ++next;
        }
        for (; printed < next && all[printed].done; ++printed) worst = std::max(worst, Emit(all[printed], sink));
        if (running.empty()) continue;
        int wstatus = 0;
        const pid_t pid = ::waitpid(-1, &wstatus, 0);
        if (pid < 0) continue;
        auto it = running.find(pid);
        if (it == running.end()) continue;
        all[it->second].done = true;
        all[it->second].status = StatusOf(wstatus);
        all[it->second].signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
        running.erase(it);
    }
    return worst;
}
