// One command at a time off the window's thread: the work runs on a thread of its own,
// and what it tells on the way (events, progress) and its end come back to the window's
// thread in the order they were told.
#pragma once

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CRunThread : public QObject {
    Q_OBJECT

public:
    explicit CRunThread(QObject* parent);
    // Cancels a run that still goes and waits for its thread; what it told is dropped.
    ~CRunThread() override;
    CRunThread(const CRunThread&) = delete;
    CRunThread& operator=(const CRunThread&) = delete;

    // Runs work on the thread, then done on the window's thread after everything work
    // posted.  False, doing nothing, while another run goes.
    bool Start(std::function<void()> work, std::function<void()> done);
    // From the working thread: runs fn on the window's thread, after what was posted before.
    void Post(std::function<void()> fn);
    // True from Start until just before done runs.
    bool Running() const { return m_running; }
    // Asks the run to end; it hears it through CancelFlag().
    void Cancel() { m_cancel.store(true); }
    const std::atomic<bool>& CancelFlag() const { return m_cancel; }
    // Waits for the run's thread to end and delivers at once what it posted, done included;
    // nothing without a run.
    void Wait();

private:
    void Deliver();
    void End();

    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
    std::function<void()> m_done;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;  // under m_mutex
};
