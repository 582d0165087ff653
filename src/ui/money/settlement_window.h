#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace freight {

class UiSession;

class AppSettings;
class Database;

// 收款日结: the clerk's own collections not yet settled, summed by kind and method, closed by
// 结账 into a numbered 日结单 that prints at once; below, the station's 日结单, which 财务
// confirms (交款确认) or sends back with a reason.
class SettlementWindow : public QWidget {
    Q_OBJECT
public:
    SettlementWindow(Database& db, UiSession& session, AppSettings& settings,
                     QWidget* parent = nullptr);

public slots:
    void reload();
    bool settle();
    bool confirmCurrent();
    bool returnCurrent();
    bool correctCurrent(); // 冲正 of the collection highlighted

private:
    qint64 currentSettlement() const;
    bool printSettlement(qint64 id);

    Database& m_db;
    UiSession& m_session;
    AppSettings& m_settings;
    QLabel* m_mine = nullptr;
    QTableWidget* m_lines = nullptr;
    QLabel* m_sums = nullptr;
    QPushButton* m_settle = nullptr;
    QLineEdit* m_correctWhy = nullptr;
    qint64 m_showing = 0; // the 日结单 whose lines are shown above (0: one's own unsettled)
    QPushButton* m_mineButton = nullptr;
    QPushButton* m_correct = nullptr;
    QComboBox* m_state = nullptr;
    QTableWidget* m_settlements = nullptr;
    QPushButton* m_confirm = nullptr;
    QLineEdit* m_reason = nullptr;
    QPushButton* m_return = nullptr;
};

} // namespace freight
