#include "ui/app/main_window.h"

#include <QMdiArea>
#include <QStatusBar>

#include "core/db/app_settings.h"
#include "core/db/database.h"

namespace freight {

TF_Main::TF_Main(Database& db, AppSettings& settings, QWidget* parent)
    : QMainWindow(parent), m_db(db), m_settings(settings) {
    setObjectName(QStringLiteral("F_Main"));
    setWindowTitle(QStringLiteral("畅驰零担货运管理系统 3.0"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_mdi);
    statusBar()->setObjectName(QStringLiteral("stBar"));
}

} // namespace freight
