/*
 * Reads a goods list from an Excel workbook or CSV file, lets the user match the file's columns to
 * consignment fields, checks every row into a plan of notes, and writes the good notes to the
 * database. openFile starts a worker thread that fills a shared ReadJob, while a timer copies its
 * progress into a dialog; readFinished takes the table, guesses a mapping and fills the mapping
 * grid. Each mapping change reruns recheck, which rebuilds m_plan and keeps rows already imported
 * (m_imported) marked as done; showPlan then resets the preview and enables the buttons.
 * ImportPreviewModel holds references to m_table and m_plan, so it must be reset after they change
 * and detached before they are destroyed.
 */
#include "ui/workflow/import_window.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>

#include "core/db/app_settings.h"
#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/reports/xlsx_export.h"
#include "core/workflow/consignment.h"
#include "ui/common/file_folders.h"
#include "ui/common/grid_export.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"

namespace freight {

// Every row of the file with its problems in front: 行, 问题, 导入状态, then the file's columns.
class ImportPreviewModel : public QAbstractTableModel {
public:
    // Only references are kept, so the model sees every change to the window's table and plan, but
    // its views are stale until reset() is called.
    ImportPreviewModel(const SheetTable& table, const noteimport::Plan& plan, QObject* parent)
        : QAbstractTableModel(parent), m_table(table), m_plan(plan) {}
    // Rebuilds the row-to-note lookup from the plan's groups, so that data() can colour and label
    // each row with one hash lookup.
    void reset() {
        beginResetModel();
        // The cached row may belong to a table that has just been replaced, so the cache is
        // dropped.
        m_cachedRow = -1;
        m_noteOfRow.clear();
        for (const noteimport::Group& g : m_plan.notes)
            for (int r : g.rows)
                m_noteOfRow.insert(r, g.noteId);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_table.rowCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        // Three fixed columns come before the file's columns: a file with 5 headers gives 8
        // columns.
        return parent.isValid() ? 0 : 3 + int(m_table.headers.size());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, o, role);
        if (section == 0)
            return QStringLiteral("行");
        if (section == 1)
            return QStringLiteral("问题");
        if (section == 2)
            return QStringLiteral("导入状态");
        // Section 3 shows header 0; value() gives an empty string for a section past the last
        // header.
        return m_table.headers.value(section - 3);
    }
    QVariant data(const QModelIndex& i, int role) const override {
        if (!i.isValid())
            return {};
        // A row without an entry gets an empty string, which counts as no problem.
        const QString problem = m_plan.problems.value(i.row());
        // Zero means no note has been written for this row yet.
        const int note = m_noteOfRow.value(i.row());
        // The problem colour is checked first, so a row with a problem never shows as imported;
        // recheck clears the problems of imported rows.
        if (role == Qt::BackgroundRole) {
            if (!problem.isEmpty())
                return QColor(0xFF, 0xE4, 0xE1);
            if (note > 0)
                return QColor(0xE6, 0xF4, 0xE6);
            return {};
        }
        if (role == Qt::ForegroundRole && i.column() == 1)
            return QColor(0xB0, 0x00, 0x00);
        if (role == Qt::ToolTipRole && i.column() == 1)
            return problem.isEmpty() ? QVariant() : QVariant(problem);
        if (role != Qt::DisplayRole)
            return {};
        switch (i.column()) {
        case 0:
            // Shows the row's number as given by the table's fileRow, not the model's row index.
            return m_table.fileRow(i.row());
        case 1:
            return problem;
        case 2:
            if (note > 0)
                return QStringLiteral("已导入 %1").arg(documentNumber(note));
            return m_plan.remarks.value(i.row());
        default:
            // A view asks for each cell of a row in turn, so the row's cells are fetched once and
            // reused until another row is asked for; both members are mutable because data() is
            // const.
            if (m_cachedRow != i.row()) {
                m_cached = m_table.row(i.row());
                m_cachedRow = i.row();
            }
            return m_cached.value(i.column() - 3);
        }
    }

private:
    const SheetTable& m_table;
    const noteimport::Plan& m_plan;
    QHash<int, int> m_noteOfRow;
    mutable int m_cachedRow = -1;
    mutable QStringList m_cached;
};

namespace {
// The first entry of every column box, so box index i stands for file column i - 1 and index 0 for
// -1.
const QString kNoColumn = QStringLiteral("（不导入）");
} // namespace

// Ends by running fillMapping and recheck on the empty table, so the field list is shown at once
// and both action buttons start disabled.
ImportWindow::ImportWindow(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session), m_settings(settings) {
    setObjectName(QStringLiteral("frm_Import"));
    setWindowTitle(QStringLiteral("导入托运单"));
    auto* open = new QPushButton(QStringLiteral("选择文件(&O)…"), this);
    open->setObjectName(QStringLiteral("btn_open"));
    m_file = new QLabel(
        QStringLiteral("请选择发货清单：Excel 工作簿（.xlsx）或 CSV 文件，每行一种货品。"), this);
    m_file->setObjectName(QStringLiteral("lbl_file"));
    m_import = new QPushButton(QStringLiteral("导入(&I)"), this);
    m_import->setObjectName(QStringLiteral("btn_import"));
    m_errors = new QPushButton(QStringLiteral("保存错误行(&E)…"), this);
    m_errors->setObjectName(QStringLiteral("btn_errors"));
    auto* top = new QHBoxLayout;
    top->addWidget(open);
    top->addWidget(m_file, 1);
    top->addWidget(m_import);
    top->addWidget(m_errors);

    m_mappingGrid = new QTableWidget(0, 2, this);
    m_mappingGrid->setObjectName(QStringLiteral("grd_Mapping"));
    m_mappingGrid->setHorizontalHeaderLabels(
        {QStringLiteral("托运单字段"), QStringLiteral("文件中的列")});
    m_mappingGrid->verticalHeader()->hide();
    m_mappingGrid->horizontalHeader()->setStretchLastSection(true);
    m_mappingGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_mappingGrid->setMinimumWidth(280);
    // The model is built on the still-empty members; later files only refill them and reset it.
    m_model = new ImportPreviewModel(m_table, m_plan, this);
    m_preview = new QTableView(this);
    m_preview->setObjectName(QStringLiteral("grd_Preview"));
    m_preview->setModel(m_model);
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_preview->verticalHeader()->setDefaultSectionSize(m_preview->fontMetrics().height() + 6);
    m_preview->verticalHeader()->hide();
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lbl_summary"));
    auto* split = new QSplitter(this);
    split->addWidget(m_mappingGrid);
    split->addWidget(m_preview);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addWidget(m_summary);

    connect(open, &QPushButton::clicked, this, &ImportWindow::chooseFile);
    connect(m_import, &QPushButton::clicked, this, &ImportWindow::runImport);
    connect(m_errors, &QPushButton::clicked, this, &ImportWindow::saveErrors);
    fillMapping();
    recheck();
}

// A file read on the worker thread: what it was given, what it made, how far it has come.
struct ImportWindow::ReadJob {
    QString path;
    SheetTable table;
    QString error;
    bool ok = false;
    // The three atomics are written on one thread and read on the other: the worker's callback
    // stores progress and reads cancel, while the timer and the dialog's cancel run on the window
    // thread. path, table, error and ok are read only after the thread has finished.
    std::atomic<bool> cancel{false};
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
};

ImportWindow::~ImportWindow() {
    // a read under way stops at its next step; the thread is waited for, never left running
    if (m_reader) {
        // Setting cancel makes the next progress callback return false, so wait() returns once
        // readSheet notices it.
        m_job->cancel = true;
        m_reader->wait();
        delete m_reader;
    }
    // The window closes in QWidget's destructor, after this window's members are gone: the
    // grid must not ask the preview (which reads m_table and m_plan) for its headers then.
    m_preview->setModel(nullptr);
}

void ImportWindow::chooseFile() {
    const QString path =
        chooseOpenFile(this, QStringLiteral("选择发货清单"),
                       QStringLiteral("表格文件 (*.xlsx *.csv *.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        openFile(path);
}

void ImportWindow::openFile(const QString& path) {
    // Only one read runs at a time; a file chosen while another is still being read is ignored.
    if (m_reader)
        return;
    // Row numbers recorded for the last file mean nothing in the new one.
    m_imported.clear();
    // the last file's rows go while this one is read
    m_table.clear();
    m_plan = noteimport::Plan();
    // With an empty table the summary is blank and the import button disabled until the read ends.
    showPlan();
    m_import->setEnabled(false);
    m_errors->setEnabled(false);
    m_file->setText(QStringLiteral("正在读入：%1").arg(QDir::toNativeSeparators(path)));

    // the file is read away from the window thread: a big or hostile file neither freezes the
    // program nor stops the other windows' work, and the user can cancel it
    auto job = std::make_shared<ReadJob>();
    // The job is shared by the thread, its progress callback, the cancel handler and the timer, so
    // whichever holds it last keeps it alive.
    job->path = path;
    m_job = job;
    m_reader = QThread::create([job] {
        // The progress callback's return value tells readSheet whether to go on: false once cancel
        // is set.
        job->ok = readSheet(job->path, &job->table, &job->error, 200000, noteimport::knownTitles(),
                            [job](qint64 done, qint64 total) {
                                job->done = done;
                                job->total = total;
                                return !job->cancel;
                            });
    });
    // The range is per mille; the timer converts the job's done and total counts to it.
    m_readProgress =
        new QProgressDialog(QStringLiteral("正在读入 %1…").arg(QFileInfo(path).fileName()),
                            QStringLiteral("取消"), 0, 1000, this);
    m_readProgress->setObjectName(QStringLiteral("dlg_ReadProgress"));
    m_readProgress->setWindowTitle(windowTitle());
    m_readProgress->setWindowModality(Qt::WindowModal);
    m_readProgress->setMinimumDuration(300);
    // With auto reset and close off, reaching the maximum neither hides nor resets the dialog;
    // readFinished deletes it.
    m_readProgress->setAutoReset(false);
    m_readProgress->setAutoClose(false);
    m_readProgress->setValue(0);
    connect(m_readProgress, &QProgressDialog::canceled, this, [job] { job->cancel = true; });
    m_readTick = new QTimer(this);
    connect(m_readTick, &QTimer::timeout, this, [this, job] {
        const qint64 total = job->total;
        if (m_readProgress && total > 0)
            m_readProgress->setValue(int(qMin<qint64>(999, job->done * 1000 / total)));
        else if (m_readProgress)
            m_readProgress->setValue(0); // shows the dialog once the read has taken a moment
    });
    m_readTick->start(100);
    // The receiver lives on the window thread, so readFinished runs there and not on the worker.
    connect(m_reader, &QThread::finished, this, &ImportWindow::readFinished);
    m_reader->start();
}

void ImportWindow::readFinished() {
    // finished can be emitted before the thread has fully returned; waiting first makes the delete
    // that follows sound.
    m_reader->wait();
    delete m_reader;
    m_reader = nullptr;
    delete m_readTick;
    m_readTick = nullptr;
    delete m_readProgress;
    m_readProgress = nullptr;
    // Moving out empties m_job, so the job ends with this local once the worker's copies are gone.
    const std::shared_ptr<ReadJob> job = std::move(m_job);
    const QString name = QFileInfo(job->path).fileName();
    // A failed read that was cancelled is reported quietly; any other failure shows the reader's
    // error.
    if (job->ok) {
        m_table = std::move(job->table);
        m_file->setText(QStringLiteral("%1：%2 行")
                            .arg(QDir::toNativeSeparators(job->path))
                            .arg(m_table.rowCount()));
    } else if (job->cancel) {
        m_file->setText(QStringLiteral("没有读入（已取消）：%1").arg(name));
    } else {
        m_file->setText(QStringLiteral("没有读入：%1").arg(name));
        PromptSeam::current().show(Prompt{PromptKind::Warning, windowTitle(), job->error, this});
    }
    // This runs even after a failed read; the table is then still the empty one openFile left, so
    // there are no headers to guess from.
    m_mapping = noteimport::guessMapping(m_table.headers, &m_settings);
    fillMapping();
    recheck();
    // Tells listeners whether the table now holds the file's rows.
    emit fileRead(job->ok);
}

// Builds the caption and column box for each field on the first call only; later calls keep the
// boxes and refill their choices from the current headers.
void ImportWindow::fillMapping() {
    const QList<noteimport::FieldInfo>& fields = noteimport::fields();
    m_mappingGrid->setRowCount(int(fields.size()));
    for (int i = 0; i < fields.size(); ++i) {
        const noteimport::FieldInfo& f = fields[i];
        // A box already in the cell means this row was built before, so only its items are
        // replaced.
        auto* box = qobject_cast<QComboBox*>(m_mappingGrid->cellWidget(i, 1));
        if (!box) {
            // unit and kind are needed on every line, but the goods catalogue gives them for
            // goods it knows
            const bool fromCatalogue =
                f.field == noteimport::Field::Unit || f.field == noteimport::Field::Character;
            auto* caption =
                new QTableWidgetItem(f.required      ? f.caption + QStringLiteral(" *")
                                     : fromCatalogue ? f.caption + QStringLiteral(" (*)")
                                                     : f.caption);
            if (f.required)
                caption->setToolTip(QStringLiteral("必须有这一列"));
            else if (fromCatalogue)
                caption->setToolTip(
                    QStringLiteral("货品资料里已有的货品可以不填，由货品资料补上；新货品必须填写"));
            m_mappingGrid->setItem(i, 0, caption);
            box = new QComboBox(m_mappingGrid);
            box->setObjectName(QStringLiteral("cbo_map_") + f.key);
            // Box index 0 is kNoColumn, so it is stored as -1; choosing the third item (index 2)
            // maps the field to header 1. The choice is remembered for this set of headers, then
            // every row is checked again.
            connect(box, &QComboBox::currentIndexChanged, this, [this, field = f.field](int index) {
                m_mapping.insert(field, index - 1);
                noteimport::rememberMapping(m_settings, m_table.headers, m_mapping);
                recheck();
            });
            m_mappingGrid->setCellWidget(i, 1, box);
        }
        // the file's columns to choose from, the guessed one chosen
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItem(kNoColumn);
        box->addItems(m_table.headers);
        // A field without a mapping gives -1 and so selects index 0, kNoColumn.
        box->setCurrentIndex(m_mapping.value(f.field, -1) + 1);
    }
    m_mappingGrid->resizeColumnToContents(0);
}

// An empty table gives an empty plan without calling check.
void ImportWindow::recheck() {
    if (m_table.rowCount() == 0)
        m_plan = noteimport::Plan();
    else
        m_plan = noteimport::check(m_db, m_table, m_mapping);
    // rows imported already stay imported, whatever the columns are matched to now
    for (noteimport::Group& g : m_plan.notes) {
        // If any row of the group was imported before, the group takes the note id recorded for
        // it; the last such row found wins.
        int imported = 0;
        for (int r : g.rows)
            if (m_imported.contains(r))
                imported = m_imported.value(r);
        if (imported == 0)
            continue;
        g.noteId = imported;
        // The group is marked good and every imported row loses its problem; a row of the same
        // group that was not imported makes it bad again and gets its own problem text.
        g.good = true;
        for (int r : g.rows) {
            if (m_imported.contains(r)) {
                m_plan.problems[r].clear(); // imported from this very list, not twice
            } else {
                g.good = false;
                m_plan.problems[r] = QStringLiteral("同一托运单的其他行已经导入");
            }
        }
    }
    showPlan();
}

void ImportWindow::showPlan() {
    // The model is reset before the columns are sized, so the sizes fit the new rows.
    m_model->reset();
    m_preview->resizeColumnsToContents();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_preview->setColumnWidth(c, qMin(m_preview->columnWidth(c), c == 1 ? 360 : 160));
    const QStringList missing = noteimport::missingFields(m_mapping);
    if (m_table.rowCount() == 0)
        m_summary->setText(QString());
    else if (!missing.isEmpty())
        m_summary->setText(QStringLiteral("请在左边为这些字段选择文件中的列：%1")
                               .arg(missing.join(QStringLiteral("、"))));
    else
        m_summary->setText(
            QStringLiteral("共 %1 行：可以导入 %2 张托运单（%3 行），有问题的 %4 行不会导入。")
                .arg(m_table.rowCount())
                .arg(m_plan.goodNotes())
                .arg(m_plan.goodRows())
                .arg(m_plan.badRows()));
    int waiting = 0;
    for (const noteimport::Group& g : m_plan.notes)
        waiting += g.good && g.noteId == 0 ? 1 : 0;
    m_import->setEnabled(waiting > 0);
    m_errors->setEnabled(m_plan.badRows() > 0);
}

void ImportWindow::runImport() {
    // Without a current station nothing is written; the message tells the user where to set one.
    const std::optional<consignment::Station> station = consignment::currentStation(m_db);
    if (!station) {
        PromptSeam::current().show(Prompt{
            PromptKind::Information, windowTitle(),
            QStringLiteral(
                "没有当前站点：请在“客户管理 → 服务站维护”中把本站的“是否当前站点”设为“是”。"),
            this});
        return;
    }
    // The first maximum is the count of good notes; the write's callback can set it again to its
    // own total.
    QProgressDialog progress(QStringLiteral("正在导入托运单…"), QStringLiteral("取消"), 0,
                             m_plan.goodNotes(), this);
    progress.setObjectName(QStringLiteral("dlg_ImportProgress"));
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    const noteimport::Result r = noteimport::write(
        m_db, m_session.at(windowTitle()), m_table, m_mapping, m_plan, station->place,
        m_session.operatorName(), [&](int done, int total) {
            progress.setMaximum(total);
            progress.setValue(done);
            progress.setLabelText(QStringLiteral("正在导入托运单… %1 / %2").arg(done).arg(total));
            // The write runs on the window thread, so events are processed at each step to keep
            // the dialog painted and its cancel button working.
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        });
    progress.close();
    // Rows of groups that carry a note id after the write are recorded, so that recheck keeps them
    // imported and a later import goes on with the rest.
    for (const noteimport::Group& g : m_plan.notes)
        if (g.noteId > 0)
            for (int r : g.rows)
                m_imported.insert(r, g.noteId);
    QString text;
    if (r.cancelled)
        text =
            QStringLiteral(
                "导入已取消：已导入 %1 张托运单（%2 行货品），其余的没有导入，可以再按“导入”继续。")
                .arg(r.notes)
                .arg(r.lines);
    else if (!r.error.isEmpty())
        text = QStringLiteral("已导入 %1 张托运单（%2 行货品），然后停止：\n%3")
                   .arg(r.notes)
                   .arg(r.lines)
                   .arg(r.error);
    else
        text = QStringLiteral("已导入 %1 张托运单（%2 行货品）。").arg(r.notes).arg(r.lines);
    if (m_plan.badRows() > 0)
        text +=
            QStringLiteral("\n有问题的 %1 行没有导入，可以用“保存错误行”存成表格，改好后再导入。")
                .arg(m_plan.badRows());
    // Refreshes the preview and summary; the import button stays enabled only if good notes are
    // still waiting.
    showPlan();
    PromptSeam::current().show(
        Prompt{r.error.isEmpty() ? PromptKind::Information : PromptKind::Warning, windowTitle(),
               text, this});
}

void ImportWindow::saveErrors() {
    // Returns without asking for a file when there are no bad rows to save.
    if (m_plan.badRows() == 0)
        return;
    const QString path =
        chooseSaveFile(this, QStringLiteral("保存错误行"), QStringLiteral("导入错误行.xlsx"),
                       QStringLiteral("Excel 工作簿 (*.xlsx)"));
    if (path.isEmpty())
        return;
    const GridExport sheet = noteimport::errorSheet(m_table, m_plan);
    QString error;
    // Set by writeGridXlsx; if above zero, the cutNotice text for it is added to the message shown
    // after saving.
    int cut = 0;
    if (!writeGridXlsx(sheet, path, &error, &cut)) {
        PromptSeam::current().show(Prompt{PromptKind::Warning, windowTitle(), error, this});
        return;
    }
    QString text = QStringLiteral("%1 行已保存到 %2")
                       .arg(sheet.rows.size())
                       .arg(QDir::toNativeSeparators(path));
    if (cut > 0)
        text += QStringLiteral("\n") + cutNotice(cut);
    PromptSeam::current().show(Prompt{PromptKind::Information, windowTitle(), text, this});
}

} // namespace freight
