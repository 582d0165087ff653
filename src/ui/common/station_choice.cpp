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
    const QString chosen = PromptSeam::current().chooseItem(
        owner, QStringLiteral("本机站点"),
        QStringLiteral("这台电脑为哪个服务站工作？\n（只问这一次；以后可以在 服务站维护 里改。）"), names);
    if (chosen.isEmpty())
        return;
    settings.setStation(chosen);
    db.setStation(chosen);
}

} // namespace freight
