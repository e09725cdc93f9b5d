#include "Shell.h"

#include "Dialog.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

namespace {
CShell g_realShell;
CShell* g_shell = &g_realShell;

QString ToQt(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

CShell& GetShell() { return *g_shell; }
void SetShell(CShell* shell) { g_shell = shell ? shell : &g_realShell; }

void CShell::ErrorBox(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, ToQt(ProgramTitle()), ToQt(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<std::string> CShell::GetOpenFileName(QWidget* parent, std::string_view title,
                                                   const std::vector<std::string_view>& filters) {
    QFileDialog dialog(parent, ToQt(title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QStringList names;
    for (std::string_view f : filters) names << ToQt(f);
    dialog.setNameFilters(names);
    if (!names.isEmpty()) dialog.selectNameFilter(names.front());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.front().toStdString();
}

int CShell::RunModal(CDialog& dlg) { return dlg.DoModal(); }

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
