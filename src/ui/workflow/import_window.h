#pragma once

#include <QWidget>
#include <memory>

#include "core/reports/sheet_reader.h"
#include "core/workflow/note_import.h"

class QLabel;
class QProgressDialog;
class QPushButton;
class QTableView;
class QTableWidget;
class QThread;
class QTimer;

namespace freight {

class UiSession;

class AppSettings;
class Database;
class ImportPreviewModel;

// 导入托运单: a shipper's spreadsheet read into consignment notes. The user picks the file,
// matches its columns to the note's fields once (remembered), sees every row with its
// problems, and imports the good notes with progress and cancel; the rows with problems can
// be saved back as a spreadsheet with an error column, to be mended and imported again.
class ImportWindow : public QWidget {
    Q_OBJECT
public:
    ImportWindow(Database& db, UiSession& session, AppSettings& settings,
                 QWidget* parent = nullptr);
    ~ImportWindow() override;

    // Starts reading the file on a worker thread, with a progress that can cancel it; the
    // preview follows when it is read. A read under way is not started twice.
    void openFile(const QString& path);
    bool isReading() const { return m_reader != nullptr; }
    const noteimport::Plan& plan() const { return m_plan; }

signals:
    // A file read to its end (ok), refused or cancelled.
    void fileRead(bool ok);

public slots:
    void chooseFile();
    void runImport();
    void saveErrors();

private:
    struct ReadJob;
    void readFinished();
    void fillMapping();
    void recheck();  // the rows checked again (the columns matched anew)
    void showPlan(); // the preview, the summary and the buttons as the plan stands

    Database& m_db;
    UiSession& m_session;
    AppSettings& m_settings;
    SheetTable m_table;
    noteimport::Mapping m_mapping;
    noteimport::Plan m_plan;
    QHash<int, int> m_imported;     // rows of this file imported, and their notes
    std::shared_ptr<ReadJob> m_job; // the read under way
    QThread* m_reader = nullptr;
    QProgressDialog* m_readProgress = nullptr;
    QTimer* m_readTick = nullptr;
    QLabel* m_file = nullptr;
    QLabel* m_summary = nullptr;
    QTableWidget* m_mappingGrid = nullptr;
    QTableView* m_preview = nullptr;
    ImportPreviewModel* m_model = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_errors = nullptr;
};

} // namespace freight
