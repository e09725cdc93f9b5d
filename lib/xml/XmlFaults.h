// A way for tests to make the document services fail on purpose: the k-th call of a
// kind, counted from when it is armed, gives a chosen failure code instead of working;
// and a way to make start-up see another version of libxml2.  For tests only.
//
// A test arms the plan of its own thread, which every call made on that thread follows
// (whichever document it is made on, or made by), unless the document was given a plan
// of its own.  Nothing armed on one thread reaches the documents of another.
#pragma once

#include "xml/XmlFaultPlan.h"
#include "xml/Status.h"

#include <memory>
#include <string_view>

namespace tessera {

class XmlDocument;

namespace xmlfaults {
// Makes the nth call (1 = the next one) of that kind on this thread give code; one plan
// per kind.
void FailNth(XmlCall call, int nth, Status code);
// Forgets every plan and every count of this thread.
void Clear();
}  // namespace xmlfaults

// Gives the document a plan of its own: its calls, its nodes' and its selections' follow
// plan, on whichever thread they are made, rather than their thread's.  nullptr gives
// the thread's back.
void GiveFaultPlan(XmlDocument& doc, std::shared_ptr<XmlFaultPlan> plan);

// Makes XmlStartup judge version, written as the library writes its own ("20914" for
// 2.9.14), in place of the library's, so that tests can see start-up fail; empty gives
// the library's own back.  For the whole process, as start-up is.
void SetXmlRuntimeVersionForTest(std::string_view version);

}  // namespace tessera
