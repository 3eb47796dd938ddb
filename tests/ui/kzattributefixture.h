#pragma once

// What the attribute-panel tests share: a document with its main window, the panel's fields by
// object name, typing into a field as a user commits it, and the children of the last undo step.

#include "kzscenefixture.h"

#include "scene/kzundocommand.h"
#include "ui/kzattributewidget.h"

#include <QLineEdit>
#include <QUndoStack>

#include <memory>

namespace kzattribute {

// The last step of the stack (the one undo would take back), or nullptr.
inline const QUndoCommand *lastStep(const QUndoStack *stack)
{
    return stack->command(stack->index() - 1);
}

// The texts of the children of the last step.
inline QStringList childTexts(const QUndoStack *stack)
{
    QStringList texts;
    const QUndoCommand *last = lastStep(stack);
    for (int i = 0; last && i < last->childCount(); ++i)
        texts << last->child(i)->text();
    return texts;
}

// The target node of each child of the last step, nullptr for a child without one.
inline QList<KZNode *> childTargets(const QUndoStack *stack)
{
    QList<KZNode *> targets;
    const QUndoCommand *last = lastStep(stack);
    for (int i = 0; last && i < last->childCount(); ++i) {
        auto *command = dynamic_cast<const KZUndoCommand *>(last->child(i));
        targets << (command ? command->targetNode() : nullptr);
    }
    return targets;
}

// Inherited by a test class beside QObject: init() makes the document, cleanup() drops it.
class Fixture
{
protected:
    void makeDocument() { m_doc = std::make_unique<kzscene::Document>(); }
    void dropDocument() { m_doc.reset(); }

    kzattributewidget *panel() const { return m_doc->window->attributeWidget(); }
    QUndoStack *stack() const { return m_doc->stack(); }
    const QUndoCommand *last() const { return lastStep(stack()); }
    void makeCurrent(KZNode *node) { m_doc->solution()->selectNode(node); }

    // The panel's widget of that object name; a missing one is named in the log.
    template <typename T>
    T *field(const char *name) const
    {
        T *widget = panel()->findChild<T *>(QLatin1String(name));
        if (!widget)
            qWarning("no field %s", name);
        return widget;
    }

    // Types a value into a spin box and leaves it, as a user commits an edit.
    template <typename Box, typename V>
    void type(Box *box, V value)
    {
        box->setValue(value);
        emit box->editingFinished();
    }
    void type(QLineEdit *edit, const QString &text)
    {
        edit->setText(text);
        emit edit->editingFinished();
    }

    std::unique_ptr<kzscene::Document> m_doc;
};

} // namespace kzattribute
