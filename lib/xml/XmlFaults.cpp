#include "xml/XmlFaults.h"

#include "xml/DocumentState.h"

namespace tessera {

void XmlFaultPlan::failNth(XmlCall call, int nth, Status code) {
    Plan& plan = m_plans[static_cast<std::size_t>(call)];
    plan.code.store(code.code(), std::memory_order_relaxed);
    plan.remaining.store(nth, std::memory_order_release);
}

void XmlFaultPlan::clear() {
    for (Plan& plan : m_plans) plan.remaining.store(0, std::memory_order_release);
}

Status XmlFaultPlan::hit(XmlCall call) {
    Plan& plan = m_plans[static_cast<std::size_t>(call)];
    int remaining = plan.remaining.load(std::memory_order_acquire);
    // Each call takes one from the count; the one that takes the last gets the failure.
    while (remaining > 0)
        if (plan.remaining.compare_exchange_weak(remaining, remaining - 1, std::memory_order_acq_rel))
            return remaining == 1 ? Status(plan.code.load(std::memory_order_relaxed)) : status::Ok;
    return status::Ok;
}

XmlFaultPlan& ThreadFaultPlan() {
    // Constant-initialised and trivially destroyed: a thread pays nothing for it.
    static thread_local XmlFaultPlan plan;
    return plan;
}

namespace xmlfaults {
void FailNth(XmlCall call, int nth, Status code) { ThreadFaultPlan().failNth(call, nth, code); }
void Clear() { ThreadFaultPlan().clear(); }
}  // namespace xmlfaults

void GiveFaultPlan(XmlDocument& doc, std::shared_ptr<XmlFaultPlan> plan) { StateOf(doc).faults = std::move(plan); }

}  // namespace tessera
