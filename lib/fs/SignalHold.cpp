#include "fs/SignalHold.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace tessera {
namespace {

// An interrupted or ended program must not leave a temporary beside the user's document.
constexpr int GuardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

int IndexOf(int sig) {
    for (int k = 0; k < static_cast<int>(sizeof GuardedSignals / sizeof GuardedSignals[0]); ++k)
        if (GuardedSignals[k] == sig) return k;
    return -1;
}

// How long an ending signal waits for the files that other threads are making this
// moment to be noted or given up: each takes one system call.  The thread that the
// signal interrupted may be making one itself, which it can never finish meanwhile.
constexpr long MakingWaitNanoseconds = 100'000'000;

long NanosecondsSince(const struct timespec& start) {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec);
}

}  // namespace

SignalHold& SignalHold::Process() {
    // Constant-initialised: ready before any code runs, the handler's included.
    static constinit SignalHold hold;
    return hold;
}

void SignalHold::OnEndingSignal(int sig) {
    const int saved = errno;
    Process().endBy(sig);
    errno = saved;
}

// Removes every temporary, then gives the signal to what handled it before: by default
// the process still ends by that signal, as whoever started it expects.  During an
// overwrite the signal only waits for its end.
void SignalHold::endBy(int sig) {
    // Noted first: an overwrite that ends after the look below raises it.
    m_heldSignal.store(sig);
    int state = 0;
    while (!m_state.compare_exchange_weak(state, Ending))
        if (state != 0) return;  // held until the last overwrite ends, or another thread is ending the process
    m_heldSignal.store(0);
    // No file is noted from here on (beginMaking sees Ending); the ones being noted now are
    // awaited, so that every name below is whole and every file made is among them.
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (m_making.load() > 0 && NanosecondsSince(start) < MakingWaitNanoseconds) ::sched_yield();
    for (Slot& slot : m_slots)
        if (slot.state.load(std::memory_order_acquire) == Named) ::unlinkat(slot.dir, slot.name, 0);
    const int k = IndexOf(sig);
    if (k >= 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(sig, m_guarded[k].load(std::memory_order_acquire) ? &m_previous[k] : &dfl, nullptr);
    }
    ::raise(sig);
    // A handler of the program's own took it, and the program goes on: the hold comes back
    // with the next file.
    m_reinstall.store(true);
    m_state.store(0);
}

void SignalHold::AfterFork() {
    SignalHold& hold = Process();
    // The child has one thread: a lock that another thread of the parent held stays
    // taken in it for good, so it starts afresh.
    new (&hold.m_installing) std::mutex;
    for (Slot& slot : hold.m_slots) slot.state.store(Free, std::memory_order_relaxed);
    hold.m_making.store(0);
    hold.m_state.store(0);
    hold.m_heldSignal.store(0);
}

void SignalHold::install() {
    std::lock_guard<std::mutex> lock(m_installing);
    if (m_installed.load() && !m_reinstall.load()) return;
    // Not while a handler is still at its end; the next file tries again.
    if (m_state.load() == Ending) return;
    if (!m_installed.load()) ::pthread_atfork(nullptr, nullptr, AfterFork);
    m_reinstall.store(false);
    struct sigaction guard {};
    guard.sa_handler = OnEndingSignal;
    guard.sa_flags = SA_RESTART;
    for (int sig : GuardedSignals) sigaddset(&guard.sa_mask, sig);
    for (int k = 0; k < SignalCount; ++k) {
        struct sigaction now {};
        if (::sigaction(GuardedSignals[k], nullptr, &now) != 0) continue;
        const bool ours = !(now.sa_flags & SA_SIGINFO) && now.sa_handler == OnEndingSignal;
        if (ours || now.sa_handler == SIG_IGN) continue;
        m_previous[k] = now;
        m_guarded[k].store(true, std::memory_order_release);
        ::sigaction(GuardedSignals[k], &guard, nullptr);
    }
    m_installed.store(true);
}

int SignalHold::beginMaking(int dirfd, const std::string& name, int& slot) {
    slot = -1;
    if (!m_installed.load(std::memory_order_acquire) || m_reinstall.load(std::memory_order_relaxed)) install();
    // Counted before the look at the state: a signal that comes after this look waits.
    m_making.fetch_add(1);
    if (m_state.load() == Ending) {
        m_making.fetch_sub(1);
        return EINTR;
    }
    if (name.size() >= sizeof m_slots[0].name) return 0;
    for (int i = 0; i < Slots; ++i) {
        int free = Free;
        if (!m_slots[i].state.compare_exchange_strong(free, Filling, std::memory_order_acquire)) continue;
        m_slots[i].dir = dirfd;
        std::memcpy(m_slots[i].name, name.c_str(), name.size() + 1);
        m_slots[i].state.store(Named, std::memory_order_release);
        slot = i;
        break;
    }
    return 0;
}

void SignalHold::doneMaking() { m_making.fetch_sub(1); }

void SignalHold::forget(int slot) {
    if (slot >= 0 && slot < Slots) m_slots[slot].state.store(Free, std::memory_order_release);
}

bool SignalHold::holdOverwrite() {
    int state = m_state.load();
    do {
        if (state == Ending) return false;
    } while (!m_state.compare_exchange_weak(state, state + 1));
    return true;
}

void SignalHold::releaseOverwrite() {
    // What came meanwhile, on whichever thread, takes effect now, here.
    if (m_state.fetch_sub(1) == 1)
        if (const int sig = m_heldSignal.exchange(0)) ::raise(sig);
}

}  // namespace tessera
