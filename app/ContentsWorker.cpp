/*
 * Runs one background thread over two queues guarded by a single mutex: m_jobs, taken from the
 * front, and m_previews, taken from the back and only while m_jobs is empty. Callers queue work
 * and wake the thread; Loop takes a task, runs it with the lock released and comes back for the
 * next. An open travels through m_jobs like a job, so its place there decides which document a job
 * sees.
 */
#include "ContentsWorker.h"

#include <algorithm>
#include <exception>

CContentsWorker::CContentsWorker() : m_thread([this] { Loop(); }) {}

CContentsWorker::~CContentsWorker() {
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so the thread cannot check m_stop, miss the change and then sleep
        // through the notify.
        m_stop = true;
        m_jobs.clear();
        m_previews.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void CContentsWorker::Open(std::string path) {
    {
        const std::lock_guard lock(m_mutex);
        // Jobs that are not droppable stay ahead of the new open, and so still run on the earlier
        // document.
        std::erase_if(m_jobs, [](const Task& t) { return t.droppable; });
        m_previews.clear();
        m_jobs.push_back(Task{{}, true, std::move(path)});
    }
    m_wake.notify_one();
}

void CContentsWorker::Post(Job job, bool droppable) {
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(Task{std::move(job), droppable, std::nullopt});
    }
    m_wake.notify_one();
}

void CContentsWorker::PostPreview(Job job) {
    {
        const std::lock_guard lock(m_mutex);
        m_previews.push_back(std::move(job));
    }
    m_wake.notify_one();
}

bool CContentsWorker::Busy() const {
    const std::lock_guard lock(m_mutex);
    return m_running > 0 || !m_jobs.empty() || !m_previews.empty();
}

// Takes the next task, waiting for one; false when the worker stops.
bool CContentsWorker::NextTask(Task& task) {
    std::unique_lock lock(m_mutex);
    // Counts the finished task off under the same lock that takes the next one, so Busy never
    // reports idle while work still waits.
    --m_running;
    m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty() || !m_previews.empty(); });
    if (m_stop) return false;
    if (!m_jobs.empty()) {
        task = std::move(m_jobs.front());
        m_jobs.pop_front();
    } else {
        task = Task{std::move(m_previews.back()), true, std::nullopt};
        m_previews.pop_back();
    }
    ++m_running;
    return true;
}

void CContentsWorker::Loop() {
    {
        const std::lock_guard lock(m_mutex);
        ++m_running;  // NextTask counts the first wait off
    }
    Task task;
    while (NextTask(task)) {
        try {
            if (task.open) {
                // Emptied first, so an empty path, a failed open or an exception leaves no
                // document rather than the earlier one.
                m_doc.reset();
                if (!task.open->empty()) {
                    tessera::Opened opened = tessera::Document::Open(*task.open);
                    if (opened) m_doc = std::move(opened.value);
                }
            } else {
                task.job(m_doc ? &*m_doc : nullptr);
            }
        } catch (const std::exception&) {
            // Memory ran out: the work is dropped, and what waits for it sees nothing come.
        }
        // Frees what the job captured now, not after the next wait, which may be long.
        task = Task{};
    }
}
