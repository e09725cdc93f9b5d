// A way for tests to make the document services fail on purpose: the k-th call of a
// kind, counted from when it is armed, gives a chosen failure code instead of working.
#pragma once

#include "xml/Status.h"

namespace tessera {

// The kinds of document-service call that can be made to fail.
enum class XmlCall {
    Create, Load, Save, DocumentElement, SelectNodes, SelectSingleNode, Length, Item,
    GetAttribute, SetAttribute, CreateNode, ReadText, WriteText, AppendChild, RemoveChild,
    Count_
};

namespace xmlfaults {
// Makes the nth call (1 = the next one) of that kind give code; one plan per kind.
void FailNth(XmlCall call, int nth, Status code);
// Forgets every plan and every count.
void Clear();
// Counts a call of that kind: Ok, or the planned failure code when it is due.
Status Hit(XmlCall call);
}  // namespace xmlfaults

}  // namespace tessera
