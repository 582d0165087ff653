#pragma once

#include <QWidget>
#include <optional>

#include "core/workflow/receiving.h"

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;

namespace freight {

class UiSession;

class AppSettings;
class Database;
class PagedListModel;

// 到货确认: the bills on their way to this station, newest first. A bill opened is checked
// note by note: the piece labels scanned (or the counts typed), the broken pieces and a remark
// per note; 确认到货 records the arrival, and each difference becomes an open exception.
class ArrivalWindow : public QWidget {
    Q_OBJECT
public:
    ArrivalWindow(Database& db, UiSession& session, AppSettings& settings,
                  QWidget* parent = nullptr);

    // The bill being checked (0: none).
    int checkingBill() const { return m_check ? m_check->billId() : 0; }

public slots:
    void reload();
    bool openCurrentBill();
    void scan();
    bool confirm();
    void dropCheck();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void showNotes();
    void noteEdited(int row, int column);
    void refreshRow(int row);
    void setChecking(bool on);
    bool mayWrite() const;

    Database& m_db;
    UiSession& m_session;
    AppSettings& m_settings;
    QString m_place;
    QLabel* m_heading = nullptr;
    QTableView* m_bills = nullptr;
    PagedListModel* m_model = nullptr;
    QLabel* m_billLabel = nullptr;
    QLineEdit* m_scan = nullptr;
    QLabel* m_scanSaid = nullptr;
    QTableWidget* m_notes = nullptr;
    QDateTimeEdit* m_arrived = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_drop = nullptr;
    std::optional<receiving::ArrivalCheck> m_check;
    bool m_filling = false;
    bool m_arrivedTyped = false; // the arrival time was typed, not left as when the bill was opened
};

} // namespace freight
