#include "ui/common/outage_notice.h"

#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "core/db/database.h"
#include "ui/common/prompts.h"

namespace freight::outageNotice {

namespace {
QSet<Database*> g_watched;
int g_offline = 0;      // databases in an outage now
bool g_telling = false; // the outage's own message is being shown
} // namespace

void watch(Database& db) {
    if (g_watched.contains(&db))
        return;
    g_watched.insert(&db);
    Database* d = &db;
    QObject::connect(&db, &QObject::destroyed, [d] { g_watched.remove(d); });
    QObject::connect(&db, &Database::outageBegan, [](const QString& detail) {
        ++g_offline;

        // after the work that found it has ended (its own message is held back)
        QTimer::singleShot(0, [detail] {
            g_telling = true;
            ShowPrompt(QApplication::activeWindow(),
                       QStringLiteral("与数据库服务器的连接中断了。程序每隔几秒自动重新连接，连上后"
                                      "打开的窗口会自动刷新；"
                                      "中断期间的操作没有保存，连上后请再做一次。\n\n详细信息：%1")
                           .arg(detail),
                       QStringLiteral("W"));
            g_telling = false;
        });
    });
    QObject::connect(&db, &Database::connectionBack, [] { g_offline = qMax(0, g_offline - 1); });
}

bool holdsBack(const QString& text) {
    if (g_offline == 0 || g_telling)
        return false;
    return text.contains(QStringLiteral("与数据库服务器的连接中断")) ||
           text.contains(QStringLiteral("与数据库的连接已断开")) ||
           text.contains(QStringLiteral("无法打开数据库"));
}

} // namespace freight::outageNotice
