#pragma once

#include <QDate>

namespace freight {

class Database;

namespace consignment {

// The day the list of notes waiting to be processed (托运单处理) opens on: the day of the
// oldest note still waiting (this station's own on a shared server), or today when none
// waits; so the list opens on every waiting note and on no older day.
QDate firstWaitingDay(Database& db, const QDate& today = QDate::currentDate());

} // namespace consignment
} // namespace freight
