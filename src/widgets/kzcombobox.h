#pragma once

#include <QComboBox>
#include <QStringList>
#include <QStyledItemDelegate>

// Combo boxes of the forms. All of them take the mouse wheel only while they have the keyboard
// focus; otherwise the wheel event stays ignored and scrolls the panel beneath. KZComboBox and
// KZCheckableComboBox take the focus only by a click.

class KZComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit KZComboBox(QWidget *parent = nullptr);
    ~KZComboBox() override;

    // Selects the first item whose UserRole data equals the text; none matching clears the
    // selection (index -1).
    void setCurrentData(const QString &text);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// A combo box whose list shows each item's check state (CheckStateRole) in front of its text.
class KZCheckableComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit KZCheckableComboBox(QWidget *parent = nullptr);
    ~KZCheckableComboBox() override;

protected:
    void wheelEvent(QWheelEvent *event) override;
};

class KZCheckableComboDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit KZCheckableComboDelegate(QObject *parent = nullptr);
    ~KZCheckableComboDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// A read-only list of the installed scalable font families, each drawn in its own face; the
// family name is each item's text and UserRole data.
class KZFontComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit KZFontComboBox(QWidget *parent = nullptr);
    ~KZFontComboBox() override;

    // Keeps the line edit read-only whenever the box is made editable.
    void setEditable(bool editable);

    QStringList families() const { return m_families; }

    // The families of the font database that the list shows, in the database's order.
    static QStringList listedFamilies();
    // False for the names the list leaves out whatever the font: exactly "Roman", "Modern" or
    // "Script", or any name containing "bitmap" in any case.
    static bool isListableName(const QString &family);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    QStringList m_families;
};

class KZFontFamilyDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit KZFontFamilyDelegate(QObject *parent = nullptr);
    ~KZFontFamilyDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
