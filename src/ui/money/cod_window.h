#pragma once

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace freight {

class UiSession;

class AppSettings;
class Database;
namespace money {
enum class CodBatch;
}

// 代收货款: 财务's books of the money collected for shippers. 台账 per shipper of this station;
// 返款 of what this station collected to the stations the goods came from, and 到账确认 of
// what other stations remitted here; 付款 to a shipper of what arrived for them less the fees;
// 当日收款 by clerk and method. Each list prints and exports.
class CodWindow : public QWidget {
    Q_OBJECT
public:
    CodWindow(Database& db, UiSession& session, AppSettings& settings, QWidget* parent = nullptr);

public slots:
    void reload();
    bool remit();
    bool confirmArrival();
    bool pay();

private:
    void reloadBooks();
    void reloadRemittances();
    void reloadPayments();
    void reloadCash();
    void reloadBalances();
    QTableWidget* currentTable() const;
    // The notes a remittance or a payment carries, printed as its list.
    bool printNotes(const QString& title, const QStringList& about, money::CodBatch batch,
                    qint64 id);

    Database& m_db;
    UiSession& m_session;
    AppSettings& m_settings;
    QString m_place;
    QTabWidget* m_tabs = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QTableWidget* m_books = nullptr;
    QComboBox* m_remitTo = nullptr;
    QComboBox* m_remitMethod = nullptr;
    QLineEdit* m_remitReference = nullptr;
    QTableWidget* m_remittances = nullptr;
    QLineEdit* m_received = nullptr;
    QLineEdit* m_receivedRemark = nullptr;
    QComboBox* m_shipper = nullptr;
    QComboBox* m_payMethod = nullptr;
    QLineEdit* m_payReference = nullptr;
    QLineEdit* m_signer = nullptr;
    QTableWidget* m_payments = nullptr;
    QDateEdit* m_day = nullptr;
    QTableWidget* m_cash = nullptr;
    QTableWidget* m_balances = nullptr;
};

} // namespace freight
