#pragma once

// Small helpers shared by the attribute panel's page files: the document's current object of a
// kind, float comparisons that treat NaN as equal to itself never, combo and form row helpers.

#include "math/zvm.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznode.h"
#include "scene/kznodetree.h"
#include "scene/kzsolution.h"
#include "scene/kztagbase.h"
#include "widgets/kzlabelnomouse.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QStringList>

namespace kzattr {

// The document's current node when it is of the kind, else null.
template <typename T>
T *currentOf(quint32 code)
{
    KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    return node && node->nodeType() == code ? qobject_cast<T *>(node) : nullptr;
}

// The document's current tag when it is of the kind, else null.
template <typename T>
T *currentTagOf(quint32 code)
{
    KZSolution *solution = KZSolution::instance();
    KZNode *tag = solution ? solution->currentTag() : nullptr;
    return tag && tag->nodeType() == code ? qobject_cast<T *>(tag) : nullptr;
}

// Neither less nor greater counts as equal.
inline bool differs(float a, float b)
{
    return a < b || a > b;
}

inline bool differs(const zvm::Vector3 &a, const zvm::Vector3 &b)
{
    return differs(a.x, b.x) || differs(a.y, b.y) || differs(a.z, b.z);
}

inline bool differs(double a, double b)
{
    return a < b || a > b;
}

// Spin boxes that show a stored value (clamped to their range, rounded to their decimals) remember
// what they were filled with, so that a commit writes a box's value only when the user changed it
// and otherwise keeps the stored one.
template <typename Box, typename V>
void fillBox(Box *box, V value)
{
    box->setValueSilently(value);
    box->setProperty("kzFilled", box->value());
}

template <typename Box>
bool edited(const Box *box)
{
    const QVariant filled = box->property("kzFilled");
    return !filled.isValid() || differs(double(box->value()), filled.toDouble());
}

// The box's value when the user changed it, else the stored value.
template <typename Box, typename V>
V editedOr(const Box *box, V stored)
{
    return edited(box) ? V(box->value()) : stored;
}

// Copies b into a when they differ; whether they did.
inline bool copyIfDiffers(float &a, float b)
{
    if (!differs(a, b))
        return false;
    a = b;
    return true;
}

// The other selected, live objects of the object's kind (tags, bones or nodes), in tree order.
template <typename T>
QList<T *> otherSelected(T *object)
{
    QList<T *> others;
    for (KZNode *node : selectedSameTypeNodes(object)) {
        auto *other = qobject_cast<T *>(node);
        if (other && other != object && !other->isDeleted())
            others.append(other);
    }
    return others;
}

// The skeleton of a tag that sits on a bone, or null.
inline KZBoneContainer *boneContainerOf(const KZTagBase *tag)
{
    auto *bone = tag ? qobject_cast<KZBone *>(tag->owner()) : nullptr;
    return bone ? qobject_cast<KZBoneContainer *>(bone->ctrlContainer()) : nullptr;
}

inline void redraw()
{
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

// Selects the item carrying the value as user data, signals blocked; none: the selection stays.
template <typename V>
void selectByData(QComboBox *combo, V value)
{
    const QSignalBlocker block(combo);
    const int at = combo->findData(QVariant::fromValue(value));
    if (at >= 0)
        combo->setCurrentIndex(at);
}

// Fills a combo with texts carrying their index as user data, signals blocked, and selects the
// item of the current value when there is one.
inline void fillCombo(QComboBox *combo, const QStringList &texts, int current)
{
    const QSignalBlocker block(combo);
    combo->clear();
    for (int i = 0; i < texts.size(); ++i)
        combo->addItem(texts.at(i), i);
    const int at = combo->findData(current);
    if (at >= 0)
        combo->setCurrentIndex(at);
}

// A form row: a label that lets mouse events through and the field.
inline void addRow(QWidget *page, QFormLayout *form, const QString &label, QWidget *field)
{
    auto *l = new KZLabelNoMouse(page);
    l->setText(label);
    form->addRow(l, field);
}

inline QCheckBox *addCheckRow(QWidget *page, QFormLayout *form, const QString &label, const QString &name)
{
    auto *box = new QCheckBox(page);
    box->setObjectName(name);
    addRow(page, form, label, box);
    return box;
}

} // namespace kzattr
