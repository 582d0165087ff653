#include "ui/common/date_typing.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace freight {

namespace {
class DateTyping : public QObject {
public:
    DateTyping(QDateTimeEdit* edit, QLineEdit* text) : QObject(edit), m_edit(edit), m_text(text) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_text && e->type() == QEvent::MouseButtonRelease &&
            !m_text->hasSelectedText()) { // a drag that selected text keeps its selection
            // after the field has placed its cursor where the click was
            QPointer<QDateTimeEdit> edit(m_edit);
            QTimer::singleShot(0, m_edit, [edit] {
                if (edit && edit->hasFocus())
                    edit->setSelectedSection(
                        edit->currentSection()); // the next digit types it over
            });
        }
        if (watched == m_edit && e->type() == QEvent::FocusOut &&
            !m_edit->specialValueText().isEmpty() && !typedDateTime(m_edit).isValid()) {
            // A field that may be blank and was emptied stays blank: the toolkit would put back
            // the last date it showed, which nobody chose.
            m_edit->setDateTime(m_edit->minimumDateTime());
        }
        if (e->type() == QEvent::Show && watched == m_edit->calendarWidget() &&
            !m_edit->specialValueText().isEmpty() &&
            m_edit->dateTime() == m_edit->minimumDateTime()) {
            // a blank field's calendar opens on this month, not on the blank's far-off one
            const QDate today = QDate::currentDate();
            m_edit->calendarWidget()->setCurrentPage(today.year(), today.month());
        }
        if (watched == m_edit && e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier) || k->text().size() != 1 ||
                !k->text().at(0).isPrint()) {
                m_replacing = QDateTimeEdit::NoSection; // the cursor moves as the key says
                return false;
            }
            const int count = m_edit->sectionCount();
            if (count == 0)
                return false;
            const QDateTimeEdit::Section before = m_edit->currentSection();
            const bool wholePart =
                m_text->hasSelectedText() && m_text->selectedText() == m_edit->sectionText(before);
            if (!k->text().at(0).isDigit()) {
                // a separator moves on to the next part, whatever the format's own separator;
                // after a part filled up the field is there already
                const int at = sectionIndex();
                if (!wholePart && at + 1 < count)
                    selectPart(at + 1);
                return true;
            }
            if (m_text->text().trimmed().isEmpty()) { // emptied, or a blank field's blank
                // a date typed into an emptied field: typed over one of now, to the minute, from
                // its first part (the toolkit would take no digit into an empty field)
                const QDateTime now = QDateTime::currentDateTime();
                m_edit->setDateTime(
                    QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())));
                m_text->selectAll();
            }
            if (m_text->hasSelectedText() && m_text->selectedText() == m_text->text()) {
                selectPart(0); // typing over the whole date starts at its first part
            } else if (wholePart) {
                m_replacing = before;
            } else if (m_replacing != before) {
                m_replacing = QDateTimeEdit::NoSection; // typing into the text where the cursor is:
                                                        // the field's own way
                return false;
            }
            // the digit as the field takes it; a part typed over moves on once it is full
            static_cast<QObject*>(m_edit)->event(e);
            const QDateTimeEdit::Section part = m_edit->currentSection();
            const int at = sectionIndex();
            const int full = part == QDateTimeEdit::YearSection ? 4 : 2;
            if (part != m_replacing)
                m_replacing = QDateTimeEdit::NoSection;
            else if (at + 1 < count && m_edit->sectionText(part).size() >= full &&
                     !m_text->hasSelectedText())
                selectPart(at + 1);
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    void selectPart(int index) {
        m_replacing = m_edit->sectionAt(index);
        m_edit->setSelectedSection(m_replacing);
    }
    int sectionIndex() const {
        for (int i = 0; i < m_edit->sectionCount(); ++i)
            if (m_edit->sectionAt(i) == m_edit->currentSection())
                return i;
        return 0;
    }
    QDateTimeEdit* m_edit;
    QLineEdit* m_text;
    QDateTimeEdit::Section m_replacing = QDateTimeEdit::NoSection; // the part being typed over
};
} // namespace

QDateTime typedDateTime(const QDateTimeEdit* edit) {
    if (edit->text().trimmed().isEmpty() || !edit->hasAcceptableInput())
        return {};
    return edit->dateTime();
}

void takeTypedDates(QDateTimeEdit* edit) {
    auto* text = edit->findChild<QLineEdit*>();
    if (!text)
        return;
    auto* typing = new DateTyping(edit, text);
    text->installEventFilter(typing);
    edit->installEventFilter(typing);
    if (edit->calendarPopup() && edit->calendarWidget())
        edit->calendarWidget()->installEventFilter(typing);
}

} // namespace freight
