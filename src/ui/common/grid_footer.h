#pragma once

#include <QHash>
#include <QWidget>

class QTableView;

namespace freight {

// One row under a grid with texts under chosen columns (a caption, a count, a sum), kept in
// line with the columns as they are resized, moved and scrolled.
class GridFooter : public QWidget {
    Q_OBJECT
public:
    explicit GridFooter(QTableView* grid, QWidget* parent = nullptr);

    // Texts by field name of the grid's model; other columns stay empty.
    void setTexts(const QHash<QString, QString>& byField);
    QString textUnder(const QString& field) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QTableView* m_grid;
    QHash<QString, QString> m_texts; // field (lower case) -> text
};

} // namespace freight
