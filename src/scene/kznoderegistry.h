#pragma once

#include <QObject>
#include <QtGlobal>

class KZNode;

// The process-wide registry of live nodes. Every KZNode enters it in its constructor and leaves it
// in its destructor; each gets a handle, counted up from 1 and never reused within the process.
//
// Code that must not touch a freed node keeps a handle and resolves it when it needs the node:
// drag, drop and clipboard readers (through the KZNode stream operators) and undo commands that
// refer to nodes they do not own. Resolving yields null once the node is gone. A node flagged
// deleted (kept alive by an undo command) is still live here; readers check that flag themselves.
class KZNodeRegistry
{
public:
    // A random, non-zero value drawn once per process; node references written into drag,
    // drop and clipboard data carry it so that a reader can refuse those of another process.
    static quint64 processToken();

    // The live node with this handle, or null.
    static KZNode *resolve(quint64 handle);
    // The live node for a (token, handle) pair read from a payload, or null when the token is
    // not this process's or the handle names no live node.
    static KZNode *resolve(quint64 token, quint64 handle);
    // The live node with this handle when it is a T, or null.
    template <class T> static T *resolveAs(quint64 handle)
    {
        return handle ? qobject_cast<T *>(resolve(handle)) : nullptr;
    }

    static bool isLive(quint64 handle);
    // Whether the pointer is a live node. An address can be reused by a later node, so code that
    // holds a reference over time should keep the handle instead.
    static bool isLive(const KZNode *node);

    // The handle of a live node; 0 for a null or unknown pointer.
    static quint64 handleOf(const KZNode *node);

    static int liveCount();

private:
    friend class KZNode;
    static quint64 registerNode(KZNode *node);
    static void unregisterNode(KZNode *node);
};
