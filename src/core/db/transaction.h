#pragma once

#include "core/db/database.h"

namespace freight {

// A unit of work over the shared connection: commits when told, rolls back when it goes out
// of scope without a commit. Units are short and never wait for the user. A unit begun inside
// another (one core step calling another) works on a savepoint, so a failed inner unit
// undoes only its own writes and the outer unit still decides about the rest. A unit that
// could not begin (another clerk holds the write lock) makes the connection refuse every
// statement until it ends, so nothing it goes on to run is written outside a transaction.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool isActive() const { return m_ok && !m_done; }
    bool ownsTransaction() const { return m_owner; }

    bool commit();
    // The same, with the reason of a failed commit in *error.
    bool commit(QString* error);
    void rollback();

private:
    Database& m_db;
    QString m_savepoint;
    bool m_ok = false;
    bool m_owner = false;
    bool m_done = false;
    bool m_refusing = false; // did not begin: the connection refuses statements until we end
};

} // namespace freight
