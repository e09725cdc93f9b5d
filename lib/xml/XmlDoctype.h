// A document's DOCTYPE declaration as its file wrote it, and saving the document with it
// (inside the document services only).  libxml2 writes the internal subset again from
// what it kept of it, which is not what the file said: it drops an attribute default
// that is not valid for its type and every parameter-entity reference, and writes the
// notations in the order of a table that every process orders anew.  tessera never
// changes the DOCTYPE, so it writes it as it was read: a document that opened opens
// again, and a save depends on the document alone.
#pragma once

#include <memory>
#include <string>

#include "xml/parse/XmlParseGuard.h"

struct _xmlDoc;
struct _xmlDtd;
struct _xmlNode;

namespace tessera {

class SourceFile;

// The text of doc's DOCTYPE declaration in file, from its name (after "<!DOCTYPE" and the
// white space after it) to before its closing '>', in UTF-8 with the line breaks that the
// parser read; span is where the parser met the declaration.  Empty when doc has none, or
// when the text cannot be told for certain: the file changed or cannot be read, its
// encoding cannot be read back, or what is found is not what the parser read.
std::string ReadDoctype(const SourceFile& file, _xmlDoc* doc, const DoctypeSpan& span);

// While it lives, libxml2 writes doc's DOCTYPE declaration as "<!DOCTYPE " + text + ">"
// (text as ReadDoctype gives it).  With no text, libxml2 writes what it kept of the
// declaration, its notations ordered by name rather than as its table holds them.  doc
// is as it was again when it goes.  Nothing for a document without a DOCTYPE.
class DoctypeWriting {
public:
    DoctypeWriting(_xmlDoc* doc, const std::string& text);
    DoctypeWriting(const DoctypeWriting&) = delete;
    DoctypeWriting& operator=(const DoctypeWriting&) = delete;
    ~DoctypeWriting();

    // The save options that keep the rest of the document written as libxml2 writes it
    // from its DOCTYPE: the XHTML rules for one that names XHTML; 0 otherwise.
    int saveOptions() const;

private:
    struct Kept;
    void writeAsText();
    void orderNotations();

    _xmlDtd* m_dtd = nullptr;
    std::unique_ptr<Kept> m_kept;  // the DTD node's own fields, while they are replaced
    std::string m_text;
    bool m_xhtml = false;
    _xmlNode* m_notations = nullptr;  // the notations in order, as a text of the subset
    void* m_noNotations = nullptr;    // an empty table in place of the notations'
};

}  // namespace tessera
