#pragma once

#include <QWidget>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace freight {

class UiSession;

class AppSettings;
class Database;

// 提货/送货: the consignee's goods handed over against a signature. A note is found by its
// number, a scanned piece, or the consignee's phone or name; the window shows its goods, what
// is left to hand over and any open exception. 交付 records who signed, how many pieces and
// how (picked up here or delivered by a driver); the last pieces end the note's road. The
// receipt (提货单) prints with a signature line.
class HandoverWindow : public QWidget {
    Q_OBJECT
public:
    HandoverWindow(Database& db, UiSession& session, AppSettings& settings,
                   QWidget* parent = nullptr);

    qint64 shownNote() const { return m_note; }

public slots:
    void find();
    void showNote(qint64 noteId);
    bool handOver();
    bool printReceipt();
    bool raiseException();

private:
    void modeChanged();
    void clearForm();

    Database& m_db;
    UiSession& m_session;
    AppSettings& m_settings;
    qint64 m_note = 0;
    qint64 m_lastHandover = 0;
    QLineEdit* m_find = nullptr;
    QTableWidget* m_found = nullptr;
    QLabel* m_noteText = nullptr;
    QTableWidget* m_goods = nullptr;
    QLabel* m_exceptions = nullptr;
    QComboBox* m_mode = nullptr;
    QComboBox* m_driver = nullptr;
    QLineEdit* m_signer = nullptr;
    QLineEdit* m_signerId = nullptr;
    QSpinBox* m_pieces = nullptr;
    QDateTimeEdit* m_at = nullptr;
    QLineEdit* m_remark = nullptr;
    // what the consignee pays
    QLabel* m_due = nullptr;
    QLineEdit* m_freightPaid = nullptr;
    QLineEdit* m_codPaid = nullptr;
    QComboBox* m_method = nullptr;
    QLineEdit* m_reference = nullptr;
    QLineEdit* m_shortfall = nullptr;
    QPushButton* m_handOver = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_exception = nullptr;
};

} // namespace freight
