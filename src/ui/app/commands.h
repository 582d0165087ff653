#pragma once

#include <QString>

#include "core/auth/rights.h"

namespace freight {

// Everything the main menu can do. Menu items, toolbar buttons and the areas of the
// navigation map all run these.
enum class Command {
    Login,
    DataDictionary,
    Exit,
    Goods,
    GoodsKinds,
    Clients,
    Areas,
    Stations,
    Vehicles,
    ConsignmentEntry,
    ConsignmentProcessing,
    Dispatch,
    TicketBrowser,
    Completion,
    DriverAccounts,
    ClientAccounts,
    NoteStatistics,
    BillStatistics,
    NavigationMap,
    About,
    Backup,
    Restore,
    Users,
    ChangePassword,
    AuditLog,
    NoteImport,
    Dashboard,
    // the receiving station
    Arrival,
    ConsigneeNotice,
    Handover,
    Exceptions,
    ArrivalStatistics,
    // the money
    DaySettlement,
    CodBooks,
};

// The menu caption of a command, as the menu shows it.
QString commandCaption(Command c);

// Whether a role may use a command (its menu item, toolbar button and window).
bool roleMayUse(Role role, Command c);

} // namespace freight
