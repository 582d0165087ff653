/*
 * Fills a combo box from a query over Connection: each row's DisplayDataField becomes an item's
 * text, and its ResultDataField, as a string, becomes the item's data. FetchItems rebuilds the
 * list. RefreshItems rebuilds it and then picks an item again: the old index, else DefaultValue,
 * else the last item. Value and setValue read and choose items by their data through sameValue.
 * With AutoFetch set, the first Polish event fills the list once.
 */
#include "ui/lookup/db_combo_box.h"

#include "ui/common/prompts.h"

#include <QEvent>
#include <QSqlRecord>

#include "core/db/database.h"

namespace freight {

TQVRDBComboBox::TQVRDBComboBox(QWidget* parent) : QComboBox(parent) {}

// Two empty values (invalid or null) match each other and nothing else; other values compare as
// strings, so QVariant(5) matches QVariant("5").
bool TQVRDBComboBox::sameValue(const QVariant& a, const QVariant& b) {
    const bool aEmpty = !a.isValid() || a.isNull();
    const bool bEmpty = !b.isValid() || b.isNull();
    if (aEmpty || bEmpty)
        return aEmpty && bEmpty;
    return a.toString() == b.toString();
}

bool TQVRDBComboBox::FetchItems() {
    m_lastError.clear();
    const QString sql = m_sql.join(QLatin1Char('\n'));
    // A missing connection, display field or statement is not an error: the list is left untouched
    // and true is returned.
    if (!Connection || DisplayDataField.trimmed().isEmpty() || sql.trimmed().isEmpty())
        return true;
    // Remembered so that a connection opened by this fetch is closed again, and one already open
    // stays open.
    const bool wasOpen = Connection->isOpen();
    QString err;
    QSqlQuery q = Connection->select(sql, m_binds, &err);
    if (!q.isActive()) {
        m_lastError = err;
        ShowPrompt(this, m_lastError, QStringLiteral("E")); // not an empty list without a word
        return false;
    }
    const QSqlRecord rec = q.record();
    const int display = rec.indexOf(DisplayDataField.trimmed());
    const int result = ResultDataField.trimmed().isEmpty() ? -1 : rec.indexOf(ResultDataField.trimmed());
    if (display < 0 || (!ResultDataField.trimmed().isEmpty() && result < 0)) {
        m_lastError = QStringLiteral("查询结果中没有字段 %1")
                          .arg(display < 0 ? DisplayDataField : ResultDataField);
        ShowPrompt(this, m_lastError, QStringLiteral("E"));
        return false;
    }
    if (!q.next())
        return true; // no rows: the list stays as it was, the connection stays open
    Clear();
    if (HaveBlankItem)
        addItem(QString(), QVariant());
    // Declared outside the loop, so a BeforeDisplayItem that leaves text alone repeats the
    // previous row's text.
    QString text;
    do {
        const QVariant shown = q.value(display);
        if (BeforeDisplayItem)
            BeforeDisplayItem(shown, text);
        else
            text = shown.toString();
        addItem(text, result >= 0 ? QVariant(q.value(result).toString()) : QVariant());
    } while (q.next());
    setCurrentIndex(-1); // a rebuilt list starts without a choice
    q.finish();
    if (!wasOpen)
        Connection->close();
    return true;
}

bool TQVRDBComboBox::RefreshItems() {
    const int before = currentIndex();
    const bool ok = FetchItems();
    // Example: index 3 before and two items after falls through to DefaultValue, or else to index
    // 1, the last; an empty list gives -1.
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

void TQVRDBComboBox::Clear() { clear(); }

QVariant TQVRDBComboBox::Value() const {
    const int i = currentIndex();
    return i < 0 ? QVariant() : itemData(i);
}

void TQVRDBComboBox::setValue(const QVariant& v) {
    int found = -1;
    // The loop does not stop at a match, so with duplicate data the last matching item is chosen;
    // with no match the current item stays as it is.
    for (int i = 0; i < count(); ++i)
        if (sameValue(itemData(i), v))
            found = i;
    if (found >= 0)
        setCurrentIndex(found);
}

bool TQVRDBComboBox::event(QEvent* e) {
    // Filling itself once its window is ready, when asked to.
    if (e->type() == QEvent::Polish && !m_loaded) {
        // Set before fetching, so a later Polish never fetches again, even when this fetch fails.
        m_loaded = true;
        if (AutoFetch && !m_sql.join(QString()).trimmed().isEmpty())
            FetchItems();
    }
    return QComboBox::event(e);
}

} // namespace freight
