// The contents view's own thread.  It opens the document again, from the file the window
// opened, and does the view's slow work on that copy: listing, previews, and reading the
// pictures that the view saves, opens or extracts.  So neither a large document nor a
// large picture holds up the window, and the window's own document stays its thread's.
#pragma once

#include "tessera/tessera.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CContentsWorker {
public:
    // Work on the thread's document; doc is null when none is open or it could not be opened.
    using Job = std::function<void(const tessera::Document* doc)>;

    CContentsWorker();
    // Drops the work that waits and waits for the work under way.
    ~CContentsWorker();
    CContentsWorker(const CContentsWorker&) = delete;
    CContentsWorker& operator=(const CContentsWorker&) = delete;

    // Drops the listings and previews that wait, then opens the document at path (none
    // for an empty path) for the work that follows.
    void Open(std::string path);
    // Runs job after the jobs posted before it.  A droppable job (a listing) is dropped by
    // the next Open; others run on the document that was open when they were posted.
    void Post(Job job, bool droppable = false);
    // Runs job once no posted job waits; of the previews waiting, the last asked runs first,
    // as it is the one most likely in sight.
    void PostPreview(Job job);
    // Whether any work waits or is under way.
    bool Busy() const;

private:
    struct Task {
        Job job;
        bool droppable = false;
        std::optional<std::string> open;  // set: opens this path instead of running a job
    };
    void Loop();
    bool NextTask(Task& task);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_jobs;
    std::deque<Job> m_previews;
    bool m_stop = false;
    int m_running = 0;
    // Touched by the thread alone.
    std::optional<tessera::Document> m_doc;
    std::thread m_thread;  // last: starts once everything above exists
};
