#pragma once

#include "ui/frames/record_form.h"

class QComboBox;
class QLineEdit;

namespace freight {

class TQVRDBComboBox;

// The record forms of clients, areas and service stations.
class MasterRecordWindow : public Tfrm_o {
    Q_OBJECT
public:
    MasterRecordWindow(Database& db, UiSession& session, AppSettings& settings, const QString& name,
                       const QString& title, const QString& table, const QString& templateFile);

    void btn_findClick() override;
    void btn_printClick() override;

protected:
    // Adds a label and its control to the field panel, in a column of pairs.
    template <typename W>
    W* field(const char* label, const char* name, const QString& caption, int code = 0,
             int maxLength = 0);
    void addRow(QLabel* label, QWidget* control);

    QString m_table;
    QString m_templateFile;
    int m_rows = 0;
};

class Tfrm_client : public MasterRecordWindow {
    Q_OBJECT
public:
    Tfrm_client(Database& db, UiSession& session, AppSettings& settings);
    void btn_addClick() override;
    void btn_editClick() override;
    void btn_saveClick() override;

private:
    QLineEdit* m_name;
    QLineEdit* m_py;
    QLineEdit* m_www;
    QLineEdit* m_postCode;
    QLineEdit* m_email;
};

class Tfrm_area : public MasterRecordWindow {
    Q_OBJECT
public:
    Tfrm_area(Database& db, UiSession& session, AppSettings& settings);
};

class Tfrm_stage : public MasterRecordWindow {
    Q_OBJECT
public:
    Tfrm_stage(Database& db, UiSession& session, AppSettings& settings);
    void btn_addClick() override;
    void btn_editClick() override;
    void btn_cancelClick() override;
    void btn_saveClick() override;
    void btn_delClick() override;

    QString rememberedMark() const { return m_remembered; }

private:
    QLineEdit* m_id;
    QComboBox* m_isNow;
    QString m_remembered; // the current-station mark of the row being edited
};

// "货品性质": the goods kinds (Good_type) that 收货维护 and the goods catalogue offer.
class Tfrm_goodtype : public MasterRecordWindow {
    Q_OBJECT
public:
    Tfrm_goodtype(Database& db, UiSession& session, AppSettings& settings);
    void btn_addClick() override;
};

} // namespace freight
