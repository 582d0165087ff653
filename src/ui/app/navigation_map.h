#pragma once

#include <QList>
#include <QWidget>
#include <functional>

#include "ui/app/commands.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace freight {

// "导航图": a background picture, six category icons, and on the left the picture of the
// current category with five areas that run that category's functions.
class TF_guide : public QWidget {
    Q_OBJECT
public:
    using Runner = std::function<void(Command)>;
    TF_guide(const QString& programDir, Runner run, QWidget* parent = nullptr);

    static QStringList categories();
    // The command behind area n (0..4) of a category, if it has one.
    static std::optional<Command> areaCommand(const QString& category, int area);

    QString currentCategory() const { return m_category; }
    // Loads the category's picture and makes it current; "文件不存在!" when it is missing.
    bool selectCategory(const QString& category);
    void clickArea(int area);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QString m_programDir;
    Runner m_run;
    QString m_category;
    QLabel* m_background = nullptr;
    QLabel* m_categoryPicture = nullptr;
    QList<QPushButton*> m_areas;
    QList<QToolButton*> m_icons;
    QToolButton* m_close = nullptr;
    QToolButton* m_dashboard = nullptr; // 今日概况, whatever the category
};

} // namespace freight
