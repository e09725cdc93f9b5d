// An XML document: the document services that every part of tessera uses.  The
// document owns its tree; XmlNode handles point into it.  Every call gives a Status.
// A document and its nodes are one thread's at a time; documents share nothing, so
// several threads may each work on documents of their own at once.
#pragma once

#include "xml/Status.h"
#include "xml/XmlNode.h"
#include "xml/XmlReading.h"
#include "xml/parse/XmlDocOwner.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct _xmlDoc;
struct stat;

namespace tessera {

class OutsideTexts;
struct DocumentState;

// Starts the XML component once per process: checks that the library found at run time
// is a release of the one tessera was built against and no older, and that it came up;
// turns off every external load and every message it would print, on every thread.  False
// when it cannot start (the version is judged on every call).  Any thread may call it,
// several at once.
bool XmlStartup();

class XmlDocument {
public:
    // Makes an empty document (no root element), which reads with options; no document
    // on failure.
    static Result<std::unique_ptr<XmlDocument>> Create(const ReadOptions& options = {});
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
    ~XmlDocument();

    // Replaces the document by the one in the file at path.  The value tells whether it
    // could be read and parsed (Ok and true; False and false when not, the document then
    // empty and lastError() saying why).  The status is a failure code (and the value
    // false) only when the service itself fails.  Large runs of picture text stay in the
    // file, which is read again where they are asked for: a file that changes meanwhile
    // gives them no more (their reads fail).  Read as the document's options say.
    Result<bool> load(const std::string& path);
    // The same, reading as options say, which the document keeps from now on.
    Result<bool> load(const std::string& path, const ReadOptions& options);
    // Writes the document to path in the encoding it declared, by way of a temporary
    // file in the same folder renamed over the target, or in place where a rename would
    // lose what the file has (ReplaceDocument, fs/DocumentWrite.h); a link is saved through to the
    // file it names.  Texts held outside the tree are written from their files, and are
    // read from the saved file from then on.  On failure the file at path is as it was
    // and lastError() says why.  pictureWritten is heard as saveOver hears it.
    Status save(const std::string& path, const std::function<bool()>& pictureWritten = {});
    // Whether path still leads, through the same folder, to the very file that the
    // document was loaded from or last saved over: Ok; False, with lastError() saying what
    // changed, when another file, a link to one or another folder stands in its way now,
    // or nothing does, or the document came from no file.
    Status standsAt(const std::string& path);
    // Saves as save(path) does, but only over that very file: where standsAt(path) is
    // False (or becomes so while the save is made) nothing is written and the status is
    // Fail.  For a document saved over the file it came from, so that a link or file put
    // in its place meanwhile is never written through.  pictureWritten (when set) is
    // called after each picture file's text is written into the new file; once it gives
    // false the save stops, and the file at path is as it was (status from ECANCELED).
    Status saveOver(const std::string& path, const std::function<bool()>& pictureWritten = {});

    // The root element; False and an empty handle when there is none.
    Result<XmlNode> documentElement() const;
    // Evaluates an XPath expression with the document as the context node; InvalidArg
    // and an empty list for an expression that does not parse or gives no node set.
    Result<XmlNodeList> selectNodes(std::string_view expression) const;
    // The first node that the expression selects; False and an empty handle for none.
    Result<XmlNode> selectSingleNode(std::string_view expression) const;
    // Makes a new element in no namespace, in no tree yet; InvalidArg and no owner for a
    // name that is no XML name.
    Result<XmlNodeOwner> createNode(std::string_view name);
    // Adds the owner's element as the root; the owner keeps it until release() (see
    // XmlNodeOwner).  InvalidArg for no element, one in a tree already, or a document
    // that has a root already.
    Status appendChild(const XmlNodeOwner& child);

    // The reason of the last failed load or save, for the user; empty otherwise.
    const std::string& lastError() const { return m_lastError; }

private:
    XmlDocument();
    friend std::size_t OutsideTextCount(const XmlDocument& doc);
    friend DocumentState& StateOf(XmlDocument& doc);
    // Makes doc the document, with texts (for it) as its outside texts.
    void adopt(XmlDocOwner doc, std::unique_ptr<OutsideTexts> texts);

    // Which file a path leads to, as the kernel tells it.
    struct FileIdentity {
        bool known = false;
        unsigned long long device = 0, inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity IdentityOf(const struct stat& st);
    Status write(const std::string& path, bool overOwnFile, const std::function<bool()>& pictureWritten = {});
    // Notes that the document stands at path: its file and the folder that path names.
    void noteFile(const std::string& path, const struct stat& file);

    XmlDocOwner m_doc;
    FileIdentity m_file;    // the file it was loaded from or last saved over
    FileIdentity m_folder;  // the folder that its path named then
    std::unique_ptr<OutsideTexts> m_outside;
    std::unique_ptr<DocumentState> m_state;  // what its libxml2 document's _private names
    bool m_declared = true;  // whether the file began with an XML declaration
    std::string m_doctype;   // the DOCTYPE declaration as the file wrote it (XmlDoctype.h)
    std::string m_lastError;
};

// How many texts the document holds outside its tree: runs of picture text lifted out
// of its file, and pictures that are encoded when it is saved.  0 for a document read on
// the plain road with no pictures embedded since.  A read of a lifted text fails, rather
// than give other bytes, once another program has written to the file.
std::size_t OutsideTextCount(const XmlDocument& doc);

}  // namespace tessera
