#pragma once

#include <QAbstractButton>
#include <QDateTime>
#include <QWidget>
#include <functional>

#include "core/accounts/dashboard.h"
#include "ui/app/commands.h"

class QComboBox;
class QLabel;
class QTableWidget;
class QToolButton;

namespace freight {

class UiSession;

class ChartPanel;
class Database;

// One figure of the day at a glance: its caption, its value in large type, a line or two
// beneath; a click opens the list behind it.
class FigureCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit FigureCard(const QString& objectName, const QString& caption,
                        QWidget* parent = nullptr);

    void setFigure(const QString& value, const QString& unit, const QStringList& details);
    QString value() const { return m_value; }
    QStringList details() const { return m_details; }
    // Whether a click opens a list; when not, the tooltip says why.
    void setLinked(bool linked, const QString& why = {});
    bool isLinked() const { return m_linked; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QString m_caption, m_value, m_unit;
    QStringList m_details;
    bool m_linked = true;
    bool m_hover = false;
};

// "今日概况": the day at a glance for the station, each figure opening the list behind it.
class TF_jrgk : public QWidget {
    Q_OBJECT
public:
    // Opens (or brings up) the window of a command and gives it back, for its filters to be set.
    using Opener = std::function<QWidget*(Command)>;
    TF_jrgk(Database& db, UiSession& session, Opener open, QWidget* parent = nullptr);

    // Reads every figure anew (also after any save, and when the window comes to the front).
    void refresh();
    const dashboard::Scope& scope() const { return m_scope; }
    const dashboard::Figures& figures() const { return m_figures; }
    FigureCard* card(const QString& objectName) const;
    ChartPanel* piecesChart() const { return m_chart; }

    // The lists behind the figures.
    void openNotesOf(const QDate& day);
    void openNotesWaiting();
    void openBills(const QString& status, qint64 moveId = 0);
    void openCompletedToday();
    void openTicketsWaiting(const QString& place);

private:
    void chooseStation();
    void showFigures();
    // Whether this role may open a command's window; when not, why.
    bool mayOpen(Command c, QString* why) const;
    // Whether the figures are this installation's own documents, which the work windows list.
    bool ownDocuments() const;
    void link(FigureCard* card, Command c);

    Database& m_db;
    UiSession& m_session;
    Opener m_open;
    dashboard::Scope m_own, m_scope;
    dashboard::Figures m_figures;
    QDateTime m_readAt;
    QString m_error;
    QLabel* m_heading;
    QLabel* m_problem;
    QComboBox* m_station = nullptr;
    QList<FigureCard*> m_cards;
    QToolButton* m_lastWeek;
    QLabel* m_todayTitle;
    QTableWidget* m_tickets;
    QTableWidget* m_road;
    ChartPanel* m_chart;
};

} // namespace freight
