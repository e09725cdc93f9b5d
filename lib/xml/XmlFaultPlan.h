// Failures of the document services made on purpose, for tests (inside the document
// services only; tests arm them through xml/XmlFaults.h): a plan says which call of a
// kind gives which failure code instead of working.  A document follows the plan that it
// was given, or else the plan of the thread that calls; no plan is shared by the process,
// so the documents of two threads never count each other's calls.  The programs arm none:
// a call then costs one look at its thread's empty plan.
#pragma once

#include "xml/Status.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tessera {

// The kinds of document-service call that can be made to fail.
enum class XmlCall {
    Create, Load, Save, DocumentElement, SelectNodes, SelectSingleNode, Length, Item,
    GetAttribute, SetAttribute, CreateNode, ReadText, WriteText, AppendChild, RemoveChild,
    Count_
};

// Every call of a plan may be made on several threads at once.
class XmlFaultPlan {
public:
    constexpr XmlFaultPlan() = default;
    XmlFaultPlan(const XmlFaultPlan&) = delete;
    XmlFaultPlan& operator=(const XmlFaultPlan&) = delete;

    // Makes the nth call (1 = the next one) of that kind give code; one plan per kind.
    void failNth(XmlCall call, int nth, Status code);
    // Forgets every plan and every count.
    void clear();
    // Counts a call of that kind: Ok, or the planned failure code when it is due.
    Status hit(XmlCall call);

private:
    struct Plan {
        std::atomic<int> remaining{0};  // calls until the failure; 0 when nothing is planned
        std::atomic<std::int32_t> code{0};
    };
    std::array<Plan, static_cast<std::size_t>(XmlCall::Count_)> m_plans{};
};

// The plan of the calling thread, which the calls of documents given no plan follow.
XmlFaultPlan& ThreadFaultPlan();

// Counts a call on plan, or on the calling thread's plan when plan is null.
inline Status HitFault(XmlFaultPlan* plan, XmlCall call) { return (plan ? *plan : ThreadFaultPlan()).hit(call); }

}  // namespace tessera
