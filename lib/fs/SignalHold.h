// The process's hold on its ending signals, SIGINT, SIGTERM and SIGHUP.  Dispositions of
// signals belong to the process, so there is one hold, SignalHold::Process(), and
// AtomicFile is its one user: it notes there every temporary file that it makes, so that
// an ending signal, on whichever thread it lands, removes them all before the process
// ends by it; and it makes such a signal wait while a file is written in place, which is
// neither old nor new meanwhile.
//
// Thread safety: every call may be made on any thread, several at once.  What the
// handler reads is fixed storage that atomic operations change, so noting and forgetting
// a file takes no lock and no system call, and the handler neither allocates nor locks.
// The handlers are installed once, with the first file noted, and then stay: a signal
// that finds no file goes on to what handled it before, as it would have without them.
// A signal that the process ignored by then (a batch run under nohup) stays ignored; a
// handler that the program installs for these signals after its first file takes their
// handling over, temporaries included.  A child of fork() starts with no file noted: its
// parent's are not its own to remove.
#pragma once

#include <atomic>
#include <climits>
#include <csignal>
#include <mutex>
#include <string>

namespace tessera {

class SignalHold {
public:
    // How many temporary files an ending signal is sure to remove; those beyond are still
    // removed on every other road.
    static constexpr int Slots = 260;

    // The hold of this process.
    static SignalHold& Process();

    // Begins making the temporary file `name` (one path component) in the folder dirfd,
    // which must stay open while the file is noted: notes it where the handler finds it
    // before the file exists, so that no moment leaves it behind.  Gives 0 and the slot
    // that names it (-1 when every slot is taken or the name is too long), or EINTR, with
    // nothing noted, when the process is ending by such a signal: nothing may be made
    // then.  Each 0 is followed by doneMaking() on the same thread once the file exists
    // or its making failed; an ending signal waits for the files being made meanwhile.
    int beginMaking(int dirfd, const std::string& name, int& slot);
    void doneMaking();
    // Forgets the file of the slot, renamed or removed by its owner; -1 is no slot.
    void forget(int slot);

    // Holds the ending signals back until releaseOverwrite: one that comes meanwhile, on
    // any thread, takes effect when the last overwrite of the process ends.  False (and
    // nothing held) when the process is ending by such a signal already.
    bool holdOverwrite();
    void releaseOverwrite();

    constexpr SignalHold() = default;
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    static void OnEndingSignal(int sig);
    static void AfterFork();
    void install();
    void endBy(int sig);

    static constexpr int SignalCount = 3;
    enum : int { Free, Filling, Named };
    struct Slot {
        std::atomic<int> state{Free};
        int dir = -1;
        char name[NAME_MAX + 1] = {};
    };
    Slot m_slots[Slots];
    // The dispositions before the hold's, for each guarded signal, and whether it is
    // guarded: set (with a release) before the handler is installed for it.
    struct sigaction m_previous[SignalCount] = {};
    std::atomic<bool> m_guarded[SignalCount] = {};
    // Files being made this moment (between beginMaking and doneMaking).
    std::atomic<int> m_making{0};
    // How many files are being written in place, or Ending once an ending signal is being
    // handled: each shuts the other out.
    static constexpr int Ending = -1;
    std::atomic<int> m_state{0};
    std::atomic<int> m_heldSignal{0};  // one that came during an overwrite
    std::atomic<bool> m_installed{false};
    std::atomic<bool> m_reinstall{false};  // a handler of the program's own took a signal
    std::mutex m_installing;
    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
};

}  // namespace tessera
