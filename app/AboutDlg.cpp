/*
 * Fills in the version text of a dialog built from a template and ties its OK button to OnOK; a
 * control that is absent or of another type is left alone.
 */
#include "AboutDlg.h"

#include "Resource.h"
#include "Version.h"

#include <QLabel>
#include <QPushButton>

namespace {
// The version line is the template's second control.
constexpr std::size_t kVersionLine = 1;
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(IDD_ABOUTBOX, parent) {
    if (auto* ok = qobject_cast<QPushButton*>(GetDlgItem(IDOK)))
        connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    if (auto* version = qobject_cast<QLabel*>(ControlAt(kVersionLine))) {
        version->setText(VersionLine(version->text()));
        version->setAccessibleName(version->text());
    }
}

QString CAboutDlg::VersionLine(const QString& line) {
    const QString number = QStringLiteral("%1.%2").arg(TESSERA_VERSION_MAJOR).arg(TESSERA_VERSION_MINOR);
    // A line without a space gives lastIndexOf -1, so left(0) keeps nothing and the number stands
    // alone.
    return line.left(line.lastIndexOf(u' ') + 1) + number;
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange& dx) { CDialog::DoDataExchange(dx); }
