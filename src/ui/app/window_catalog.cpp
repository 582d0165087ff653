#include "ui/app/window_catalog.h"

#include "ui/app/main_window.h"
#include "ui/masterdata/master_windows.h"
#include "ui/workflow/consignment_entry_window.h"

namespace freight {

void registerWindows(TF_Main& main) {
    main.setWindowFactory(Command::ConsignmentEntry,
                          [](TF_Main& m) { return new TFBSM_SHXX(m.database(), m.settings()); });
    main.setWindowFactory(Command::Clients, [](TF_Main& m) { return new Tfrm_client(m.database(), m.settings()); });
    main.setWindowFactory(Command::Areas, [](TF_Main& m) { return new Tfrm_area(m.database(), m.settings()); });
    main.setWindowFactory(Command::Stations, [](TF_Main& m) { return new Tfrm_stage(m.database(), m.settings()); });
}

} // namespace freight
