/*
 * Opens the waiting-notes list on the oldest unprocessed note's day, found with one MIN query
 * narrowed by ownDocumentsOnly.
 */
#include "core/workflow/waiting_notes.h"

#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"

namespace freight::consignment {

QDate firstWaitingDay(Database& db, const QDate& today) {
    // read from the index on status and date
    QString sql = QStringLiteral("SELECT MIN(Is_date) FROM O_Trans_order WHERE status = ?");
    QVariantList binds{status::Unprocessed};
    ownDocumentsOnly(db, sql, binds);
    const QDateTime oldest = Dialect::dateFrom(db.scalar(sql, binds));
    // No waiting note gives an invalid date, and a note dated later than today still opens on
    // today.
    return oldest.isValid() && oldest.date() < today ? oldest.date() : today;
}

} // namespace freight::consignment
