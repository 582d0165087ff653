#include "ui/workflow/completion_window.h"

#include <QDateTimeEdit>
#include <QItemSelectionModel>
#include <QSqlRecord>
#include <QTableView>
#include <QToolButton>

#include "core/workflow/bill_lines.h"
#include "ui/common/date_typing.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"

namespace freight {

TFBSM_tydwc::TFBSM_tydwc(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : BillWindow(db, session, settings, Kind::Completion, parent) {
    setObjectName(QStringLiteral("FBSM_tydwc"));
    setWindowTitle(QStringLiteral("托运单完成处理"));
    toolButton(QStringLiteral("New_ToolButton"))->setText(QStringLiteral("  完成[&N]  "));
    toolButton(QStringLiteral("Edit_ToolButton"))->setText(QStringLiteral("起运[&E]"));
    for (const char* b : {"Find_ToolButton", "Delete_ToolButton", "Print_ToolButton"})
        setToolButtonShown(QLatin1String(b), false);
    m_header->setEnabled(false); // display only
    connect(m_lines, &QTableView::clicked, this, &BillWindow::showLineTicket);
    connect(m_lines->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid() && !m_settingCurrent)
                    showLineTicket();
            });
}

QSqlRecord TFBSM_tydwc::listedBill() const {
    const QModelIndex i = m_list->currentIndex();
    return m_listModel->rowCount() > 0 && i.isValid() ? m_listModel->record(i.row()) : QSqlRecord();
}

bool TFBSM_tydwc::startUnder(road::Step step) {
    // the bill as stored now decides, and the clerk is told why a step cannot start; nothing
    // is written before 确定
    const QSqlRecord listed = listedBill();
    const QString why = road::stepRefusal(m_db, listed.isEmpty() ? 0 : m_billId, step,
                                          listed.value(QStringLiteral("status")).toString());
    if (why.isEmpty())
        return true;
    ShowPrompt(this, why, QStringLiteral("W"));
    m_list->setFocus();
    return false;
}

void TFBSM_tydwc::Edit_ToolButtonClick() {
    if (startUnder(road::Step::Depart)) {
        TFBSM::Edit_ToolButtonClick();
        openTime(road::Step::Depart);
    }
}

void TFBSM_tydwc::New_ToolButtonClick() {
    if (startUnder(road::Step::Complete)) {
        TFBSM::New_ToolButtonClick();
        openTime(road::Step::Complete);
    }
}

QDateTimeEdit* TFBSM_tydwc::timeOf(road::Step step) const {
    return findChild<QDateTimeEdit*>(QStringLiteral("dtp") + road::stepTimeColumn(step));
}

void TFBSM_tydwc::openTime(road::Step step) {
    // the step records when it happened: now, or the time the clerk types over it
    m_step = step;
    QDateTimeEdit* time = timeOf(step);
    m_header->setEnabled(true);
    for (QWidget* w : m_header->findChildren<QWidget*>())
        if (w != time && !time->isAncestorOf(w))
            w->setEnabled(false);
    time->setEnabled(true);
    const QDateTime now = QDateTime::currentDateTime();
    time->setDateTime(
        QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()))); // as shown
    toolButton("Save_ToolButton")
        ->setFocus(); // Enter or Space confirms, Alt+I cancels; Tab reaches the time
}

void TFBSM_tydwc::closeTime() {
    m_step.reset();
    for (QWidget* w : m_header->findChildren<QWidget*>())
        w->setEnabled(true);
    m_header->setEnabled(false); // display only
}

void TFBSM_tydwc::Save_ToolButtonClick() {
    // the step started decides what 确定 writes, with core's own guard
    QString err;
    // the list as it will be shown goes with the step's COMMIT
    if (m_step) {
        const int next = nextShown(); // what leaves the list shows the one after it
        readShownAhead(next);
    }
    // the bill as listed: the step goes by its times, and is refused if it changed since
    const QSqlRecord shown = listedBill();
    // a time field emptied is no time
    const QDateTime at = m_step ? typedDateTime(timeOf(*m_step)) : QDateTime();
    if (m_step &&
        !road::takeStep(m_db, session().at(windowTitle()), m_billId, *m_step, at, &err, shown)) {
        ShowPrompt(this, err, QStringLiteral("E"));
        // A time to correct keeps the step open for 确定 again or 取消; a bill another clerk
        // changed or moved on meanwhile: back to the list as it now stands.
        if (road::stepTimeProblem(*m_step, at, shown).isEmpty())
            Cancel_ToolButtonClick();
        return;
    }
    TFBSM::Save_ToolButtonClick();
    closeTime();
    reloadList();
    m_list->setFocus();
}

void TFBSM_tydwc::Cancel_ToolButtonClick() {
    TFBSM::Cancel_ToolButtonClick();
    closeTime();
    reloadList();
    m_list->setFocus();
}

} // namespace freight
