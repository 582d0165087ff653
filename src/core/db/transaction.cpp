/*
 * Runs a unit of work as the connection's own transaction, or as a numbered savepoint when one is
 * already open. While a unit that failed to begin is alive, the connection refuses statements.
 */
#include "core/db/transaction.h"

namespace freight {

namespace {
int g_savepointSerial = 0;
}

Transaction::Transaction(Database& db) : m_db(db) {
    if (!m_db.inTransaction()) {
        m_ok = m_db.begin();
        m_owner = m_ok;
    } else {
        // Names come from a process-wide counter (unit_1, unit_2, …), so nested units never share
        // a savepoint name.
        m_savepoint = QStringLiteral("unit_%1").arg(++g_savepointSerial);
        m_ok = m_db.exec(QStringLiteral("SAVEPOINT ") + m_savepoint);
        if (m_ok)
            m_db.nestedUnitBegan();
    }
    if (!m_ok) {
        m_refusing = true;
        m_db.refuseStatements(m_db.lastError());
    }
}

Transaction::~Transaction() {
    rollback();
    if (m_refusing)
        m_db.allowStatements();
}

bool Transaction::commit() {
    if (!isActive())
        return false;
    m_done = true;
    if (m_owner)
        return m_db.commit();
    m_db.nestedUnitEnded();
    if (!m_db.inTransaction())
        return false; // someone ended the outer transaction under us
    return m_db.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint);
}

bool Transaction::commit(QString* error) {
    if (commit())
        return true;
    if (error)
        *error = m_db.lastError();
    return false;
}

void Transaction::rollback() {
    if (!isActive())
        return;
    m_done = true;
    if (m_owner) {
        m_db.rollback();
    } else if (m_db.inTransaction()) {
        m_db.nestedUnitEnded();
        m_db.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_savepoint);
        m_db.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint);
    }
}

} // namespace freight
