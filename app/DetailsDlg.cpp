#include "DetailsDlg.h"

#include "QtText.h"
#include "Strings.h"
#include "Translations.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace text = tessera::text;

CDetailsDlg::CDetailsDlg(QWidget* parent) : QDialog(parent), m_text(new QPlainTextEdit(this)) {
    setWindowTitle(Tr(text::DetailsTitle));
    m_text->setReadOnly(true);
    // Selectable and copyable with the keyboard too.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A long line (a deep picture name, a translated text) wraps rather than hiding its end.
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setAccessibleName(Tr(text::DetailsTitle));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    resize(640, 300);
    SetLines(nullptr);
}

void CDetailsDlg::SetLines(const RunLines* log) {
    if (!log) return m_text->setPlainText(Tr(text::DetailsNoRun));
    using Kind = tessera::report::Line::Kind;
    QStringList lines;
    for (const tessera::report::Line& line : log->lines) {
        // Names may hold line breaks: each line of the run stays one line here.
        const QString shown = VisibleText(ToQt(line.text));
        const bool warns = line.kind == Kind::Warning || line.kind == Kind::Error || line.failed;
        lines << (warns ? QStringLiteral("\u26A0 ") + shown : shown);
    }
    m_text->setPlainText(lines.join(u'\n'));
}

QString CDetailsDlg::Text() const { return m_text->toPlainText(); }
