#pragma once

#include "math/zvm.h"
#include "scene/kznodetree.h"
#include "scene/kzsolution.h"
#include "ui/kzformrow.h"
#include "widgets/kzlabelnomouse.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QVector>

#include <functional>
#include <initializer_list>

// One field of a parameter record a form row shows: a whole number, a float, a flag, or one axis
// of a vector.
template <typename Param>
class KZParamField
{
public:
    constexpr KZParamField(qint32 Param::*field) : m_int(field) {}
    constexpr KZParamField(float Param::*field) : m_float(field) {}
    constexpr KZParamField(bool Param::*field) : m_bool(field) {}
    constexpr KZParamField(zvm::Vector3 Param::*field, int axis) : m_vector(field), m_axis(axis) {}

    double get(const Param &param) const
    {
        if (m_int)
            return param.*m_int;
        if (m_float)
            return double(param.*m_float);
        if (m_bool)
            return param.*m_bool ? 1.0 : 0.0;
        return double((&(param.*m_vector).x)[m_axis]);
    }
    void set(Param &param, double value) const
    {
        if (m_int)
            param.*m_int = qint32(value);
        else if (m_float)
            param.*m_float = float(value);
        else if (m_bool)
            param.*m_bool = value != 0.0;
        else
            (&(param.*m_vector).x)[m_axis] = float(value);
    }

private:
    qint32 Param::*m_int = nullptr;
    float Param::*m_float = nullptr;
    bool Param::*m_bool = nullptr;
    zvm::Vector3 Param::*m_vector = nullptr;
    int m_axis = 0;
};

// A form row bound to a field of a parameter record, with the change code an edit of it reports.
// Rows that share a code are one value to the edit (the three axes of a vector): they are compared
// and spread together.
template <typename Param>
struct KZParamRow
{
    KZFormRow row;
    KZParamField<Param> field;
    int change;
};

// The rows of one parameter record on a page: built from a table, filled from a record, read back
// into one, and compared by change code. The page keeps the record it showed and turns a commit
// into commands with spreadToSelected().
template <typename Param>
class KZParamForm
{
public:
    // Adds the table's rows to the form, each with a label that lets mouse events through; labels
    // and items are translated in the context.
    template <size_t N>
    void build(QWidget *parent, QFormLayout *form, const KZParamRow<Param> (&rows)[N], const char *context)
    {
        m_rows = rows;
        m_count = int(N);
        for (const KZParamRow<Param> &r : rows) {
            QWidget *field = kzform::makeField(parent, r.row, context);
            auto *label = new KZLabelNoMouse(parent);
            label->setText(QCoreApplication::translate(context, r.row.label));
            form->addRow(label, field);
            m_fields.append(field);
        }
    }

    int count() const { return m_count; }
    QWidget *field(int i) const { return m_fields.at(i); }
    template <typename W>
    W *fieldAs(int i) const
    {
        return static_cast<W *>(m_fields.at(i));
    }

    // Shows the record's values without running the edit slots.
    void fill(const Param &param) const
    {
        for (int i = 0; i < m_count; ++i)
            kzform::setValue(m_fields.at(i), m_rows[i].row, m_rows[i].field.get(param));
    }
    // The record with every row's field taken from the page and the rest from the base.
    Param read(Param base) const
    {
        for (int i = 0; i < m_count; ++i)
            m_rows[i].field.set(base, kzform::value(m_fields.at(i), m_rows[i].row));
        return base;
    }
    // The first code, in the order given, whose rows differ between the records; 0 when none do.
    int changeOf(const Param &a, const Param &b, std::initializer_list<int> order) const
    {
        for (int change : order) {
            if (!same(a, b, change))
                return change;
        }
        return 0;
    }
    // Whether the rows of the change hold equal values in both records (NaN equals everything).
    bool same(const Param &a, const Param &b, int change) const
    {
        for (int i = 0; i < m_count; ++i) {
            if (m_rows[i].change != change)
                continue;
            const double x = m_rows[i].field.get(a), y = m_rows[i].field.get(b);
            if (x < y || x > y)
                return false;
        }
        return true;
    }
    // Copies the rows of the change from one record into another.
    void copy(Param &to, const Param &from, int change) const
    {
        for (int i = 0; i < m_count; ++i) {
            if (m_rows[i].change == change)
                m_rows[i].field.set(to, m_rows[i].field.get(from));
        }
    }
    void setEnabled(bool enabled) const
    {
        for (QWidget *field : m_fields)
            field->setEnabled(enabled);
    }
    // Runs the slot on every commit of a row, and the live slot (when given) on every value change
    // of its spin boxes.
    void connect(QObject *context, const std::function<void()> &commit, const std::function<void()> &live = {}) const
    {
        for (int i = 0; i < m_count; ++i) {
            kzform::onCommit(m_fields.at(i), m_rows[i].row, context, commit);
            if (live)
                kzform::onLive(m_fields.at(i), m_rows[i].row, context, live);
        }
    }

    // The multi-selection edit of a node's record: every other selected node of the node's kind
    // whose rows of the change differ from now takes those values (apply says whether it did) and
    // pushes its command, made from its records before and after. The caller pushes the node's own
    // command.
    template <typename Node, typename Apply, typename Command>
    void spreadToSelected(Node *node, const Param &now, int change, Apply apply, Command command) const
    {
        KZSolution *solution = KZSolution::instance();
        for (KZNode *entry : selectedSameTypeNodes(node)) {
            auto *other = qobject_cast<Node *>(entry);
            if (!other || other == node)
                continue;
            const Param before = other->param();
            if (same(before, now, change))
                continue;
            Param after = before;
            copy(after, now, change);
            if (apply(other, after))
                solution->pushCommand(command(other, before, after));
        }
    }

private:
    const KZParamRow<Param> *m_rows = nullptr;
    int m_count = 0;
    QVector<QWidget *> m_fields;
};
