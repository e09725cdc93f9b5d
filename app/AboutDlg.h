// The About box: the program icon, name and version, a notice line and OK.
#pragma once

#include "Dialog.h"

class CAboutDlg : public CDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent);
    ~CAboutDlg() override;

    // The version line of the template's text with its last word, the version, made the
    // project's major and minor version: "tessera Version 1.0" for version 1.0.0.1.
    static QString VersionLine(const QString& line);

protected:
    void DoDataExchange(CDataExchange& dx) override;
};
