// The details view: a window beside the main dialog that lists every line the last run
// told, in order, status texts and warnings alike, as read-only text that can be copied.
#pragma once

#include "AppReports.h"

#include <QDialog>

class QPlainTextEdit;

class CDetailsDlg : public QDialog {
    Q_OBJECT

public:
    explicit CDetailsDlg(QWidget* parent);

    // Shows the lines of a run; null shows that nothing has run yet.  A warning or error
    // line is marked with a warning sign.
    void SetLines(const RunLines* log);
    // The text shown, one line each.
    QString Text() const;

private:
    QPlainTextEdit* m_text;
};
