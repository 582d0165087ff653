/*
 * Builds the master-data record windows for clients, areas, service stations and goods kinds on
 * top of the Tfrm_o record form. MasterRecordWindow names the window, sets its titles and a main
 * query over one table, and puts a grid layout on the field panel. Each subclass constructor then
 * adds labelled controls through field<W>, which places them two pairs to a row through addRow.
 * Subclasses wrap the base add, edit, save, cancel and delete handlers to prepare controls or to
 * run checks first. The station window keeps the stored current-station mark of the row being
 * edited, so that the current station cannot be unmarked or deleted there, and after saving a
 * marked station it passes the station name to the settings and the database.
 */
#include "ui/masterdata/master_windows.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSqlRecord>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/status.h"
#include "core/forms/field_code.h"
#include "core/masterdata/record_rules.h"
#include "core/text/pinyin.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/lookup/find_edit.h"
#include "ui/masterdata/print_manager.h"

namespace freight {

namespace {

// What these windows list, as they read it; a record's checks and saves are core's.
namespace shown {
// The table name is concatenated into the query unchanged, so callers pass only the fixed names
// written in the subclass constructors.
QString rowsOf(const QString& table) { // one of the program's tables, never typed
    return QStringLiteral("select * from ") + table;
}
const QString Areas = QStringLiteral("select * from Area");
} // namespace shown
// Every data check in these windows reports through this one warning, owned by the window whose
// check failed.
void checkMessage(QWidget* owner, const QString& text) {
    PromptSeam::current().show(
        Prompt{PromptKind::Warning, QStringLiteral("数据合法性检查"), text, owner});
}
} // namespace

MasterRecordWindow::MasterRecordWindow(Database& db, UiSession& session, AppSettings& settings,
                                       const QString& name, const QString& title,
                                       const QString& table, const QString& templateFile)
    : Tfrm_o(db, session, settings), m_table(table), m_templateFile(templateFile) {
    setObjectName(name);
    titlePanel()->setText(title);
    setWindowTitle(title);
    designBar()->hide(); // these windows offer no layout design
    // The main query lists every column of the window's table; the same table name is later handed
    // to the print manager.
    setMainSql(shown::rowsOf(table));
    // The layout takes fieldPanel as its parent, so addRow can fetch it back with a static_cast.
    // It must exist before the first field() call.
    new QGridLayout(fieldPanel());
}

void MasterRecordWindow::addRow(QLabel* label, QWidget* control) {
    auto* g = static_cast<QGridLayout*>(fieldPanel()->layout());
    // Pairs fill the grid two to a row: a label in column 0 or 2 and its control in column 1 or 3.
    // For example, the third call (m_rows 2) goes to row 1, column 0, and the fourth goes to row
    // 1, column 2.
    const int row = m_rows / 2, col = (m_rows % 2) * 2;
    g->addWidget(label, row, col, Qt::AlignRight);
    g->addWidget(control, row, col + 1);
    // Only the control columns stretch, so the labels keep their natural width.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    ++m_rows;
}

template <typename W>
W* MasterRecordWindow::field(const char* label, const char* name, const QString& caption, int code,
                             int maxLength) {
    auto* l = new QLabel(caption, fieldPanel());
    l->setObjectName(QLatin1String(label));
    auto* w = new W(fieldPanel());
    w->setObjectName(QLatin1String(name));
    // The code is stored unchanged as the "tag" property; callers that give none store 0.
    w->setProperty("tag", code);
    w->setAccessibleName(caption);
    l->setBuddy(w);
    // Only line edits get a length limit. For combo boxes maxLength is ignored, and a value of 0
    // or less leaves the edit's default limit in place.
    if constexpr (std::is_base_of_v<QLineEdit, W>) {
        if (maxLength > 0)
            w->setMaxLength(maxLength);
    }
    addRow(l, w);
    return w;
}

void MasterRecordWindow::btn_findClick() {
    // qrymain_to_qryfind runs before the base find handler, so the base handler starts from
    // whatever it prepares.
    qrymain_to_qryfind();
    Tfrm_o::btn_findClick();
}

void MasterRecordWindow::btn_printClick() {
    // The template path is <program dir>/程序模板/<template file>, for example 客户信息.frf for clients.
    // When that file cannot be loaded, the print manager builds a default report.
    const QString path =
        QDir(m_settings.programDir()).filePath(QStringLiteral("程序模板/") + m_templateFile);
    // The manager lives on the stack: run() either shows it modally or hands it to a test driver,
    // and it is destroyed when this handler returns.
    Tfrm_print manager(database(), session(), m_table, path, this);
    manager.run();
}

// --- clients -----------------------------------------------------------------------------

Tfrm_client::Tfrm_client(Database& db, UiSession& session, AppSettings& settings)
    : MasterRecordWindow(db, session, settings, QStringLiteral("frm_client"),
                         QStringLiteral("客户信息表"), QStringLiteral("client"),
                         QStringLiteral("客户信息.frf")) {
    // The id field is given no length limit, because maxLength stays 0.
    field<QLineEdit>("lbl_client_id", "edt_client_id", QStringLiteral("№:"), 10008888);
    field<QLineEdit>("lbl_client_type", "edt_client_type", QStringLiteral("类型"), 0, 20);
    field<QLineEdit>("lbl_client_jc", "edt_client_jc", QStringLiteral("简称"), 0, 20);
    m_name = field<QLineEdit>("lbl_Client_name", "edt_Client_name", QStringLiteral("全称"),
                              10000000, 50);
    m_py = field<QLineEdit>("lbl_Client_py", "edt_Client_py", QStringLiteral("简称拼音码"), 0, 20);
    // The area box reads the Area table through this window's database. Its SQL, display field and
    // result field must all be set before RefreshItems fills it.
    auto* area = field<TQVRDBComboBox>("lbl_Area_id", "cbo_Area_id", QStringLiteral("所在区域"));
    area->Connection = &db;
    area->setSQL(shown::Areas);
    area->DisplayDataField = QStringLiteral("Area_name");
    area->ResultDataField = QStringLiteral("Area_id");
    area->RefreshItems();
    // The box starts with no area selected, rather than showing the first one read.
    area->setCurrentIndex(-1);
    field<QLineEdit>("lbl_link_man", "edt_link_man", QStringLiteral("联系人"), 10000000, 20);
    field<QLineEdit>("lbl_Phone", "edt_Phone", QStringLiteral("电话号码"), 10000000, 20);
    field<QLineEdit>("lbl_Fax", "edt_Fax", QStringLiteral("传真"), 0, 20);
    field<QLineEdit>("lbl_Addr", "edt_Addr", QStringLiteral("公司地址"), 10000000, 50);
    m_postCode =
        field<QLineEdit>("lbl_post_code", "edt_post_code", QStringLiteral("邮政编码"), 10900000, 6);
    m_www = field<QLineEdit>("lbl_www", "edt_www", QStringLiteral("WWW"), 0, 50);
    m_email = field<QLineEdit>("lbl_e_mail", "edt_e_mail", QStringLiteral("e_mail"), 0, 50);
    // the pinyin code follows the full name, typed or shown
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_py->setText(GetPinyinInitials(t)); });
    listColumns = {QStringLiteral("client_id"), QStringLiteral("Client_name")};
    listTitles = {{QStringLiteral("client_id"), QStringLiteral("客户编号")},
                  {QStringLiteral("client_name"), QStringLiteral("客户名称")}};
    findEdit()->Caption = QStringLiteral("客户查询系统");
    // There are thirteen pipe-separated captions, one for each of the thirteen fields created
    // above, in the same order.
    findEdit()->FieldsDisplayName = QStringLiteral("客户编号|类型|简称|全称|拼音码|所在区域|联系人|"
                                                   "电话号码|传真|公司地址|邮政编码|WWW|E-MAIL");
}

void Tfrm_client::btn_addClick() {
    MasterRecordWindow::btn_addClick();
    m_py->setEnabled(false);
    m_www->setText(QStringLiteral("http://"));
}

void Tfrm_client::btn_editClick() {
    MasterRecordWindow::btn_editClick();
    m_py->setEnabled(false);
}

void Tfrm_client::btn_saveClick() {
    // postCodeProblem receives the label caption so that its message can name the field; an empty
    // result means the code passes. The checks run in order, the first failure stops the save with
    // the focus on its field, and the base save runs only when both pass.
    if (const QString p = postCodeProblem(
            findChild<QLabel*>(QStringLiteral("lbl_post_code"))->text(), m_postCode->text());
        !p.isEmpty()) {
        checkMessage(this, p);
        m_postCode->setFocus();
        return;
    }
    if (!emailValid(m_email->text())) {
        checkMessage(this, findChild<QLabel*>(QStringLiteral("lbl_e_mail"))->text() +
                               QStringLiteral("不对"));
        m_email->setFocus();
        return;
    }
    MasterRecordWindow::btn_saveClick();
}

// --- areas -------------------------------------------------------------------------------

Tfrm_area::Tfrm_area(Database& db, UiSession& session, AppSettings& settings)
    : MasterRecordWindow(db, session, settings, QStringLiteral("frm_area"),
                         QStringLiteral("区域划分"), QStringLiteral("area"),
                         QStringLiteral("区域信息.frf")) {
    field<QLineEdit>("lbl_Area_id", "edt_Area_id", QStringLiteral("区域编号"), 10008888);
    field<QLineEdit>("lbl_Area_name", "edt_Area_name", QStringLiteral("区域名称"), 10000000, 20);
    findEdit()->Caption = QStringLiteral("区域查询系统");
    findEdit()->FieldsDisplayName = QStringLiteral("区域编号|区域名称");
}

// --- service stations ----------------------------------------------------------------------

Tfrm_stage::Tfrm_stage(Database& db, UiSession& session, AppSettings& settings)
    : MasterRecordWindow(db, session, settings, QStringLiteral("frm_stage"),
                         QStringLiteral("工作站信息表"), QStringLiteral("stage"),
                         QStringLiteral("工作站信息.frf")) {
    // m_id is kept so that, after a save, the window can locate the saved row by its Stage_id.
    m_id = field<QLineEdit>("lbl_Stage_id", "edt_Stage_id", QStringLiteral("№:"), 10008888);
    field<QLineEdit>("lbl_stage_name", "edt_stage_name", QStringLiteral("服务点名"), 10000000, 20);
    // This field is captioned 城市 but named edt_Area_id, and it is a plain text edit rather than an
    // area box.
    field<QLineEdit>("lbl_Area_id", "edt_Area_id", QStringLiteral("城市"), 10000000, 20);
    field<QLineEdit>("lbl_Addr", "edt_Addr", QStringLiteral("详细地址"), 10000000, 50);
    field<QLineEdit>("lbl_Tel", "edt_Tel", QStringLiteral("联系电话"), 10000000, 20);
    field<QLineEdit>("lbl_Man", "edt_Man", QStringLiteral("联系人"), 10000000, 20);
    m_isNow = field<QComboBox>("lbl_is_now", "cbo_is_now", QStringLiteral("是否当前站点"));
    // status::Yes is at index 0 and status::No at index 1. The revert in the handler below relies
    // on Yes being index 0.
    m_isNow->addItems({status::Yes, status::No});
    m_isNow->setCurrentIndex(-1);
    // The handler fires on every index change, including changes made by code. It reverts only
    // while a row whose stored mark was Yes is being edited. For example, picking No while editing
    // the current station shows the warning and sets the box back to Yes.
    connect(m_isNow, &QComboBox::currentIndexChanged, this, [this] {
        // the current station cannot be unmarked in its own window
        if (m_remembered == status::Yes && m_isNow->currentText() != status::Yes && !isBrowsing()) {
            checkMessage(this,
                         QStringLiteral(
                             "必需有一个当前站点，所以要改变当前站点，可以修改其他站点为当前站点"));
            // This re-enters the handler, but the text is then Yes, so the handler does nothing
            // more.
            m_isNow->setCurrentIndex(0);
        }
    });
    listColumns = {QStringLiteral("Stage_id"), QStringLiteral("stage_name")};
    listTitles = {{QStringLiteral("stage_id"), QStringLiteral("编号")},
                  {QStringLiteral("stage_name"), QStringLiteral("服务点名")}};
    findEdit()->Caption = QStringLiteral("工作站信息查询系统");
    findEdit()->FieldsDisplayName =
        QStringLiteral("服务站编号|服务点名|城市|详址|联系电话|联系人|是否当前");
}

void Tfrm_stage::btn_addClick() {
    // The mark is cleared before the base add, so the handler sees no stored Yes while the add
    // refills the controls.
    m_remembered.clear(); // a new station has no mark of its own yet
    MasterRecordWindow::btn_addClick();
    // a new station is not this one until it is marked so: marking it moves this
    // installation (and on the embedded file the one current station) to it
    m_isNow->setCurrentIndex(m_isNow->findText(status::No));
}

void Tfrm_stage::btn_editClick() {
    MasterRecordWindow::btn_editClick();
    // The mark is read after the base edit, from the stored record, so the guard applies only to
    // rows saved as current.
    m_remembered = currentRecord().value(QStringLiteral("is_now")).toString();
}

void Tfrm_stage::btn_cancelClick() {
    MasterRecordWindow::btn_cancelClick();
    m_remembered.clear();
}

void Tfrm_stage::btn_saveClick() {
    // The mark and the name are taken before the base save. Being back in browsing afterwards is
    // what this handler treats as a completed save.
    const bool marked = !isBrowsing() && m_isNow->currentText() == status::Yes;
    const QString name = findChild<QLineEdit*>(QStringLiteral("edt_stage_name"))->text().trimmed();
    MasterRecordWindow::btn_saveClick();
    if (isBrowsing()) {
        if (marked) {
            // the current station is also this installation's own (the one that counts on a
            // shared server, where every installation has its own)
            m_settings.setStation(name);
            database().setStation(name);
        }
        m_remembered.clear();
        // The main query is reopened and the saved row located by its id, so the list and the
        // fields show the rows as they are now stored.
        reopenMain();
        locate(QStringLiteral("Stage_id"), m_id->text().trimmed());
        data_load();
    }
}

void Tfrm_stage::btn_delClick() {
    // Deletion is refused while the row shown is marked as the current station.
    if (m_isNow->currentText() == status::Yes) {
        checkMessage(this, QStringLiteral("当前站点不能删除"));
        return;
    }
    MasterRecordWindow::btn_delClick();
}

// --- goods kinds ---------------------------------------------------------------------------

Tfrm_goodtype::Tfrm_goodtype(Database& db, UiSession& session, AppSettings& settings)
    : MasterRecordWindow(db, session, settings, QStringLiteral("frm_goodtype"),
                         QStringLiteral("货品性质"), QStringLiteral("Good_type"),
                         QStringLiteral("货品性质.frf")) {
    field<QLineEdit>("lbl_ID", "edt_ID", QStringLiteral("编号"), 10008888);
    field<QLineEdit>("lbl_Type", "edt_Type", QStringLiteral("货品性质"), 10000000, 20);
    field<QLineEdit>("lbl_Bz", "edt_Bz", QStringLiteral("备注"), 0, 50);
    findEdit()->Caption = QStringLiteral("货品性质查询系统");
    findEdit()->FieldsDisplayName = QStringLiteral("编号|货品性质|备注");
}

void Tfrm_goodtype::btn_addClick() {
    // kinds kept before this window existed already hold numbers: the next one comes after them
    QString err;
    // If the numbering step fails, its error is shown, but the add still goes ahead.
    if (!records::numberPastStored(database(), QStringLiteral("Good_type"), QStringLiteral("ID"),
                                   &err))
        message(err);
    MasterRecordWindow::btn_addClick();
}

} // namespace freight
