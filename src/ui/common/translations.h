#pragma once

#include <QLocale>

namespace freight {

// Loads Qt's own translations (print, file and message dialogs, standard buttons) for the
// locale: the system's where it is Chinese, simplified Chinese otherwise. False when none
// could be found (the dialogs then stay in English).
bool installQtTranslations(const QLocale& system = QLocale::system());

} // namespace freight
