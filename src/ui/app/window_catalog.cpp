/*
 * Fills the main window's table of window makers: for each menu Command it stores a lambda that,
 * when the main window calls it, builds a fresh window from the main window's database and
 * session, plus its settings for the windows that take them. Each Command is registered exactly
 * once here. Windows are made with new and no parent, so whatever calls a factory takes charge of
 * the returned window. Only the dashboard gets more than data: a callback back into the main
 * window.
 */
#include "ui/app/window_catalog.h"

#include "ui/accounts/account_windows.h"
#include "ui/accounts/statistics_windows.h"
#include "ui/app/audit_window.h"
#include "ui/app/dashboard_window.h"
#include "ui/app/main_window.h"
#include "ui/app/user_window.h"
#include "ui/common/session.h"
#include "ui/fleet/truck_window.h"
#include "ui/masterdata/dictionary_windows.h"
#include "ui/masterdata/goods_window.h"
#include "ui/masterdata/master_windows.h"
#include "ui/money/cod_window.h"
#include "ui/money/settlement_window.h"
#include "ui/workflow/arrival_window.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/consignment_entry_window.h"
#include "ui/workflow/handover_window.h"
#include "ui/workflow/import_window.h"
#include "ui/workflow/processing_window.h"
#include "ui/workflow/receiving_lists.h"
#include "ui/workflow/ticket_browser.h"

namespace freight {

void registerWindows(TF_Main& main) {
    // The factory receives the main window as its argument instead of capturing it, so the lambda
    // holds no state and reads the database, session and settings through the main window at each
    // call.
    main.setWindowFactory(Command::ConsignmentEntry, [](TF_Main& m) {
        return new TFBSM_SHXX(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::ConsignmentProcessing, [](TF_Main& m) {
        return new Tfrm_get(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::Dispatch, [](TF_Main& m) {
        return new TFBSM_tydqy(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::Completion, [](TF_Main& m) {
        return new TFBSM_tydwc(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::TicketBrowser, [](TF_Main& m) {
        return new TfrmMove(m.database(), m.session(), m.settings());
    });
    // These windows take only the database and session; no settings reach them.
    main.setWindowFactory(Command::DataDictionary,
                          [](TF_Main& m) { return new Tfrm_Field(m.database(), m.session()); });
    main.setWindowFactory(Command::Goods, [](TF_Main& m) {
        return new TfrmFBSM(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::Vehicles, [](TF_Main& m) {
        return new TF_truck(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::DriverAccounts, [](TF_Main& m) {
        return new TF_drv(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::ClientAccounts, [](TF_Main& m) {
        return new TF_fan(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::NoteStatistics,
                          [](TF_Main& m) { return new TF_TYDLB(m.database(), m.session()); });
    main.setWindowFactory(Command::BillStatistics,
                          [](TF_Main& m) { return new TF_YSDTJ(m.database(), m.session()); });
    // each figure of the day at a glance opens its list through the menu's own rule
    main.setWindowFactory(Command::Dashboard, [](TF_Main& m) {
        // The callback captures the main window by reference, so it is only valid while that main
        // window lives, and the dashboard holding it must not outlive it.
        return new TF_jrgk(m.database(), m.session(), [&m](Command c) {
            m.runCommand(c);
            // runCommand comes before openWindow, so a figure clicked on the dashboard passes
            // through the same command steps as the menu before its window is asked for; the
            // dashboard gets back openWindow's result.
            return m.openWindow(c);
        });
    });
    main.setWindowFactory(Command::Clients, [](TF_Main& m) {
        return new Tfrm_client(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::Areas, [](TF_Main& m) {
        return new Tfrm_area(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::GoodsKinds, [](TF_Main& m) {
        return new Tfrm_goodtype(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::NoteImport, [](TF_Main& m) {
        return new ImportWindow(m.database(), m.session(), m.settings());
    });
    // Users and AuditLog are built from database and session only, which matches UserWindow's
    // constructor with its parent left at the default of none.
    main.setWindowFactory(Command::Users,
                          [](TF_Main& m) { return new UserWindow(m.database(), m.session()); });
    main.setWindowFactory(Command::AuditLog,
                          [](TF_Main& m) { return new AuditWindow(m.database(), m.session()); });
    main.setWindowFactory(Command::Stations, [](TF_Main& m) {
        return new Tfrm_stage(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::ConsigneeNotice, [](TF_Main& m) {
        return new NoticeWindow(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::Exceptions, [](TF_Main& m) {
        return new ExceptionWindow(m.database(), m.session());
    });
    main.setWindowFactory(Command::ArrivalStatistics, [](TF_Main& m) {
        return new ArrivalStatisticsWindow(m.database(), m.session());
    });
    // Arrival, Handover, DaySettlement and CodBooks take settings as their third argument, like
    // the consignment windows at the top.
    main.setWindowFactory(Command::Arrival, [](TF_Main& m) {
        return new ArrivalWindow(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::Handover, [](TF_Main& m) {
        return new HandoverWindow(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::DaySettlement, [](TF_Main& m) {
        return new SettlementWindow(m.database(), m.session(), m.settings());
    });
    main.setWindowFactory(Command::CodBooks, [](TF_Main& m) {
        return new CodWindow(m.database(), m.session(), m.settings());
    });
}

} // namespace freight
