// The About box: the program icon, name and version, a notice line and OK.
#pragma once

#include "Dialog.h"

class CAboutDlg : public CDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent);
    ~CAboutDlg() override;

protected:
    void DoDataExchange(CDataExchange& dx) override;
};
