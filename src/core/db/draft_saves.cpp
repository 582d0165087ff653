/*
 * Makes a draft's save retryable after a lost connection: newKey gives the draft a random key,
 * record writes it beside the saved record inside the save's unit of work, and commit, when the
 * commit's answer is lost, reconnects and uses find to learn whether that row went in. savedNotice
 * turns the outcome into the text the document's window shows.
 */
#include "core/db/draft_saves.h"

#include <QDateTime>
#include <QUuid>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/transaction.h"

namespace freight::draftSaves {

QString newKey() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool record(Database& db, const QString& key, const QString& table, qint64 recordKey,
            QString* error) {
    // the embedded file answers a commit in the same process: no answer is ever lost on the way
    if (db.settings().isEmbedded())
        return true;
    return db.exec(QStringLiteral("INSERT INTO draft_save (draft_key, table_name, record_key, "
                                  "saved_at) VALUES (?, ?, ?, ?)"),
                   {key, table, recordKey, db.dateValue(QDateTime::currentDateTime())}, error);
}

std::optional<qint64> find(Database& db, const QString& key, QString* error) {
    QString why;
    // The reason is read into a local so that *error is always overwritten, and cleared when the
    // lookup succeeds; an empty reason is how callers tell "not found" from "could not ask".
    const QList<QSqlRecord> found = db.rows(
        QStringLiteral("SELECT record_key FROM draft_save WHERE draft_key = ?"), {key}, &why);
    if (error)
        *error = why;
    if (found.isEmpty())
        return std::nullopt;
    return found.first().value(0).toLongLong();
}

QString savedNotice(bool landedAfterLoss, qint64 shown, qint64 saved) {
    if (landedAfterLoss)
        return QStringLiteral("与数据库的连接中断后已核对：%1 已经保存，没有重复保存。")
            .arg(documentNumber(saved));
    // shown is 0 for an edit, so only a new document renumbered on save gets this notice: shown
    // 1041 and saved 1042 names 1042.
    if (shown && saved != shown)
        return QStringLiteral("已保存为 %1").arg(documentNumber(saved));
    return {};
}

Outcome commit(Database& db, Transaction& unit, const QString& key, QString* error) {
    QString why;
    if (unit.commit(&why))
        return Outcome::Committed;
    if (!db.connectionLost()) {
        // the server refused it: nothing went in
        if (error)
            *error = why;
        return Outcome::NotSaved;
    }
    // The commit may have gone in before the answer was lost: ask a new connection.
    emit db.checkingSave();
    // The connection is closed first so that ensureOpen opens a new one instead of keeping the
    // dead one.
    db.close();
    QString lookup;
    if (db.ensureOpen()) {
        if (find(db, key, &lookup))
            return Outcome::Landed;
        // No row and no lookup error means the server answered, and the save is not there.
        if (lookup.isEmpty()) {
            if (error)
                *error = QStringLiteral(
                    "与数据库的连接中断，这次保存没有写入。内容都还在，请再按确定保存。");
            return Outcome::NotSaved;
        }
    }
    // Reached when reconnecting or the lookup failed; the detail is the lookup's reason if it has
    // one, otherwise the database's last error.
    if (error)
        *error = QStringLiteral("与数据库的连接中断，无法确认是否已保存。内容都还在；连接恢复后再按"
                                "确定，程序会先核对，"
                                "不会重复保存。\n%1")
                     .arg(lookup.isEmpty() ? db.lastError() : lookup);
    return Outcome::Unknown;
}

} // namespace freight::draftSaves
