#pragma once

#include "scene/kznode.h"

#include <QString>

#include <atomic>

// A text with an owner node (a container's name, a tag's name). No signals.
class KZStringNode : public KZNode
{
    Q_OBJECT
public:
    KZStringNode();
    explicit KZStringNode(KZNode *owner);
    KZStringNode(KZNode *owner, const QString &text);

    KZNode *owner() const { return m_owner; }
    QString data() const { return m_text; }
    void setData(const QString &text)
    {
        m_text = text;
        noteTextChange();
    }

    // Counts every text set (a string node's, or the name a listed container keeps without one):
    // the project keeps its index of names between additions only while no name changed otherwise.
    static quint64 textChanges() { return s_textChanges.load(std::memory_order_relaxed); }
    static void noteTextChange() { s_textChanges.fetch_add(1, std::memory_order_relaxed); }

private:
    static inline std::atomic<quint64> s_textChanges{0};

    QString m_text;
    KZNode *m_owner = nullptr;
};
