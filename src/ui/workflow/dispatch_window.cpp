#include "ui/workflow/dispatch_window.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/db/app_settings.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/draft_saves.h"
#include "core/db/status.h"
#include "core/workflow/bill_lines.h"
#include "core/workflow/consignment.h"
#include "ui/common/amount_fields.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_layout.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/scan_field.h"
#include "ui/common/session.h"
#include "ui/lookup/find_edit.h"
#include "ui/reports/report_libraries.h"

namespace freight {

TFBSM_tydqy::TFBSM_tydqy(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : BillWindow(db, session, settings, Kind::Dispatch, parent) {
    setObjectName(QStringLiteral("FBSM_tydqy"));
    setWindowTitle(QStringLiteral("托运单起运"));
    // the arrival is 完成's to record (运输单完成处理): here it is only shown
    m_endDate->setEnabled(false);
    m_endDate->setToolTip(QStringLiteral("到达时间由“运输单完成处理”的“完成”记录"));
    setToolButtonShown(QStringLiteral("Find_ToolButton"), false);
    for (QTableView* g : {m_lines, m_tickets}) {
        g->setSelectionMode(QAbstractItemView::ExtendedSelection);
        g->setDragEnabled(true);
        g->setDragDropMode(QAbstractItemView::DragDrop);
        g->viewport()->setAcceptDrops(true);
    }
    m_tickets->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* refresh = new QAction(QStringLiteral("刷新"), m_tickets);
    m_tickets->addAction(refresh);
    connect(refresh, &QAction::triggered, this, &TFBSM_tydqy::listPlaceTickets);
    connect(m_receAddr, &QComboBox::currentIndexChanged, this, [this] {
        if (isEditState() && placeChanged())
            listPlaceTickets();
    });
    connect(m_driver, &QComboBox::currentIndexChanged, this,
            [this] { m_phong->setText(m_driver->Value().toString()); });
    connect(m_lines, &QTableView::doubleClicked, this, &BillWindow::showLineTicket);
    connect(m_lines, &QTableView::clicked, this, [this] {
        if (!isEditState())
            showLineTicket();
    });
    connect(m_lines->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid() && !isEditState() && !m_settingCurrent)
                    showLineTicket();
            });
    // the frame already sees every event of the program first (eventFilter): a filter on the
    // fields as well would run each leave-field check twice

    // besides dragging: buttons between the grids, Enter or a double click on a ticket, Delete
    // on a bill line, each by the same rules as the drag
    auto* moves = new QWidget(this);
    moves->setObjectName(QStringLiteral("pnlMoves"));
    m_load = new QPushButton(QStringLiteral("← 装载"), moves);
    m_load->setObjectName(QStringLiteral("btnLoad"));
    m_load->setToolTip(QStringLiteral("把选中的作业票装上运输单（也可拖动、回车或双击作业票）"));
    m_unload = new QPushButton(QStringLiteral("卸下 →"), moves);
    m_unload->setObjectName(QStringLiteral("btnUnload"));
    m_unload->setToolTip(QStringLiteral("把选中的运输单明细卸回作业票（也可拖动或按 Delete）"));
    auto* ml = new QVBoxLayout(moves);
    ml->addStretch();
    ml->addWidget(m_load);
    ml->addWidget(m_unload);
    ml->addStretch();
    if (auto* lower = qobject_cast<QSplitter*>(
            m_lines->parentWidget()->parentWidget())) { // beside the lines' box
        lower->insertWidget(1, moves);
        lower->setCollapsible(1, false);
    }
    // with nothing selected the buttons take the current row, as Enter and Delete do
    connect(m_load, &QPushButton::clicked, this, [this] {
        selectCurrentUnlessSelected(m_tickets);
        dropOnBill();
    });
    connect(m_unload, &QPushButton::clicked, this, [this] {
        selectCurrentUnlessSelected(m_lines);
        dropOnTickets();
    });
    connect(m_tickets, &QTableView::doubleClicked, this, [this] {
        if (isAdding() || isEditing())
            dropOnBill();
    });
    // a barcode scanner types a piece code and Enter into 扫描: while a bill is being made its
    // ticket goes onto the bill; otherwise the bill that carries it is shown
    // (between the grids: the list panel is closed while a bill is made)
    m_scan = makeScanField(moves, QStringLiteral("扫描条码"));
    m_scan->setMinimumWidth(110);
    ml->insertWidget(0, m_scan);
    ml->insertWidget(0, captionFor(QStringLiteral("扫描"), m_scan, moves));
    connect(m_scan, &QLineEdit::returnPressed, this, &TFBSM_tydqy::scanned);
    // while a bill is made the waiting tickets follow other clerks' saves (the list of bills
    // follows them while browsing), so that a ticket loaded elsewhere is no longer offered
    new ListRefresher(
        this, m_db, [this] { return isAdding() || isEditing(); },
        [this] { refreshWaitingTickets(); });
    StateChanged();
}

void TFBSM_tydqy::StateChanged() {
    if (!m_load)
        return;
    m_load->setEnabled(isEditState());
    m_unload->setEnabled(isEditState());
}

void TFBSM_tydqy::currentStation() {
    // read now: the station may have changed in 服务站维护 since the window opened
    const std::optional<consignment::Station> station = consignment::currentStation(m_db);
    m_hasStation = station.has_value();
    if (!m_hasStation)
        return;
    m_stationPlace = station->place;
    m_stationTel = station->tel;
    m_sendAddr->setText(m_stationPlace);
    m_sendTel->setText(m_stationTel);
}

void TFBSM_tydqy::resetDrivers() {
    m_driver->setSQL(QStringLiteral("select * from Driv_infor"));
    m_driver->setBindValues({});
    m_driver->RefreshItems();
}

void TFBSM_tydqy::New_ToolButtonClick() {
    QString err;
    // what a new bill shows (the list, no lines yet, no place's tickets) goes with the number
    {
        const accounts::Query waiting = road::waitingTickets(m_db, QString(), road::BillDraft());
        const accounts::Query contact = road::placeContactQuery(QString());
        readShownAhead(0, {{waiting.sql, waiting.binds}, {contact.sql, contact.binds}});
    }
    // numbered as the counter stands; 确定 confirms the number or takes the next free one
    std::optional<road::BillDraft> draft = road::BillDraft::create(m_db, &err);
    if (!draft) {
        ShowPrompt(this, err, QStringLiteral("E"));
        return;
    }
    m_draft = *draft;
    m_shownBefore = m_billId;
    TFBSM::New_ToolButtonClick();
    setHeaderEnabled(true);
    // the list of bills not departed, without showing one of them: the new bill is shown
    m_listOnly = true;
    if (m_filterStatus->currentIndex() != 0)
        m_filterStatus->setCurrentIndex(0);
    else
        reloadList();
    m_listOnly = false;
    m_driver->clear();
    ClearEntryControls(this, QStringLiteral("F"));
    m_phong->clear();
    m_payType->setCurrentIndex(-1);
    // a new bill starts without a receiving place, so no place's tickets are offered yet
    {
        const QSignalBlocker b(m_receAddr);
        m_receAddr->setCurrentIndex(-1);
    }
    m_draftPlace.clear();
    currentStation();
    for (QDateTimeEdit* d : {m_addDate, m_startDate})
        d->setDateTime(QDateTime::currentDateTime());
    m_endDate->setDateTime(m_endDate->minimumDateTime()); // blank: it arrives when 完成 says so
    m_billId = m_draft.billId();
    showDraftLines();
    listPlaceTickets();
    m_receAddr->setFocus(); // the place decides which tickets are offered
}

void TFBSM_tydqy::Edit_ToolButtonClick() {
    if (!road::changeable(statusFilter()) || m_listModel->rowCount() == 0)
        return;
    TFBSM::Edit_ToolButtonClick();
    setHeaderEnabled(true);
    showCurrentBill();
    m_shownBefore = m_billId;
    m_draft = road::BillDraft::load(m_db, m_billId);
    m_draftPlace = m_receAddr->currentText();
    showDraftLines();
    listPlaceTickets();
    // the drivers of the bill's vehicle
    const QVariant truck = road::truckIdOf(m_db, m_truckNo->text());
    if (truck.isValid()) {
        const QString driver = m_driver->currentText();
        m_driver->setSQL(QStringLiteral("select * from Driv_infor where truck_id = ?"));
        m_driver->setBindValues({truck});
        m_driver->RefreshItems();
        m_driver->setCurrentIndex(m_driver->findText(driver));
    }
    m_tickets->setFocus(); // an edit is mostly tickets on or off
}

void TFBSM_tydqy::Delete_ToolButtonClick() {
    if (!road::changeable(statusFilter()) || m_listModel->rowCount() == 0)
        return;
    TFBSM::Delete_ToolButtonClick();
}

road::Bill TFBSM_tydqy::bill() const {
    road::Bill b;
    b.sendAddr = m_sendAddr->text();
    b.sendTel = m_sendTel->text();
    b.receAddr = m_receAddr->currentText();
    b.recepAddr = m_recepAddr->text();
    b.recepTel = m_recepTel->text();
    b.truckNo = m_truckNo->text();
    b.sjName = m_driver->currentText();
    b.phong = m_phong->text();
    b.payType = m_payType->currentText();
    b.totalFreight = m_tatlFund->text();
    b.prepaidFreight = m_beforFund->text();
    b.unpaidFreight = m_resultFund->text();
    b.addDate = m_addDate->dateTime();
    b.startDate = m_startDate->dateTime();
    b.lineCount = m_lineCount;
    b.maker = session().operatorName();
    return b;
}

void TFBSM_tydqy::Save_ToolButtonClick() {
    QString err;
    if (isAdding() || isEditing()) {
        m_lineCount = m_draft.lineCount();
        const road::BillCheck c = m_draft.check(bill());
        if (!c.unpaid.isEmpty())
            m_resultFund->setText(c.unpaid);
        if (!c.ok()) {
            fail(c.message, fieldOf(c.field));
            return;
        }
        // a failed save leaves the draft as it was, ready for another 确定 or 取消
        const int shown = isAdding() ? m_draft.billId() : 0;
        // with the save's COMMIT: the list, the bill's lines and its first line's ticket
        QList<Database::Read> firstTicket;
        if (!m_draft.tickets().isEmpty())
            for (const accounts::Query& q : {road::ticketRow(m_draft.tickets().first()),
                                             road::ticketGoods(m_draft.tickets().first())})
                firstTicket.append({q.sql, q.binds});
        readShownAhead(isAdding() ? shown : m_billId, firstTicket);
        if (!m_draft.save(m_db, session().at(windowTitle()), bill(), &err)) {
            // tickets another clerk loaded meanwhile leave this bill, so that 确定 again saves
            // the rest; the waiting ones are read anew
            if (const QList<qint64> gone = road::ticketsGone(m_db, m_draft); !gone.isEmpty()) {
                m_draft.removeTickets(gone);
                showDraftLines();
                QStringList ids;
                for (qint64 t : gone)
                    ids << QString::number(t);
                err +=
                    QStringLiteral(
                        "\n\n已从这张运输单上卸下作业票 %1，其余的仍在单上：请核对后再按“确定”。")
                        .arg(ids.join(QStringLiteral("、")));
            }
            refreshWaitingTickets();
            ShowPrompt(this, err, QStringLiteral("E"));
            return;
        }
        m_billId = m_draft.billId();
        if (const QString notice =
                draftSaves::savedNotice(m_draft.savedAfterLostAnswer(), shown, m_billId);
            !notice.isEmpty())
            ShowPrompt(this, notice, QStringLiteral("I"));
    } else if (isDeleting()) {
        if (!road::deleteBill(m_db, session().at(windowTitle()), m_billId, &err)) {
            ShowPrompt(this, err, QStringLiteral("E"));
            return;
        }
    }
    const bool deleted = isDeleting();
    TFBSM::Save_ToolButtonClick();
    endDraft(deleted ? 0 : m_billId);
}

void TFBSM_tydqy::Cancel_ToolButtonClick() {
    TFBSM::Cancel_ToolButtonClick();
    endDraft(m_shownBefore);
}

void TFBSM_tydqy::endDraft(int show) {
    m_draft = road::BillDraft();
    resetDrivers();
    setHeaderEnabled(false);
    reloadListShowing(show);
    if (show > 0 && m_listModel->rowOf(QStringLiteral("Move_ID"), show) < 0) {
        // a bill just saved is shown even where the filters would hide it: its status, every place,
        // its day
        if (const road::BillState made = road::billState(m_db, show);
            made.exists && made.status == status::NotDeparted) {
            const QSignalBlocker b1(m_filterDate), b2(m_filterPlace), b3(m_filterStatus);
            m_filterStatus->setCurrentIndex(m_filterStatus->findText(status::NotDeparted));
            m_filterPlace->setCurrentIndex(m_filterPlace->findText(allPlaces()));
            const QDate day = made.made.date();
            if (day.isValid() && day < m_filterDate->date())
                m_filterDate->setDate(day);
            reloadListShowing(show);
        }
    }
    m_list->setFocus(); // back to the list, where the arrows and Alt+N work
}

void TFBSM_tydqy::Print_ToolButtonClick() {
    TFBSM::Print_ToolButtonClick();
    PrintHeadDetailReport(
        QStringLiteral("Move_order"), QStringLiteral("Move_ticket"), QStringLiteral("Move_ID"),
        m_listModel->rowCount() > 0 ? QString::number(m_billId) : QString(), kHeadDetailLibrary,
        kHeadDetailExport, m_db, session().operatorName(), m_settings.programDir(), this);
}

QWidget* TFBSM_tydqy::fieldOf(road::BillField field) const {
    switch (field) {
    case road::BillField::ReceAddr:
        return m_receAddr;
    case road::BillField::TruckNo:
        return m_truckNo;
    case road::BillField::SjName:
        return m_driver;
    case road::BillField::Phong:
        return m_phong;
    case road::BillField::PayType:
        return m_payType;
    case road::BillField::TatlFund:
        return m_tatlFund;
    case road::BillField::BeforFund:
        return m_beforFund;
    case road::BillField::ResultFund:
        return m_resultFund;
    case road::BillField::Lines:
    case road::BillField::None:
        break;
    }
    return nullptr;
}

void TFBSM_tydqy::vehicleLookup() {
    if (!m_truckNo->text().isEmpty())
        return; // with a number typed, Enter only moves on
    m_truckNo->Caption = QStringLiteral("车辆信息查询");
    // a title for the vehicle's id too, so that each title stands over its own column
    m_truckNo->FieldsDisplayName = QStringLiteral("车辆ID|车号|车型|车长|封闭状态|载重");
    m_truckNo->SQL = {
        QStringLiteral("select truck_id,truck_no,truck_form,length,fbzk,weight from truck_info ")};
    m_truckNo->RowKey = QStringLiteral("truck_id");
    m_truckNo->ShowLookup();
    m_driver->clear();
    if (m_truckNo->Recordcount() >= 1 && !m_truckNo->value(0, 0).toString().isEmpty()) {
        m_driver->setSQL(QStringLiteral("select * from Driv_infor where truck_id = ?"));
        m_driver->setBindValues({m_truckNo->value(0, 0)});
        m_driver->RefreshItems();
        m_phong->setText(m_driver->Value().toString());
    }
}

bool TFBSM_tydqy::prepaidLeft() {
    return prepaidFieldLeft(this, m_tatlFund, m_beforFund, m_resultFund);
}

} // namespace freight
