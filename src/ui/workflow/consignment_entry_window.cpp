/*
 * Keeps consignment notes (托运单): a paged list filtered by date, status and receiving place on the
 * left, and a header panel plus a goods line panel that show or edit one NoteDraft on the right.
 * The toolbar's 新增, 修改, 删除, 确定 and 取消 run the draft through the TFBSM base states, and each one
 * ends by reading the list again and choosing a note. Nothing is listed until the window has been
 * shown and a current station is set. Reads that a step will need are batched with m_db.readAhead
 * before it runs, and a ListRefresher reloads the list only while the window is browsing.
 */
#include "ui/workflow/consignment_entry_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include "core/db/app_settings.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/draft_saves.h"
#include "core/db/status.h"
#include "core/money/collections.h"
#include "core/workflow/pieces.h"
#include "ui/common/date_typing.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_layout.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/scan_field.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/reports/report_libraries.h"
#include "ui/workflow/goods_line_panel.h"
#include "ui/workflow/note_header_panel.h"
#include "ui/workflow/piece_labels.h"
#include "ui/workflow/road_panel.h"

namespace freight {

using consignment::Field;

namespace {

// This is both the last item of the place filter and its "no restriction" choice: listQuery passes
// an empty place to noteList when it is chosen.
const QString kAll = QStringLiteral("全部");

} // namespace

TFBSM_SHXX::TFBSM_SHXX(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : TFBSM(&db, session, &settings, parent), m_db(db), m_settings(settings) {
    setObjectName(QStringLiteral("FBSM_SHXX"));
    setWindowTitle(QStringLiteral("收货信息维护"));
    // the drop-down lists and the station, read once a session: together
    db.readAhead({{consignment::placesQuery(), {}},
                  {consignment::unitsQuery(), {}},
                  {consignment::goodsTypesQuery(), {}},
                  consignment::stationRead(db)});
    buildUi();
    setToolButtonShown(QStringLiteral("Find_ToolButton"), false);

    // create
    m_filterPlace->RefreshItems();
    // This is added after RefreshItems fills the place list, so it comes after the places;
    // startWithStation and scanned find it by its text.
    m_filterPlace->addItem(kAll);
    ClearEntryControls(this, QStringLiteral("T"));
    m_header->showToday();
    // The work panel stays disabled until 新增 or 修改 enables it, and endDraft disables it again.
    setWorkEnabled(false);
    // The reload runs only while the window has been shown, has a station and is not in an edit
    // state, so a typed draft is never replaced under the clerk.
    m_refresher = new ListRefresher(
        this, m_db, [this] { return m_shown && !m_stationMissing && !isEditState(); },
        [this] {
            // The id is copied first because runListFilter moves the current row to the first note
            // and overwrites m_noteId; a keep of 0 means no note was chosen, so nothing is
            // selected afterwards.
            const int keep = m_noteId;
            runListFilter();
            if (keep)
                selectNote(keep);
        });
}

void TFBSM_SHXX::buildUi() {
    // list panel
    QWidget* left = listPanel();
    m_filterDate = new QDateEdit(left);
    m_filterDate->setObjectName(QStringLiteral("dtpFIs_date"));
    m_filterDate->setCalendarPopup(true);
    m_filterDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    takeTypedDates(m_filterDate);
    m_filterStatus = new QComboBox(left);
    m_filterStatus->setObjectName(QStringLiteral("cbxStaTus"));
    m_filterStatus->addItems(status::noteWords());
    m_filterPlace = new TQVRDBComboBox(left);
    m_filterPlace->setObjectName(QStringLiteral("cbxFRece_addr"));
    m_filterPlace->Connection = &m_db;
    m_filterPlace->setSQL(consignment::placesQuery());
    m_filterPlace->DisplayDataField = QStringLiteral("Area_id");
    m_filterPlace->ResultDataField = QStringLiteral("Stage_id");
    m_filterPlace->setEditable(false);
    m_list = makeListGrid("grdO_Trans_order", left);
    m_list->setAccessibleName(QStringLiteral("托运单列表"));
    m_listModel = new PagedListModel(this);
    reportPageFailures(m_listModel, this);
    m_list->setModel(m_listModel);
    // a barcode scanner types a piece code and Enter into 扫描
    m_scan = makeScanField(left);
    QVBoxLayout* stack = stackCaptioned(left, {{QStringLiteral("办理日期大于"), m_filterDate},
                                               {QStringLiteral("单据壮态"), m_filterStatus},
                                               {QStringLiteral("收货地"), m_filterPlace},
                                               {QStringLiteral("扫描"), m_scan}});
    stack->addWidget(m_list, 1);
    auto* labels = new QPushButton(QStringLiteral("打印标签(&B)"), left);
    labels->setObjectName(QStringLiteral("btn_labels"));
    m_labelsAfterSave = new QCheckBox(QStringLiteral("确定后打印标签"), left);
    m_labelsAfterSave->setObjectName(QStringLiteral("chk_labels_after_save"));
    // The setting is stored as the string "1" or "0"; anything other than "1", including a missing
    // value, leaves the box unchecked, and the toggled handler below writes each change back.
    m_labelsAfterSave->setChecked(m_settings.value(QStringLiteral("Label/AfterSave"),
                                                   QStringLiteral("0")) == QLatin1String("1"));
    stack->addWidget(labels);
    stack->addWidget(m_labelsAfterSave);
    // the road of the note shown, from its entry to the consignee's signature
    auto* road = new QPushButton(QStringLiteral("跟踪(&R)"), left);
    road->setObjectName(QStringLiteral("btn_road"));
    road->setToolTip(QStringLiteral("货物跟踪：当前托运单经过的每一步"));
    stack->addWidget(road);
    connect(road, &QPushButton::clicked, this, [this] {
        if (m_noteId <= 0 || isAdding()) // a note being added has no road yet
            return;
        (new RoadDialog(m_db, m_noteId, this))->open();
    });
    connect(labels, &QPushButton::clicked, this, &TFBSM_SHXX::printLabels);
    connect(m_labelsAfterSave, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.setValue(QStringLiteral("Label/AfterSave"),
                            on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(m_scan, &QLineEdit::returnPressed, this, &TFBSM_SHXX::scanned);

    // header panel
    QWidget* work = workPanel();
    m_header = new NoteHeaderPanel(m_db, m_settings, work);

    // goods line panel
    m_goods = new GoodsLinePanel(
        m_db, session(), m_draft, [this] { return isEditState() && !isDeleting(); }, work, work);
    connect(m_goods, &GoodsLinePanel::linesChanged, this, &TFBSM_SHXX::showTotals);

    auto* workLayout = new QVBoxLayout(work);
    workLayout->setContentsMargins(4, 4, 4, 4);
    workLayout->addWidget(m_header);
    workLayout->addWidget(m_goods);
    // The goods grid gets the stretch, so it takes whatever height the header and line panel
    // leave.
    workLayout->addWidget(m_goods->grid(), 1);

    // behaviour
    connect(m_filterStatus, &QComboBox::currentIndexChanged, this, &TFBSM_SHXX::runListFilter);
    connect(m_filterDate, &QDateEdit::dateChanged, this, &TFBSM_SHXX::runListFilter);
    connect(m_filterPlace, &QComboBox::currentIndexChanged, this, &TFBSM_SHXX::runListFilter);
    connect(m_list, &QTableView::clicked, this, &TFBSM_SHXX::showCurrentNote);
    // These fields are gathered once here; eventFilter applies the leave-field rules only to
    // widgets in this list.
    m_ruledFields = m_header->ruledFields() + m_goods->ruledFields();
}

void TFBSM_SHXX::setWorkEnabled(bool on) {
    workPanel()->setEnabled(on);
}

QString TFBSM_SHXX::statusFilter() const {
    return m_filterStatus->currentText();
}

namespace {
const QString kWhereToSetStation =
    QStringLiteral("请在“客户管理 → 服务站维护”中把本站的“是否当前站点”设为“是”。");
}

void TFBSM_SHXX::showEvent(QShowEvent* e) {
    TFBSM::showEvent(e);
    // Only the first show starts the station check with a prompt; later station checks go through
    // event, which stays silent.
    if (m_shown)
        return;
    m_shown = true;
    startWithStation(true);
}

bool TFBSM_SHXX::event(QEvent* e) {
    // a station set as current in the meantime is taken up when the window comes back
    if (e->type() == QEvent::WindowActivate && m_shown && m_stationMissing)
        startWithStation(false);
    return TFBSM::event(e);
}

void TFBSM_SHXX::startWithStation(bool sayWhenMissing) {
    const std::optional<QString> place = consignment::currentStationPlace(m_db);
    m_stationMissing = !place;
    if (!place) {
        if (sayWhenMissing &&
            !m_db.offline()) // (out of reach, the station is unknown, not missing)
            ShowPrompt(this, QStringLiteral("没有设置当前站点\n") + kWhereToSetStation,
                       QStringLiteral("I"));
        return;
    }
    // The place is kept for Save, which hands it to m_draft.save.
    m_stationPlace = *place;
    {
        const QSignalBlocker b1(m_filterDate), b2(m_filterPlace), b3(m_filterStatus);
        // The default list starts seven days before today, with the first status and every place.
        m_filterDate->setDate(QDate::currentDate().addDays(-7));
        m_filterStatus->setCurrentIndex(0);
        m_filterPlace->setCurrentIndex(m_filterPlace->findText(kAll));
    }
    runListFilter();
}

consignment::ListQuery TFBSM_SHXX::listQuery() {
    const QString place =
        m_filterPlace->currentText() == kAll ? QString() : m_filterPlace->currentText();
    return consignment::noteList(m_db, statusFilter(), m_filterDate->date(), place);
}

void TFBSM_SHXX::runListFilter() {
    // Before the first show, or without a station, the list and panels keep whatever they show.
    if (!m_shown || m_stationMissing)
        return;
    const consignment::ListQuery q = listQuery();
    QString err;
    // a page at a time as the list scrolls
    if (!m_listModel->open(m_db, q.rows, q.binds, q.order, &err)) {
        ShowPrompt(this, err, QStringLiteral("E"));
        return;
    }
    // A record with no row gives only the field names, which decide the columns: just the note
    // number and receiving place are visible, matched case-insensitively, and every column gets
    // width 64.
    const QSqlRecord rec = m_listModel->record();
    for (int c = 0; c < rec.count(); ++c) {
        const QString f = rec.fieldName(c);
        const bool shown = f.compare(QLatin1String("Otrans_NO"), Qt::CaseInsensitive) == 0 ||
                           f.compare(QLatin1String("Rece_addr"), Qt::CaseInsensitive) == 0;
        m_list->setColumnHidden(c, !shown);
        m_list->setColumnWidth(c, 64);
        if (f.compare(QLatin1String("Otrans_NO"), Qt::CaseInsensitive) == 0)
            m_listModel->setHeaderData(c, Qt::Horizontal, QStringLiteral("托运单号"));
        else if (f.compare(QLatin1String("Rece_addr"), Qt::CaseInsensitive) == 0)
            m_listModel->setHeaderData(c, Qt::Horizontal, QStringLiteral("收货地"));
    }
    // The first row becomes current at its note number column; with no rows showCurrentNote clears
    // the panels and sets m_noteId to 0.
    if (m_listModel->rowCount() > 0)
        m_list->setCurrentIndex(m_listModel->index(0, rec.indexOf(QStringLiteral("Otrans_NO"))));
    showCurrentNote();
}

void TFBSM_SHXX::showCurrentNote() {
    const int row = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
    if (m_listModel->rowCount() == 0 || row < 0) {
        ClearEntryControls(this, QStringLiteral("F"));
        m_header->showNoChoice();
        m_noteId = 0;
        reloadLines();
        return;
    }
    const QSqlRecord r = m_listModel->record(row);
    // The id comes from a hidden column of the list row.
    m_noteId = r.value(QStringLiteral("Otrans_id")).toInt();
    // the note's 代收货款, its stored row and its lines: one round trip
    QList<Database::Read> reads{money::codRead(m_noteId)};
    // The draft's own reads join the batch only when reloadLines below will load it.
    if (needsLoad())
        reads += consignment::NoteDraft::loadReads(m_noteId);
    m_db.readAhead(reads);
    // showNote must come before reloadLines, which loads the draft under m_header->status().
    m_header->showNote(r, m_noteId);
    reloadLines();
}

bool TFBSM_SHXX::needsLoad() const {
    // True unless the note just saved is the one shown and the draft already holds it; for
    // example, after a save of note 57, m_justSaved is 57, selectNote(57) makes m_noteId 57 and
    // the draft's id is 57, so the draft is not read again; with m_justSaved at 0 it always
    // reloads.
    return m_justSaved == 0 || m_justSaved != m_noteId || m_draft.noteId() != m_noteId;
}

void TFBSM_SHXX::reloadLines() {
    if (needsLoad())
        m_draft = consignment::NoteDraft::load(m_db, m_noteId, m_header->status());
    m_goods->showLines();
}

bool TFBSM_SHXX::chosenFromLookup() const {
    return m_goods->chosenFromLookup();
}

void TFBSM_SHXX::showTotals() {
    m_header->showTotals(m_draft.totals());
}

consignment::NoteHeader TFBSM_SHXX::header() const {
    consignment::NoteHeader h = m_header->header();
    // The maker is always the session's operator, whatever the header panel holds.
    h.maker = session().operatorName();
    return h;
}

void TFBSM_SHXX::focusField(Field f) {
    // The header panel is asked first, then the goods panel; a field found in neither gets no
    // focus.
    QWidget* w = m_header->field(f);
    if (!w)
        w = m_goods->field(f);
    if (w)
        w->setFocus();
}

void TFBSM_SHXX::New_ToolButtonClick() {
    // A station set since the last try is taken up here, silently, before 新增 is refused.
    if (m_stationMissing)
        startWithStation(false);
    if (m_stationMissing) {
        ShowPrompt(this,
                   QStringLiteral("没有设置当前站点，不能增加托运单。\n") + kWhereToSetStation,
                   QStringLiteral("I"));
        return;
    }
    setWorkEnabled(true);
    {
        // the list read again, the note it showed (mostly its first still), and the number
        const consignment::ListQuery q = listQuery();
        const PageStatement first = m_listModel->openingStatement(q.rows, q.binds, q.order);
        QList<Database::Read> reads{{first.sql, first.binds},
                                    bhzt::readStatement(QStringLiteral("O_Trans_order"))};
        if (m_noteId > 0)
            reads += QList<Database::Read>{money::codRead(m_noteId)} +
                     consignment::NoteDraft::loadReads(m_noteId);
        m_db.readAhead(reads);
    }
    // Changing the index fires the signal connected to runListFilter; the else branch calls it
    // directly, so the list is read exactly once either way.
    if (m_filterStatus->currentIndex() != 0)
        m_filterStatus->setCurrentIndex(0); // runs the list filter
    else
        runListFilter();
    ClearEntryControls(this, QStringLiteral("F"));
    QString err;
    // the number shown is the next one as the counter stands; 确定 confirms or replaces it
    std::optional<consignment::NoteDraft> draft = consignment::NoteDraft::create(m_db, &err);
    // When no draft can be made, the work panel is closed again and the base state is left as it
    // was.
    if (!draft) {
        setWorkEnabled(false);
        ShowPrompt(this, err, QStringLiteral("E"));
        return;
    }
    m_draft = *draft;
    m_noteId = m_draft.noteId();
    m_header->showNumber(m_noteId);
    m_goods->showLines(); // no lines yet
    focusField(Field::SendName);
    // The base switches to adding only after the draft, number and focus are ready.
    TFBSM::New_ToolButtonClick();
}

void TFBSM_SHXX::Edit_ToolButtonClick() {
    // Editing is judged by the status filter's text, so every note in the list shares it; a
    // refusal is silent.
    if (!consignment::canEdit(statusFilter()) || m_listModel->rowCount() == 0)
        return;
    reloadLines(); // the draft starts from the note as stored now
    TFBSM::Edit_ToolButtonClick();
    setWorkEnabled(true);
}

void TFBSM_SHXX::Delete_ToolButtonClick() {
    if (!consignment::canDelete(statusFilter()) || m_listModel->rowCount() == 0)
        return;
    TFBSM::Delete_ToolButtonClick();
}

void TFBSM_SHXX::Save_ToolButtonClick() {
    QString err;
    int select = 0;
    if (isAdding() || isEditing()) {
        const consignment::NoteHeader typed = header();
        const consignment::Check c = m_draft.check(typed);
        // A failed amount check with no pieces typed while a goods line is typed but unsaved means
        // the pieces have not been counted yet, so the clerk is sent to the line's save button
        // instead of the amount field.
        if (!c.ok() && c.field == Field::TotalAmount && typed.pieces.trimmed().isEmpty() &&
            m_goods->lineTyped()) {
            // the pieces are counted from the saved goods lines: the one typed is not one yet
            ShowPrompt(this,
                       QStringLiteral("货品明细还没有保存：请先按货品明细的“保存”，再按确定。"),
                       QStringLiteral("I"));
            m_goods->saveButton()->setFocus();
            return;
        }
        // past the prepaid rule, the unpaid freight shows what will be stored
        if (const consignment::Prepaid p =
                consignment::prepaidRule(typed.totalFreight, typed.prepaidFreight);
            p.unpaid && (c.ok() || c.field == Field::None))
            m_header->showUnpaid(*p.unpaid);
        if (!c.ok()) {
            ShowPrompt(this, c.message, QStringLiteral("I"));
            focusField(c.field);
            return;
        }
        // a failed save leaves the draft as it was, ready for another 确定 or 取消
        const qint64 shown = isAdding() ? m_draft.noteId() : 0;
        // what the window shows after the save goes with its COMMIT
        if (m_shown && !m_stationMissing) {
            const consignment::ListQuery q = listQuery();
            const PageStatement first = m_listModel->openingStatement(q.rows, q.binds, q.order);
            // The list's first page and the 代收货款 of the note to be shown are batched before the
            // save.
            m_db.readAhead({{first.sql, first.binds}, money::codRead(shown ? shown : m_noteId)});
        }
        // header() is read again rather than typed, with the same values and the session's maker.
        if (!m_draft.save(m_db, session().at(windowTitle()), header(), m_stationPlace, &err)) {
            ShowPrompt(this, err, QStringLiteral("E"));
            return;
        }
        // The saved id is what the list reselects, which after an add can differ from shown.
        select = m_draft.noteId();
        if (const QString notice =
                draftSaves::savedNotice(m_draft.savedAfterLostAnswer(), shown, select);
            !notice.isEmpty())
            ShowPrompt(this, notice, QStringLiteral("I"));
    } else if (isDeleting()) {
        if (!consignment::deleteNote(m_db, session().at(windowTitle()), m_noteId,
                                     m_header->status(), &err)) {
            ShowPrompt(this, err, QStringLiteral("E"));
            return;
        }
    }
    TFBSM::Save_ToolButtonClick();
    endDraft();
    // m_justSaved is set only around the reread and reselect, so showCurrentNote keeps the draft
    // just saved; it is reset to 0 so any later choice loads from the database.
    m_justSaved = select;
    runListFilter();
    m_refresher->justRead();
    if (select)
        selectNote(select);
    m_justSaved = 0;
    // Labels print only after an add or edit, and only while the checkbox is checked.
    if (select && m_labelsAfterSave->isChecked())
        printLabels();
}

void TFBSM_SHXX::printLabels() {
    // Labels need a saved note chosen in the list, with no add, edit or delete under way.
    if (m_noteId <= 0 || !isBrowsing()) {
        ShowPrompt(this, QStringLiteral("请先在列表中选择一张已保存的托运单。"),
                   QStringLiteral("I"));
        return;
    }
    const QList<pieces::Label> labels = pieces::labelsOfNote(m_db, m_noteId);
    QString err;
    // An empty label list with no error text means the note is no longer stored, and that message
    // is shown instead.
    if (labels.isEmpty() ||
        !freight::printLabels(labels, labelSize(m_settings), this,
                              PromptSeam::current().printTarget(QStringLiteral("货物标签")), &err))
        ShowPrompt(this, err.isEmpty() ? QStringLiteral("这张托运单已不在数据库中。") : err,
                   QStringLiteral("E"));
}

void TFBSM_SHXX::scanned() {
    const QString code = takeScan(m_scan);
    // Scans are ignored while a draft is open or when nothing was read.
    if (!isBrowsing() || code.isEmpty())
        return;
    const std::optional<pieces::Found> f = pieces::find(m_db, code);
    if (!f) {
        ShowPrompt(this, pieces::notFound(code), QStringLiteral("I"));
        m_scan->setFocus();
        return;
    }
    // the list as it shows that note: its status, from its day, every place
    {
        const QSignalBlocker b1(m_filterDate), b2(m_filterPlace), b3(m_filterStatus);
        // The date filter is moved back only when the note's day is earlier; a later day already
        // passes it.
        if (f->noteDate.isValid() && f->noteDate < m_filterDate->date())
            m_filterDate->setDate(f->noteDate);
        // A status that is not among the filter's words leaves the status filter as it was.
        const int st = m_filterStatus->findText(f->noteStatus);
        if (st >= 0)
            m_filterStatus->setCurrentIndex(st);
        m_filterPlace->setCurrentIndex(m_filterPlace->findText(kAll));
    }
    runListFilter();
    selectNote(int(f->noteId));
    m_scan->setFocus();
}

void TFBSM_SHXX::Cancel_ToolButtonClick() {
    // The id is kept before the base cancel and the list reread, which moves the current row to
    // the first note.
    const int shown = m_noteId; // the note the clerk was on stays the one shown
    TFBSM::Cancel_ToolButtonClick();
    endDraft();
    runListFilter();
    if (shown > 0)
        selectNote(shown);
}

void TFBSM_SHXX::endDraft() {
    setWorkEnabled(false);
    // Focus goes back to the list so Alt+N and the arrow keys act on it.
    m_list->setFocus(); // back to the list, where Alt+N and the arrows work
    m_goods->endModify();
}

void TFBSM_SHXX::Print_ToolButtonClick() {
    TFBSM::Print_ToolButtonClick();
    // The report prints only when the list has rows, for the current m_noteId.
    if (m_listModel->rowCount() == 0)
        return;
    PrintHeadDetailReport(QStringLiteral("O_Trans_order"), QStringLiteral("O_Trans_detail"),
                          QStringLiteral("Otrans_id"), QString::number(m_noteId),
                          kHeadDetailLibrary, kHeadDetailExport, m_db, session().operatorName(),
                          m_settings.programDir(), this);
}

void TFBSM_SHXX::selectNote(int noteId) {
    // the list is read a page at a time: read on as far as the note
    const int r = m_listModel->rowOf(QStringLiteral("Otrans_id"), noteId);
    if (r < 0)
        return;
    // Skipping here avoids a second showCurrentNote, which would read the note again.
    if (m_noteId == noteId && m_list->currentIndex().row() == r)
        return; // shown already (the list read anew starts on it)
    m_list->setCurrentIndex(
        m_listModel->index(r, m_listModel->record().indexOf(QStringLiteral("Otrans_NO"))));
    showCurrentNote();
}

bool TFBSM_SHXX::enterPressed(QWidget* control) {
    // Enter goes to the goods panel for its own controls and to the header panel for all others.
    if (m_goods->isAncestorOf(control))
        return m_goods->enterPressed(control);
    return m_header->enterPressed(control);
}

bool TFBSM_SHXX::fieldLeft(QWidget* f, bool /*byMouse*/) {
    if (m_goods->isAncestorOf(f))
        return m_goods->fieldLeft(f);
    return m_header->fieldLeft(f);
}

bool TFBSM_SHXX::eventFilter(QObject* watched, QEvent* e) {
    // Only a ruled field losing focus while the work panel is enabled in an edit state is checked.
    if (e->type() == QEvent::FocusOut && watched->isWidgetType() &&
        m_ruledFields.contains(static_cast<QWidget*>(watched)) && workPanel()->isEnabled() &&
        isEditState()) {
        auto* field = static_cast<QWidget*>(watched);
        const bool byMouse = static_cast<QFocusEvent*>(e)->reason() == Qt::MouseFocusReason;
        // When the clerk leaves the field and fieldLeft refuses its value, focus goes back to it;
        // byMouse is passed but fieldLeft ignores it.
        if (userLeftField(field, e) && !fieldLeft(field, byMouse))
            returnFocusTo(field);
    }
    return TFBSM::eventFilter(watched, e);
}

} // namespace freight
