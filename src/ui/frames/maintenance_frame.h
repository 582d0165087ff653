#pragma once

#include <QHash>
#include <QWidget>

class QFrame;
class QLabel;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace freight {

class Database;
class AppSettings;
class UiSession;

// The base of the maintenance windows: a toolbar of eight commands over a list panel
// (Panel2) and a work panel (Panel3), and the state machine of browse and edit states.
// 增加, 编辑 and 删除 only enter the edit state; 确定 carries the pending action out and
// 取消 abandons it. A window built on the frame replaces the click handlers, does its own
// work, and calls the frame's handler when the state is to change.
class TFBSM : public QWidget {
    Q_OBJECT
public:
    TFBSM(Database* db, UiSession& session, const AppSettings* settings, QWidget* parent = nullptr);
    ~TFBSM() override;

    bool isEditState() const { return m_editState; }
    bool isAdding() const { return m_adding; }
    bool isEditing() const { return m_editing; }
    bool isDeleting() const { return m_deleting; }
    bool isBrowsing() const { return m_browsing; }
    // The logged-in person's account id; the ini's [System] UserID where nobody logged in
    // with an account of the database.
    QString userId() const;

    QWidget* listPanel() const { return m_panel2; }
    QWidget* workPanel() const { return m_panel3; }
    QToolButton* toolButton(const QString& objectName) const;
    // Shows or hides a toolbar button (a window that has no use for a command hides it).
    void setToolButtonShown(const QString& objectName, bool shown);

    void SetButtons(bool editState);

    // The frame's handlers of the toolbar buttons.
    virtual void New_ToolButtonClick() { DoNew(); }
    virtual void Edit_ToolButtonClick() { DoEdit(); }
    virtual void Save_ToolButtonClick() { DoSave(); }
    virtual void Cancel_ToolButtonClick() { DoCancel(); }
    virtual void Delete_ToolButtonClick() { DoDelete(); }
    virtual void Find_ToolButtonClick() { DoFind(); }
    virtual void Print_ToolButtonClick() { DoPrint(); }
    virtual void TBtnCloseClick() { DoClose(); }

protected:
    virtual void DoNew();
    virtual void DoCancel();
    virtual void DoSave();
    virtual void DoDelete();
    virtual void DoFind();
    virtual void DoPrint();
    virtual void DoEdit();
    virtual void DoClose();
    virtual void StateChanged() {}
    // Enter in a control while the work panel is enabled, before the focus moves on: a
    // window runs its lookups and checks here and returns true to keep the focus where it
    // left it.
    virtual bool enterPressed(QWidget* control) {
        Q_UNUSED(control);
        return false;
    }

    // Called when the window is closed in the edit state after "是否退出？" was answered Yes:
    // a window drops its draft here. Nothing of a draft is in the database before 确定.
    virtual void abandonPendingWork() {}

    Database* database() const { return m_db; }
    // The one at work; the window's calls into core are given at(windowTitle()) of it, so
    // that what a command writes is this window's work in the trail of changes.
    UiSession& session() const { return m_session; }

    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;

private:
    bool handleKey(QKeyEvent* ke);

    Database* m_db;
    UiSession& m_session;
    QToolBar* m_toolBar = nullptr;
    QHash<QString, QAction*> m_toolActions;
    QStatusBar* m_statusBar = nullptr;
    QWidget* m_panel2 = nullptr;
    QWidget* m_panel3 = nullptr;
    QSplitter* m_splitter = nullptr;
    bool m_editState = false;
    bool m_adding = false;
    bool m_editing = false;
    bool m_deleting = false;
    bool m_browsing = true;
    QString m_userId;
};

} // namespace freight
