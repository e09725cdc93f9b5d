// The program's language: its texts and Qt's standard ones (buttons of message boxes, the
// file dialog) in the first language of the user's locale that tessera ships.  English,
// the language the texts are written in, and the C locale install nothing, so that every
// text stays exactly as written in res/.
#pragma once

#include <QLocale>
#include <QString>

#include <memory>
#include <string_view>

class QTranslator;

class CTranslations {
public:
    // Installs the translations for the first of locale's languages that tessera ships,
    // unless English or C comes before it; nothing when none fits.  Needs a QApplication.
    explicit CTranslations(const QLocale& locale);
    // Removes what it installed: every text is the one written in res/ again.
    ~CTranslations();
    CTranslations(const CTranslations&) = delete;
    CTranslations& operator=(const CTranslations&) = delete;

    // The language installed ("de", "fr"); empty when the texts stay as written.
    const QString& Language() const { return m_language; }

private:
    bool Install(const QLocale& language);

    std::unique_ptr<QTranslator> m_program;  // tessera's own texts
    std::unique_ptr<QTranslator> m_qt;       // Qt's standard texts, where the system has them
    QString m_language;
};

// A text of res/ in the language installed, as a Qt string.
QString Tr(std::string_view text);
