#include "Extract.h"

#include "FileSystem.h"
#include "FormatText.h"
#include "PictureFolder.h"
#include "PictureFolderMaking.h"
#include "PictureNames.h"
#include "PictureText.h"
#include "StatusSink.h"
#include "Strings.h"
#include "TransferPlan.h"
#include "XmlDocument.h"

#include <fcntl.h>
#include <new>
#include <set>
#include <sys/stat.h>

namespace tessera {
namespace {

// How pictures are written out in one walk.
struct Writing {
    bool overwrite;
    AtomicFile::Flush flush;
    DecodeScratch scratch;
    bool makeFolders = false;
    std::string text;  // one picture text at a time
};

// Where one picture goes, as a run and its plan both decide it: nothing when something
// stands at the name and overwriting is off, else the place that the name resolves to,
// once its missing folders are made when asked (a dry run only finds whether they could
// be, and then answers Inside without a parent).
std::optional<PictureFolder::Place> Locate(const std::string& name, const PictureFolder& folder, const Writing& writing,
                                           bool dry, int& parent, std::string& base, std::vector<std::string>* made) {
    // A name under which something exists is left alone before anything else is asked of
    // it, wherever it leads: there is nothing to write, so nothing to refuse.
    if (!writing.overwrite && folder.exists(name)) return std::nullopt;
    PictureFolder::Place place = folder.resolve(name, parent, base);
    if (place != PictureFolder::Place::Missing || !writing.makeFolders) return place;
    if (PictureFolder::Place making = MakePictureFolders(folder, name, dry, made); making != PictureFolder::Place::Inside)
        return making;
    if (dry) {
        base = SplitPath(PicturePath(name)).name;
        return PictureFolder::Place::Inside;
    }
    return folder.resolve(name, parent, base);
}

// Writes one picture element out; true when its file was written from the whole text.
bool ExtractPicture(const XmlNode& element, const std::string& name, const PictureFolder& folder, Writing& writing) {
    int parent = -1;
    std::string base;
    std::optional<PictureFolder::Place> located = Locate(name, folder, writing, false, parent, base, nullptr);
    if (!located) return false;
    PictureFolder::Place place = *located;
    if (place == PictureFolder::Place::Outside) {
        SetStatus(FormatText(text::PictureOutside, name.c_str()), StatusSink::Outcome::Failed);
        return false;
    }

    std::string_view content;
    Tested(element.textForDecoding(content, writing.text));
    DecodedText decoded;
    if (place == PictureFolder::Place::Missing ||
        !DecodeTextToFile(parent, base, content.data(), content.size(), writing.scratch, writing.flush, decoded)) {
        SetStatus(FormatText(text::PictureNotExtracted, name.c_str()), StatusSink::Outcome::Failed);
        return false;
    }
    ReportWritten(name, decoded.bytes);
    if (decoded.damaged) {
        ReportDamaged(name, decoded.bytes);
        return false;
    }
    SetStatus(FormatText(text::PictureExtracted, name.c_str()));
    return true;
}

// What a run would do with one picture element, without writing.  planned holds the
// paths that earlier steps write, which the run would find standing by then.
ExtractStep PlanPicture(const XmlNode& element, const std::string& name, const PictureFolder& folder,
                        Writing& writing, std::set<std::string>& planned) {
    ExtractStep step;
    step.name = name;
    std::string_view content;
    Tested(element.textForDecoding(content, writing.text));
    step.bytes = DecodedSize(content);
    step.damaged = IsDamagedPictureText(content);
    const std::string path = PicturePath(name);
    if (!writing.overwrite && planned.count(path)) {
        step.action = ExtractStep::Action::Leave;
        return step;
    }
    int parent = -1;
    std::string base;
    std::optional<PictureFolder::Place> place = Locate(name, folder, writing, true, parent, base, &step.folders);
    struct stat st;
    if (!place) step.action = ExtractStep::Action::Leave;
    else if (*place == PictureFolder::Place::Outside) step.action = ExtractStep::Action::Outside;
    else if (*place == PictureFolder::Place::Missing || base.empty()) step.action = ExtractStep::Action::NotWritten;
    else if (planned.count(path) || (parent >= 0 && ::fstatat(parent, base.c_str(), &st, 0) == 0))
        step.action = ExtractStep::Action::Replace;
    if (step.action != ExtractStep::Action::Write && step.action != ExtractStep::Action::Replace) return step;
    planned.insert(path);
    // A folder that an earlier step makes is there by then.
    std::vector<std::string> folders;
    for (std::string& made : step.folders)
        if (planned.insert(made + "/").second) folders.push_back(std::move(made));
    step.folders = std::move(folders);
    return step;
}

// Calls fn(element, name, pictures) for each picture element that extraction walks, with
// pictures the folder opened at path; none for a document without a root element, which
// is asked for first.
template <typename Fn>
void ForEachExtracted(const XmlDocument& doc, const std::string& path, Fn&& fn) {
    if (!Tested(doc.documentElement())) return;
    const PictureFolder pictures(path);
    ForEachPicture(doc, PictureKind::Binary,
                   [&](const XmlNode& node, const std::string& name, long) { fn(node, name, pictures); });
}

}  // namespace

std::vector<ExtractStep> PlanExtract(XmlDocument& doc, const std::string& folder, bool overwrite, bool makeFolders) {
    std::vector<ExtractStep> steps;
    Writing writing{overwrite, AtomicFile::Flush::No, {}, makeFolders, {}};
    std::set<std::string> planned;
    ForEachExtracted(doc, folder, [&](const XmlNode& node, const std::string& name, const PictureFolder& pictures) {
        steps.push_back(PlanPicture(node, name, pictures, writing, planned));
    });
    return steps;
}

int ExtractPictures(XmlDocument& doc, const std::string& folder, bool overwrite, AtomicFile::Flush flush,
                    bool makeFolders) {
    try {
        Writing writing{overwrite, flush, {}, makeFolders, {}};
        int count = 0;
        ForEachExtracted(doc, folder, [&](const XmlNode& node, const std::string& name, const PictureFolder& pictures) {
            if (ExtractPicture(node, name, pictures, writing)) ++count;
        });
        return count;
    } catch (const XmlError& e) {
        ShowDomError(e.code());
        return 0;
    } catch (const std::bad_alloc&) {
        ShowDomError(status::OutOfMemory);
        return 0;
    }
}

}  // namespace tessera
