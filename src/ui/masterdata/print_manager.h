#pragma once

#include <QDialog>
#include <functional>

#include "core/reports/report_template.h"

class QComboBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;

namespace freight {

class UiSession;

class Database;

// The report designer: title, page and the columns (field, caption, width, order) of a
// template, saved into the template file.
class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    ReportDesigner(const ReportTemplate& t, const QStringList& fields, const QString& path,
                   QWidget* parent = nullptr);

    ReportTemplate result() const;
    void setResult(const ReportTemplate& t);
    bool saveTemplate(); // writes the file; false with a message when it cannot

    void moveColumn(int row, int delta);
    void addColumn(const QString& field);
    void removeColumn(int row);

private:
    QStringList m_fields;
    QString m_path;
    QLineEdit* m_title;
    QComboBox* m_orientation;
    QSpinBox* m_margin;
    QTableWidget* m_columns;
};

// "打印管理器": previews a table's rows through its template, or opens the designer.
class Tfrm_print : public QDialog {
    Q_OBJECT
public:
    Tfrm_print(Database& db, UiSession& session, const QString& table, const QString& templatePath,
               QWidget* parent = nullptr);

    const ReportTemplate& reportTemplate() const { return m_template; }
    bool templateLoaded() const { return m_loaded; }

    void preview(); // 打印预览
    void design();  // 报表设计

    // Runs instead of showing the designer modally; lets tests play the user's part.
    static void setDesignerDriver(std::function<void(ReportDesigner&)> driver);
    // Shows the print manager modally (or hands it to the test driver when one is set).
    void run();
    static void setDriver(std::function<void(Tfrm_print&)> driver);

private:
    Database& m_db;
    UiSession& m_session;
    QString m_table;
    QString m_path;
    ReportTemplate m_template;
    bool m_loaded = false;
};

} // namespace freight
