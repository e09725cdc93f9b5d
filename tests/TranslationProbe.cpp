// Prints the texts the desktop program shows, one "where<TAB>text" line each, after it
// chose its language from the locale of its environment exactly as the program does.
// Each argument names a translation catalog (.ts) whose every source text is printed
// as "text<TAB>" and the text in the language chosen.  Run by the translation tests.
#include "AboutDlg.h"
#include "ContentsModel.h"
#include "report/FormatText.h"
#include "PictureDlg.h"
#include "Strings.h"
#include "Translations.h"
#include "xml/XmlDocument.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextStream>
#include <QXmlStreamReader>

#include <string>

namespace text = tessera::text;

namespace {

void PrintDialog(QTextStream& out, const char* where, const CDialog& dialog) {
    out << where << '\t' << dialog.windowTitle() << '\n';
    for (const QWidget* w : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QString shown;
        if (auto* button = qobject_cast<const QPushButton*>(w)) shown = button->text();
        if (auto* label = qobject_cast<const QLabel*>(w)) shown = label->text();
        if (!shown.isEmpty()) out << where << '\t' << shown << '\n';
    }
}

void PrintMenu(QTextStream& out, const QMenu* menu) {
    if (!menu) return;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) out << "menu\t" << action->text() << '\n';
}

void PrintStatus(QTextStream& out, const std::string& status) {
    out << "status\t" << QString::fromStdString(status) << '\n';
}

void PrintCatalog(QTextStream& out, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    QXmlStreamReader catalog(&file);
    while (!catalog.atEnd()) {
        if (catalog.readNext() != QXmlStreamReader::StartElement || catalog.name() != u"source") continue;
        const QString source = catalog.readElementText();
        out << "text\t" << source << '\t' << Tr(source.toStdString()) << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!tessera::XmlStartup()) return 1;
    QApplication application(argc, argv);
    const CTranslations translations(QLocale::system());
    QTextStream out(stdout);
    out << "language\t" << translations.Language() << '\n';

    CPictureDlg dialog(nullptr);
    dialog.InitDialog();
    PrintDialog(out, "main", dialog);
    PrintMenu(out, dialog.GetSystemMenu());
    CAboutDlg about(nullptr);
    PrintDialog(out, "about", about);

    PrintStatus(out, text::Tr(text::FileOpened));
    PrintStatus(out, text::Tr(text::CannotOpen));
    PrintStatus(out, tessera::FormatText(text::PictureExtracted, "a.png"));
    PrintStatus(out, tessera::FormatCount(text::ExtractedCount, 1));
    PrintStatus(out, tessera::FormatCount(text::ExtractedCount, 2));
    PrintStatus(out, tessera::FormatCount(text::EmbeddedCount, 1));
    PrintStatus(out, tessera::FormatCount(text::EmbeddedCount, 5));
    PrintStatus(out, tessera::FormatText(text::DomError, 0x80004005u));
    using State = tessera::Picture::State;
    for (State state : {State::Present, State::Missing, State::NotRegular, State::Damaged})
        out << "state\t" << CContentsModel::StateText(state) << '\n';
    // Qt's own texts: the standard buttons of message boxes and file dialogs.
    const QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    out << "qt\t" << buttons.button(QDialogButtonBox::Cancel)->text() << '\n';

    for (int i = 1; i < argc; ++i) PrintCatalog(out, QString::fromLocal8Bit(argv[i]));
    return 0;
}
