#include "ui/app/audit_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/auth/users.h"
#include "core/db/audit.h"
#include "core/db/captions.h"
#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "print/document_printer.h"
#include "ui/common/grid_export.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"

namespace freight {

namespace {

// What this window reads, as it reads it.
namespace shown {
// the change log from a day to a day (bound first, by the caller), of one person, key and
// action where given
QString log(const QString& user, const audit::KeySearch& key, const QString& action,
            QVariantList* binds) {
    QString sql = QStringLiteral(
        "SELECT log_id, log_time, user_name, station, window_name, table_name, record_key, action, "
        "changes FROM audit_log WHERE log_time >= ? AND log_time < ?");
    if (!user.isEmpty()) {
        sql += QStringLiteral(" AND user_name = ?");
        *binds << user;
    }
    if (!key.condition.isEmpty()) {
        sql += QStringLiteral(" AND ") + key.condition;
        *binds += key.binds;
    }
    if (!action.isEmpty()) {
        sql += QStringLiteral(" AND action = ?");
        *binds << action;
    }
    return sql;
}
QString countOf(const QString& list) {
    return QStringLiteral("SELECT COUNT(*) FROM (%1) listed").arg(list);
}
} // namespace shown
const QString kAll = QStringLiteral("全部");
// The log as staff read it: tables and fields under the captions the windows give them
// (托运单, 收货人电话), not the names they are stored under; the changes of a row on its one line.
class AuditListModel : public PagedListModel {
public:
    using PagedListModel::PagedListModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const QVariant v = PagedListModel::data(index, role);
        if (role != Qt::DisplayRole || !index.isValid())
            return v;
        const QString field = record().fieldName(index.column());
        if (field.compare(QLatin1String("table_name"), Qt::CaseInsensitive) == 0)
            return tableCaption(v.toString());
        if (field.compare(QLatin1String("changes"), Qt::CaseInsensitive) == 0)
            return captionedChanges(
                record(index.row()).value(QStringLiteral("table_name")).toString(), v.toString(),
                false, QStringLiteral("；"));
        return v;
    }
};

const ColumnTitles kTitles = {
    {"log_time", "时间"},     {"user_name", "用户"},  {"station", "站点"}, {"window_name", "窗口"},
    {"table_name", "数据表"}, {"record_key", "编号"}, {"action", "操作"},  {"changes", "改动"}};
} // namespace

AuditWindow::AuditWindow(Database& db, UiSession& session, QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session) {
    setObjectName(QStringLiteral("frm_AuditLog"));
    setWindowTitle(QStringLiteral("操作日志"));
    auto* bar = new QHBoxLayout;
    auto label = [&](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        bar->addWidget(l);
        bar->addWidget(buddy);
    };
    m_from = new QDateEdit(QDate::currentDate().addDays(-30), this);
    m_from->setObjectName(QStringLiteral("dte_from"));
    m_from->setCalendarPopup(true);
    m_from->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_to = new QDateEdit(QDate::currentDate(), this);
    m_to->setObjectName(QStringLiteral("dte_to"));
    m_to->setCalendarPopup(true);
    m_to->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_user = new QComboBox(this);
    m_user->setObjectName(QStringLiteral("cbo_user"));
    m_user->addItem(kAll);
    for (const UserAccount& u : users::all(db))
        m_user->addItem(u.login);
    m_key = new QLineEdit(this);
    m_key->setObjectName(QStringLiteral("edt_record_key"));
    m_key->setPlaceholderText(QStringLiteral("单号或编号"));
    m_action = new QComboBox(this);
    m_action->setObjectName(QStringLiteral("cbo_action"));
    m_action->addItems({kAll, audit::action::Create, audit::action::Change, audit::action::Delete,
                        audit::action::Process, audit::action::Depart, audit::action::Complete,
                        audit::action::Arrive, audit::action::Notify, audit::action::HandOver,
                        audit::action::Password, QStringLiteral("重设密码")});
    label(QStringLiteral("从(&F)"), m_from);
    label(QStringLiteral("到(&T)"), m_to);
    label(QStringLiteral("用户(&U)"), m_user);
    label(QStringLiteral("编号(&N)"), m_key);
    label(QStringLiteral("操作(&O)"), m_action);
    auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        bar->addWidget(b);
        return b;
    };
    connect(button("btn_find", QStringLiteral("查询(&Q)")), &QPushButton::clicked, this,
            &AuditWindow::find);
    connect(button("btn_print", QStringLiteral("打印(&P)")), &QPushButton::clicked, this,
            &AuditWindow::print);
    connect(button("btn_excel", QStringLiteral("导出(&E)")), &QPushButton::clicked, this,
            &AuditWindow::exportToExcel);
    bar->addStretch();
    connect(m_key, &QLineEdit::returnPressed, this, &AuditWindow::find);

    m_grid = makeListGrid("grd_Log", this);
    m_model = new AuditListModel(this);
    reportPageFailures(m_model, this);
    m_grid->setModel(m_model);
    // every changed field of the current row, which the grid's one line cannot hold
    m_changes = new QPlainTextEdit(this);
    m_changes->setObjectName(QStringLiteral("edt_changes"));
    m_changes->setReadOnly(true);
    m_changes->setMaximumHeight(140);
    auto* top = new QVBoxLayout(this);
    top->addLayout(bar);
    top->addWidget(m_grid, 1);
    top->addWidget(new QLabel(QStringLiteral("改动明细"), this));
    top->addWidget(m_changes);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
                if (!i.isValid()) {
                    m_changes->clear();
                    return;
                }
                // each field under the caption the windows give it, its stored name beside
                const QSqlRecord r = m_model->record(i.row());
                m_changes->setPlainText(
                    captionedChanges(r.value(QStringLiteral("table_name")).toString(),
                                     r.value(QStringLiteral("changes")).toString(), true));
            });
    find();
}

bool AuditWindow::find() {
    QVariantList binds{m_db.dayStart(m_from->date()), m_db.dayStart(m_to->date().addDays(1))};
    const QString user =
        m_user->currentText() != kAll ? m_user->currentText().trimmed() : QString();
    const QString sql =
        shown::log(user, audit::keySearch(m_key->text()),
                   m_action->currentText() != kAll ? m_action->currentText() : QString(), &binds);
    m_listSql = sql;
    m_listBinds = binds;
    // newest first by time, then by number: the order of ix_audit_time, which both engines
    // walk backwards from the range's end, a page at a time, instead of sorting the range
    if (!loadPagedGrid(m_db, m_model, m_grid, sql, binds,
                       {{QStringLiteral("log_time"), true}, {QStringLiteral("log_id"), true}},
                       kTitles, 110)) {
        PromptSeam::current().show(
            Prompt{PromptKind::Warning, windowTitle(), m_db.lastError(), this});
        return false;
    }
    m_grid->horizontalHeader()->setStretchLastSection(true);
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(
            m_model->index(0, m_model->record().indexOf(QStringLiteral("log_time"))));
    else
        m_changes->clear();
    return true;
}

bool AuditWindow::readWhole(const QString& what) {
    // what is printed or exported is the whole filtered log, not the pages read so far; past
    // the limit only its newest rows, and the user hears so before anything is done
    const qlonglong rows = m_db.scalar(shown::countOf(m_listSql), m_listBinds).toLongLong();
    if (rows > kWholeLogRows &&
        !PromptSeam::current().show(
            Prompt{PromptKind::Question, windowTitle(),
                   QStringLiteral("符合条件的操作日志有 %1 行，%2只包含最新的 %3 "
                                  "行。\n要看其余的行，请缩小日期范围后分几次%2。\n\n继续%2吗？")
                       .arg(rows)
                       .arg(what)
                       .arg(kWholeLogRows),
                   this}))
        return false;
    // the rest in one statement: one sort of the log instead of one for each page
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int page = m_model->pageSize();
    if (m_model->canFetchMore() && m_model->rowCount() < kWholeLogRows) {
        m_model->setPageSize(kWholeLogRows - m_model->rowCount());
        m_model->fetchMore();
        m_model->setPageSize(page);
    }
    QApplication::restoreOverrideCursor();
    return true;
}

void AuditWindow::print() {
    if (!readWhole(QStringLiteral("打印")))
        return;
    print::PrintedGrid g = print::gridFromView(m_grid);
    // pages are read whole: the last one may reach past the limit
    if (g.rows.size() > kWholeLogRows)
        g.rows.resize(kWholeLogRows);
    if (g.values.size() > kWholeLogRows)
        g.values.resize(kWholeLogRows);
    // on paper each change on a line of its own, wrapped within its column
    const int tableColumn = int(g.headers.indexOf(QStringLiteral("数据表")));
    const int changesColumn = int(g.headers.indexOf(QStringLiteral("改动")));
    if (tableColumn >= 0 && changesColumn >= 0)
        for (int r = 0; r < g.rows.size() && r < g.values.size(); ++r)
            g.rows[r][changesColumn] =
                captionedChanges(g.values[r].value(tableColumn).toString(),
                                 g.values[r].value(changesColumn).toString(), false);
    // the room on the page shared out by what the columns hold
    g.widths.clear();
    for (const QString& h : g.headers)
        g.widths << (h == QStringLiteral("改动") ? 40 : h == QStringLiteral("时间") ? 14 : 9);
    g.before = windowTitle();
    // what the log printed is of: its criteria, when and by whom; its count at the end
    const auto shown = [](const QString& s) { return s.trimmed().isEmpty() ? kAll : s.trimmed(); };
    g.about << QStringLiteral("日期 %1 至 %2　用户：%3　编号：%4　操作：%5")
                   .arg(m_from->date().toString(QStringLiteral("yyyy-MM-dd")),
                        m_to->date().toString(QStringLiteral("yyyy-MM-dd")),
                        shown(m_user->currentText()), shown(m_key->text()),
                        shown(m_action->currentText()))
            << print::printedStamp(m_session.operatorName());
    g.after = QStringLiteral("共 %1 行").arg(g.rows.size());
    print::printGrid(g, windowTitle(), this, PromptSeam::current().printTarget(windowTitle()), 10.0,
                     print::progressDialog(this, windowTitle()), true);
}

void AuditWindow::exportToExcel() {
    if (!readWhole(QStringLiteral("输出")))
        return;
    QString err;
    if (exportGridToXlsx(m_grid, windowTitle(), windowTitle(), this, &err, kWholeLogRows) ==
        ExportOutcome::Failed)
        PromptSeam::current().show(
            Prompt{PromptKind::Warning, QStringLiteral("输出报表"), err, this});
}

} // namespace freight
