#pragma once

#include <QString>

namespace freight {

class Database;

// One message for an outage of the server, instead of one from every window that tried to
// read through it (and again each time a closed message box brought a window back to the
// front): while the program is reconnecting, the windows' own messages about the lost
// connection are held back; once it is connected again, the shown windows read anew.
namespace outageNotice {

// Follows the database's outages; once per database, later calls do nothing.
void watch(Database& db);
// Whether a message is one about the lost connection, held back during an outage.
bool holdsBack(const QString& text);

} // namespace outageNotice
} // namespace freight
