#include "Shell.h"

#include "QtText.h"
#include "Translations.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

namespace {
CShell g_realShell;
CShell* g_shell = &g_realShell;

// A filter as Qt's file dialog takes it: Qt reads the patterns from the last parentheses
// of a filter and, with HideNameFilterDetails, shows what stands before them.  So the
// label is shown as it is, and its patterns mean what they mean where the texts come
// from: "*.*" is every file, also one without a dot in its name.
QString QtNameFilter(const QString& label) {
    const qsizetype open = label.lastIndexOf(u'(');
    if (open < 0 || !label.endsWith(u')')) return label;
    QStringList patterns = label.mid(open + 1, label.size() - open - 2).split(u' ', Qt::SkipEmptyParts);
    for (QString& pattern : patterns)
        if (pattern == u"*.*") pattern = QStringLiteral("*");
    return QStringLiteral("%1 (%2)").arg(label, patterns.join(u' '));
}

// Qt's file dialog keeps its history, last folder and view in Qt's own settings file
// among the user's configuration.  tessera's only configuration is its two XML files,
// so Qt's per-user settings go to a path that can hold no file; the caller names the
// folder the dialog starts in.
void KeepQtSettingsOutOfTheUsersConfiguration() {
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}
}  // namespace

CShell& GetShell() { return *g_shell; }
void SetShell(CShell* shell) { g_shell = shell ? shell : &g_realShell; }

void CShell::ErrorBox(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, ToQt(ProgramTitle()), ToQt(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    // A command may be running under the busy cursor; the box waits for the user.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (busy) QApplication::restoreOverrideCursor();
}

std::optional<std::string> CShell::GetOpenFileName(QWidget* parent, std::string_view title,
                                                   const std::vector<std::string_view>& filters,
                                                   const std::string& folder) {
    KeepQtSettingsOutOfTheUsersConfiguration();
    QFileDialog dialog(parent, Tr(title), ToQt(folder));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    QStringList names;
    for (std::string_view f : filters) names << QtNameFilter(Tr(f));
    dialog.setNameFilters(names);
    if (!names.isEmpty()) dialog.selectNameFilter(names.front());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.front().toStdString();
}

std::optional<std::string> CShell::GetSaveFileName(QWidget* parent, std::string_view title, const std::string& path) {
    KeepQtSettingsOutOfTheUsersConfiguration();
    QFileDialog dialog(parent, Tr(title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(ToQt(path));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.front().toStdString();
}

QAction* CShell::TrackPopupMenu(QMenu& menu, const QPoint& globalPos) { return menu.exec(globalPos); }

bool CShell::OpenWithDefaultApp(const std::string& path) {
    // Handed over as a URL: the name never becomes part of a command line.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::string CShell::ProgramTitle() {
    return TitleFromPath(QCoreApplication::applicationFilePath().toStdString());
}

std::string CShell::TitleFromPath(std::string_view path) {
    std::string_view name = path.substr(path.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}
