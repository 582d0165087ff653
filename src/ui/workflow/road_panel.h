#pragma once

#include <QDialog>
#include <QGroupBox>

class QLabel;
class QListWidget;

namespace freight {

class Database;

// 货物跟踪: the road of a note, one line a step (when, then what happened), from its entry to
// the consignee's signature, and above it where a scanned piece is now.
class RoadPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit RoadPanel(Database& db, QWidget* parent = nullptr);
    // The road of a note (0: none shown); a piece when one was scanned.
    void showNote(qint64 noteId, int piece = 0);
    qint64 noteId() const { return m_noteId; }
    QStringList lines() const;
    QString whereText() const;

private:
    Database& m_db;
    qint64 m_noteId = 0;
    QLabel* m_where;
    QListWidget* m_steps;
};

// The road of one note in a small window of its own, for 收货维护.
class RoadDialog : public QDialog {
    Q_OBJECT
public:
    RoadDialog(Database& db, qint64 noteId, QWidget* parent = nullptr);
    RoadPanel* panel() const { return m_panel; }

private:
    RoadPanel* m_panel;
};

} // namespace freight
