#pragma once

#include <QString>
#include <functional>

namespace freight {

class Database;

namespace bench {

// Fills a database that holds only the demo master data with a station's history: notes
// over the last three years with two goods lines each, job tickets for the processed ones,
// and bills of up to twenty tickets per receiving place. Old notes have arrived on completed
// bills; the last weeks hold bills on the road, bills not yet departed, processed notes
// waiting for a bill and new notes; each note's entry has its row in the change log. The
// counters are left where the program expects them.
struct Generated {
    int notes = 0, lines = 0, tickets = 0, bills = 0;
};
bool generate(Database& db, int notes, Generated* out, QString* error,
              const std::function<void(int done)>& progress = {});

} // namespace bench
} // namespace freight
