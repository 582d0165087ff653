#pragma once

#include <QSqlRecord>
#include <optional>

#include "ui/workflow/bill_window_base.h"

namespace freight {

// "托运单完成处理": departure (起运) and completion (完成) of transport bills.
class TFBSM_tydwc : public BillWindow {
    Q_OBJECT
public:
    TFBSM_tydwc(Database& db, UiSession& session, AppSettings& settings, QWidget* parent = nullptr);

    void New_ToolButtonClick() override;  // 完成
    void Edit_ToolButtonClick() override; // 起运
    void Save_ToolButtonClick() override;
    void Cancel_ToolButtonClick() override;

private:
    // 起运 and 完成 start only on a bill stored in their status; otherwise the clerk is told why.
    bool startUnder(road::Step step);
    // The current bill's row as the list shows it; empty when none is chosen.
    QSqlRecord listedBill() const;
    // The time the step records, in the header's control named after its column.
    QDateTimeEdit* timeOf(road::Step step) const;
    void openTime(road::Step step); // the step's time opens for typing, set to now
    void closeTime();

    std::optional<road::Step> m_step; // the step 确定 takes, once 起运 or 完成 started it
};

} // namespace freight
