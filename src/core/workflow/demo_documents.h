#pragma once

#include "core/auth/session.h"
#include <QString>

namespace freight {

class Database;

namespace demo {

// A few weeks of documents on top of the demo master data, made through the same calls as
// the windows: notes with goods lines in every status, job tickets waiting and on bills, and
// bills not yet departed, departed and completed, so that every workflow window shows
// something. False with the reason (nothing more is written after a failure).
struct DocumentCounts {
    int notes = 0, tickets = 0, bills = 0;
};
bool seedDocuments(Database& db, const Session& session, DocumentCounts* counts = nullptr,
                   QString* error = nullptr);

} // namespace demo
} // namespace freight
