/*
 * Opens the list behind a figure of the day's overview and sets that list's filter to what the
 * figure counts. Each opener first asks mayOpen and then gets the window through the m_open
 * callback. It then finds the window's filter widgets by object name and sets them. A widget that
 * is not found is skipped, and a window of another type than expected gets no filter.
 */
#include "ui/app/dashboard_window.h"

// What 今日概况's figures open: the lists behind each figure, filtered to what it counts.

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/database.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "ui/accounts/statistics_windows.h"
#include "ui/common/chart_panel.h"
#include "ui/common/field_layout.h"
#include "ui/common/list_refresh.h"
#include "ui/common/tool_icons.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/ticket_browser.h"
namespace freight {

namespace {
// The "every" entry of the target windows' own choosers; a chooser lacking it keeps its current
// choice.
const QString kAll = QStringLiteral("全部");
} // namespace

void TF_jrgk::openNotesOf(const QDate& day) {
    QString why;
    // The refusal reason is dropped here because link() already handed it to the card, so a click
    // on a refused figure does nothing.
    if (!mayOpen(Command::NoteStatistics, &why))
        return;
    // A one-day range at both ends and the dashboard's place, with notes dated by departure.
    if (auto* w = qobject_cast<StatisticsWindow*>(m_open(Command::NoteStatistics)))
        w->showFilter(accounts::StatisticsFilter{
            kAll, kAll, {day, day}, m_scope.place, accounts::BillDate::Departure});
}

void TF_jrgk::openCompletedToday() {
    QString why;
    if (!mayOpen(Command::BillStatistics, &why))
        return;
    // Dated by arrival rather than departure, to match the card's own line that these bills
    // arrived and were completed today.
    if (auto* w = qobject_cast<StatisticsWindow*>(m_open(Command::BillStatistics)))
        w->showFilter(accounts::StatisticsFilter{status::Completed,
                                                 kAll,
                                                 {m_figures.day, m_figures.day},
                                                 m_scope.place,
                                                 accounts::BillDate::Arrival});
}

void TF_jrgk::openNotesWaiting() {
    QString why;
    if (!mayOpen(Command::ConsignmentProcessing, &why))
        return;
    QWidget* w = m_open(Command::ConsignmentProcessing);
    if (!w)
        return;
    // every waiting note: from the first day a note may bear, of every place
    if (auto* place = w->findChild<QComboBox*>(QStringLiteral("cbo_Rece_addr_select"));
        place && place->findText(kAll) >= 0)
        place->setCurrentIndex(place->findText(kAll));
    // Starts at the earliest date a note may bear, so no waiting note falls before the window's
    // start date.
    if (auto* from = w->findChild<QDateEdit*>(QStringLiteral("DateTimePicker1")))
        from->setDate(consignment::earliestDate());
}

void TF_jrgk::openBills(const QString& st, qint64 moveId) {
    QString why;
    if (!mayOpen(Command::Completion, &why))
        return;
    auto* w = qobject_cast<BillWindow*>(m_open(Command::Completion));
    // a clerk in the middle of a departure or a completion keeps the list as it is
    if (!w || w->isEditState())
        return;
    if (auto* from = w->findChild<QDateEdit*>(QStringLiteral("dtpFAdd_date")))
        from->setDate(consignment::earliestDate());
    if (auto* place = w->findChild<QComboBox*>(QStringLiteral("cbxFRece_addr"));
        place && place->findText(kAll) >= 0)
        place->setCurrentIndex(place->findText(kAll));
    if (auto* list = w->findChild<QComboBox*>(QStringLiteral("cbxStaTus")))
        list->setCurrentIndex(list->findText(st));
    // The work cards pass no id; a row of the on-road table passes its bill's id so that bill is
    // selected.
    if (moveId > 0)
        w->selectBill(int(moveId));
}

void TF_jrgk::openTicketsWaiting(const QString& place) {
    QString why;
    if (!mayOpen(Command::TicketBrowser, &why))
        return;
    auto* w = qobject_cast<TfrmMove*>(m_open(Command::TicketBrowser));
    if (!w)
        return;
    if (auto* waiting = w->findChild<QAbstractButton*>(QStringLiteral("RadioGroup1_0")))
        waiting->setChecked(true);
    if (auto* places = w->findChild<QComboBox*>(QStringLiteral("ComboBox1")))
        places->setEditText(place);
    // Runs after the radio button and the place are set, so the list follows the waiting choice
    // and the place set just above.
    w->statusFilter();
}

} // namespace freight
