// Saving a document: libxml2 writes the tree, and every outside text is written where
// its token stands, from its own file, one at a time.
#include "xml/XmlDocument.h"

#include "fs/AtomicFile.h"
#include "fs/DocumentWrite.h"
#include "fs/BufferedWriter.h"
#include "fs/FileSystem.h"
#include "xml/lifted/OutsideText.h"
#include "fs/UniqueFd.h"
#include "xml/DocumentState.h"
#include "xml/XmlDoctype.h"
#include "xml/XmlFaultPlan.h"
#include "xml/parse/XmlParse.h"
#include "xml/parse/XmlWalk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessera {
namespace {

struct XmlFree {
    void operator()(void* p) const noexcept { xmlFree(p); }
};
using XmlString = std::unique_ptr<xmlChar, XmlFree>;
struct BufferFree {
    void operator()(xmlBufferPtr buffer) const noexcept { xmlBufferFree(buffer); }
};

// Whether a document saved in this encoding opens again.  A stateful encoding (UTF-7,
// HZ) writes even the XML declaration in its own code, which no parser then reads: such
// a document is not saved rather than saved unreadable over the user's copy.
bool WritesBackReadably(const char* encoding) {
    static const char probe[] = "<p a=\"&#233;\">&#233;</p>";
    XmlDocOwner doc(xmlReadMemory(probe, sizeof probe - 1, nullptr, nullptr, BaseParseOptions()));
    std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    if (!doc || !buffer) return false;
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buffer.get(), encoding, 0);
    bool written = ctxt && xmlSaveDoc(ctxt, doc.get()) >= 0;
    if (ctxt && xmlSaveClose(ctxt) < 0) written = false;
    if (!written) return false;
    XmlDocOwner back(xmlReadMemory(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                                   xmlBufferLength(buffer.get()), nullptr, nullptr, BaseParseOptions()));
    xmlNodePtr root = back ? xmlDocGetRootElement(back.get()) : nullptr;
    if (!root) return false;
    XmlString text(xmlNodeGetContent(root));
    XmlString attribute(xmlGetProp(root, reinterpret_cast<const xmlChar*>("a")));
    return text && attribute && std::strcmp(reinterpret_cast<const char*>(text.get()), "\xC3\xA9") == 0 &&
           std::strcmp(reinterpret_cast<const char*>(attribute.get()), "\xC3\xA9") == 0;
}

// The file that saving to path writes: a link is followed to the file it names, so the
// link itself stays a link.
std::string ResolveSaveTarget(const std::string& path) {
    return FollowLinks(path).value_or(path);  // a new file when it cannot be resolved
}

// Passes libxml2's output on to the file, writing each outside text in place of its
// token.  Tokens are looked for in the output itself, so they are found wherever
// libxml2 put them and in whatever pieces it hands them over.
class Splicer {
public:
    Splicer(BufferedWriter& out, const OutsideTexts& texts, std::vector<OutsideTexts::Written>& written,
            const std::function<bool()>& pictureWritten)
        : m_out(out), m_texts(texts), m_written(written), m_pictureWritten(pictureWritten), m_seen(texts.size()) {}

    // Gives 0 or an errno value.
    int write(const char* data, std::size_t n) {
        m_pending.append(data, n);
        const std::string& prefix = m_texts.prefix();
        std::size_t at = 0, keepFrom = std::string::npos;
        for (std::size_t hit = m_pending.find(prefix); hit != std::string::npos; hit = m_pending.find(prefix, at)) {
            std::size_t length = 0;
            std::optional<std::size_t> index = m_texts.tokenAt(std::string_view(m_pending).substr(hit), length);
            if (!index) {
                if (!cutShort(hit)) return EIO;  // a token of no text: the file would not say what the tree says
                keepFrom = hit;
                break;
            }
            if (m_seen[*index]) return EIO;  // one text in two places
            m_seen[*index] = true;
            if (int err = m_out.write(m_pending.data() + at, hit - at)) return err;
            const std::uint64_t offset = m_out.position();
            std::uint32_t sum = 0;
            if (int err = m_texts.write(*index, m_out, m_scratch, sum)) return err;
            m_written.push_back({*index, offset, m_out.position() - offset, sum});
            if (m_pictureWritten && m_texts.isPicture(*index) && !m_pictureWritten()) return ECANCELED;
            at = hit + length;
        }
        // The end may hold the start of a token that the next piece completes.
        if (keepFrom == std::string::npos)
            keepFrom = std::max(at, m_pending.size() - std::min(m_pending.size(), prefix.size() - 1));
        if (int err = m_out.write(m_pending.data() + at, keepFrom - at)) return err;
        m_pending.erase(0, keepFrom);
        return 0;
    }
    int finish() {
        if (m_pending.find(m_texts.prefix()) != std::string::npos) return EIO;
        int err = m_out.write(m_pending.data(), m_pending.size());
        m_pending.clear();
        return err;
    }

private:
    // Whether the output from hit on is a token that its end cuts short: the prefix and
    // digits only.
    bool cutShort(std::size_t hit) const {
        for (std::size_t i = hit + m_texts.prefix().size(); i < m_pending.size(); ++i)
            if (m_pending[i] < '0' || m_pending[i] > '9') return false;
        return true;
    }

    BufferedWriter& m_out;
    const OutsideTexts& m_texts;
    std::vector<OutsideTexts::Written>& m_written;
    const std::function<bool()>& m_pictureWritten;
    std::vector<bool> m_seen;
    std::string m_pending;
    OutsideScratch m_scratch;
};

// What the texts of the tree ask of a save: how many text nodes stand for outside texts,
// and whether the saved form can hold every text (libxml2 writes no text longer than
// limit, the document's tree text limit, and only where tokens stand for texts can an
// outside text be written).
struct TreeTexts {
    std::size_t outside = 0;
    bool fit = true;
};
TreeTexts TextsOf(xmlDocPtr doc, bool tokensStand, std::size_t limit) {
    TreeTexts texts;
    WalkTree(reinterpret_cast<xmlNodePtr>(doc), [&](xmlNodePtr node) {
        std::size_t index = 0;
        if (OutsideTextOf(node, index)) {
            ++texts.outside;
            texts.fit = texts.fit && tokensStand;
        } else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content) {
            texts.fit = texts.fit && std::strlen(reinterpret_cast<const char*>(node->content)) <= limit;
        }
        return true;
    });
    return texts;
}

// Where libxml2's output goes: straight into large writes, or through the splicer.
struct Output {
    BufferedWriter* out;
    Splicer* splicer;  // nullptr when the document holds no outside text
    int error = 0;
};

// libxml2 hands its output over in pieces of about 4 KB.
int WriteOutput(void* context, const char* buffer, int len) {
    auto* output = static_cast<Output*>(context);
    const auto n = static_cast<std::size_t>(len);
    output->error = output->splicer ? output->splicer->write(buffer, n) : output->out->write(buffer, n);
    return output->error ? -1 : len;
}

}  // namespace

Status XmlDocument::save(const std::string& path, const std::function<bool()>& pictureWritten) {
    return write(path, false, pictureWritten);
}

Status XmlDocument::saveOver(const std::string& path, const std::function<bool()>& pictureWritten) {
    if (Status s = HitFault(m_state->faults.get(), XmlCall::Save); Failed(s)) return s;
    if (standsAt(path) != status::Ok) return status::Fail;
    return write(path, true, pictureWritten);
}

Status XmlDocument::write(const std::string& path, bool overOwnFile, const std::function<bool()>& pictureWritten) {
    if (!overOwnFile)
        if (Status s = HitFault(m_state->faults.get(), XmlCall::Save); Failed(s)) return s;
    m_lastError.clear();
    const char* encoding = m_doc->encoding ? reinterpret_cast<const char*>(m_doc->encoding) : nullptr;
    if (encoding && !WritesBackReadably(encoding)) {
        m_lastError = "the encoding " + std::string(encoding) + " cannot be written back readably";
        return status::Fail;
    }
    const TreeTexts texts = TextsOf(m_doc.get(), m_outside->enabled(), m_state->options.treeTextLimit);
    if (!texts.fit) {
        m_lastError = "a picture text is longer than a document in " + std::string(encoding ? encoding : "UTF-8") +
                      " can hold";
        return status::Fail;
    }
    auto [folder, name] = SplitPath(ResolveSaveTarget(path));
    auto fail = [this](int err) {
        m_lastError = std::strerror(err);
        return StatusFromErrno(err);
    };
    if (name.empty()) return fail(EISDIR);
    UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail(errno);
    // Asked again of the folder that is written: a link put in place of the document
    // since it was asked must not lead the save to another file.
    struct stat target;
    const bool own = m_file.known && ::fstatat(dir.get(), name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISREG(target.st_mode) && IdentityOf(target) == m_file;
    if (overOwnFile && !own) {
        m_lastError = "another file stands at its name now, not the one that was opened";
        return status::Fail;
    }

    std::vector<OutsideTexts::Written> written;
    UniqueFd saved;
    int err = ReplaceDocument(dir.get(), name, AtomicFile::Flush::Yes, [&](int fd) {
        written.clear();
        BufferedWriter out(fd);
        std::optional<Splicer> splicer;
        if (m_outside->size() > 0) splicer.emplace(out, *m_outside, written, pictureWritten);
        Output output{&out, splicer ? &*splicer : nullptr};
        const DoctypeWriting doctype(m_doc.get(), m_doctype);
        const int options = (m_declared ? 0 : XML_SAVE_NO_DECL) | doctype.saveOptions();
        xmlSaveCtxtPtr ctxt = xmlSaveToIO(WriteOutput, nullptr, &output, encoding, options);
        if (!ctxt) return ENOMEM;
        const long saved_ = xmlSaveDoc(ctxt, m_doc.get());
        const int closed = xmlSaveClose(ctxt);
        if (output.error) return output.error;
        if (saved_ < 0 || closed < 0) return EIO;
        if (splicer)
            if (int e = splicer->finish()) return e;
        // Every outside text of the tree was written, or its token stood where no text
        // could be found (an encoding that changed it): the file would lose a picture.
        if (written.size() != texts.outside) return EIO;
        if (int e = out.finish()) return e;
        // The texts are read from what was written from now on.
        if (!written.empty()) saved.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        return 0;
    });
    if (err) return fail(err);
    // Saved over its own file, the document stands in the file just written from now on
    // (a new one, unless it was written in place).
    if (own) {
        if (::fstatat(dir.get(), name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) noteFile(path, target);
        else m_file = FileIdentity{};
    }
    if (std::shared_ptr<const SourceFile> file = saved ? SourceFile::Adopt(std::move(saved), m_state->options.watchWrites) : nullptr)
        m_outside->adopt(file, written);
    return status::Ok;
}

}  // namespace tessera
