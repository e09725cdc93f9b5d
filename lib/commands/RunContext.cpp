/*
 * Forwards events to the listener and turns those about pictures into progress counts. Totals come
 * from expect(); tell() and pictureSaved() move the done counts on through advance(), and finish()
 * gives the closing report.
 */
#include "commands/RunContext.h"

namespace tessera {
namespace {
// The most often that progress is told while a run goes.
constexpr std::chrono::milliseconds kProgressEvery{100};
}  // namespace

void RunContext::tell(const Event& event) {
    if (m_event) m_event(event);
    switch (event.kind) {
    case Event::Kind::PictureEmbedded:
        if (m_holdEmbedded) m_held.push_back(event.bytes);
        else advance(event.bytes);
        break;
    case Event::Kind::PictureExtracted:
    case Event::Kind::PictureDamaged: advance(event.bytes); break;
    default: break;
    }
}

bool RunContext::cancelled() {
    if (!m_stopped && m_cancel && m_cancel->load(std::memory_order_relaxed)) m_stopped = true;
    return m_stopped;
}

void RunContext::expect(std::uint64_t bytes, int pictures) {
    m_done.bytesTotal = bytes;
    m_done.picturesTotal = pictures;
}

void RunContext::advance(std::uint64_t bytes) {
    m_done.bytesDone += bytes;
    ++m_done.picturesDone;
    if (!m_progress) return;
    const auto now = std::chrono::steady_clock::now();
    // A zero m_told means nothing was told yet, so the first picture reports at once; one finished
    // 40 ms later is counted but not told.
    if (m_told != std::chrono::steady_clock::time_point{} && now - m_told < kProgressEvery) return;
    m_told = now;
    m_progress(m_done);
}

bool RunContext::pictureSaved() {
    // With nothing held no count moves, but the caller still learns whether to go on.
    if (!m_held.empty()) {
        advance(m_held.front());
        m_held.pop_front();
    }
    return !cancelled();
}

void RunContext::finish() {
    if (!m_stopped)
        for (; !m_held.empty(); m_held.pop_front()) advance(m_held.front());
    // Skips the interval check, so counts that advance() kept back still arrive.
    if (m_progress) m_progress(m_done);
}

}  // namespace tessera
