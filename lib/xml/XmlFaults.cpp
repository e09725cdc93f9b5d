#include "xml/XmlFaults.h"

#include <array>

namespace tessera::xmlfaults {
namespace {

struct Plan {
    int remaining = 0;  // calls until the failure; 0 when nothing is planned
    Status code = status::Ok;
};

// The program has one thread; the plans are process-wide like the calls they stand for.
std::array<Plan, static_cast<size_t>(XmlCall::Count_)> g_plans;

}  // namespace

void FailNth(XmlCall call, int nth, Status code) {
    g_plans[static_cast<size_t>(call)] = Plan{nth, code};
}

void Clear() { g_plans.fill(Plan{}); }

Status Hit(XmlCall call) {
    Plan& plan = g_plans[static_cast<size_t>(call)];
    if (plan.remaining <= 0 || --plan.remaining > 0) return status::Ok;
    return plan.code;
}

}  // namespace tessera::xmlfaults
