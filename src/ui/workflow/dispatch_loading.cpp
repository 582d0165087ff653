// How job tickets come onto a bill being made and go off it: drags, 装载 and 卸下, Enter,
// Delete, a scan; and the waiting tickets of the receiving place beside the bill.
#include "ui/workflow/dispatch_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>

#include "core/db/database.h"
#include "core/text/number_check.h"
#include "core/workflow/bill_lines.h"
#include "core/workflow/pieces.h"
#include "ui/common/amount_fields.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/prompts.h"
#include "ui/common/scan_field.h"
#include "ui/common/titled_grid.h"
#include "ui/lookup/find_edit.h"

namespace freight {

// While a bill is being made, the scanned ticket goes onto it by the same canLoad rule as a drag.
// Otherwise the bill carrying the ticket is shown and the scanned ticket's line is made current.
// Each refusal is an information prompt, and the focus goes back to 扫描 so the next code can be
// read at once.
void TFBSM_tydqy::scanned() {
    const QString code = takeScan(m_scan);
    if (code.isEmpty())
        return;
    const auto say = [this](const QString& text) {
        ShowPrompt(this, text, QStringLiteral("I"));
        m_scan->setFocus();
    };
    const std::optional<pieces::Found> f = pieces::find(m_db, code);
    // noTicket gives an empty text only when a ticket was found, so f is dereferenced only after
    // this check.
    if (const QString problem = pieces::noTicket(f, code); !problem.isEmpty())
        return say(problem);
    const QString ticket = QStringLiteral("作业票 %1").arg(f->ticketId);
    if (isAdding() || isEditing()) {
        // the same rule as a drag: only a waiting ticket of the bill's place
        if (const road::LoadCheck c =
                road::canLoad(m_db, f->ticketId, m_receAddr->currentText(), m_draft);
            !c.ok())
            return say(c.refusal);
        loadOntoBill({f->ticketId});
        m_scan->setFocus();
        return;
    }
    // 0 means no bill carries the ticket yet.
    const int bill = road::billCarrying(m_db, f->ticketId);
    if (bill == 0)
        return say(ticket + QStringLiteral(" 还没有装上运输单：按“增加”或“编辑”后扫描即可装载。"));
    const road::BillState b = road::billState(m_db, bill);
    if (!b.exists)
        return say(ticket + QStringLiteral(" 的运输单已被删除。"));
    {
        // the list as it shows that bill: its status, from its day, every place
        const QSignalBlocker b1(m_filterDate), b2(m_filterPlace), b3(m_filterStatus);
        // The filter day only ever moves back. With the filter at the 10th and the bill made on
        // the 8th, it becomes the 8th; a bill made on the 12th leaves it at the 10th.
        const QDate day = b.made.date();
        if (day.isValid() && day < m_filterDate->date())
            m_filterDate->setDate(day);
        // findText gives -1 for a status the combo does not list, and then the status filter stays
        // as it is.
        const int st = m_filterStatus->findText(b.status);
        if (st >= 0)
            m_filterStatus->setCurrentIndex(st);
        m_filterPlace->setCurrentIndex(m_filterPlace->findText(allPlaces()));
    }
    // The filter signals were blocked above, so this is the one reload, and it shows the bill.
    reloadListShowing(bill);
    // the scanned piece's line of that bill
    for (int r = 0; r < m_linesModel->rowCount(); ++r)
        if (m_linesModel->record(r).value(QStringLiteral("ticket_id")).toLongLong() == f->ticketId)
            m_lines->setCurrentIndex(rowIndex(m_lines, r));
    m_scan->setFocus();
}

// The clerk is asked only when the draft holds tickets. An empty draft simply takes the new place.
bool TFBSM_tydqy::placeChanged() {
    const QString place = m_receAddr->currentText();
    if (place == m_draftPlace)
        return true;
    if (m_draft.lineCount() > 0) {
        const QString q =
            QStringLiteral("运输单上已装载 %1 张收货地为 %2 的作业票。\n更换收货站为 %3 "
                           "将把它们全部卸下，是否继续？")
                .arg(m_draft.lineCount())
                .arg(m_draftPlace, place.isEmpty() ? QStringLiteral("（空）") : place);
        if (!PromptSeam::current().show(
                Prompt{PromptKind::Question, QStringLiteral("更换收货站"), q, this})) {
            // The signal is blocked so that putting the old place back does not run the
            // currentIndexChanged handler, and with it this check, again.
            const QSignalBlocker b(m_receAddr);
            m_receAddr->setCurrentIndex(m_receAddr->findText(m_draftPlace));
            return false;
        }
        // Every ticket leaves the draft, since all of them were loaded for the old place.
        m_draft.removeTickets(m_draft.tickets());
        showDraftLines();
    }
    // The place is recorded even for an empty draft, so the next change is compared against it.
    m_draftPlace = place;
    return true;
}

// A place with no contact, such as the empty place of a new bill, clears the phone and address
// fields.
void TFBSM_tydqy::listPlaceTickets() {
    loadWaitingTickets();
    if (const std::optional<road::PlaceContact> s =
            road::placeContact(m_db, m_receAddr->currentText())) {
        m_recepTel->setText(s->tel);
        m_recepAddr->setText(s->addr);
    } else {
        m_recepTel->clear();
        m_recepAddr->clear();
    }
}

// The selected ids and the current id are read before the reload, because the reload replaces the
// model's rows. An id that is no longer waiting is simply not chosen again.
void TFBSM_tydqy::refreshWaitingTickets() {
    // the clerk's choice stays chosen where its tickets still wait
    const QList<qint64> chosen = selectedIds(m_tickets, QStringLiteral("ticket_id"));
    const QModelIndex at = m_tickets->currentIndex();
    const qint64 current =
        at.isValid()
            ? m_ticketsModel->record(at.row()).value(QStringLiteral("ticket_id")).toLongLong()
            : 0;
    loadWaitingTickets();
    for (int r = 0; r < m_ticketsModel->rowCount(); ++r) {
        const qint64 id = m_ticketsModel->record(r).value(QStringLiteral("ticket_id")).toLongLong();
        const QModelIndex i = rowIndex(m_tickets, r);
        if (id == current)
            m_tickets->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
        if (chosen.contains(id))
            m_tickets->selectionModel()->select(i, QItemSelectionModel::Select |
                                                       QItemSelectionModel::Rows);
    }
}

void TFBSM_tydqy::loadWaitingTickets() {
    // The draft is passed so that waitingTickets can leave out tickets the draft already carries.
    // The first ticket's goods are shown, or 0 when none wait.
    showTickets(road::waitingTickets(m_db, m_receAddr->currentText(), m_draft));
    showGoods(m_ticketsModel->rowCount() > 0
                  ? m_ticketsModel->record(0).value(QStringLiteral("ticket_id")).toLongLong()
                  : 0);
}

void TFBSM_tydqy::showDraftLines() {
    // This count feeds bill() and the total field.
    m_lineCount = m_draft.lineCount();
    m_total->setValue(m_lineCount);
    loadLines(road::draftBillLines(m_draft.billId(), m_draft.tickets()));
}

void TFBSM_tydqy::dropOnBill() {
    // Outside adding or editing, or with no waiting tickets, nothing is loaded. An empty selection
    // also does nothing.
    if (!(isAdding() || isEditing()) || m_ticketsModel->rowCount() == 0)
        return;
    const QList<qint64> tickets = selectedIds(m_tickets, QStringLiteral("ticket_id"));
    if (!tickets.isEmpty())
        loadOntoBill(tickets);
}

void TFBSM_tydqy::loadOntoBill(const QList<qint64>& tickets) {
    // those the loading rule refuses (another clerk's meanwhile, another place's) stay off
    m_draft.addTickets(road::loadable(m_db, tickets, m_receAddr->currentText(), m_draft));
    // The selection is cleared because listPlaceTickets reloads the grid, and loaded tickets leave
    // it.
    m_tickets->clearSelection();
    showDraftLines();
    listPlaceTickets();
}

void TFBSM_tydqy::dropOnTickets() {
    // Unloading needs a current bill line as well as the add or edit state.
    if (!(isAdding() || isEditing()) || !m_lines->currentIndex().isValid())
        return;
    m_draft.removeTickets(selectedIds(m_lines, QStringLiteral("ticket_id")));
    m_tickets->clearSelection();
    showDraftLines();
    listPlaceTickets();
}

void TFBSM_tydqy::selectCurrentUnlessSelected(QTableView* grid) {
    // This lets Enter, Delete and the buttons act on the current row when the clerk has selected
    // nothing.
    if (!grid->selectionModel()->hasSelection() && grid->currentIndex().isValid())
        grid->selectRow(grid->currentIndex().row());
}

bool TFBSM_tydqy::enterPressed(QWidget* control) {
    if (control == m_tickets && (isAdding() || isEditing())) {
        selectCurrentUnlessSelected(m_tickets);
        dropOnBill(); // Enter on a ticket loads it, as a drag does
        return true;
    }
    if (control == m_truckNo) {
        // vehicleLookup opens only when no number is typed. Unlike the other handled controls,
        // this returns false.
        vehicleLookup();
        return false;
    }
    if (control == m_payType) {
        m_tatlFund->setFocus();
        return true;
    }
    return false;
}

bool TFBSM_tydqy::eventFilter(QObject* watched, QEvent* e) {
    // Each grid's viewport accepts drags only from the other grid, and only while a bill is being
    // made.
    const bool lines = watched == m_lines->viewport(), tickets = watched == m_tickets->viewport();
    if (lines || tickets) {
        QTableView* from = lines ? m_tickets : m_lines;
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            auto* de = static_cast<QDropEvent*>(e);
            if (de->source() == from && (isAdding() || isEditing()))
                de->acceptProposedAction();
            else
                de->ignore();
            // Drag events are consumed so the views never move rows themselves. Drops go only
            // through dropOnBill or dropOnTickets, which check the edit state again.
            return true;
        }
        if (e->type() == QEvent::Drop) {
            auto* de = static_cast<QDropEvent*>(e);
            if (de->source() == from) {
                de->acceptProposedAction();
                if (lines)
                    dropOnBill();
                else
                    dropOnTickets();
            }
            return true;
        }
    }
    // Delete on a bill line unloads it, just as 卸下 does.
    if (e->type() == QEvent::KeyPress && watched == m_lines && (isAdding() || isEditing()) &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        selectCurrentUnlessSelected(m_lines);
        dropOnTickets();
        return true;
    }
    // A double click re-reads the current station into the sender fields.
    if (watched == m_sendAddr && e->type() == QEvent::MouseButtonDblClick) {
        currentStation();
        return true;
    }
    if (e->type() == QEvent::FocusOut && (watched == m_beforFund || watched == m_tatlFund) &&
        isEditState()) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        auto* field = static_cast<QWidget*>(watched);
        // A focus change with OtherFocusReason skips the check. Otherwise a refused amount takes
        // the focus back to its field.
        if (userLeftField(field, e) && reason != Qt::OtherFocusReason) {
            const bool ok =
                watched == m_beforFund ? prepaidLeft() : CheckNumberText(m_tatlFund->text(), 8, 2);
            if (!ok)
                returnFocusTo(field);
        }
    }
    // The base filter always runs afterwards, including for the events handled above without
    // returning.
    return BillWindow::eventFilter(watched, e);
}

} // namespace freight
