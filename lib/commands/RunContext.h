// What one run of a command reports to and answers to: where its events go, how far it
// has come, and whether it is to stop.  The caller makes one for each run and keeps it;
// the commands hold nothing of it afterwards, and no run reaches another's.
#pragma once

#include "tessera/tessera.h"
#include "xml/Status.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace tessera {

class RunContext {
public:
    using EventFn = std::function<void(const Event&)>;
    using ProgressFn = std::function<void(const Progress&)>;

    // Events go nowhere, no progress is told and nothing cancels.
    RunContext() = default;
    // Events go to event (when set); progress (when set) hears how far the run has come;
    // the run ends early once *cancel (when given) is true.
    explicit RunContext(EventFn event, ProgressFn progress = {}, const std::atomic<bool>* cancel = nullptr)
        : m_event(std::move(event)), m_progress(std::move(progress)), m_cancel(cancel) {}

    // Tells event.  A picture extracted, damaged or embedded is also one more picture,
    // and its bytes, of the progress.
    void tell(const Event& event);

    // Whether the run is to stop now; once it answered yes, stopped() stays true.
    bool cancelled();
    // Whether the run was cut short by a cancel.
    bool stopped() const { return m_stopped; }

    // Whether anyone listens to progress, so that the totals are worth finding.
    bool wantsProgress() const { return static_cast<bool>(m_progress); }
    // The totals of the run, as its plan knows them.
    void expect(std::uint64_t bytes, int pictures);
    // Tells the progress once more, at the run's end; an Embed that was not cut short
    // counts the pictures still held (whose texts went into the tree) done then.
    void finish();

    // Embed: a picture embedded is one more of the progress only when its text is
    // written by the save, which is where its bytes take their time; until then it is held.
    void holdEmbedded() { m_holdEmbedded = true; }
    // The save wrote the text of the next picture held.  Gives whether the save may go on:
    // false once the run is cancelled.
    bool pictureSaved();

private:
    void advance(std::uint64_t bytes);

    EventFn m_event;
    ProgressFn m_progress;
    const std::atomic<bool>* m_cancel = nullptr;
    bool m_stopped = false;
    bool m_holdEmbedded = false;
    std::deque<std::uint64_t> m_held;  // the bytes of each picture embedded and not yet saved, in order
    Progress m_done;
    std::chrono::steady_clock::time_point m_told{};  // when progress was last told
};

// The events that the commands give: one of a picture, or of the document by its path, with
// its bytes; the document services failing; the end of a run with its count.
inline Event NamedEvent(Event::Kind kind, std::string name, std::uint64_t bytes = 0) {
    Event event;
    event.kind = kind;
    event.name = std::move(name);
    event.bytes = bytes;
    return event;
}
inline Event ServiceFailedEvent(Status code) {
    Event event;
    event.kind = Event::Kind::ServiceFailed;
    event.status = code.code();
    return event;
}
inline Event DoneEvent(int count) {
    Event event;
    event.kind = Event::Kind::Done;
    event.count = count;
    return event;
}

}  // namespace tessera
