#include "DropEdit.h"

#include "QtText.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Desktop entries are small; a larger file of that name is not read as one.
constexpr std::uintmax_t kMaxDesktopEntrySize = 64 * 1024;

// A value of a desktop entry with its escapes (\s \n \t \r \\) undone.
std::string Unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += value[i]; break;
        }
    }
    return out;
}

// The Type and URL keys of the [Desktop Entry] group of a desktop entry file.
struct LinkEntry {
    std::string type, url;
};

std::optional<LinkEntry> ReadDesktopEntry(const std::string& name) {
    std::error_code ec;
    if (!fs::is_regular_file(name, ec) || fs::file_size(name, ec) > kMaxDesktopEntrySize || ec) return std::nullopt;
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    LinkEntry entry;
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inMainGroup || eq == std::string::npos) continue;
        std::string_view key(line.data(), eq);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        std::string_view value(line.data() + eq + 1, line.size() - eq - 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (key == "Type") entry.type = Unescape(value);
        if (key == "URL") entry.url = Unescape(value);
    }
    return entry;
}

std::string ResolveDesktopLink(const std::string& name) {
    if (!name.ends_with(".desktop")) return {};
    const std::optional<LinkEntry> entry = ReadDesktopEntry(name);
    if (!entry || entry->type != "Link") return {};
    const QUrl url(QString::fromStdString(entry->url));
    if (!url.isValid() || !url.isLocalFile()) return {};
    return url.toLocalFile().toStdString();
}

}  // namespace

CDropEdit::CDropEdit(QWidget* parent) : QLineEdit(parent) {
    // A field of this kind made by itself takes drops; one made from a template is told
    // so by its style.
    setAcceptDrops(true);
    // A long path shows only a part of itself in the field; the tooltip shows all of it.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { setToolTip(PlainToolTip(text)); });
}

std::string CDropEdit::ResolveShortcut(const std::string& name) {
    std::error_code ec;
    if (fs::is_symlink(name, ec)) {
        const fs::path target = fs::canonical(name, ec);
        return ec ? std::string() : target.string();
    }
    return ResolveDesktopLink(name);
}

void CDropEdit::SetWindowText(const QString& text) {
    if (text == this->text())
        emit textChanged(text);
    else
        setText(text);
}

void CDropEdit::dragEnterEvent(QDragEnterEvent* event) { DragOver(event); }
void CDropEdit::dragMoveEvent(QDragMoveEvent* event) { DragOver(event); }
void CDropEdit::dropEvent(QDropEvent* event) { OnDropFiles(event); }

void CDropEdit::DragOver(QDragMoveEvent* event) {
    // The drag is offered what the drop would take, so a folder never shows the copy cursor.
    if (!AcceptedName(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CDropEdit::OnDropFiles(QDropEvent* event) {
    // Asked again: the file may have gone or changed its kind while it was dragged.
    std::string name = AcceptedName(event->mimeData());
    if (name.empty()) return event->ignore();
    event->acceptProposedAction();
    SetWindowText(QString::fromStdString(name));
}

std::string CDropEdit::AcceptedName(const QMimeData* mime) const {
    if (!mime || !mime->hasUrls()) return {};
    std::string name;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        name = url.toLocalFile().toStdString();
        if (!name.empty()) break;
    }
    if (std::string target = ResolveShortcut(name); !target.empty()) name = std::move(target);
    struct stat st;
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return {};
    const bool accepted = S_ISDIR(st.st_mode) ? m_bAcceptFolders : S_ISREG(st.st_mode) && !m_bAcceptFolders;
    return accepted ? name : std::string();
}
