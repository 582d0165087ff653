// The record form's editing: a new record's empty fields and shown number, the controls read
// into the fields the record table checks and writes, saving, cancelling and deleting.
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
#include "core/forms/record_table.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_binding.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/frames/record_form.h"
#include "ui/lookup/find_edit.h"

namespace freight {

namespace {

// Both plain and rich text edits count as memo controls. memoText reads plain text from either and
// returns an empty string for any other widget.
bool isMemo(QWidget* w) {
    return qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
}
QString memoText(QWidget* w) {
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText();
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return t->toPlainText();
    return {};
}

} // namespace

// Resets the panel inputs for a new record only when m_clear is checked. For a form with detail
// lines it always empties the scratch lines and rereads the detail grid, whatever m_clear says.
void Tfrm_o::clear_inputs() {
    if (m_clear->isChecked()) {
        const forms::RecordTable records = table();
        for (QWidget* w : m_panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w == m_find)
                continue;
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                // A line edit without a field code (-1) keeps its text; every coded one is
                // cleared.
                const int code = fieldCode(e);
                if (code != -1)
                    e->clear();
                // Code 10008888 on an Edt_-named edit marks a numbered field. The counter's next
                // value is shown and remembered in m_previewNumbers, so fields() can pass it on as
                // the shown number. The text after the four-letter prefix is the field name.
                if (code == 10008888 &&
                    e->objectName().startsWith(QLatin1String("Edt_"), Qt::CaseInsensitive)) {
                    // the number as the counter stands; the save takes the number for real
                    if (const std::optional<int> n =
                            records.previewNumber(e->objectName().mid(4))) {
                        e->setText(QString::number(*n));
                        m_previewNumbers.insert(e, e->text());
                    }
                }
            } else if (auto* d = qobject_cast<QDateTimeEdit*>(w)) {
                // Pickers are set to now. A combo keeps its choice unless it has no selection and
                // at least one item, in which case it moves to the first item.
                d->setDateTime(QDateTime::currentDateTime());
            } else if (isMemo(w)) {
                if (auto* p = qobject_cast<QPlainTextEdit*>(w))
                    p->clear();
                else if (auto* t = qobject_cast<QTextEdit*>(w))
                    t->clear();
            } else if (auto* c = qobject_cast<QComboBox*>(w)) {
                if (c->currentIndex() < 0 && c->count() > 0)
                    c->setCurrentIndex(0);
            }
        }
    }
    // A nonzero m_detailIndex marks a form with detail lines; the grid titles are applied again
    // after the detail is reopened.
    if (m_detailIndex != 0) {
        forms::clearScratchLines(m_db);
        reopenDetail();
        if (!detailTitles.isEmpty())
            SetGridTitles(m_grid, detailTitles);
    }
}

// Enters add mode. btn_state(false) switches the buttons, m_addFlag 1 makes the save insert, and
// the previews of an earlier add are dropped before clear_inputs fills in new ones.
void Tfrm_o::btn_addClick() {
    btn_state(false);
    m_addFlag = 1;
    m_previewNumbers.clear();
    // The add button's tag property follows m_addFlag: 1 here, 0 in btn_editClick.
    button(QStringLiteral("btn_add"))->setProperty("tag", 1);
    clear_inputs();
    // the first field that takes typing gets the focus
    for (QWidget* w : m_panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != m_find && w->isEnabled() && w->focusPolicy() != Qt::NoFocus &&
            !qobject_cast<QLabel*>(w)) {
            w->setFocus();
            break;
        }
}

QString Tfrm_o::tableKey() const {
    return table().tableKey();
}

QString Tfrm_o::rowKeyField() const {
    return table().keyColumn();
}

// Each call builds a new RecordTable from the main query, its binds and whether the form is
// master-detail, shaped by the main record's columns. tableKey and rowKeyField both go through it.
forms::RecordTable Tfrm_o::table() const {
    forms::RecordTable t(m_db, m_mainSql, m_mainBinds, m_variant == Variant::MasterDetail);
    t.setShape(m_main->record());
    return t;
}

// Enters edit mode and keeps the current row's key for the update; an empty current record gives
// an invalid key.
void Tfrm_o::btn_editClick() {
    btn_state(false);
    m_addFlag = 0;
    button(QStringLiteral("btn_add"))->setProperty("tag", 0);
    const QSqlRecord r = currentRecord();
    m_editedKey = r.count() > 0 ? r.value(rowKeyField()) : QVariant();
}

// Collects one Field per bound control of each main-record column. When controls is given, it also
// collects the widgets in the same order, so an index into the result is also an index into
// controls; btn_saveClick relies on this to focus a refused field.
QList<forms::Field> Tfrm_o::fields(QList<QWidget*>* controls) const {
    QList<forms::Field> out;
    const QSqlRecord rec = m_main->record();
    auto add = [&](QWidget* w, const QString& f, forms::Source source, const QString& text,
                   const QVariant& value = {}) {
        // The shown number is only looked up for line edits, and it is empty for an edit that got
        // no preview.
        forms::Field field{f, labelCaption(f), source, fieldCode(w), text, value, {}};
        if (auto* e = qobject_cast<QLineEdit*>(w))
            field.shownNumber = m_previewNumbers.value(e);
        out << field;
        if (controls)
            *controls << w;
    };
    // each field's controls in the order their values are read: edit, memo, picker, combo
    for (int i = 0; i < rec.count(); ++i) {
        const QString f = rec.fieldName(i).trimmed();
        // A field yields one entry for each of its bound controls. A find edit is read as a line
        // edit but marked as FindEdit.
        if (auto* e = qobject_cast<QLineEdit*>(bound("edt_", f)))
            add(e, f,
                qobject_cast<TQVRFINDEDIT*>(e) ? forms::Source::FindEdit : forms::Source::Edit,
                e->text());
        if (QWidget* m = bound("mmo_", f); m && isMemo(m))
            add(m, f, forms::Source::Memo, memoText(m));
        if (auto* d = qobject_cast<QDateTimeEdit*>(bound("cal_", f)))
            add(d, f, forms::Source::DatePicker, {}, d->dateTime());
        QWidget* combo = bound("cbo_", f);
        // The database combo is tried first because it is also a QComboBox. It gives both its text
        // and its Value(), while a plain combo gives only its text.
        if (auto* db = qobject_cast<TQVRDBComboBox*>(combo))
            add(db, f, forms::Source::DbCombo, db->currentText(), db->Value());
        else if (auto* c = qobject_cast<QComboBox*>(combo))
            add(c, f, forms::Source::Combo, c->currentText());
    }
    return out;
}

// Builds the detail lines for a save or a delete. owner is the text of the ORDER_ID edit, trimmed
// only when rows go with it, and empty when no such edit is bound. writeRecord is off only when
// m_detailIndex is 5.
forms::Lines Tfrm_o::detailLines(bool withRows) const {
    forms::Lines lines;
    lines.table = detailTable();
    auto* e = qobject_cast<QLineEdit*>(bound("edt_", QStringLiteral("ORDER_ID")));
    lines.owner = e ? (withRows ? e->text().trimmed() : e->text()) : QString();
    lines.writeRecord = m_detailIndex != 5;
    if (withRows) {
        while (m_detail->canFetchMore())
            m_detail->fetchMore(); // every row is saved, not just those the grid has shown
        for (int r = 0; r < m_detail->rowCount(); ++r)
            lines.rows << m_detail->record(r);
    }
    return lines;
}

// Saves the typed fields with one table().save call, together with the detail lines when the form
// has them. When m_addFlag is 1 it passes no key, so the row is inserted; otherwise it updates the
// row keyed by m_editedKey.
void Tfrm_o::btn_saveClick() {
    const QSqlRecord rec = m_main->record();
    const forms::Lines lines = m_detailIndex != 0 ? detailLines(true) : forms::Lines();
    QList<QWidget*> controls;
    const QList<forms::Field> typed = fields(&controls);
    forms::Saved saved;
    forms::Refusal refused;
    QString err;
    if (!table().save(m_session.at(windowTitle()), typed, m_addFlag == 1 ? QVariant() : m_editedKey,
                      &saved, &err, m_detailIndex != 0 ? &lines : nullptr, &refused)) {
        // the form stays as typed, ready for another 确定 or 取消
        if (refused.ok()) {
            message(err.isEmpty() ? QStringLiteral("保存失败")
                                  : QStringLiteral("保存失败\n") + err);
            return;
        }
        // the first field refused, where the clerk can put it right
        message(refused.message);
        QWidget* at =
            refused.field == forms::Refusal::kLines ? m_grid : controls.value(refused.field);
        if (at && at->isEnabled() && at->focusPolicy() != Qt::NoFocus)
            at->setFocus();
        return;
    }
    // the numbers taken now, in place of the ones shown at 增加
    for (auto it = saved.numbers.cbegin(); it != saved.numbers.cend(); ++it)
        if (auto* e = qobject_cast<QLineEdit*>(bound("edt_", it.key())))
            e->setText(QString::number(it.value()));
    // The key written by an insert wins, and an update keeps the edited key, so after the reopen
    // the list is moved back onto the saved row.
    const QVariant key = saved.written.isValid() ? saved.written : m_editedKey;
    btn_state(true);
    const bool added = m_addFlag == 1;
    reopenMain();
    if (rec.count() > 0)
        locate(rowKeyField(), key);
    data_load();
    inform(added || m_variant == Variant::MasterDetail ? QStringLiteral("数据已经存盘")
                                                       : QStringLiteral("数据已经更新"));
    pbtn_check(true);
}

// Leaves edit mode without writing; data_load reloads the controls from the current row, dropping
// what was typed.
void Tfrm_o::btn_cancelClick() {
    btn_state(true);
    data_load();
    pbtn_check(true);
}

// A declined question returns with nothing changed. The delete needs a non-empty current record
// and m_row >= 0; otherwise ok is false and the failure message shows.
void Tfrm_o::btn_delClick() {
    if (!PromptSeam::current().show(Prompt{PromptKind::Question, QStringLiteral("删除信息"),
                                           QStringLiteral("真的删除吗"), this}))
        return;
    const QSqlRecord r = currentRecord();
    QString err;
    const forms::Lines lines = m_detailIndex != 0 ? detailLines(false) : forms::Lines();
    const bool ok = r.count() > 0 && m_row >= 0 &&
                    table().remove(m_session.at(windowTitle()), r.value(rowKeyField()), &err,
                                   m_detailIndex != 0 ? &lines : nullptr);
    if (ok) {
        reopenMain();
        // After the reopen, the list is pointed at the same row index, which reopenMain has
        // clamped into the new row count.
        QTableView* list = m_masterGrid ? m_masterGrid : (m_listMode ? m_grid : nullptr);
        if (list && m_row >= 0)
            list->setCurrentIndex(m_main->index(m_row, 0));
        data_load();
        inform(QStringLiteral("删除成功"));
    } else {
        message(err.isEmpty() ? QStringLiteral("删除失败") : QStringLiteral("删除失败\n") + err);
    }
    // Only the single variant checks its buttons again after a delete.
    if (m_variant == Variant::Single)
        pbtn_check(true);
}

} // namespace freight
