// The program's languages: in the C and English locales every text is the one written in
// res/, byte for byte; German and French are chosen from the locale; and no shipped
// translation is wider than the room its template gives it.
#include "AboutDlg.h"
#include "report/FormatText.h"
#include "PictureDlg.h"
#include "Strings.h"
#include "Translations.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// What the translation probe prints when it runs with the locale variables of locale (and
// no others).
std::vector<std::string> ProbeLines(const Environment& locale) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (name == u"LANG" || name == u"LANGUAGE" || name.startsWith(u"LC_")) env.remove(name);
    for (const auto& [name, value] : locale) env.insert(QString::fromStdString(name), QString::fromStdString(value));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(TESSERA_TRANSLATION_PROBE), {QStringLiteral(TESSERA_CATALOGS "/tessera_de.ts")});
    if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) return {};
    std::vector<std::string> lines;
    std::istringstream out(probe.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every text the window shows in English, as res/ writes it.
const std::vector<std::string> kEnglishWindow = {
    "language\t",
    "main\ttessera",
    "main\t&Embed pictures to XML file",
    "main\tE&xtract pictures from XML file",
    "main\t&Load",
    "main\tStatus:",
    "main\t&Cancel",
    "menu\t&Close",
    "menu\t&Contents...",
    "menu\t&Details...",
    "menu\t&About tessera...",
    "about\tAbout tessera",
    "about\ttessera Version 1.0",
    "about\tCopyright (C) the tessera developers",
    "about\tOK",
    "status\tXML file opened.",
    "status\tCann't open XML file.",
    "status\t\"a.png\" extracted.",
    "status\tExtracted 1 file(s).",
    "status\tExtracted 2 file(s).",
    "status\tEmbedded 1 file(s).",
    "status\tEmbedded 5 file(s).",
    "status\tUnable to create XML processing object, error 0X80004005",
    "state\tpresent",
    "state\tmissing",
    "state\tnot a regular file",
    "state\tdamaged text",
    "qt\tCancel",
};

class EnglishLocale : public testing::TestWithParam<Environment> {};

TEST_P(EnglishLocale, ShowsEveryTextAsWritten) {
    const std::vector<std::string> lines = ProbeLines(GetParam());
    ASSERT_FALSE(lines.empty()) << "the probe did not run";
    std::vector<std::string> window;
    int catalogTexts = 0;
    for (const std::string& line : lines) {
        if (!line.starts_with("text\t")) {
            window.push_back(line);
            continue;
        }
        ++catalogTexts;
        const std::size_t tab = line.find('\t', 5);
        EXPECT_EQ(line.substr(5, tab - 5), line.substr(tab + 1));
    }
    EXPECT_EQ(window, kEnglishWindow);
    EXPECT_GT(catalogTexts, 30);
}

INSTANTIATE_TEST_SUITE_P(
    Translations, EnglishLocale,
    testing::Values(Environment{}, Environment{{"LANG", "C"}}, Environment{{"LANG", "en_US.UTF-8"}},
                    Environment{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "C"}},
                    Environment{{"LANG", "fr_FR.UTF-8"}, {"LC_ALL", "en_GB.UTF-8"}},
                    Environment{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en:de"}}));

struct LocaleCase {
    Environment env;
    std::string language, load, about, cancel;
};

// The contents view's state words and the counts in their plural forms, in each language.
const std::map<std::string, std::vector<std::string>> kWordsAndCounts = {
    {"de",
     {"state\tvorhanden", "state\tfehlt", "state\tkeine normale Datei", "state\tbeschädigter Text",
      "status\t1 Datei extrahiert.", "status\t2 Dateien extrahiert.", "status\t1 Datei eingebettet.",
      "status\t5 Dateien eingebettet."}},
    {"fr",
     {"state\tprésent", "state\tmanquant", "state\tpas un fichier ordinaire", "state\ttexte endommagé",
      "status\t1 fichier extrait.", "status\t2 fichiers extraits.", "status\t1 fichier incorporé.",
      "status\t5 fichiers incorporés."}},
};

void PrintTo(const LocaleCase& c, std::ostream* out) {
    for (const auto& [name, value] : c.env) *out << name << '=' << value << ' ';
    *out << "gives " << c.language;
}

class TranslatedLocale : public testing::TestWithParam<LocaleCase> {};

TEST_P(TranslatedLocale, ChoosesItsLanguage) {
    const LocaleCase& c = GetParam();
    const std::vector<std::string> lines = ProbeLines(c.env);
    ASSERT_FALSE(lines.empty()) << "the probe did not run";
    EXPECT_TRUE(Has(lines, "language\t" + c.language));
    EXPECT_TRUE(Has(lines, "main\t" + c.load));
    EXPECT_TRUE(Has(lines, "menu\t" + c.about));
    for (const std::string& line : kWordsAndCounts.at(c.language)) EXPECT_TRUE(Has(lines, line)) << line;
    const QString qtCatalog = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_" +
                              QString::fromStdString(c.language) + ".qm";
    if (QFile::exists(qtCatalog)) {
        EXPECT_TRUE(Has(lines, "qt\t" + c.cancel));
    }
    // Every text of the catalog is translated, with the printf conversions of its own.
    for (const std::string& line : lines) {
        if (!line.starts_with("text\t")) continue;
        const std::size_t tab = line.find('\t', 5);
        const std::string source = line.substr(5, tab - 5), translated = line.substr(tab + 1);
        EXPECT_FALSE(translated.empty()) << source;
        EXPECT_EQ(tessera::text::Conversions(translated), tessera::text::Conversions(source)) << source;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Translations, TranslatedLocale,
    testing::Values(LocaleCase{{{"LANG", "de_DE.UTF-8"}}, "de", "&Laden", "Ü&ber tessera...", "Abbrechen"},
                    LocaleCase{{{"LANG", "C"}, {"LC_MESSAGES", "de_AT.UTF-8"}}, "de", "&Laden", "Ü&ber tessera...",
                               "Abbrechen"},
                    LocaleCase{{{"LANG", "fr_FR.UTF-8"}}, "fr", "&Ouvrir", "À &propos de tessera...", "Annuler"},
                    LocaleCase{{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "fr_CA.UTF-8"}}, "fr", "&Ouvrir",
                               "À &propos de tessera...", "Annuler"}));

TEST(Translations, CatalogsLeaveNoTextUntranslated) {
    const QDir folder(QStringLiteral(TESSERA_CATALOGS));
    const QStringList catalogs = folder.entryList({QStringLiteral("tessera_*.ts")});
    ASSERT_EQ(catalogs, QStringList({"tessera_de.ts", "tessera_fr.ts"}));
    for (const QString& name : catalogs) {
        QFile catalog(folder.filePath(name));
        ASSERT_TRUE(catalog.open(QIODevice::ReadOnly));
        EXPECT_FALSE(catalog.readAll().contains("type=\"unfinished\"")) << name.toStdString();
    }
}

// The languages built into the program, from its catalogs.
QStringList ShippedLanguages() {
    QStringList languages;
    for (const QString& name : QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("tessera_*.qm")}))
        languages << name.mid(8, name.size() - 8 - 3);
    return languages;
}

// The room a control has for its text: a button's contents area inside its frame, a label's
// contents rectangle, which clips what its text draws beyond it.
int TextRoom(const QWidget* w) {
    if (auto* button = qobject_cast<const QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }
    return w->contentsRect().width();
}

// How wide a control's text is: a button's whole advance, so that it stays clear of the
// frame; a left-aligned label's up to the last pixel its glyphs paint.
int TextWidth(const QWidget* w, const QString& shown) {
    if (qobject_cast<const QPushButton*>(w)) return w->fontMetrics().horizontalAdvance(shown);
    return w->fontMetrics().tightBoundingRect(shown).right() + 1;
}

QString ShownText(const QWidget* w) {
    if (auto* button = qobject_cast<const QPushButton*>(w)) return QString(button->text()).remove(u'&');
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    return {};
}

// A control's text with its width and the room it has, in the order the dialog made them.
struct TextFit {
    QString shown;
    int width, room;
};

std::vector<TextFit> Fits(const CDialog& dialog) {
    std::vector<TextFit> fits;
    for (const QWidget* w : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QString shown = ShownText(w);
        if (!shown.isEmpty()) fits.push_back({shown, TextWidth(w, shown), TextRoom(w)});
    }
    return fits;
}

// A translation fits where it is no wider than its room, or, where the written text is
// wider than the room already (the desktop's face stands in for the template's), no wider
// than the written text.
void ExpectFit(const std::vector<TextFit>& translated, const std::vector<TextFit>& written, const QString& language) {
    ASSERT_EQ(translated.size(), written.size());
    for (std::size_t i = 0; i < translated.size(); ++i)
        EXPECT_LE(translated[i].width, std::max(translated[i].room, written[i].width))
            << language.toStdString() << ": \"" << translated[i].shown.toStdString() << "\" is clipped where \""
            << written[i].shown.toStdString() << "\" is not";
}

TEST(Translations, NoTranslationIsWiderThanItsControl) {
    const QStringList languages = ShippedLanguages();
    ASSERT_EQ(languages, QStringList({"de", "fr"}));
    const std::vector<TextFit> writtenMain = Fits(CPictureDlg(nullptr));
    const std::vector<TextFit> writtenAbout = Fits(CAboutDlg(nullptr));
    for (const QString& language : languages) {
        const CTranslations translations{QLocale(language)};
        ASSERT_EQ(translations.Language(), language);
        ExpectFit(Fits(CPictureDlg(nullptr)), writtenMain, language);
        ExpectFit(Fits(CAboutDlg(nullptr)), writtenAbout, language);
    }
}

// In every language each of the window's buttons has a letter of its own for Alt.
TEST(Translations, EveryLanguageGivesTheButtonsLettersOfTheirOwn) {
    for (const QString& language : QStringList{"en"} + ShippedLanguages()) {
        const CTranslations translations{QLocale(language)};
        const CPictureDlg dlg(nullptr);
        QList<QKeySequence> letters;
        for (const QPushButton* button : dlg.findChildren<QPushButton*>()) {
            const QKeySequence letter = QKeySequence::mnemonic(button->text());
            EXPECT_FALSE(letter.isEmpty()) << language.toStdString() << ": " << button->text().toStdString();
            EXPECT_FALSE(letters.contains(letter)) << language.toStdString() << ": " << button->text().toStdString();
            letters << letter;
        }
        EXPECT_EQ(letters.size(), 4) << language.toStdString();  // Cancel's too, shown while a run shows
    }
}

// A catalog of a test's own: each text gets the translation of the table, or stays.
std::string TestCatalog(std::string_view source, int) {
    namespace text = tessera::text;
    if (source == text::PictureExtracted) return "\u201e%s\u201c extrahiert.";
    if (source == text::ExtractedCount) return "%s Datei(en) extrahiert.";  // a conversion of the wrong type
    if (source == text::DomError) return "Fehler %#08X";
    if (source == text::PictureDamaged) return "%zu Bytes von \u201e%s\u201c";  // conversions swapped
    return std::string(source);
}

// Puts a translator in use for its life.
struct TranslatorInUse {
    explicit TranslatorInUse(tessera::text::Translator translator) { tessera::text::SetTranslator(translator); }
    ~TranslatorInUse() { tessera::text::SetTranslator(nullptr); }
};

TEST(Translations, FormatsTranslatedTextsWhoseConversionsMatch) {
    namespace text = tessera::text;
    {
        const TranslatorInUse inUse(&TestCatalog);
        EXPECT_EQ(tessera::FormatText(text::PictureExtracted, "a.png"), "\u201ea.png\u201c extrahiert.");
        EXPECT_EQ(tessera::FormatText(text::DomError, 0x80004005u), "Fehler 0X80004005");
        // A translation that would mismatch the arguments is not used; the written text is.
        EXPECT_EQ(tessera::FormatText(text::ExtractedCount, 2), "Extracted 2 file(s).");
        EXPECT_EQ(tessera::FormatText(text::PictureDamaged, "a.png", std::size_t{3}),
                  "\"a.png\" holds damaged picture text; only its first 3 bytes were written.");
    }
    EXPECT_EQ(tessera::FormatText(text::PictureExtracted, "a.png"), "\"a.png\" extracted.");
}

}  // namespace
