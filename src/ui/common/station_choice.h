#pragma once

class QWidget;

namespace freight {

class AppSettings;
class Database;

// On a shared server an installation works for its own station, named in system.ini. Where
// none is named yet, the clerk chooses it once from the station table; it is stored in
// system.ini and can be changed in 服务站维护. Nothing is asked on the embedded file, where the
// station marked 是 is the current one, or while the station table is empty.
void chooseStationAtStart(Database& db, AppSettings& settings, QWidget* owner = nullptr);

} // namespace freight
