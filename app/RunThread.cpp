#include "RunThread.h"

#include <QMetaObject>

CRunThread::CRunThread(QObject* parent) : QObject(parent) {}

CRunThread::~CRunThread() {
    Cancel();
    if (m_thread.joinable()) m_thread.join();
}

bool CRunThread::Start(std::function<void()> work, std::function<void()> done) {
    if (m_running) return false;
    // The thread of the last run posted its end and returned; it is joined by now unless
    // that end is still on its way.
    if (m_thread.joinable()) m_thread.join();
    m_cancel.store(false);
    m_running = true;
    m_done = std::move(done);
    m_thread = std::thread([this, work = std::move(work)] {
        work();
        Post([this] { End(); });
    });
    return true;
}

void CRunThread::Post(std::function<void()> fn) {
    bool first = false;
    {
        const std::lock_guard lock(m_mutex);
        first = m_posted.empty();
        m_posted.push_back(std::move(fn));
    }
    // One delivery takes everything posted until it runs.
    if (first) QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void CRunThread::Deliver() {
    for (;;) {
        std::function<void()> fn;
        {
            const std::lock_guard lock(m_mutex);
            if (m_posted.empty()) return;
            fn = std::move(m_posted.front());
            m_posted.pop_front();
        }
        fn();
    }
}

void CRunThread::End() {
    if (!m_running) return;
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
    const std::function<void()> done = std::move(m_done);
    m_done = nullptr;
    if (done) done();
}

void CRunThread::Wait() {
    if (!m_running) return;
    if (m_thread.joinable()) m_thread.join();
    Deliver();
}
