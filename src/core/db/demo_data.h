#pragma once

#include <QString>

namespace freight {

class Database;

namespace demo {

// True when none of the tables that people fill in holds a row.
bool isDatabaseEmpty(Database& db);

// Fills an empty database with a small, realistic set of master data: stations in several
// cities (exactly one of them current), areas, clients, goods types, goods with their pinyin
// codes, vehicles and drivers. Refuses, changing nothing, when the database holds data.
bool seed(Database& db, QString* error = nullptr);

} // namespace demo
} // namespace freight
