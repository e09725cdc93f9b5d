#include "Translations.h"

#include "Translate.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <string>

namespace {

// The program's catalogs are built into it, under the prefix the build gives them.
const QString kCatalogFolder = QStringLiteral(":/i18n");

// A count text's catalog entry holds its plural forms, each with the text's own %d: Qt
// picks the form for count by the language's rules, and the caller formats the number.
std::string TranslateText(std::string_view source, int count) {
    const std::string text(source);
    return QCoreApplication::translate(tessera::text::kContext, text.c_str(), nullptr, count).toStdString();
}

}  // namespace

CTranslations::CTranslations(const QLocale& locale) {
    for (const QString& name : locale.uiLanguages()) {
        const QLocale language(name);
        if (language.language() == QLocale::English || language.language() == QLocale::C) return;
        if (Install(language)) return;
    }
}

CTranslations::~CTranslations() {
    // The translators take themselves out of the application as they are destroyed.
    if (m_program) tessera::text::SetTranslator(nullptr);
}

bool CTranslations::Install(const QLocale& language) {
    auto program = std::make_unique<QTranslator>();
    if (!program->load(language, QStringLiteral("tessera"), QStringLiteral("_"), kCatalogFolder) ||
        !QCoreApplication::installTranslator(program.get()))
        return false;
    m_program = std::move(program);
    m_language = m_program->language();
    tessera::text::SetTranslator(&TranslateText);
    // Without the system's catalog of Qt's texts only the standard buttons stay English.
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(qt.get()))
        m_qt = std::move(qt);
    return true;
}

QString Tr(std::string_view text) { return QString::fromStdString(tessera::text::Tr(text)); }
