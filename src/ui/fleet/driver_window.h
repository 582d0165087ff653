#pragma once

#include "core/fleet/fleet.h"
#include "ui/frames/maintenance_frame.h"

class QComboBox;
class QLineEdit;
class QSqlQueryModel;
class QTableView;

namespace freight {

// "驾驶员编辑": the drivers of one vehicle, opened from the vehicle window.
class TF_sj : public TFBSM {
    Q_OBJECT
public:
    TF_sj(Database& db, UiSession& session, AppSettings& settings, qint64 truckId,
          const QString& truckNo, QWidget* parent = nullptr);

    void reloadList();
    void showDriver(int row); // row of the list; -1 empties the edits
    qint64 shownDriverId() const;

    void New_ToolButtonClick() override;
    void Edit_ToolButtonClick() override;
    void Delete_ToolButtonClick() override;
    void Save_ToolButtonClick() override;
    void Cancel_ToolButtonClick() override;

signals:
    // The window is closing; the vehicle window lists the drivers again.
    void closing();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    fleet::Driver typed() const;
    void setFieldsEnabled(bool on);

    Database& m_db;
    qint64 m_truckId;
    QWidget* m_fields;
    QLineEdit *m_name, *m_sfz, *m_jsz, *m_phone, *m_addr, *m_pcstcode, *m_id, *m_truck;
    QComboBox* m_sex;
    QTableView* m_list;
    QSqlQueryModel* m_model;
};

} // namespace freight
