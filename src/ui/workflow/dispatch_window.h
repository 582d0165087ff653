#pragma once

#include "ui/workflow/bill_window_base.h"

class QPushButton;

namespace freight {

// "托运单起运": transport bills made from job tickets.
class TFBSM_tydqy : public BillWindow {
    Q_OBJECT
public:
    TFBSM_tydqy(Database& db, UiSession& session, AppSettings& settings, QWidget* parent = nullptr);

    void New_ToolButtonClick() override;
    void Edit_ToolButtonClick() override;
    void Save_ToolButtonClick() override;
    void Cancel_ToolButtonClick() override;
    void Delete_ToolButtonClick() override;
    void Print_ToolButtonClick() override;

    void listPlaceTickets();      // job tickets of the receiving place, and its phone and address
    void refreshWaitingTickets(); // the job tickets read anew, keeping the clerk's choice
    void dropOnBill();            // the selected job tickets onto the bill
    void dropOnTickets();         // the selected bill lines back
    void vehicleLookup();         // Enter in the vehicle number
    void scanned();               // a code read into 扫描 and Enter
    bool prepaidLeft();           // leaving 预收运费

    const road::BillDraft& draft() const { return m_draft; }

protected:
    bool enterPressed(QWidget* control) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void StateChanged() override;

private:
    road::Bill bill() const;
    void showDraftLines();
    // The tickets onto the draft, those the loading rule takes.
    void loadOntoBill(const QList<qint64>& tickets);
    // The header's control of a field that a check of 确定 refused (none: the lines).
    QWidget* fieldOf(road::BillField field) const;
    static void selectCurrentUnlessSelected(QTableView* grid);
    void loadWaitingTickets();
    // Back to browsing, showing the bill (none: the list's first).
    void endDraft(int show);
    void resetDrivers();
    void currentStation();
    // A new receiving place empties a draft that carries another place's tickets, once the
    // clerk agrees; false when the clerk keeps the place (it is chosen again).
    bool placeChanged();

    road::BillDraft m_draft; // the bill being made or edited, with its tickets
    QString m_draftPlace;    // the receiving place the draft's tickets were loaded for
    int m_shownBefore = 0;   // the bill shown when the draft began, shown again on 取消
    // the bill's lines stand left of the waiting tickets: each arrow points where its tickets go
    QPushButton* m_load = nullptr;   // ← 装载: the selected tickets onto the bill
    QPushButton* m_unload = nullptr; // 卸下 →: the selected lines back
    QLineEdit* m_scan = nullptr;
};

} // namespace freight
