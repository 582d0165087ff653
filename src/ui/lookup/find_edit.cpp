/*
 * Runs a lookup for an edit. ShowLookup splits SQL into its clauses and may narrow them by the
 * typed text. It then opens them in a Tfrm_find and decides from the first rows whether the user
 * is asked at all. buildResult copies the confirmed row into m_recordset, and distribute writes
 * that row into the sibling controls named after each field. The dialog is shown through one
 * driver shared by every edit, so a test can replace the modal exec for all of them at once.
 */
#include "ui/lookup/find_edit.h"

#include "ui/common/prompts.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QRegularExpression>
#include <QSqlRecord>

#include "core/db/database.h"
#include "core/db/dialect.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/session.h"

namespace freight {

namespace {
TQVRFINDEDIT::DialogDriver& driver() {
    // One driver for the whole program; setDialogDriver replaces it for every edit.
    static TQVRFINDEDIT::DialogDriver d;
    return d;
}
} // namespace

TQVRFINDEDIT::TQVRFINDEDIT(QWidget* parent) : QLineEdit(parent) {}

void TQVRFINDEDIT::setDialogDriver(DialogDriver d) {
    driver() = std::move(d);
}

QVariant TQVRFINDEDIT::value(int row, int column) const {
    if (row < 0 || row >= m_recordset.size())
        return {};
    return m_recordset[row].value(column);
}

FindSql TQVRFINDEDIT::splitSql(const QStringList& lines) {
    FindSql s;
    // Each line is kept, untrimmed, by the word it starts with, compared without regard to case. A
    // later line of the same kind replaces an earlier one, and lines starting with anything else
    // are dropped.
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        auto starts = [&t](const char* word) {
            return t.startsWith(QLatin1String(word), Qt::CaseInsensitive);
        };
        if (starts("SELECT"))
            s.select = line;
        else if (starts("From"))
            s.from = line;
        else if (starts("Where"))
            s.where = line;
        else if (starts("Order by"))
            s.orderBy = line;
        else if (starts("Group by"))
            s.groupBy = line;
    }
    return s;
}

void TQVRFINDEDIT::ShowLookup() {
    m_lastError.clear();
    // Without SQL, a connection or a session nothing runs. Below, text equal to row 0, column 0
    // also returns early, since that cell holds the first column of the row chosen last time.
    if (SQL.join(QString()).trimmed().isEmpty() || !Connection || !Session)
        return;
    // still showing the row chosen last time
    if (m_recordcount >= 1 && !value(0, 0).isNull() && value(0, 0).isValid() &&
        text().trimmed() == value(0, 0).toString().trimmed())
        return;

    Tfrm_find dialog(*Connection, *Session, window());

    m_findSql = splitSql(SQL);
    QVariantList binds;
    // The typed text narrows the lookup when the field code has four digits or more: on the
    // column named by the edit from its fifth character on, as a bound value.
    const QString tag = QString::number(Tag);
    // An edit named "Edt_CustNo" gives column "CustNo". The Tag test counts characters of its
    // decimal text, so 1234 qualifies and so does -123.
    const QString column = objectName().mid(4);
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // Only a plain identifier is put into the statement text; the typed value itself is bound.
    // Example: "AB" adds "where CustNo like ?", or " and CustNo like ?" after an existing where,
    // with "AB%" bound.
    if (!text().trimmed().isEmpty() && tag.size() >= 4 && identifier.match(column).hasMatch()) {
        const QString condition = column + QStringLiteral(" like ?");
        binds << text() + QLatin1Char('%');
        if (!m_findSql.where.isEmpty())
            m_findSql.where += QStringLiteral(" and ") + condition;
        else
            m_findSql.where = QStringLiteral("where ") + condition;
    }
    dialog.setRowKey(RowKey);
    if (!dialog.openResult(m_findSql, binds, Filtered ? Filter : RowFilter(), &m_lastError)) {
        m_recordset.clear();
        m_recordcount = 0;
        ShowPrompt(this, m_lastError, QStringLiteral("E")); // not an empty list without a word
        return;
    }
    // one row needs no dialog, none sends the user back: two rows are enough to know
    const int rows = dialog.resultRowsUpTo(2);
    // The single row is already current, since requery selects row 0, so it is taken as if
    // confirmed without showing the dialog.
    if (rows == 1) {
        dialog.setConfirmed(true);
        buildResult(dialog);
        return;
    }
    if (rows == 0) {
        buildResult(dialog);
        if (focusPolicy() != Qt::NoFocus && isEnabled())
            setFocus();
        return;
    }
    dialog.setDetail(SubSQL.join(QLatin1Char('\n')), PRIMARY_KEY, SubFieldsDisplayName);
    dialog.setWindowTitle(Caption);
    dialog.setColumnCaptions(FieldsDisplayName);
    dialog.prepare();
    if (driver())
        driver()(dialog);
    else
        dialog.exec();
    buildResult(dialog);
    // The user may have narrowed the rows to none before leaving; then the text is cleared and
    // focus comes back here.
    if (dialog.resultRowsUpTo(1) == 0) {
        if (focusPolicy() != Qt::NoFocus && isEnabled())
            setFocus();
        clear();
    }
}

void TQVRFINDEDIT::buildResult(Tfrm_find& dialog) {
    m_fieldcount = dialog.fieldCount();
    m_recordcount = 0;
    m_recordset.clear();
    // Each row has one extra trailing column, left empty.
    const QVariantList emptyRow = QVariantList(m_fieldcount + 1);
    if (dialog.isConfirmed()) {
        // Row 0 takes the chosen values and row 1 stays empty, so with Recordcount 1 there is
        // still an empty last row.
        m_recordset = {emptyRow, emptyRow};
        m_recordset[0][0] = QString();
        const QVariantList row = dialog.currentRowValues();
        for (int c = 0; c < m_fieldcount; ++c)
            m_recordset[0][c] = row.value(c);
        distribute(dialog.resultRecord(), m_recordset[0]);
        m_recordcount = 1;
    } else {
        m_recordset = {emptyRow}; // nothing chosen
    }
}

void TQVRFINDEDIT::distribute(const QSqlRecord& fields, const QVariantList& row) {
    QWidget* owner = parentWidget();
    if (!owner)
        return;
    auto sibling = [owner](const QString& name) -> QWidget* {
        for (QObject* o : owner->children())
            if (o->isWidgetType() && o->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return static_cast<QWidget*>(o);
        return nullptr;
    };
    for (int c = 0; c < fields.count(); ++c) {
        const QString f = fields.fieldName(c).trimmed();
        const QVariant v = row.value(c);
        const bool null = v.isNull() || !v.isValid();
        // A null value leaves every control for that field as it was.
        if (auto* e = qobject_cast<QLineEdit*>(sibling(QStringLiteral("Edt_") + f)); e && !null)
            e->setText(v.toString().trimmed());
        if (auto* d = qobject_cast<QDateTimeEdit*>(sibling(QStringLiteral("Cal_") + f)); d && !null)
            d->setDateTime(Dialect::dateFrom(v));
        QWidget* combo = sibling(QStringLiteral("Cbo_") + f);
        if (auto* cb = qobject_cast<QComboBox*>(combo); cb && !null)
            cb->setCurrentIndex(cb->findText(v.toString(), Qt::MatchExactly));
        // A TQVRDBComboBox is also a QComboBox, so the text match above runs first. RefreshItems
        // refetches and keeps that index when it is still in range. It falls back to the
        // DefaultValue just set only when the text found no item. The refresh runs even for a null
        // value.
        if (auto* db = qobject_cast<TQVRDBComboBox*>(combo)) {
            if (!null)
                db->DefaultValue = v;
            db->RefreshItems();
        }
    }
}

} // namespace freight
