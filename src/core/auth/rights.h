#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace freight {

// What a person may do in the program, by the role of their account.
enum class Role { Admin, Entry, Dispatch, Finance, ReadOnly };

// The kinds of work a role may be given.
enum class Right {
    Entry,       // consignment notes
    Dispatch,    // processing, transport bills, departure, completion
    MasterData,  // goods, clients, areas, stations, vehicles, drivers, dictionary, layouts
    Accounts,    // freight accounts and statistics
    Users,       // accounts of people
    Safekeeping, // backup and restore
};

QString roleName(Role role); // 管理员, 录单员, 调度员, 财务, 只读
std::optional<Role> roleFromName(const QString& name);
QStringList roleNames();
QString rightName(Right right);
bool roleMay(Role role, Right right);

} // namespace freight
