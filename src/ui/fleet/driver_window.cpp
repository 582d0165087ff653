/*
 * TF_sj lists and edits the drivers of one truck, built on TFBSM's toolbar modes. The left panel
 * shows the truck's drivers from a query; the right panel holds the fields, enabled only while
 * adding or editing. A click on a row, a save or a cancel refills the fields through showDriver,
 * and typed gathers them into a fleet::Driver for fleet's checks and writes. Each toolbar handler
 * does its own work first and then calls TFBSM's handler.
 */
#include "ui/fleet/driver_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include "core/db/database.h"
#include "ui/common/field_layout.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"

namespace freight {

namespace {
// The list this window shows, as it reads it; a driver's checks and saves are core's (fleet::).
namespace shown {
// Newest drivers first by sj_id; the placeholder takes the window's truck id.
const QString DriversOfTruck =
    QStringLiteral("SELECT * FROM Driv_infor WHERE truck_id = ? ORDER BY sj_id DESC");
} // namespace shown
} // namespace

TF_sj::TF_sj(Database& db, UiSession& session, AppSettings& settings, qint64 truckId,
             const QString& truckNo, QWidget* parent)
    : TFBSM(&db, session, &settings, parent), m_db(db), m_truckId(truckId) {
    setObjectName(QStringLiteral("F_sj"));
    setWindowTitle(QStringLiteral("驾驶员编辑"));
    // The window deletes itself once closed.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 560);
    // This window has no search or print, so those buttons are hidden.
    for (const char* b : {"Find_ToolButton", "Print_ToolButton"})
        setToolButtonShown(QLatin1String(b), false);

    QWidget* left = listPanel();
    auto* box = new QGroupBox(QStringLiteral("司机列表"), left);
    m_list = makeListGrid("grdDriv_infor", box);
    m_model = new QSqlQueryModel(this);
    m_list->setModel(m_model);
    auto* bl = new QVBoxLayout(box);
    bl->addWidget(m_list);
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(4, 4, 4, 4);
    ll->addWidget(box);

    QWidget* work = workPanel();
    m_fields = new QGroupBox(QStringLiteral("司机信息"), work);
    m_fields->setObjectName(QStringLiteral("pnlFields"));
    // Captures by reference and is used only while the constructor runs; a maxLength of 0 leaves
    // Qt's default.
    auto edit = [&](const char* name, int maxLength) {
        auto* e = new QLineEdit(m_fields);
        e->setObjectName(QLatin1String(name));
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        return e;
    };
    // The truck field sits outside m_fields, so enabling or disabling the fields leaves it alone;
    // it is read-only in any case.
    m_truck = new QLineEdit(truckNo, work);
    m_truck->setObjectName(QStringLiteral("edt_truck_no"));
    m_truck->setReadOnly(true);
    m_name = edit("edt_sj_name", 10);
    m_sex = new QComboBox(m_fields);
    m_sex->setObjectName(QStringLiteral("cbo_sj_sex"));
    m_sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    m_sfz = edit("edt_sj_sfz", 18);
    m_jsz = edit("edt_sj_jsz", 18);
    m_phone = edit("edt_phone", 20);
    m_addr = edit("edt_addr", 40);
    m_pcstcode = edit("edt_pcstcode", 6);
    // The hidden field holds the shown driver's sj_id, which shownDriverId and typed read back.
    m_id = edit("edt_sjid", 0);
    m_id->hide();
    layoutCaptioned(m_fields,
                    {{QStringLiteral("姓名"), m_name},
                     {QStringLiteral("性别"), m_sex},
                     {QStringLiteral("身份证号码"), m_sfz},
                     {QStringLiteral("驾驶证号码"), m_jsz},
                     {QStringLiteral("联系电话"), m_phone},
                     {QStringLiteral("联系地址"), m_addr},
                     {QStringLiteral("邮政编码"), m_pcstcode}},
                    1);
    auto* truckRow = new QHBoxLayout;
    truckRow->addWidget(captionFor(QStringLiteral("所属车辆"), m_truck, work));
    truckRow->addWidget(m_truck, 1);
    auto* wl = new QVBoxLayout(work);
    wl->addLayout(truckRow);
    wl->addWidget(m_fields);
    wl->addStretch(1);

    // The fields stay read-only until New or Edit.
    setFieldsEnabled(false);
    // A clicked row is shown with the fields disabled.
    connect(m_list, &QTableView::clicked, this, [this](const QModelIndex& i) {
        setFieldsEnabled(false);
        showDriver(i.row());
    });
    reloadList();
    // Shows the first row, the newest driver; with no drivers the fields are cleared.
    showDriver(m_model->rowCount() > 0 ? 0 : -1);
}

void TF_sj::setFieldsEnabled(bool on) {
    m_fields->setEnabled(on);
}

void TF_sj::reloadList() {
    // The order of the titles sets the column order; 60 is the least width of each shown column.
    loadTitledGrid(m_db, m_model, m_list, shown::DriversOfTruck, {m_truckId},
                   {{"sj_name", "司机姓名"},
                    {"sj_sex", "性别"},
                    {"sj_sfz", "身份证号码"},
                    {"sj_jsz", "驾驶证号码"},
                    {"phone", "联系电话"},
                    {"addr", "联系地址"},
                    {"pcstcode", "邮政编码"},
                    {"sj_id", "司机编号"},
                    {"truck_id", "车辆编号"}},
                   60);
}

void TF_sj::showDriver(int row) {
    // Any row outside the model, such as -1, clears every field.
    const bool none = row < 0 || row >= m_model->rowCount();
    const QSqlRecord r = none ? QSqlRecord() : m_model->record(row);
    const QList<QPair<QLineEdit*, const char*>> edits = {
        {m_name, "sj_name"}, {m_sfz, "sj_sfz"},        {m_jsz, "sj_jsz"}, {m_phone, "phone"},
        {m_addr, "addr"},    {m_pcstcode, "pcstcode"}, {m_id, "sj_id"}};
    for (const auto& [e, f] : edits)
        e->setText(none ? QString() : r.value(QLatin1String(f)).toString());
    // findText gives -1 for a value not in the list, which leaves the sex box empty.
    m_sex->setCurrentIndex(none ? -1
                                : m_sex->findText(r.value(QStringLiteral("sj_sex")).toString()));
    if (!none)
        m_list->setCurrentIndex(rowIndex(m_list, row));
}

qint64 TF_sj::shownDriverId() const {
    // 0 when the hidden field is empty or not a number, which Edit and Delete take as no driver
    // shown.
    return m_id->text().toLongLong();
}

fleet::Driver TF_sj::typed() const {
    fleet::Driver d;
    d.id = m_id->text().toLongLong();
    d.truckId = m_truckId;
    d.name = m_name->text();
    d.sex = m_sex->currentText();
    d.sfz = m_sfz->text();
    d.jsz = m_jsz->text();
    d.phone = m_phone->text();
    d.addr = m_addr->text();
    d.pcstcode = m_pcstcode->text();
    return d;
}

void TF_sj::New_ToolButtonClick() {
    setFieldsEnabled(true);
    for (QLineEdit* e : {m_name, m_sfz, m_jsz, m_phone, m_addr, m_pcstcode})
        e->clear();
    m_sex->setCurrentIndex(-1);
    m_name->setFocus();
    // Shows the next number from fleet::nextDriverId; the number stored can still differ, as Save
    // allows.
    m_id->setText(QString::number(fleet::nextDriverId(m_db)));
    TFBSM::New_ToolButtonClick();
}

void TF_sj::Edit_ToolButtonClick() {
    if (shownDriverId() == 0)
        return; // no driver to edit
    setFieldsEnabled(true);
    TFBSM::Edit_ToolButtonClick();
}

void TF_sj::Delete_ToolButtonClick() {
    if (shownDriverId() == 0)
        return; // no driver to delete
    TFBSM::Delete_ToolButtonClick();
}

void TF_sj::Save_ToolButtonClick() {
    QString err;
    // Adding and editing share the check and write; deleting has its own branch; in any other mode
    // only the list is read again.
    if (isAdding() || isEditing()) {
        fleet::Driver d = typed();
        const fleet::Check c = fleet::checkDriver(d);
        if (!c.ok()) {
            // numberCheck selects an information prompt instead of a warning.
            ShowPrompt(this, c.message, c.numberCheck ? QStringLiteral("i") : QStringLiteral("w"));
            // Any field other than the name, sfz or jsz fields sends the focus to the phone field.
            QLineEdit* focus = c.field == fleet::Field::Name  ? m_name
                               : c.field == fleet::Field::Sfz ? m_sfz
                               : c.field == fleet::Field::Jsz ? m_jsz
                                                              : m_phone;
            focus->setFocus();
            return;
        }
        // Read before the write, because the message below depends on it.
        const bool adding = isAdding();
        // Inserts or updates by mode; on failure err holds the reason and the mode stays, since
        // the base save is not reached.
        if (!(adding ? fleet::insertDriver(m_db, session().at(windowTitle()), d, &err)
                     : fleet::updateDriver(m_db, session().at(windowTitle()), d, &err))) {
            ShowPrompt(this, err, QStringLiteral("e"));
            return;
        }
        m_id->setText(
            QString::number(d.id)); // the number stored, if another clerk took the one shown
        ShowPrompt(this,
                   adding ? QStringLiteral("司机信息添加成功！")
                          : QStringLiteral("司机信息已修改！"),
                   QStringLiteral("i"));
        setFieldsEnabled(false);
    } else if (isDeleting()) {
        if (!ShowPrompt(this, QStringLiteral("确实要删除此司机的信息？"), QStringLiteral("q")))
            return; // stays in the delete mode
        // Deletes the driver whose number is in the hidden field.
        if (!fleet::deleteDriver(m_db, session().at(windowTitle()), shownDriverId(), &err)) {
            ShowPrompt(this, err, QStringLiteral("e"));
            return;
        }
        ShowPrompt(this, QStringLiteral("司机信息已删除！"), QStringLiteral("i"));
    }
    // After a successful save or delete the list is read again and its first row shown before
    // TFBSM's save runs.
    reloadList();
    showDriver(m_model->rowCount() > 0 ? 0 : -1);
    TFBSM::Save_ToolButtonClick();
}

void TF_sj::Cancel_ToolButtonClick() {
    // Drops the typed values by refilling the fields from a fresh read of the list.
    setFieldsEnabled(false);
    reloadList();
    showDriver(m_model->rowCount() > 0 ? 0 : -1);
    TFBSM::Cancel_ToolButtonClick();
}

void TF_sj::closeEvent(QCloseEvent* e) {
    // closing is emitted only when the base handler accepted the close, so listeners hear of no
    // close that was refused.
    TFBSM::closeEvent(e);
    if (e->isAccepted())
        emit closing();
}

} // namespace freight
