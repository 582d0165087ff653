/*
 * Installs Qt's base translations for a Chinese locale and makes that locale the default; when
 * none load, nothing is installed and the default locale is unchanged.
 */
#include "ui/common/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace freight {

bool installQtTranslations(const QLocale& system) {
    const QLocale locale =
        system.language() == QLocale::Chinese ? system : QLocale(QLocale::Chinese, QLocale::China);
    // Parented to the application object, which then owns it.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Looks for the qtbase translation of the locale in Qt's installed translations folder.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    QLocale::setDefault(locale); // dates, month and day names in the calendars too
    return true;
}

} // namespace freight
