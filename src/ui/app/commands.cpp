/*
 * Maps each menu command to its menu caption and to the roles allowed to use it. Both functions
 * switch over the Command values, so a command given no case here gets an empty caption and is
 * refused.
 */
#include "ui/app/commands.h"

namespace freight {

QString commandCaption(Command c) {
    switch (c) {
    case Command::Login:
        return QStringLiteral("登录系统");
    case Command::DataDictionary:
        return QStringLiteral("数据表维护");
    case Command::Exit:
        return QStringLiteral("退出系统");
    case Command::Goods:
        return QStringLiteral("货品信息维护");
    case Command::GoodsKinds:
        return QStringLiteral("货品性质");
    case Command::Clients:
        return QStringLiteral("客户信息维护");
    case Command::Areas:
        return QStringLiteral("区域维护");
    case Command::Stations:
        return QStringLiteral("服务站维护");
    case Command::Vehicles:
        return QStringLiteral("车辆管理");
    case Command::ConsignmentEntry:
        return QStringLiteral("收货维护");
    case Command::ConsignmentProcessing:
        return QStringLiteral("托运单处理");
    case Command::Dispatch:
        return QStringLiteral("托运单起运");
    case Command::TicketBrowser:
        return QStringLiteral("作业票浏览");
    case Command::Completion:
        return QStringLiteral("运输单完成处理");
    case Command::DriverAccounts:
        return QStringLiteral("司机帐务");
    case Command::ClientAccounts:
        return QStringLiteral("客户帐务");
    case Command::NoteStatistics:
        return QStringLiteral("托运单统计");
    case Command::BillStatistics:
        return QStringLiteral("运输单统计");
    case Command::NavigationMap:
        return QStringLiteral("导航图");
    case Command::About:
        return QStringLiteral("关于");
    case Command::Backup:
        return QStringLiteral("数据备份");
    case Command::Restore:
        return QStringLiteral("数据恢复");
    case Command::Users:
        return QStringLiteral("用户管理");
    case Command::ChangePassword:
        return QStringLiteral("修改密码");
    case Command::AuditLog:
        return QStringLiteral("操作日志");
    case Command::NoteImport:
        return QStringLiteral("导入托运单");
    case Command::Dashboard:
        return QStringLiteral("今日概况");
    case Command::Arrival:
        return QStringLiteral("到货确认");
    case Command::ConsigneeNotice:
        return QStringLiteral("到货通知");
    case Command::Handover:
        return QStringLiteral("提货/送货");
    case Command::Exceptions:
        return QStringLiteral("异常登记");
    case Command::ArrivalStatistics:
        return QStringLiteral("到货统计");
    case Command::DaySettlement:
        return QStringLiteral("收款日结");
    case Command::CodBooks:
        return QStringLiteral("代收货款");
    }
    // Only a value cast into Command from outside its enumerators reaches here, and the menu then
    // shows an empty caption.
    return {};
}

// Sorts the commands into groups that share one test. The open group needs no right. The others
// need Entry, or Dispatch, or one of three for the receiving station and the day's money, or
// Accounts or read-only for the books and statistics, or MasterData, Safekeeping or Users. roleMay
// decides whether a role holds a right.
bool roleMayUse(Role role, Command c) {
    switch (c) {
    case Command::Login:
    case Command::Exit:
    case Command::NavigationMap:
    case Command::About:
    case Command::ChangePassword:
    case Command::TicketBrowser: // browsing only
    // the day at a glance reads counts every role works with; each figure opens its list only
    // for a role that may use that list
    case Command::Dashboard:
        // Open to every role, whatever rights it holds.
        return true;
    case Command::ConsignmentEntry:
    case Command::NoteImport:
        return roleMay(role, Right::Entry);
    case Command::ConsignmentProcessing:
    case Command::Dispatch:
    case Command::Completion:
        return roleMay(role, Right::Dispatch);
    // the receiving station's work is the dispatcher's; 财务 and 只读 look on (what they may
    // not write, core refuses)
    case Command::Arrival:
    case Command::ConsigneeNotice:
    case Command::Handover:
    case Command::Exceptions:
    // the clerk settles the day's money, 财务 takes it in
    case Command::DaySettlement:
        // Any one of three gives access: the dispatch right, the accounts right or the read-only
        // role. The five commands above fall through to share this test.
        return roleMay(role, Right::Dispatch) || roleMay(role, Right::Accounts) ||
               role == Role::ReadOnly;
    case Command::ArrivalStatistics:
    case Command::CodBooks:
    case Command::DriverAccounts:
    case Command::ClientAccounts:
    case Command::NoteStatistics:
    case Command::BillStatistics:
        // Unlike the receiving-station group, the dispatch right alone is not enough here; the
        // accounts right or the read-only role is needed.
        return roleMay(role, Right::Accounts) || role == Role::ReadOnly;
    case Command::DataDictionary:
    case Command::Goods:
    case Command::GoodsKinds:
    case Command::Clients:
    case Command::Areas:
    case Command::Stations:
    case Command::Vehicles:
        return roleMay(role, Right::MasterData);
    case Command::Backup:
    case Command::Restore:
        return roleMay(role, Right::Safekeeping);
    case Command::Users:
    case Command::AuditLog:
        // The audit log goes with user management, so only a role holding the Users right gets
        // either.
        return roleMay(role, Right::Users);
    }
    // Refuses any value outside the enum, so an unknown command is never granted.
    return false;
}

} // namespace freight
