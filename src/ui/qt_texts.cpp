/*
 * Installs Qt's own translated texts for an interface language. Each call first removes the
 * translator installed before, even if the new one then fails to load, which leaves Qt in English.
 * Known numbers map to a locale whose qtbase file is loaded from Qt's translations path.
 */
#include "ui/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace brevant::ui {

namespace {

// The translator must stay alive while installed, so it is owned here until the next call replaces
// it.
std::unique_ptr<QTranslator> g_qt_texts;  // GUI thread

const char* LocaleOf(int language_number) {
    switch (language_number) {
        case 2052:
            return "zh_CN";
        case 1028:
            return "zh_TW";
        default:
            return nullptr;
    }
}

}  // namespace

bool UseQtTexts(int language_number) {
    if (g_qt_texts) {
        QCoreApplication::removeTranslator(g_qt_texts.get());
        g_qt_texts.reset();
    }
    const char* locale = LocaleOf(language_number);
    // English needs no translator, so 1033 counts as success; any other unmapped number reports
    // false.
    if (locale == nullptr) return language_number == 1033;  // Qt's own texts are English
    auto texts = std::make_unique<QTranslator>();
    if (!texts->load(QStringLiteral("qtbase_") + QString::fromLatin1(locale),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    QCoreApplication::installTranslator(texts.get());
    g_qt_texts = std::move(texts);
    return true;
}

}  // namespace brevant::ui
