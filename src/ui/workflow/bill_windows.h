#pragma once

// The two windows of a transport bill: 托运单起运 (TFBSM_tydqy) makes and edits bills,
// 托运单完成处理 (TFBSM_tydwc) departs and completes them; BillWindow is what they share.
#include "ui/workflow/bill_window_base.h"
#include "ui/workflow/completion_window.h"
#include "ui/workflow/dispatch_window.h"
