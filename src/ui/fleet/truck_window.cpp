/*
 * Runs the vehicle maintenance window: a vehicle list on the left, and on the right the shown
 * vehicle's fields, its drivers and its transport bills. A vehicle is shown by list row, by search
 * id or after a save, and each path goes through showFields and refreshDependents.
 * refreshDependents reloads the drivers by vehicle id and the bills by vehicle number. The toolbar
 * overrides do this window's part and call the TFBSM base, and Save reads isAdding, isEditing and
 * isDeleting to choose insert, update or delete through fleet:: functions. The hidden id edit is
 * the shared state: its text is the vehicle that edits, deletes and the driver window act on, and
 * an empty one reads as 0, meaning none.
 */
#include "ui/fleet/truck_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "core/db/sql_text.h"
#include "ui/common/field_layout.h"
#include "ui/common/modal.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/fleet/driver_window.h"
#include "ui/fleet/fleet_parts.h"

namespace freight {

namespace {

const ColumnTitles kTruckTitles = {{"truck_no", "车牌号码"},  {"truck_form", "车型"},
                                   {"length", "车长"},        {"width", "车宽"},
                                   {"fbzk", "封闭状况"},      {"weight", "载重量"},
                                   {"xingshi", "行驶证号码"}, {"truck_id", "车辆编号"}};
const ColumnTitles kDriverTitles = {
    {"sj_name", "司机姓名"},  {"sj_sex", "性别"},    {"sj_sfz", "身份证号码"},
    {"sj_jsz", "驾驶证号码"}, {"phone", "联系电话"}, {"addr", "联系地址"},
    {"pcstcode", "邮政编码"}, {"sj_id", "司机编码"}, {"truck_id", "车辆编码"}};
const ColumnTitles kBillTitles = {
    {"Move_NO", "运输单编号"},        {"truck_no", "车牌号码"},  {"Send_addr", "发货地"},
    {"Send_tel", "发货地电话"},       {"Rece_addr", "收货地"},   {"ReceP_tel", "收货地电话"},
    {"ReceP_addr", "收货地详细地址"}, {"sj_name", "司机"},       {"phong", "司机电话"},
    {"pay_type", "付款方式"},         {"Tatl_fund", "总计运费"}, {"Start_date", "启运时间"},
    {"End_date", "到达时间"},         {"Add_name", "制单人"},    {"Add_date", "制单日期"},
    {"Move_ID", "运输单ID"}};
// The lists 车辆信息 shows, as it reads them; a vehicle's saves and checks are core's (fleet::).
namespace shown {
// 车辆信息
const QString Trucks = QStringLiteral("SELECT * FROM truck_info ORDER BY truck_id DESC");
const QString Truck = QStringLiteral("SELECT * FROM truck_info WHERE truck_id = ?");
const QString DriversOfTruck =
    QStringLiteral("SELECT * FROM Driv_infor WHERE truck_id = ? ORDER BY sj_id DESC");
// a vehicle's bills, newest first, read a page at a time: a busy vehicle has thousands
const QString BillsOfTruck = QStringLiteral("SELECT * FROM Move_order WHERE truck_no = ?");
} // namespace shown
// Move_ID key flagged for newest first, needed because BillsOfTruck has no ORDER BY of its own.
const QList<OrderKey> kNewestBillFirst = {{QStringLiteral("Move_ID"), true}};

using fleet_parts::boxed;

} // namespace

// --- vehicles -------------------------------------------------------------------------------

TF_truck::TF_truck(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : TFBSM(&db, session, &settings, parent), m_db(db), m_settings(settings) {
    setObjectName(QStringLiteral("F_truck"));
    setWindowTitle(QStringLiteral("车辆管理"));
    setToolButtonShown(QStringLiteral("Print_ToolButton"), false);

    QWidget* left = listPanel();
    m_list = makeListGrid("grdtruck_info", left);
    m_listModel = new QSqlQueryModel(this);
    m_list->setModel(m_listModel);
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(4, 4, 4, 4);
    ll->addWidget(boxed(QStringLiteral("车辆列表"), m_list, left));

    QWidget* work = workPanel();
    m_fields = new QGroupBox(QStringLiteral("车辆信息"), work);
    m_fields->setObjectName(QStringLiteral("pnlFields"));
    // A maxLength of 0 sets no limit and leaves the edit's default; it is used for the two hidden
    // id edits.
    auto edit = [&](const char* name, int maxLength) {
        auto* e = new QLineEdit(m_fields);
        e->setObjectName(QLatin1String(name));
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        return e;
    };
    m_no = edit("edt_truck_no", 10);
    m_form = edit("edt_truck_form", 20);
    m_length = edit("edt_length", 10);
    m_width = edit("edt_width", 10);
    m_weight = edit("edt_weight", 10);
    // Editable, so a closure value other than the four listed can be typed. showFields puts the
    // stored text into the edit part and typed reads currentText, so such a value round-trips.
    m_fbzk = new QComboBox(m_fields);
    m_fbzk->setObjectName(QStringLiteral("cbo_fbzk"));
    m_fbzk->setEditable(true);
    m_fbzk->addItems({QStringLiteral("全封"), QStringLiteral("半封"), QStringLiteral("高栏"),
                      QStringLiteral("敞车")});
    m_xingshi = edit("edt_xingshi", 20);
    // Hidden edits left out of the captioned layout: m_id holds the shown vehicle's id and m_sjid
    // the selected driver's id.
    m_id = edit("edt_truck_id", 0);
    m_id->hide();
    m_sjid = edit("edt_sjid", 0);
    m_sjid->hide();
    layoutCaptioned(m_fields,
                    {{QStringLiteral("车牌号码"), m_no},
                     {QStringLiteral("车型"), m_form},
                     {QStringLiteral("车长(米)"), m_length},
                     {QStringLiteral("车宽(米)"), m_width},
                     {QStringLiteral("载重(吨)"), m_weight},
                     {QStringLiteral("封闭状况"), m_fbzk},
                     {QStringLiteral("行驶证号码"), m_xingshi}},
                    4);

    m_driverButton = new QPushButton(QStringLiteral("司机信息"), work);
    m_driverButton->setObjectName(QStringLiteral("btnDriver"));
    m_detailButton = new QPushButton(QStringLiteral("详细信息"), work);
    m_detailButton->setObjectName(QStringLiteral("btnDetail"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_driverButton);
    buttons->addWidget(m_detailButton);

    m_drivers = makeListGrid("grdDriv_infor", work);
    m_driverModel = new QSqlQueryModel(this);
    m_drivers->setModel(m_driverModel);
    m_bills = makeListGrid("grdMove_order", work);
    m_billModel = new PagedListModel(this);
    reportPageFailures(m_billModel, this);
    m_bills->setModel(m_billModel);
    auto* wl = new QVBoxLayout(work);
    wl->setContentsMargins(4, 4, 4, 4);
    wl->addWidget(m_fields);
    wl->addLayout(buttons);
    wl->addWidget(boxed(QStringLiteral("司机信息"), m_drivers, work), 1);
    wl->addWidget(boxed(QStringLiteral("最近 10 张运输单"), m_bills, work), 2);

    // Clicks on the list are ignored while adding or editing, so a row click cannot overwrite
    // typed changes.
    connect(m_list, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (isEditState())
            return;
        showRow(i.row());
        setFieldsEnabled(false);
    });
    // Selecting a driver row only records its sj_id. refreshDependents and the driver window's
    // closing set the same edit to the first driver.
    connect(m_drivers, &QTableView::clicked, this, [this](const QModelIndex& i) {
        m_sjid->setText(m_driverModel->record(i.row()).value(QStringLiteral("sj_id")).toString());
    });
    connect(m_driverButton, &QPushButton::clicked, this, &TF_truck::openDrivers);
    connect(m_detailButton, &QPushButton::clicked, this, &TF_truck::openDetail);

    // opening: the newest vehicle
    setFieldsEnabled(false);
    reloadList();
    showFirst();
}

void TF_truck::setFieldsEnabled(bool on) {
    m_fields->setEnabled(on);
}

// An empty id edit converts to 0. Edit, Delete and openDrivers treat 0 as no vehicle shown.
qint64 TF_truck::shownTruckId() const {
    return m_id->text().toLongLong();
}

void TF_truck::reloadList() {
    loadTitledGrid(m_db, m_listModel, m_list, shown::Trucks, {}, kTruckTitles, 60);
}

// Shows row 0, or clears the fields when the list is empty and disables both buttons. When rows
// exist, the detail button follows the bills through refreshDependents, and the driver button is
// left as it was.
void TF_truck::showFirst() {
    showRow(m_listModel->rowCount() > 0 ? 0 : -1);
    if (m_listModel->rowCount() == 0) {
        m_detailButton->setEnabled(false);
        m_driverButton->setEnabled(false);
    }
}

// With none set, every field is emptied, m_id included, which makes shownTruckId 0.
void TF_truck::showFields(const QSqlRecord& r, bool none) {
    const QList<QPair<QLineEdit*, const char*>> edits = {
        {m_no, "truck_no"},   {m_form, "truck_form"}, {m_length, "length"}, {m_width, "width"},
        {m_weight, "weight"}, {m_xingshi, "xingshi"}, {m_id, "truck_id"}};
    for (const auto& [e, f] : edits)
        e->setText(none ? QString() : shownValue(r.value(QLatin1String(f))));
    m_fbzk->setEditText(none ? QString() : r.value(QStringLiteral("fbzk")).toString());
}

// Moves the list selection to the row shown. With no row, only the fields are cleared, and the
// driver and bill lists keep what they last showed.
void TF_truck::showRow(int row) {
    const bool none = row < 0 || row >= m_listModel->rowCount();
    const QSqlRecord r = none ? QSqlRecord() : m_listModel->record(row);
    showFields(r, none);
    if (none)
        return;
    m_list->setCurrentIndex(rowIndex(m_list, row));
    refreshDependents(shownTruckId(), m_no->text());
}

// An id that is no longer stored leaves the window unchanged. The list selection is not moved to
// the vehicle found.
void TF_truck::showTruck(qint64 id) {
    QSqlQuery q = m_db.select(shown::Truck, {id});
    if (!q.next())
        return;
    showFields(q.record(), false);
    refreshDependents(id, m_no->text());
    setFieldsEnabled(false);
}

// Drivers are looked up by vehicle id and bills by vehicle number, so a number changed in the
// fields but not yet saved would list another vehicle's bills.
void TF_truck::refreshDependents(qint64 id, const QString& no) {
    loadTitledGrid(m_db, m_driverModel, m_drivers, shown::DriversOfTruck, {id}, kDriverTitles, 60);
    // Preselects the first driver row, the highest sj_id given the ordering, or empties the choice
    // when the vehicle has none.
    m_sjid->setText(m_driverModel->rowCount() > 0
                        ? m_driverModel->record(0).value(QStringLiteral("sj_id")).toString()
                        : QString());
    loadPagedGrid(m_db, m_billModel, m_bills, shown::BillsOfTruck, {no}, kNewestBillFirst,
                  kBillTitles, 60);
    // Details are offered only when the vehicle has at least one bill, matching the guard in
    // openDetail.
    m_detailButton->setEnabled(m_billModel->rowCount() > 0);
}

// Collects the fields exactly as typed, numbers included as text; checking and conversion are left
// to fleet::checkTruck.
fleet::Truck TF_truck::typed() const {
    fleet::Truck t;
    t.id = m_id->text().toLongLong();
    t.no = m_no->text();
    t.form = m_form->text();
    t.length = m_length->text();
    t.width = m_width->text();
    t.weight = m_weight->text();
    t.fbzk = m_fbzk->currentText();
    t.xingshi = m_xingshi->text();
    return t;
}

// The fields are cleared before the next id is written into m_id, since showFields would blank it
// otherwise. The lists then follow the new id and an empty number.
void TF_truck::New_ToolButtonClick() {
    setFieldsEnabled(true);
    m_driverButton->setEnabled(false);
    showFields({}, true);
    m_no->setFocus();
    m_id->setText(QString::number(fleet::nextTruckId(m_db)));
    refreshDependents(shownTruckId(), QString());
    TFBSM::New_ToolButtonClick();
}

// With no vehicle shown, the edit mode is not entered at all.
void TF_truck::Edit_ToolButtonClick() {
    if (shownTruckId() == 0)
        return;
    setFieldsEnabled(true);
    m_no->setFocus();
    m_driverButton->setEnabled(false);
    TFBSM::Edit_ToolButtonClick();
}

// With no vehicle shown, the delete mode is not entered. The confirmation and the deletion itself
// happen in Save.
void TF_truck::Delete_ToolButtonClick() {
    if (shownTruckId() == 0)
        return;
    m_driverButton->setEnabled(false);
    TFBSM::Delete_ToolButtonClick();
}

// Handles whichever mode the base is in. Any failed check or failed database call returns early
// and leaves that mode and the typed fields in place.
void TF_truck::Save_ToolButtonClick() {
    QString err;
    if (isAdding() || isEditing()) {
        const bool adding = isAdding();
        fleet::Truck t = typed();
        const fleet::Check c = fleet::checkTruck(m_db, t, adding);
        if (!c.ok()) {
            ShowPrompt(this, c.message, c.numberCheck ? QStringLiteral("i") : QStringLiteral("w"));
            QWidget* focus = nullptr;
            // Puts the cursor on the field the check named. Any field not listed, the closure
            // state included, falls to the combo.
            switch (c.field) {
            case fleet::Field::TruckNo:
                focus = m_no;
                break;
            case fleet::Field::Form:
                focus = m_form;
                break;
            case fleet::Field::Length:
                focus = m_length;
                break;
            case fleet::Field::Width:
                focus = m_width;
                break;
            case fleet::Field::Weight:
                focus = m_weight;
                break;
            case fleet::Field::Xingshi:
                focus = m_xingshi;
                break;
            default:
                focus = m_fbzk;
                break;
            }
            focus->setFocus();
            return;
        }
        if (!(adding ? fleet::insertTruck(m_db, session().at(windowTitle()), t, &err)
                     : fleet::updateTruck(m_db, session().at(windowTitle()), t, &err))) {
            ShowPrompt(this, err, QStringLiteral("e"));
            return;
        }
        m_id->setText(
            QString::number(t.id)); // the number stored, if another clerk took the one shown
        setFieldsEnabled(false);
        // After an add, the list is reloaded but showFirst is not called, so the new vehicle stays
        // shown and m_id carries its stored id into openDrivers. It returns before the common
        // tail.
        if (adding) {
            ShowPrompt(this, QStringLiteral("车辆信息添加成功！\r请添加本车的司机信息！"),
                       QStringLiteral("i"));
            reloadList();
            TFBSM::Save_ToolButtonClick();
            m_driverButton->setEnabled(true);
            openDrivers(); // the new vehicle's drivers right away
            return;
        }
        // An edit reshows the first vehicle, not necessarily the one just changed, then falls
        // through to the common tail.
        ShowPrompt(this, QStringLiteral("车辆数据已修改！"), QStringLiteral("i"));
        reloadList();
        showFirst();
    } else if (isDeleting()) {
        if (!ShowPrompt(this, QStringLiteral("确实要删除此车辆的信息？"), QStringLiteral("q")))
            return; // stays in the delete mode
        if (!fleet::deleteTruck(m_db, session().at(windowTitle()), shownTruckId(), &err)) {
            ShowPrompt(this, err, QStringLiteral("e"));
            return;
        }
        ShowPrompt(this, QStringLiteral("车辆信息已删除！"), QStringLiteral("i"));
        showFields({}, true);
        reloadList();
        showFirst();
    }
    // The driver button is enabled only when a vehicle is listed.
    m_driverButton->setEnabled(m_listModel->rowCount() > 0);
    TFBSM::Save_ToolButtonClick();
}

// Discards typed changes by reloading the list and showing the first vehicle again. The driver
// button is re-enabled whether or not any vehicle is listed.
void TF_truck::Cancel_ToolButtonClick() {
    setFieldsEnabled(false);
    m_driverButton->setEnabled(true);
    reloadList();
    showFirst();
    TFBSM::Cancel_ToolButtonClick();
}

// The search dialog is deleted when closed. Its confirm calls showTruck on this window.
void TF_truck::Find_ToolButtonClick() {
    TFBSM::Find_ToolButtonClick();
    auto* search = new TF_ss(m_db, *this, this);
    search->setAttribute(Qt::WA_DeleteOnClose);
    runModal(search);
}

// With no vehicle shown, nothing opens. When the driver window signals closing, only the driver
// list and its preselection are reloaded; the bills are left as they were.
void TF_truck::openDrivers() {
    const qint64 id = shownTruckId();
    if (id == 0)
        return;
    auto* w = new TF_sj(m_db, session(), m_settings, id, m_no->text(), this);
    // The vehicle id is captured when the window opens, so the reload lists that vehicle's
    // drivers.
    connect(w, &TF_sj::closing, this, [this, id] {
        // the drivers as the driver window left them
        loadTitledGrid(m_db, m_driverModel, m_drivers, shown::DriversOfTruck, {id}, kDriverTitles,
                       60);
        m_sjid->setText(m_driverModel->rowCount() > 0
                            ? m_driverModel->record(0).value(QStringLiteral("sj_id")).toString()
                            : QString());
    });
    runModal(w);
}

// Opens the bill browser for the shown number only when the bill list has rows.
void TF_truck::openDetail() {
    if (m_billModel->rowCount() == 0)
        return;
    auto* w = new TF_ysd(m_db, m_no->text(), this);
    w->setAttribute(Qt::WA_DeleteOnClose);
    runModal(w);
}

} // namespace freight
