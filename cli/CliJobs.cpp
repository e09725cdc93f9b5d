#include "CliJobs.h"

#include "CliCommands.h"
#include "CliSink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <map>
#include <new>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Owner of one descriptor, which it closes when it lets go of it.
class UniqueFd {
public:
    UniqueFd() = default;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }

    // The descriptor, or -1 when none is held.
    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }
    // Closes the held descriptor, if any, and takes fd.
    void reset(int fd = -1) noexcept {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// A run of tasks handed to a child: where its output waits, and how it ended.
struct Job {
    std::size_t begin = 0, end = 0;
    pid_t pid = -1;
    UniqueFd out, err;
    bool done = false;
    int status = ExitOk;
    int signal = 0;         // the signal that ended the child, else 0
    bool unwaited = false;  // it could not be waited for, so how it ended is not known
};

// How far a child got, written by the child after each task and read once it has ended:
// the tasks it finished and where its standard output stood then.
struct Progress {
    std::atomic<std::uint64_t> finished{0};
    std::atomic<std::uint64_t> outEnd{0};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// Owner of the progress slots of every job, in memory shared with the children.
class SharedProgress {
public:
    explicit SharedProgress(std::size_t count) : m_bytes(std::max<std::size_t>(1, count) * sizeof(Progress)) {
        void* at = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        m_slots = new (at) Progress[std::max<std::size_t>(1, count)];
    }
    SharedProgress(const SharedProgress&) = delete;
    SharedProgress& operator=(const SharedProgress&) = delete;
    ~SharedProgress() { ::munmap(m_slots, m_bytes); }
    Progress& operator[](std::size_t i) { return m_slots[i]; }

private:
    std::size_t m_bytes;
    Progress* m_slots = nullptr;
};

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int EndingCount = sizeof EndingSignals / sizeof EndingSignals[0];

// The children that an ending signal is passed on to, one slot per job in flight, and
// the signal that came: fixed storage that the handler reads without locking.
std::atomic<pid_t>* g_workers = nullptr;
std::size_t g_workerSlots = 0;
volatile sig_atomic_t g_ending = 0;
static_assert(std::atomic<pid_t>::is_always_lock_free);

void PassOn(int sig) {
    const int saved = errno;
    g_ending = sig;
    for (std::size_t i = 0; i < g_workerSlots; ++i)
        if (const pid_t pid = g_workers[i].load(); pid > 0) ::kill(pid, sig);
    errno = saved;
}

// The signal dispositions while children run, restored at the end.  SIGCHLD is at its
// default, so that every child can be waited for even when whoever started us ignored
// it (the children would be reaped unseen); an ending signal that the program does not
// ignore is passed on to the children, so that none goes on saving documents alone.
class WorkerSignals {
public:
    WorkerSignals(std::atomic<pid_t>* slots, std::size_t count);
    WorkerSignals(const WorkerSignals&) = delete;
    WorkerSignals& operator=(const WorkerSignals&) = delete;
    ~WorkerSignals() { Restore(); }
    // Puts back the dispositions the program had: in a new child, and when this ends.
    void Restore() noexcept;
    // Installs the handlers again after Restore.
    void Catch() noexcept;

private:
    struct sigaction m_child {};
    struct sigaction m_previous[EndingCount] {};
    bool m_caught[EndingCount] = {};
};

WorkerSignals::WorkerSignals(std::atomic<pid_t>* slots, std::size_t count) {
    g_workers = slots;
    g_workerSlots = count;
    g_ending = 0;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &dfl, &m_child);
    for (int k = 0; k < EndingCount; ++k) {
        m_caught[k] = ::sigaction(EndingSignals[k], nullptr, &m_previous[k]) == 0 &&
                      m_previous[k].sa_handler != SIG_IGN;
    }
    Catch();
}

void WorkerSignals::Catch() noexcept {
    struct sigaction pass {};
    pass.sa_handler = PassOn;  // no SA_RESTART: the wait for a child returns at once
    for (int sig : EndingSignals) sigaddset(&pass.sa_mask, sig);
    for (int k = 0; k < EndingCount; ++k)
        if (m_caught[k]) ::sigaction(EndingSignals[k], &pass, nullptr);
}

void WorkerSignals::Restore() noexcept {
    for (int k = 0; k < EndingCount; ++k)
        if (m_caught[k]) ::sigaction(EndingSignals[k], &m_previous[k], nullptr);
    ::sigaction(SIGCHLD, &m_child, nullptr);
}

// Holds the ending signals back while it exists, so that a child is in its slot before
// a signal can be passed on.
class SignalHold {
public:
    SignalHold() {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : EndingSignals) sigaddset(&held, sig);
        ::sigprocmask(SIG_BLOCK, &held, &m_before);
    }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
    ~SignalHold() { ::sigprocmask(SIG_SETMASK, &m_before, nullptr); }

private:
    sigset_t m_before;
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

int StatusOf(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    return ExitFailed;
}

// Each job in flight holds two files here, and each child needs room for its own work:
// the window of jobs in flight keeps both under the limit of open files.  0 when not
// even one job fits.
std::size_t Window(unsigned jobs) {
    constexpr rlim_t kHeadroom = 64;
    const std::size_t wanted = std::size_t{jobs} * 4;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
    if (limit.rlim_cur < kHeadroom + 4) return 0;
    return std::min<std::size_t>(wanted, (limit.rlim_cur - kHeadroom) / 2);
}

// One batch of tasks in children: which runs are started, which are done, and what has
// been printed, in order.
class Batch {
public:
    Batch(const ParallelTasks& tasks, unsigned jobs, std::size_t window, CliSink& sink);
    int Run();

private:
    void StartMore();
    bool Start(std::size_t c);
    [[noreturn]] void RunChild(std::size_t c);
    void RunHere(std::size_t c);
    void EmitDone();
    void Emit(Job& job, Progress& progress);
    void Reap();
    [[noreturn]] void EndBy(int sig);

    const ParallelTasks& m_tasks;
    CliSink& m_sink;
    std::size_t m_lanes, m_window;
    std::vector<Job> m_jobs;
    SharedProgress m_progress;
    std::vector<std::atomic<pid_t>> m_slots;
    WorkerSignals m_signals;
    std::map<pid_t, std::size_t> m_running;
    const pid_t m_parent = ::getpid();
    std::size_t m_next = 0, m_printed = 0;
    int m_worst = ExitOk;
};

Batch::Batch(const ParallelTasks& tasks, unsigned jobs, std::size_t window, CliSink& sink)
    : m_tasks(tasks), m_sink(sink), m_lanes(std::min<std::size_t>(jobs, window)), m_window(window),
      m_jobs([&] {
          // A child takes a run of tasks, so that starting it costs little beside its
          // work: a fresh child finds all its memory new, and each page it touches
          // first costs the kernel more than a task of a few pictures does.  Two runs a
          // lane or more still even out slow tasks.
          const std::size_t chunk = std::max<std::size_t>(1, tasks.count / (std::size_t{jobs} * 2));
          std::vector<Job> all((tasks.count + chunk - 1) / chunk);
          for (std::size_t c = 0; c < all.size(); ++c)
              all[c].begin = c * chunk, all[c].end = std::min(tasks.count, (c + 1) * chunk);
          return all;
      }()),
      m_progress(m_jobs.size()), m_slots(window), m_signals(m_slots.data(), m_slots.size()) {}

int Batch::Run() {
    while (m_printed < m_jobs.size()) {
        if (g_ending == 0) StartMore();
        EmitDone();
        if (!m_running.empty()) Reap();
        else if (g_ending != 0) EndBy(g_ending);
    }
    m_signals.Restore();
    if (g_ending != 0) EndBy(g_ending);
    return m_worst;
}

void Batch::StartMore() {
    while (m_next < m_jobs.size() && m_running.size() < m_lanes && m_next - m_printed < m_window) {
        if (Start(m_next)) {
            m_running[m_jobs[m_next].pid] = m_next;
            ++m_next;
            continue;
        }
        if (!m_running.empty()) return;  // wait for a child to end, then try again
        // No child can be had at all: what is done is printed, then this run goes here.
        EmitDone();
        RunHere(m_next);
        m_printed = ++m_next;
    }
}

// Starts run c in a child writing to memory files; false when it cannot be started.
bool Batch::Start(std::size_t c) {
    Job& job = m_jobs[c];
    job.out.reset(::memfd_create("tessera-cli-out", MFD_CLOEXEC));
    job.err.reset(::memfd_create("tessera-cli-err", MFD_CLOEXEC));
    if (!job.out || !job.err) return false;
    std::fflush(nullptr);
    {
        SignalHold hold;
        job.pid = ::fork();
        if (job.pid < 0) return false;
        if (job.pid > 0) {
            m_slots[c % m_slots.size()].store(job.pid);
            return true;
        }
        m_signals.Restore();
    }
    RunChild(c);
}

void Batch::RunChild(std::size_t c) {
    // Should this process end, the child ends too, rather than go on saving documents
    // whose output nobody reads.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != m_parent) ::_exit(ExitFailed);
    // Without exec, the memory files of the other jobs stay open here: close them, so
    // that many jobs do not take the child's room for files.
    Job& job = m_jobs[c];
    for (Job& other : m_jobs) {
        if (&other == &job) continue;
        other.out.reset();
        other.err.reset();
    }
    int status = ExitFailed;
    if (::dup2(job.out.get(), STDOUT_FILENO) >= 0 && ::dup2(job.err.get(), STDERR_FILENO) >= 0) {
        job.out.reset();
        job.err.reset();
        m_sink.BecomeWorker();
        status = ExitOk;
        try {
            for (std::size_t i = job.begin; i < job.end; ++i) {
                status = std::max(status, m_tasks.run(i));
                std::fflush(nullptr);
                const off_t outEnd = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
                m_progress[c].outEnd.store(static_cast<std::uint64_t>(std::max<off_t>(0, outEnd)));
                m_progress[c].finished.store(i + 1 - job.begin);
            }
        } catch (...) {
            status = ExitFailed;
        }
    }
    std::fflush(nullptr);
    ::_exit(status);
}

// Runs c here, with the program's own signal dispositions, as when there are no children.
void Batch::RunHere(std::size_t c) {
    m_jobs[c].out.reset();
    m_jobs[c].err.reset();
    m_signals.Restore();
    for (std::size_t i = m_jobs[c].begin; i < m_jobs[c].end; ++i) m_worst = std::max(m_worst, m_tasks.run(i));
    m_signals.Catch();
}

void Batch::EmitDone() {
    for (; m_printed < m_next && m_jobs[m_printed].done; ++m_printed) Emit(m_jobs[m_printed], m_progress[m_printed]);
}

// Copies a finished job's output out and lets go of it.  The tasks a child left
// unfinished are told of where their output would have been.
void Batch::Emit(Job& job, Progress& progress) {
    std::string out = ReadBack(job.out.get());
    const std::size_t finished = job.begin + static_cast<std::size_t>(progress.finished.load());
    const bool cut = m_tasks.lost && finished < job.end;
    if (cut) out.resize(std::min<std::size_t>(out.size(), progress.outEnd.load()));
    m_sink.CopyOut(out);
    for (std::size_t i = finished; cut && i < job.end; ++i) m_tasks.lost(i);
    m_sink.CopyErr(ReadBack(job.err.get()));
    if (job.signal != 0) m_sink.Error("a worker process ended with signal " + std::to_string(job.signal));
    if (job.unwaited) m_sink.Error("a worker process could not be waited for");
    job.out.reset();
    job.err.reset();
    m_worst = std::max(m_worst, job.status);
}

// Waits for a child to end.  An ending signal breaks the wait off; when no child is
// left to wait for (someone else reaped them), every running one counts as failed.
void Batch::Reap() {
    int wstatus = 0;
    const pid_t pid = ::waitpid(-1, &wstatus, 0);
    if (pid < 0 && errno == EINTR) return;
    if (pid < 0) {
        for (auto& [unused, c] : m_running) m_jobs[c].done = m_jobs[c].unwaited = true, m_jobs[c].status = ExitFailed;
        m_running.clear();
        return;
    }
    auto it = m_running.find(pid);
    if (it == m_running.end()) return;
    Job& job = m_jobs[it->second];
    m_slots[it->second % m_slots.size()].store(0);
    job.done = true;
    job.status = StatusOf(wstatus);
    job.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    m_running.erase(it);
}

// Once every child has ended: prints what they printed, then ends this process by the
// signal that ended them, as whoever sent it expects.
void Batch::EndBy(int sig) {
    EmitDone();
    m_signals.Restore();
    m_sink.FinishOutput();
    std::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(128 + sig);
}

}  // namespace

unsigned ProcessorCount() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

int RunInParallel(const ParallelTasks& tasks, unsigned jobs, CliSink& sink) {
    const std::size_t window = Window(jobs);
    if (window == 0 || tasks.count == 0) {
        int worst = ExitOk;
        for (std::size_t i = 0; i < tasks.count; ++i) worst = std::max(worst, tasks.run(i));
        return worst;
    }
    Batch batch(tasks, jobs, window, sink);
    return batch.Run();
}
