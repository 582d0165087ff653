#include "ui/common/db_combo_box.h"

#include "ui/common/prompts.h"

#include <QEvent>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QTimer>

#include "core/db/database.h"

namespace freight {

TQVRDBComboBox::TQVRDBComboBox(QWidget* parent) : QComboBox(parent) {}

bool TQVRDBComboBox::sameValue(const QVariant& a, const QVariant& b) {
    const bool aEmpty = !a.isValid() || a.isNull();
    const bool bEmpty = !b.isValid() || b.isNull();
    if (aEmpty || bEmpty)
        return aEmpty && bEmpty;
    return a.toString() == b.toString();
}

bool TQVRDBComboBox::FetchItems() {
    return fetch(false);
}

bool TQVRDBComboBox::fetch(bool quiet, bool fresh) {
    m_lastError.clear();
    m_rebuilt = false;
    const QString sql = m_sql.join(QLatin1Char('\n'));
    if (!Connection || DisplayDataField.trimmed().isEmpty() || sql.trimmed().isEmpty())
        return true;
    const bool wasOpen = Connection->isOpen();
    QString err;
    // A plain table's list is read once a session and kept, until this station writes that
    // table: the stations, units and kinds of every window that opens cost a far station no
    // round trip after the first. The popup reads it fresh, for what other stations added.
    const QString table = sourceTable();
    QList<QSqlRecord> rows;
    QSqlRecord rec;
    bool ok = true;
    if (!table.isEmpty()) {
        rows = Connection->keptRows(sql, m_binds, {table}, &err, fresh);
        ok = err.isEmpty();
        if (ok && !rows.isEmpty())
            rec = rows.first();
    } else {
        QSqlQuery q = Connection->select(sql, m_binds, &err);
        ok = q.isActive();
        rec = q.record();
        while (ok && q.next())
            rows << q.record();
    }
    if (!ok) {
        m_lastError = err;
        if (!quiet)
            ShowPrompt(this, m_lastError, QStringLiteral("E")); // not an empty list without a word
        return false;
    }
    const int display = rec.indexOf(DisplayDataField.trimmed());
    const int result =
        ResultDataField.trimmed().isEmpty() ? -1 : rec.indexOf(ResultDataField.trimmed());
    if (!rec.isEmpty() &&
        (display < 0 || (!ResultDataField.trimmed().isEmpty() && result < 0))) {
        m_lastError = QStringLiteral("查询结果中没有字段 %1")
                          .arg(display < 0 ? DisplayDataField : ResultDataField);
        if (!quiet)
            ShowPrompt(this, m_lastError, QStringLiteral("E"));
        return false;
    }
    if (FollowSaves && !m_following) {
        m_following = true;
        connect(Connection, &Database::dataCommitted, this, &TQVRDBComboBox::follow);
    }
    if (rows.isEmpty()) {
        if (m_fetched < 0)
            m_fetched = 0;
        return true; // no rows: the list stays as it was, the connection stays open
    }
    Clear();
    if (HaveBlankItem)
        addItem(QString(), QVariant());
    QString text;
    for (const QSqlRecord& row : std::as_const(rows)) {
        const QVariant shown = row.value(display);
        if (BeforeDisplayItem)
            BeforeDisplayItem(shown, text);
        else
            text = shown.toString();
        addItem(text, result >= 0 ? QVariant(row.value(result).toString()) : QVariant());
    }
    m_fetched = count();
    m_rebuilt = true;
    setCurrentIndex(-1); // a rebuilt list starts without a choice
    if (!wasOpen)
        Connection->close();
    return true;
}

bool TQVRDBComboBox::RefreshItems() {
    const int before = currentIndex();
    const bool ok = FetchItems();
    if (before >= 0 && before < count()) {
        setCurrentIndex(before);
        return ok;
    }
    if (DefaultValue.isValid() && !DefaultValue.isNull() && !DefaultValue.toString().isEmpty()) {
        setValue(DefaultValue);
        return ok;
    }
    setCurrentIndex(count() - 1);
    return ok;
}

void TQVRDBComboBox::Clear() {
    clear();
}

void TQVRDBComboBox::follow() {
    if (!FollowSaves)
        return;
    // a save that wrote other tables leaves the list as it is
    const QSet<QString>& written = Connection->committedTables();
    const QString table = sourceTable();
    if (!written.isEmpty() && !table.isEmpty() && !written.contains(table))
        return;
    if (m_stale)
        return; // already waiting for its turn
    m_stale = true;
    // after the event that saved: the saving window finishes its own work first; a list
    // wholly behind another window waits for its popup (which reads it anyway)
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !visibleRegion().isEmpty())
            reread();
    });
}

QString TQVRDBComboBox::sourceTable() const {
    // the one table of "select … from t …"; empty for a join or anything less plain
    static const QRegularExpression from(
        QStringLiteral("\\bfrom\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*(?:where\\b|order\\b|$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString sql = m_sql.join(QLatin1Char(' ')).simplified();
    if (sql.contains(QStringLiteral(" join "), Qt::CaseInsensitive) ||
        sql.count(QStringLiteral(" from "), Qt::CaseInsensitive) != 1)
        return {};
    const QRegularExpressionMatch m = from.match(sql);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

void TQVRDBComboBox::showPopup() {
    reread(true);
    QComboBox::showPopup();
}

void TQVRDBComboBox::reread(bool fresh) {
    m_stale = false;
    // only a list that the query filled; one the owner emptied (a driver list waiting for
    // its vehicle) stays empty
    if (!FollowSaves || m_rereading || m_fetched < 0 || (count() == 0 && m_fetched > 0))
        return;
    m_rereading = true;
    const int index = currentIndex();
    const QString text = currentText();
    const QVariant value = Value();
    QList<QPair<QString, QVariant>> extra; // what the owner added after the query's entries
    for (int i = qMax(0, m_fetched); i < count(); ++i)
        extra.append({itemText(i), itemData(i)});
    {
        const QSignalBlocker quiet(this); // the choice stays, so nobody is told of a change
        if (fetch(true, fresh) && m_rebuilt) { // a query without rows leaves the list as it is
            for (const auto& [t, v] : extra)
                addItem(t, v);
            int again = -1;
            if (index >= 0) {
                for (int i = 0; i < count() && again < 0; ++i)
                    if (itemText(i) == text && sameValue(itemData(i), value))
                        again = i;
                for (int i = 0; i < count() && again < 0; ++i)
                    if (itemText(i) == text)
                        again = i;
                if (again < 0) {
                    // a chosen entry deleted meanwhile stays chosen until the clerk changes it
                    addItem(text, value);
                    again = count() - 1;
                }
            }
            setCurrentIndex(again);
            if (isEditable() && currentText() != text)
                setEditText(text); // typed text stays as typed
        }
    }
    m_rereading = false;
}

QVariant TQVRDBComboBox::Value() const {
    const int i = currentIndex();
    return i < 0 ? QVariant() : itemData(i);
}

void TQVRDBComboBox::setValue(const QVariant& v) {
    int found = -1;
    for (int i = 0; i < count(); ++i)
        if (sameValue(itemData(i), v))
            found = i;
    if (found >= 0)
        setCurrentIndex(found);
}

bool TQVRDBComboBox::event(QEvent* e) {
    if (e->type() == QEvent::Show && m_stale)
        QTimer::singleShot(0, this, [this] { reread(); }); // saves made while it was hidden
    // Filling itself once its window is ready, when asked to.
    if (e->type() == QEvent::Polish && !m_loaded) {
        m_loaded = true;
        if (AutoFetch && !m_sql.join(QString()).trimmed().isEmpty())
            FetchItems();
    }
    return QComboBox::event(e);
}

} // namespace freight
