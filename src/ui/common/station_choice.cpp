#include "ui/common/station_choice.h"

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/workflow/consignment.h"
#include "ui/common/prompts.h"

namespace freight {

void chooseStationAtStart(Database& db, AppSettings& settings, QWidget* owner) {
    if (db.settings().isEmbedded() || !db.settings().station.isEmpty())
        return;
    const QStringList names = consignment::stationNames(db);
    if (names.isEmpty())
        return;
    // nothing chosen in advance: Enter alone must not make this a station it is not
    const QString none = QStringLiteral("（请选择）");
    const QString chosen = PromptSeam::current().chooseItem(
        owner, QStringLiteral("本机站点"),
        QStringLiteral("这台电脑为哪个服务站工作？\n（只问这一次；以后在 服务站维护 "
                       "里把本站的“是否当前站点”设为“是”即可更改。）"),
        QStringList{none} + names);
    if (chosen.isEmpty() || chosen == none)
        return; // asked again at the next start
    settings.setStation(chosen);
    db.setStation(chosen);
}

} // namespace freight
