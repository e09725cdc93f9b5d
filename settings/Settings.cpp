#include "Settings.h"

#include "SettingsPaths.h"

#include <filesystem>
#include <new>
#include <optional>
#include <string_view>
#include <sys/stat.h>

using namespace tessera;

CSettings* g_settings = nullptr;

namespace {

// Attribute names, followed by the slot or tag number.
constexpr std::string_view IdName = "id";
constexpr std::string_view TypeName = "type";
constexpr std::string_view TitleName = "title";
constexpr std::string_view TemporaryName = "temporary";
constexpr std::string_view CurrentName = "current";
constexpr std::string_view TagName = "tag";

// The attribute name with its number: "id1", "tag12".
std::string Numbered(std::string_view name, int number) { return std::string(name) + std::to_string(number); }

// The per-user folder holds nobody else's business; the program's folder keeps the
// usual rights.
constexpr mode_t PerUserFolderMode = 0700;
constexpr mode_t ProgramFolderMode = 0777;

void LoadFile(std::unique_ptr<XmlDocument>& doc, const std::string& path) {
    doc = Tested(XmlDocument::Create());
    // A missing or malformed file leaves the document empty, and every value that it
    // would have given stays empty: that is not worth an error box at start-up.
    if (!path.empty()) Tested(doc->load(path));
}

// The element that the expression selects, or an empty handle when there is none.
XmlNode SelectElement(const XmlDocument& doc, std::string_view expression) {
    const XmlNode node = Tested(doc.selectSingleNode(expression));
    return node.isElement() ? node : XmlNode();
}

// An absent attribute, or one asked of a missing element, reads as empty text.
std::string ReadAttribute(const XmlNode& element, std::string_view name, int number) {
    return Tested(element.getAttribute(Numbered(name, number))).value_or(std::string());
}

}  // namespace

CSettings::CSettings(Failed failed) : CSettings(ProgramFolder(), std::move(failed)) {}

CSettings::CSettings(const std::string& programFolder, Failed failed) : m_failed(std::move(failed)) {
    // Fixed now: the working directory moves to every document that is opened.
    std::error_code ec;
    std::string folder = programFolder.empty() ? std::string() : std::filesystem::absolute(programFolder, ec).string();
    std::string settingsPath = folder.empty() ? std::string() : SettingsFilePath(folder);
    std::string userPath;
    try {
        ChooseUserFile(folder, userPath);
        ReadFiles(settingsPath, userPath);
    } catch (const XmlError& e) {
        // What was read before the failure stays; the program goes on with the rest empty.
        if (m_failed) m_failed(e.code());
    } catch (const std::bad_alloc&) {
        if (m_failed) m_failed(status::OutOfMemory);
    }
}

CSettings::~CSettings() {
    try {
        WriteUserFile();
    } catch (const XmlError& e) {
        if (m_failed) m_failed(e.code());
    } catch (const std::bad_alloc&) {
        if (m_failed) m_failed(status::OutOfMemory);
    }
}

void CSettings::ChooseUserFile(const std::string& programFolder, std::string& readPath) {
    if (!programFolder.empty()) m_userPath = UserFilePath(programFolder);
    readPath = m_userPath;
    if (!m_userPath.empty() && CanReplaceFile(m_userPath)) return;
    // An installed program's folder is not its users' to write: each user keeps a copy of
    // their own, started from the program's file until the first exit has written it.
    std::string perUser = PerUserFilePath();
    if (perUser.empty()) return;
    struct stat st;
    if (::stat(perUser.c_str(), &st) == 0) readPath = perUser;
    m_userPath = perUser;
    m_perUser = true;
}

void CSettings::ReadFiles(const std::string& settingsPath, const std::string& userPath) {
    LoadFile(m_settingsDoc, settingsPath);
    LoadFile(m_userDoc, userPath);
    XmlNode settingsCover = SelectElement(*m_settingsDoc, "settings/cover");
    XmlNode userCover = SelectElement(*m_userDoc, "user/cover");
    ReadSlots(settingsCover, userCover);
    ReadEmptyTags(SelectElement(*m_settingsDoc, "settings/emptytags"));
}

void CSettings::ReadSlots(const XmlNode& settingsCover, const XmlNode& userCover) {
    for (int n = 1; n <= SlotCount; ++n) {
        m_id[n - 1] = ReadAttribute(settingsCover, IdName, n);
        m_type[n - 1] = ReadAttribute(settingsCover, TypeName, n);
        m_title[n - 1] = ReadAttribute(settingsCover, TitleName, n);
        m_temporary[n - 1] = ReadAttribute(settingsCover, TemporaryName, n);
        m_current[n - 1] = ReadAttribute(userCover, CurrentName, n);
    }
}

void CSettings::ReadEmptyTags(const XmlNode& emptyTags) {
    // Only the unbroken run from tag1 counts.  Any status but Ok ends it quietly, a
    // failure code as much as an absent attribute.
    for (int k = 1;; ++k) {
        Result<std::optional<std::string>> value = emptyTags.getAttribute(Numbered(TagName, k));
        if (value.status() != status::Ok) break;
        m_emptyTags.push_back(value.value().value_or(std::string()));
    }
}

void CSettings::WriteUserFile() {
    if (m_userPath.empty()) throw XmlError(status::NotFound);
    // A start-up that ended before the user file was read leaves no document: the values
    // are written as they stand into a new one.
    if (!m_userDoc) m_userDoc = Tested(XmlDocument::Create());
    XmlNode cover = SelectElement(*m_userDoc, "user/cover");
    if (cover.empty()) cover = AddUserCover();
    // A value that cannot be set keeps what the file had; the rest is still saved.
    for (int n = 1; n <= SlotCount; ++n) cover.setAttribute(Numbered(CurrentName, n), m_current[n - 1]).ignore();
    std::string folder = std::filesystem::path(m_userPath).parent_path().string();
    if (int err = MakeFolders(folder, m_perUser ? PerUserFolderMode : ProgramFolderMode)) throw XmlError(StatusFromErrno(err));
    Tested(m_userDoc->save(m_userPath));
}

XmlNode CSettings::AddUserCover() {
    XmlNode root = Tested(m_userDoc->documentElement());
    // A file whose root is no `user` element cannot be the user file: it is replaced.
    if (!root.empty() && root.name() != "user") {
        m_userDoc = Tested(XmlDocument::Create());
        root = XmlNode();
    }
    if (root.empty()) {
        XmlNodeOwner user = Tested(m_userDoc->createNode("user"));
        Tested(m_userDoc->appendChild(user));
        root = user.release();
    }
    return Tested(root.appendElement("cover"));
}
