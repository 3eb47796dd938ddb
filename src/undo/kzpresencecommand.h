#pragma once

#include "scene/kzundocommand.h"

#include <QString>

#include <functional>
#include <utility>

// An add and a delete of one scene object are the same step run in opposite directions: the
// object enters or leaves the scene. redo puts it in (an add) or takes it out (a delete), undo
// the other way. A delete may refuse an object another step has already taken out (taking()
// false): then neither redo nor undo touches it. The command owns the object while it is out of
// the scene because of it (an add undone, a delete applied); the destructor then hands over the
// release the subclass set.
//
// Adding such a command: derive, pass the text and whether it adds, set the release, and
// implement setPresent(bool).
class KZPresenceCommand : public KZUndoCommand
{
public:
    ~KZPresenceCommand() override
    {
        if (m_applied != m_adds && m_release)
            releaseLater(std::move(m_release));
    }

    void redo() override
    {
        countRedo();
        m_applied = m_adds || taking();
        if (m_applied)
            setPresent(m_adds);
    }
    void undo() override
    {
        countUndo();
        if (!m_applied)
            return;
        m_applied = false;
        setPresent(!m_adds);
    }

protected:
    KZPresenceCommand(const QString &text, KZNode *target, bool adds)
        : m_adds(adds)
    {
        setText(text);
        setTargetNode(target);
    }

    bool adds() const { return m_adds; }
    // What frees the object once the command goes while owning it.
    void setRelease(std::function<void()> release) { m_release = std::move(release); }

    // A delete's check that the object is still in the scene; an add always takes effect.
    virtual bool taking() const { return true; }
    // Puts the object in the scene or takes it out, with whatever shows it.
    virtual void setPresent(bool present) = 0;

private:
    std::function<void()> m_release;
    bool m_adds;
    bool m_applied = false;
};
