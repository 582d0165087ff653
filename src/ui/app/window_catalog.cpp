#include "ui/app/window_catalog.h"

#include "ui/app/main_window.h"
#include "ui/workflow/consignment_entry_window.h"

namespace freight {

void registerWindows(TF_Main& main) {
    main.setWindowFactory(Command::ConsignmentEntry,
                          [](TF_Main& m) { return new TFBSM_SHXX(m.database(), m.settings()); });
}

} // namespace freight
