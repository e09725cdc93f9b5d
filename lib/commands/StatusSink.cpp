/*
 * Hands each report straight to the one registered sink, within the caller's own call, or drops it
 * when none is set.
 */
#include "commands/StatusSink.h"

#include "commands/FormatText.h"
#include "Strings.h"

namespace tessera {
namespace {
// Borrowed, not owned: a sink must be replaced or set to null here before it is destroyed. No lock
// guards the pointer, so changing it must not overlap a report from another thread.
StatusSink* g_sink = nullptr;
}

void SetStatusSink(StatusSink* sink) { g_sink = sink; }
StatusSink* GetStatusSink() { return g_sink; }

void SetStatus(const std::string& text, StatusSink::Outcome outcome) {
    if (g_sink) g_sink->SetStatus(text, outcome);
}

void ShowError(const std::string& text) {
    if (g_sink) g_sink->ShowError(text);
}

// The text is formatted even when no sink will get it. The cast makes a code of -1 arrive as
// 4294967295.
void ShowDomError(Status code) { ShowError(FormatText(text::DomError, static_cast<unsigned>(code.code()))); }

void ReportUnreadable(const std::string& name) {
    if (g_sink) g_sink->PictureUnreadable(name);
}

void ReportDamaged(const std::string& name, std::size_t bytes) {
    if (g_sink) g_sink->PictureDamaged(name, bytes);
}

void ReportDamagedKept(const std::string& name) {
    if (g_sink) g_sink->DamagedPictureKept(name);
}

void ReportWritten(const std::string& name, std::uint64_t bytes) {
    if (g_sink) g_sink->PictureWritten(name, bytes);
}

void ReportOldCopy(const std::string& copy) {
    if (g_sink) g_sink->OldCopyLeft(copy);
}

void ReportRead(const std::string& name, std::uint64_t bytes) {
    if (g_sink) g_sink->PictureRead(name, bytes);
}

}  // namespace tessera
