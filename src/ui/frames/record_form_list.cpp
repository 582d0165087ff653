// The record form's list: reading it a page at a time, reading it again after other writes
// while keeping the row, moving to a row, its titles, and finding a row through the find edit.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>

#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_binding.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/titled_grid.h"
#include "ui/frames/record_form.h"
#include "ui/lookup/find_edit.h"

namespace freight {

int Tfrm_o::rowCount() const {
    // counted by the database, not by reading the rows
    if (m_mainSql.trimmed().isEmpty())
        return m_main->rowCount();
    return table().countRows();
}

bool Tfrm_o::hasRows() const {
    return m_main->rowCount() > 0;
}

QSqlRecord Tfrm_o::currentRecord() const {
    if (m_row < 0 || m_row >= m_main->rowCount())
        return m_main->record();
    return m_main->record(m_row);
}

QList<OrderKey> Tfrm_o::mainOrder() const {
    if (!m_mainOrder.isEmpty())
        return m_mainOrder;
    // a list without an order of its own is read in the order of its table's key; one
    // that orders itself is read whole, as it asks
    if (m_mainSql.contains(QLatin1String("order by"), Qt::CaseInsensitive))
        return {};
    const QString key = tableKey();
    if (key.isEmpty())
        return {};
    return {OrderKey{key, false}};
}

void Tfrm_o::reopenMain() {
    QString err;
    // a page of the list; the grid reads the next ones as it scrolls
    if (!m_main->open(m_db, m_mainSql, m_mainBinds, mainOrder(), &err)) {
        message(err);
        return;
    }
    // the grid fetches the rest as it scrolls; only what is needed to keep the row is read
    while (m_row >= m_main->rowCount() && m_main->canFetchMore())
        m_main->fetchMore();
    if (m_row >= m_main->rowCount())
        m_row = m_main->rowCount() - 1;
    if (m_row < 0 && m_main->rowCount() > 0)
        m_row = 0;
}

void Tfrm_o::readListAhead() {
    const PageStatement first = m_main->openingStatement(m_mainSql, m_mainBinds, mainOrder());
    m_db.readAhead({{first.sql, first.binds}});
}

void Tfrm_o::listJustRead() {
    m_refresher->justRead();
}

void Tfrm_o::reopenDetail() {
    if (m_detailSql.trimmed().isEmpty())
        return;
    QSqlQuery q = m_db.select(m_detailSql, m_detailBinds, nullptr, false);
    if (q.isActive()) {
        m_detail->setQuery(std::move(q));
        m_db.watchList(m_detail);
    }
}

void Tfrm_o::refreshList() {
    if (m_mainSql.trimmed().isEmpty() || !m_shown)
        return;
    const QString keyField = rowKeyField();
    const QVariant keep = m_row >= 0 && m_row < m_main->rowCount()
                              ? m_main->record(m_row).value(keyField)
                              : QVariant();
    const int readBefore = qMax(m_main->rowCount(), 1);
    const int row = m_row;
    const int columns = m_main->columnCount();
    reopenMain();
    // a list that could not be read (the server out of reach) comes back with its columns
    // anew: their titles and which are shown are set again
    if (m_main->columnCount() != columns)
        lbl_to_grid();
    int found = -1;
    for (int r = 0; keep.isValid() && found < 0; ++r) {
        if (r >= m_main->rowCount()) {
            if (m_main->rowCount() >= readBefore || !m_main->canFetchMore())
                break;
            m_main->fetchMore();
            continue;
        }
        if (m_main->record(r).value(keyField) == keep)
            found = r;
    }
    m_row = found >= 0               ? found
            : m_main->rowCount() > 0 ? qBound(0, row, m_main->rowCount() - 1)
                                     : -1;
    QTableView* list = m_masterGrid ? m_masterGrid : (m_listMode ? m_grid : nullptr);
    if (list && m_row >= 0)
        list->setCurrentIndex(m_main->index(m_row, 0));
    data_load();
    pbtn_check(true);
}

bool Tfrm_o::locate(const QString& field, const QVariant& value) {
    // rows are read on as far as the one looked for
    const QString wanted = value.toString();
    for (int r = 0;; ++r) {
        if (r >= m_main->rowCount()) {
            if (!m_main->canFetchMore())
                return false;
            m_main->fetchMore();
            if (r >= m_main->rowCount())
                return false;
        }
        if (m_main->record(r).value(field).toString() == wanted) {
            m_row = r;
            QTableView* list = m_masterGrid ? m_masterGrid : (m_listMode ? m_grid : nullptr);
            if (list)
                list->setCurrentIndex(m_main->index(r, 0));
            return true;
        }
    }
}

void Tfrm_o::showEvent(QShowEvent* e) {
    Tfrm_base::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    if (!m_title->text().isEmpty())
        setWindowTitle(m_title->text());
    if (!m_mainSql.trimmed().isEmpty()) {
        m_row = 0;
        reopenMain();
        data_load();
    }
    // the field codes' key filters on the bound edits
    const QSqlRecord rec = m_main->record();
    for (int i = 0; i < rec.count(); ++i)
        if (QWidget* e2 = bound("edt_", rec.fieldName(i)))
            attachKeyFilter(e2, fieldCode(e2));
    if (!m_detailSql.trimmed().isEmpty())
        reopenDetail();
    m_grid->setModel(m_detail);
    if (m_masterGrid) {
        m_masterGrid->setModel(m_main);
        if (m_main->rowCount() > 0)
            m_masterGrid->setCurrentIndex(m_main->index(0, 0));
    }
    if (!detailTitles.isEmpty())
        SetGridTitles(m_grid, detailTitles);
    btn_state(true);
    const bool detailOpen = !m_detailSql.trimmed().isEmpty();
    if (m_variant == Variant::MasterDetail && detailOpen) {
        if (m_masterGrid->property("tag").toInt() == 0)
            lbl_to_grid();
    } else if (!detailOpen && m_grid->property("tag").toInt() != -1) {
        // list mode: the list grid shows the main query
        m_listMode = true;
        m_grid->setModel(m_main);
        m_grid->setContextMenuPolicy(Qt::NoContextMenu);
        lbl_to_grid();
        if (m_main->rowCount() > 0)
            m_grid->setCurrentIndex(m_main->index(qMax(0, m_row), 0));
    }
    pbtn_check(true);
}

void Tfrm_o::lbl_to_grid() {
    QTableView* grid = m_listMode ? m_grid : m_masterGrid;
    if (!grid)
        return;
    const QSqlRecord rec = m_main->record();
    for (int c = 0; c < rec.count(); ++c) {
        const QString f = rec.fieldName(c);
        const bool shown =
            listColumns.isEmpty() ||
            std::any_of(listColumns.begin(), listColumns.end(),
                        [&f](const QString& l) { return l.compare(f, Qt::CaseInsensitive) == 0; });
        grid->setColumnHidden(c, !shown);
        if (listTitles.contains(f.toLower()))
            m_main->setHeaderData(c, Qt::Horizontal, listTitles.value(f.toLower()));
        else if (auto* l = qobject_cast<QLabel*>(bound("lbl_", f)))
            m_main->setHeaderData(c, Qt::Horizontal, l->text());
    }
}

void Tfrm_o::btn_findClick() {
    data_load();
    pbtn_check(true);
}

void Tfrm_o::qrymain_to_qryfind() {
    m_find->SQL = {m_mainSql};
    m_find->PRIMARY_KEY = keyField;
    m_find->RowKey = tableKey(); // a table without a single-column key is read whole
    m_find->SubSQL = m_detailSql.isEmpty() ? QStringList() : QStringList{m_detailSql};
    m_find->clear();
    m_find->ShowLookup();
    if (m_find->Recordcount() >= 1) {
        const QSqlRecord rec = m_main->record();
        if (rec.count() > 0)
            locate(rec.fieldName(0), m_find->value(0, 0).toString().trimmed());
    }
    m_find->SQL.clear();
}

} // namespace freight
