/*
 * Provides three combo boxes that take the wheel only while they have the focus, and the delegates
 * that paint two of their lists. The checkable one draws a check mark from each item's check
 * state. The font one fills itself once, in its constructor, with the families that pass
 * listedFamilies, and stores each name as text and as user data; its delegate reads the user data
 * and draws the name in that very font.
 */
#include "widgets/kzcombobox.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QWheelEvent>

// --- KZComboBox -----------------------------------------------------------------------------

KZComboBox::KZComboBox(QWidget *parent)
    : QComboBox(parent)
{
    // Under a wheel focus policy, turning the wheel over the box would itself give it the focus,
    // and the test in wheelEvent would then always pass.
    setFocusPolicy(Qt::ClickFocus);
}

KZComboBox::~KZComboBox() = default;

void KZComboBox::setCurrentData(const QString &text)
{
    // Looks in the items' user data, not their visible text. When nothing matches, findData
    // returns -1 and the box is left with no current item.
    setCurrentIndex(findData(text));
}

// The wheel edits a combo box only while it has the focus.
void KZComboBox::wheelEvent(QWheelEvent *event)
{
    if (hasFocus())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

// --- KZCheckableComboBox --------------------------------------------------------------------

KZCheckableComboBox::KZCheckableComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setItemDelegate(new KZCheckableComboDelegate(this));
}

KZCheckableComboBox::~KZCheckableComboBox() = default;

void KZCheckableComboBox::wheelEvent(QWheelEvent *event)
{
    // An ignored wheel event goes on to the parent, so a scroll area around the box can scroll
    // instead.
    if (hasFocus())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

KZCheckableComboDelegate::KZCheckableComboDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

KZCheckableComboDelegate::~KZCheckableComboDelegate() = default;

void KZCheckableComboDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    painter->save();
    QRect r = option.rect;
    // The whole row is filled with the window colour whether it is selected or not.
    painter->fillRect(r, QApplication::palette().window());

    const QString text = index.data(Qt::DisplayRole).toString();
    // An item without a check state reads as 0, which is Qt::Unchecked, so it shows an empty box.
    const int state = index.data(Qt::CheckStateRole).toInt();

    if (r.isValid()) {
        QStyleOptionViewItem check = option;
        QRect box = r;
        box.setWidth(r.height());
        // In a row 24 high the square is 24 by 24 and the mark 16 by 16, with 4 pixels free on
        // each side.
        check.rect = box.adjusted(4, 4, -4, -4);
        // Keeps the style from treating the mark as the focused element.
        check.state &= ~QStyle::State_HasFocus;
        if (state == Qt::Unchecked)
            check.state |= QStyle::State_Off;
        else if (state == Qt::PartiallyChecked)
            check.state |= QStyle::State_NoChange;
        else if (state == Qt::Checked)
            check.state |= QStyle::State_On;
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter,
                                             nullptr);
    }

    // The text starts 2 pixels after the square, at x = 26 in that row.
    r.setLeft(r.left() + r.height() + 2);
    painter->drawText(r, Qt::AlignVCenter, text);
    painter->restore();
}

QSize KZCheckableComboDelegate::sizeHint(const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    // The 8 extra pixels of height make up for the 4 pixel margins above and below the mark.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(2, 8);
}

// --- KZFontComboBox -------------------------------------------------------------------------

KZFontComboBox::KZFontComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    m_families = listedFamilies();
    // The family goes in twice: as the text shown and as the user data that the delegate reads.
    for (const QString &family : qAsConst(m_families))
        addItem(family, family);
    setItemDelegate(new KZFontFamilyDelegate(this));
}

KZFontComboBox::~KZFontComboBox() = default;

void KZFontComboBox::setEditable(bool editable)
{
    // QComboBox creates a line edit whenever it becomes editable, so read-only is set again after
    // each call. The box then has an edit field that takes no typing. The base method is not
    // virtual, so a call through a QComboBox pointer would bypass this.
    QComboBox::setEditable(editable);
    if (QLineEdit *edit = lineEdit())
        edit->setReadOnly(true);
}

QStringList KZFontComboBox::listedFamilies()
{
    const QFontDatabase database;
    QStringList listed;
    const QStringList all = database.families();
    for (const QString &family : all) {
        // A family must be truly scalable: bitmap fonts that are merely stretched are dropped, as
        // are families the system marks private.
        if (!database.isScalable(family) || database.isPrivateFamily(family)
            || database.isBitmapScalable(family) || !isListableName(family))
            continue;
        listed.append(family);
    }
    return listed;
}

bool KZFontComboBox::isListableName(const QString &family)
{
    // These three are compared as whole names, so "Times New Roman" passes while "Roman" does not.
    // The word "bitmap" rules a name out anywhere in it, in upper or lower case.
    if (family == QLatin1String("Roman") || family == QLatin1String("Modern")
        || family == QLatin1String("Script"))
        return false;
    return !family.contains(QLatin1String("bitmap"), Qt::CaseInsensitive);
}

void KZFontComboBox::wheelEvent(QWheelEvent *event)
{
    if (hasFocus())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

KZFontFamilyDelegate::KZFontFamilyDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

KZFontFamilyDelegate::~KZFontFamilyDelegate() = default;

void KZFontFamilyDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    painter->save();
    const QString family = index.data(Qt::UserRole).toString();
    // A row without user data is left entirely unpainted, background included.
    if (!family.isNull()) {
        const QFont font(family);
        const QPalette palette = QApplication::palette();
        painter->fillRect(option.rect, (option.state & QStyle::State_Selected)
                                           ? palette.highlight()
                                           : palette.window());
        painter->setFont(font);
        painter->drawText(option.rect, Qt::AlignVCenter, family);
    }
    painter->restore();
}

QSize KZFontFamilyDelegate::sizeHint(const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    // Two more pixels of height give the differing fonts a little room.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 2);
}
