/*
 * Manages accounts with a read-only table of every account on the left and an edit form on the
 * right. Each cell stores the account id under Qt::UserRole; currentId reads it from column 0, and
 * showCurrent fetches that account from the database into the form. The login field's read-only
 * flag also serves as the mode: read-only means an existing account is shown, editable means a new
 * one is being typed. addUser switches between the modes, while saveUser and resetPassword refuse
 * in new-account mode. After each successful change, reload refills the table and reselects the
 * changed account.
 */
#include "ui/app/user_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/auth/users.h"
#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/workflow/consignment.h"
#include "ui/common/session.h"

namespace freight {

UserWindow::UserWindow(Database& db, UiSession& session, QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session) {
    setObjectName(QStringLiteral("frm_Users"));
    setWindowTitle(QStringLiteral("用户管理"));
    // The six columns match the six cells that reload builds for each account.
    m_list = new QTableWidget(0, 6, this);
    m_list->setObjectName(QStringLiteral("grd_Users"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("用户名"), QStringLiteral("姓名"),
                                       QStringLiteral("站点"), QStringLiteral("角色"),
                                       QStringLiteral("状态"), QStringLiteral("须改密码")});
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    // A change of current row refreshes the form. reload and addUser block the table's signals
    // around their own selection changes so this does not fire midway.
    connect(m_list, &QTableWidget::currentCellChanged, this, [this] { showCurrent(); });

    auto* form = new QFormLayout;
    auto line = [&](const char* name, const QString& caption) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        form->addRow(caption, e);
        return e;
    };
    m_login = line("edt_login_name", QStringLiteral("用户名"));
    m_name = line("edt_display_name", QStringLiteral("姓名"));
    m_station = new QComboBox(this);
    m_station->setObjectName(QStringLiteral("cbo_station"));
    // The list is editable so that a station not yet in the list can be typed; the text is trimmed
    // when it is saved.
    m_station->setEditable(true);
    m_station->addItems(consignment::stationNames(db));
    form->addRow(QStringLiteral("站点"), m_station);
    m_role = new QComboBox(this);
    m_role->setObjectName(QStringLiteral("cbo_role"));
    m_role->addItems(roleNames());
    form->addRow(QStringLiteral("角色"), m_role);
    m_active = new QCheckBox(QStringLiteral("启用"), this);
    m_active->setObjectName(QStringLiteral("chk_active"));
    m_active->setChecked(true);
    form->addRow(QString(), m_active);
    // Only addUser and resetPassword read this field; saveUser ignores it, and showCurrent clears
    // it.
    m_password = line("edt_password", QStringLiteral("新密码"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("增加用户或重设密码时填写"));

    auto button = [&](const char* name, const QString& caption, void (UserWindow::*slot)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button("btn_add", QStringLiteral("增加(&A)"), &UserWindow::addUser));
    buttons->addWidget(button("btn_save", QStringLiteral("保存(&S)"), &UserWindow::saveUser));
    buttons->addWidget(
        button("btn_reset", QStringLiteral("重设密码(&R)"), &UserWindow::resetPassword));
    buttons->addStretch();
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setWordWrap(true);

    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addLayout(buttons);
    right->addWidget(m_message);
    right->addStretch();
    auto* top = new QHBoxLayout(this);
    top->addWidget(m_list, 3);
    top->addLayout(right, 2);
    reload();
}

void UserWindow::reload(qint64 select) {
    const QList<UserAccount> accounts = users::all(m_db);
    // Without the blocker, each setItem and setCurrentCell could call showCurrent on a half-filled
    // table; a single showCurrent at the end replaces those calls.
    const QSignalBlocker block(m_list);
    m_list->setRowCount(int(accounts.size()));
    int selectRow = accounts.isEmpty() ? -1 : 0;
    for (int r = 0; r < accounts.size(); ++r) {
        const UserAccount& u = accounts[r];
        const QStringList cells = {u.login,
                                   u.displayName,
                                   u.station,
                                   roleName(u.role),
                                   u.active ? QStringLiteral("启用") : QStringLiteral("停用"),
                                   u.mustChange ? QStringLiteral("是") : QStringLiteral("否")};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Every cell of the row carries the id, so any column identifies the account, although
            // currentId reads column 0.
            item->setData(Qt::UserRole, u.id);
            m_list->setItem(r, c, item);
        }
        if (u.id == select)
            selectRow = r;
    }
    m_list->resizeColumnsToContents();
    // For example, with three accounts and select matching the third, row 2 becomes current; with
    // no match, row 0 does; with no accounts, no row does.
    if (selectRow >= 0)
        m_list->setCurrentCell(selectRow, 0);
    showCurrent();
}

qint64 UserWindow::currentId() const {
    const QTableWidgetItem* item = m_list->item(m_list->currentRow(), 0);
    // Returns 0 when there is no current row, as after addUser sets the cell to -1, -1.
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

void UserWindow::showCurrent() {
    const std::optional<UserAccount> u = users::find(m_db, currentId());
    // When no account is found, the form keeps whatever it held, such as a new account being
    // typed.
    if (!u)
        return;
    m_login->setText(u->login);
    m_login->setReadOnly(true); // a login name stays what the trail knows it as
    // The window-coloured background shows that the login name cannot be edited.
    m_login->setStyleSheet(QStringLiteral("QLineEdit { background: palette(window); }"));
    m_name->setText(u->displayName);
    m_station->setCurrentText(u->station);
    m_role->setCurrentText(roleName(u->role));
    m_active->setChecked(u->active);
    m_password->clear();
}

// Errors are shown in red; other messages use the default style.
void UserWindow::say(const QString& text, bool error) {
    m_message->setStyleSheet(error ? QStringLiteral("color: #c00000;") : QString());
    m_message->setText(text);
}

void UserWindow::addUser() {
    // the first press clears the form for a new account; the second adds it
    if (m_login->isReadOnly()) {
        const QSignalBlocker block(m_list);
        m_list->clearSelection();
        m_list->setCurrentCell(-1, -1);
        m_login->setReadOnly(false);
        m_login->setStyleSheet(QString());
        m_login->clear();
        m_name->clear();
        // Role defaults to Entry; the station is left as it was, so it carries over from the last
        // account shown.
        m_role->setCurrentText(roleName(Role::Entry));
        m_active->setChecked(true);
        m_password->clear();
        m_login->setFocus();
        say(QStringLiteral("填写新用户，再按“增加”。"), false);
        return;
    }
    UserAccount u;
    u.login = m_login->text();
    u.displayName = m_name->text().trimmed();
    u.station = m_station->currentText().trimmed();
    // A role name that roleFromName does not recognise falls back to ReadOnly.
    u.role = roleFromName(m_role->currentText()).value_or(Role::ReadOnly);
    u.active = m_active->isChecked();
    QString error;
    const std::optional<qint64> id =
        users::add(m_db, m_session.at(windowTitle()), u, m_password->text(), &error);
    if (!id) {
        say(error, true);
        return;
    }
    // reload selects the new row, and showCurrent makes the login read-only again, which returns
    // the form to existing-account mode.
    reload(*id);
    say(QStringLiteral("已增加用户 %1，首次登录时须修改密码。").arg(u.login), false);
}

void UserWindow::saveUser() {
    std::optional<UserAccount> u = users::find(m_db, currentId());
    // New-account mode is refused as well, since the form then holds unsaved input rather than the
    // selected account.
    if (!u || !m_login->isReadOnly()) {
        say(QStringLiteral("请先在列表中选择一个用户。"), true);
        return;
    }
    // The login name is never changed here; only these four fields are copied onto the stored
    // account.
    u->displayName = m_name->text().trimmed();
    u->station = m_station->currentText().trimmed();
    u->role = roleFromName(m_role->currentText()).value_or(Role::ReadOnly);
    u->active = m_active->isChecked();
    QString error;
    if (!users::update(m_db, m_session.at(windowTitle()), *u, &error)) {
        say(error, true);
        return;
    }
    reload(u->id);
    say(QStringLiteral("已保存用户 %1。").arg(u->login), false);
}

void UserWindow::resetPassword() {
    const std::optional<UserAccount> u = users::find(m_db, currentId());
    if (!u || !m_login->isReadOnly()) {
        say(QStringLiteral("请先在列表中选择一个用户。"), true);
        return;
    }
    QString error;
    // On refusal, focus returns to the password field so it can be retyped.
    if (!users::resetPassword(m_db, m_session.at(windowTitle()), u->id, m_password->text(),
                              &error)) {
        say(error, true);
        m_password->setFocus();
        return;
    }
    // reload ends in showCurrent, which clears the typed password from the form.
    reload(u->id);
    say(QStringLiteral("已重设 %1 的密码，下次登录时须修改。").arg(u->login), false);
}

} // namespace freight
