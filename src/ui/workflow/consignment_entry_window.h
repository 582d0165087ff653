#pragma once

#include "core/db/paged_list.h"

#include <QVariantList>

#include "core/workflow/consignment.h"
#include "ui/frames/maintenance_frame.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QTableView;

namespace freight {

class AppSettings;
class Database;
class GoodsLinePanel;
class NoteHeaderPanel;
class ListRefresher;
class TQVRDBComboBox;

// "收货信息维护": consignment notes with their goods lines.
class TFBSM_SHXX : public TFBSM {
    Q_OBJECT
public:
    TFBSM_SHXX(Database& db, UiSession& session, AppSettings& settings, QWidget* parent = nullptr);

    int currentNoteId() const { return m_noteId; }
    int goodsLineCount() const { return m_draft.lineCount(); }
    // The note shown: the stored one while browsing, the one being entered or edited otherwise.
    const consignment::NoteDraft& draft() const { return m_draft; }
    bool chosenFromLookup() const;

    void New_ToolButtonClick() override;
    void Edit_ToolButtonClick() override;
    void Save_ToolButtonClick() override;
    void Cancel_ToolButtonClick() override;
    void Delete_ToolButtonClick() override;
    void Print_ToolButtonClick() override;

public slots:
    void runListFilter();
    consignment::ListQuery listQuery();
    // Whether the shown note's draft is read (not the one just saved).
    bool needsLoad() const;
    void showCurrentNote();
    void printLabels(); // 打印标签: one label per piece of the shown note
    void scanned();     // a code read into 扫描 and Enter: its note is shown

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    bool enterPressed(QWidget* control) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    ListRefresher* m_refresher = nullptr; // the list kept current after saves
    void buildUi();
    // Takes the current station's place and lists the notes; without a current station the
    // window waits for one (and says where to set it when asked to).
    void startWithStation(bool sayWhenMissing);
    consignment::NoteHeader header() const;
    void focusField(consignment::Field f);
    void reloadLines(); // the shown note's stored lines
    void showTotals();
    void endDraft(); // back to browsing, the edit state's draft dropped
    void setWorkEnabled(bool on);
    // The entry rule of a field; false keeps the focus there. A click elsewhere runs the rule
    // but goes where the user clicked: the jumps of the form follow Tab and Enter only.
    bool fieldLeft(QWidget* field, bool byMouse = false);
    void selectNote(int noteId);
    QString statusFilter() const;

    Database& m_db;
    AppSettings& m_settings;
    int m_noteId = 0;
    consignment::NoteDraft m_draft;
    // The note just saved: its draft already holds what was stored, so showing it reads no
    // lines again (0: none)
    int m_justSaved = 0;
    QString m_stationPlace;
    bool m_shown = false;
    bool m_stationMissing = false;

    // list panel
    QDateEdit* m_filterDate = nullptr;
    QComboBox* m_filterStatus = nullptr;
    TQVRDBComboBox* m_filterPlace = nullptr;
    QLineEdit* m_scan = nullptr;
    QCheckBox* m_labelsAfterSave = nullptr;
    QTableView* m_list = nullptr;
    PagedListModel* m_listModel = nullptr;
    NoteHeaderPanel* m_header = nullptr; // the note's header fields
    GoodsLinePanel* m_goods = nullptr;   // the goods line being typed and the note's lines
    QList<QWidget*> m_ruledFields;       // fields with a rule checked when the focus leaves them
};

} // namespace freight
