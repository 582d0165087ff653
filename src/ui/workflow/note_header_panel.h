#pragma once

#include <QGroupBox>

#include "core/workflow/consignment.h"

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QSqlRecord;

namespace freight {

class AppSettings;
class Database;
class TQVRDBComboBox;

// "托运单" of the entry window: the header fields of the note shown, entered or edited, read
// into a NoteHeader and shown from a listed note. The rules of leaving a field and of Enter are
// the header's own; what 确定 checks is the draft's (NoteDraft::check).
class NoteHeaderPanel : public QGroupBox {
    Q_OBJECT
public:
    NoteHeaderPanel(Database& db, AppSettings& settings, QWidget* parent);

    // The header as typed (its maker is the window's to set).
    consignment::NoteHeader header() const;
    // The status of the note shown.
    QString status() const;
    // A listed note's fields, with its money to collect.
    void showNote(const QSqlRecord& r, int noteId);
    // No note: the choices show none (the texts are cleared with the window's controls).
    void showNoChoice();
    // A new note's number as the counter stands.
    void showNumber(int noteId);
    // Both dates today.
    void showToday();
    // The sums of the draft's lines, shown as the note's figures.
    void showTotals(const consignment::Totals& t);
    void showUnpaid(const QString& unpaid);

    // The field a check names, or nullptr when it is not one of the header's.
    QWidget* field(consignment::Field f) const;
    // The fields whose rule runs when the focus leaves them.
    QList<QWidget*> ruledFields() const;
    // Enter in one of the header's controls: true when it moved the focus itself.
    bool enterPressed(QWidget* control);
    // The rule of leaving one of the header's fields: false keeps the focus there.
    bool fieldLeft(QWidget* field);

private:
    Database& m_db;
    AppSettings& m_settings;
    QLineEdit *m_id, *m_no, *m_status, *m_sendName, *m_sendTel, *m_receName, *m_receTel,
        *m_receUnit;
    QLineEdit *m_zBjje, *m_zBj, *m_freight, *m_zVolume, *m_totalAmount, *m_tatlFund, *m_beforFund,
        *m_resultFund;
    QLineEdit* m_cod = nullptr;    // 代收货款
    QLineEdit* m_codFee = nullptr; // its fee
    TQVRDBComboBox* m_receAddr = nullptr;
    QComboBox* m_step = nullptr;
    QComboBox* m_payType = nullptr;
    QDateTimeEdit* m_isDate = nullptr;
    QDateTimeEdit* m_receDate = nullptr;
};

} // namespace freight
