/*
 * Maps roles and kinds of work to their Chinese display names, and decides which role may do which
 * work. Admin may do everything; Entry, Dispatch and Finance each get exactly one right; ReadOnly
 * gets none.
 */
#include "core/auth/rights.h"

namespace freight {

QString roleName(Role role) {
    switch (role) {
    case Role::Admin:
        return QStringLiteral("管理员");
    case Role::Entry:
        return QStringLiteral("录单员");
    case Role::Dispatch:
        return QStringLiteral("调度员");
    case Role::Finance:
        return QStringLiteral("财务");
    case Role::ReadOnly:
        break;
    }
    return QStringLiteral("只读");
}

std::optional<Role> roleFromName(const QString& name) {
    // The name is trimmed and then compared exactly. A name matching no role gives nullopt.
    for (Role r : {Role::Admin, Role::Entry, Role::Dispatch, Role::Finance, Role::ReadOnly})
        if (roleName(r) == name.trimmed())
            return r;
    return std::nullopt;
}

QStringList roleNames() {
    QStringList names;
    for (Role r : {Role::Admin, Role::Entry, Role::Dispatch, Role::Finance, Role::ReadOnly})
        names << roleName(r);
    return names;
}

QString rightName(Right right) {
    switch (right) {
    case Right::Entry:
        return QStringLiteral("录单");
    case Right::Dispatch:
        return QStringLiteral("调度");
    case Right::MasterData:
        return QStringLiteral("基础资料维护");
    case Right::Accounts:
        return QStringLiteral("账务统计");
    case Right::Users:
        return QStringLiteral("用户管理");
    case Right::Safekeeping:
        break;
    }
    return QStringLiteral("数据备份与恢复");
}

bool roleMay(Role role, Right right) {
    switch (role) {
    case Role::Admin:
        return true;
    case Role::Entry:
        return right == Right::Entry;
    case Role::Dispatch:
        return right == Right::Dispatch;
    case Role::Finance:
        return right == Right::Accounts;
    case Role::ReadOnly:
        break;
    }
    return false;
}

} // namespace freight
