#pragma once

#include <QDialog>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QDoubleValidator;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;

namespace freight {

class UiSession;

class AppSettings;
class Database;
class PagedListModel;

// 到货通知: the notes that came to this station and are not yet handed over in full, oldest
// first, with whom to call and what to collect; those waiting longer than [Delivery]
// NoticeDays since their arrival are marked. 已通知 records that the consignee was told.
class NoticeWindow : public QWidget {
    Q_OBJECT
public:
    NoticeWindow(Database& db, UiSession& session, AppSettings& settings,
                 QWidget* parent = nullptr);

public slots:
    bool reload();
    bool markCurrent(); // 已通知
    void print();

private:
    void currentChanged();
    void showTotals();

    Database& m_db;
    UiSession& m_session;
    AppSettings& m_settings;
    QString m_place;
    QLabel* m_heading;
    QTableView* m_grid;
    PagedListModel* m_model;
    QPushButton* m_notify;
    QLabel* m_totals;
};

// 异常登记: the exceptions of this station, open, closed or all; 结案 settles the current
// one, 登记 raises one by hand.
class ExceptionWindow : public QWidget {
    Q_OBJECT
public:
    ExceptionWindow(Database& db, UiSession& session, QWidget* parent = nullptr);

public slots:
    bool reload();
    void closeCurrent(); // 结案: the dialog over the window
    void raiseByHand();  // 登记

private:
    void currentChanged();

    Database& m_db;
    UiSession& m_session;
    QString m_place;
    QComboBox* m_state;
    QTableView* m_grid;
    PagedListModel* m_model;
    QPushButton* m_close;
    QPushButton* m_raise;
};

// How an exception ended, asked when it is closed: the dialog stays open on a refusal so that
// nothing typed is lost.
class CloseExceptionDialog : public QDialog {
    Q_OBJECT
public:
    CloseExceptionDialog(Database& db, UiSession& session, qint64 exceptionId, const QString& about,
                         QWidget* parent = nullptr);
    void accept() override;

private:
    Database& m_db;
    UiSession& m_session;
    qint64 m_id;
    QComboBox* m_outcome;
    QLineEdit* m_amount;
    QLineEdit* m_remark;
};

// An exception raised by hand: the note (its number or a piece's code), the kind, the pieces
// and a remark.
class RaiseExceptionDialog : public QDialog {
    Q_OBJECT
public:
    RaiseExceptionDialog(Database& db, UiSession& session, QWidget* parent = nullptr);
    void accept() override;
    qint64 raisedId() const { return m_raised; }

private:
    Database& m_db;
    UiSession& m_session;
    QLineEdit* m_note;
    QComboBox* m_kind;
    QSpinBox* m_quantity;
    QLineEdit* m_remark;
    qint64 m_raised = 0;
};

// 到货统计: the arrivals at this station per day of a range, pieces expected, received and
// different, with their totals.
class ArrivalStatisticsWindow : public QWidget {
    Q_OBJECT
public:
    ArrivalStatisticsWindow(Database& db, UiSession& session, QWidget* parent = nullptr);

public slots:
    void reload();
    void print();
    void exportToExcel();

private:
    Database& m_db;
    UiSession& m_session;
    QString m_place;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QTableView* m_grid;
    QStandardItemModel* m_model;
};

} // namespace freight
