#pragma once

#include "ui/frames/record_form.h"

class QDateEdit;

namespace freight {

class TQVRDBComboBox;

// "收货单处理": notes not yet processed, each turned into a job ticket by 审核.
class Tfrm_get : public Tfrm_o2 {
    Q_OBJECT
public:
    Tfrm_get(Database& db, UiSession& session, AppSettings& settings);

    void runFilter();
    void showCurrent(); // header, goods lines and the check button from the current list row
    void refreshList() override;
    void check(); // 审核
    void btn_findClick() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QDateEdit* m_date;
    TQVRDBComboBox* m_place;
    bool m_ready = false;
};

} // namespace freight
