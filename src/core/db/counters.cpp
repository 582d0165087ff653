#include "core/db/counters.h"

#include "core/db/database.h"

namespace freight {

namespace bhzt {

std::optional<int> read(Database& db, const QString& table, QString* error) {
    QString err;
    QSqlQuery q = db.select(QStringLiteral("SELECT table_num FROM bhzt WHERE table_name = ?"), {table}, &err);
    if (!q.isActive()) {
        if (error)
            *error = err;
        return std::nullopt;
    }
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("编号表 bhzt 中缺少“%1”行，无法取得新的编号。").arg(table);
        return std::nullopt;
    }
    return q.value(0).toInt();
}

bool raise(Database& db, const QString& table, QString* error) {
    int rows = 0;
    if (!db.exec(QStringLiteral("UPDATE bhzt SET table_num = table_num + 1 WHERE table_name = ?"), {table}, error,
                 &rows))
        return false;
    if (rows == 0) {
        if (error)
            *error = QStringLiteral("编号表 bhzt 中缺少“%1”行，无法取得新的编号。").arg(table);
        return false;
    }
    return true;
}

bool set(Database& db, const QString& table, int value, QString* error) {
    int rows = 0;
    if (!db.exec(QStringLiteral("UPDATE bhzt SET table_num = ? WHERE table_name = ?"), {value, table}, error, &rows))
        return false;
    if (rows == 0) {
        if (error)
            *error = QStringLiteral("编号表 bhzt 中缺少“%1”行，无法取得新的编号。").arg(table);
        return false;
    }
    return true;
}

} // namespace bhzt

bool EnsureAutoNumRow(Database& db, const QString& table, const QString& field) {
    const QVariant found =
        db.scalar(QStringLiteral("SELECT 1 FROM ADMIN_AUTO_NUM_TABLE WHERE Table_name = ? AND Field_name = ?"),
                  {table, field});
    if (!found.isValid())
        db.exec(QStringLiteral("INSERT INTO ADMIN_AUTO_NUM_TABLE (Table_name, Field_name, A_Number) VALUES (?, ?, 1)"),
                {table, field});
    return true;
}

std::optional<int> GetAutoNum(Database& db, const QString& table, const QString& field) {
    EnsureAutoNumRow(db, table, field);
    const QVariant v =
        db.scalar(QStringLiteral("SELECT A_Number FROM ADMIN_AUTO_NUM_TABLE WHERE Table_name = ? AND Field_name = ?"),
                  {table, field});
    if (!v.isValid())
        return std::nullopt;
    return v.toInt();
}

int SetAutoNum(Database& db, const QString& table, const QString& field, int number) {
    db.exec(QStringLiteral("UPDATE ADMIN_AUTO_NUM_TABLE SET A_Number = ? WHERE Table_name = ? AND Field_name = ?"),
            {number, table, field});
    return number;
}

std::optional<int> drawJobTicketNumber(Database& db) {
    const QString table = QStringLiteral("P_Task_ticket"), field = QStringLiteral("ticket_id");
    const std::optional<int> a = GetAutoNum(db, table, field);
    if (!a)
        return std::nullopt;
    SetAutoNum(db, table, field, *a + 1);
    const std::optional<int> now = GetAutoNum(db, table, field);
    if (!now)
        return std::nullopt;
    return *now + 1;
}

QString documentNumber(qint64 id) { return QStringLiteral("NO.") + QString::number(id); }

} // namespace freight
