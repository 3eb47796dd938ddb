#include "scene/kznoderegistry.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <atomic>

namespace {

struct Registry {
    QMutex mutex;
    quint64 nextHandle = 1;
    QHash<quint64, KZNode *> byHandle;
    QHash<const KZNode *, quint64> byNode;
};

// Constructed on first use, so nodes created during static initialisation find it.
Registry &registry()
{
    static Registry instance;
    return instance;
}

// Counts the nodes that left the registry. Undo commands resolve the same handle once per element
// of a region select: each thread remembers its last resolved handle, valid while no node has left
// since (handles are never reused, so a node that stayed is still the one the handle names).
std::atomic<quint64> departures{0};

struct LastResolved
{
    quint64 handle = 0;
    quint64 departures = 0;
    KZNode *node = nullptr;
};
thread_local LastResolved lastResolved;

} // namespace

quint64 KZNodeRegistry::processToken()
{
    static const quint64 token = [] {
        quint64 value = 0;
        while (value == 0)
            value = QRandomGenerator::system()->generate64();
        return value;
    }();
    return token;
}

KZNode *KZNodeRegistry::resolve(quint64 handle)
{
    if (handle != 0 && lastResolved.handle == handle
        && lastResolved.departures == departures.load(std::memory_order_acquire))
        return lastResolved.node;
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    KZNode *node = r.byHandle.value(handle, nullptr);
    if (node)
        lastResolved = LastResolved{handle, departures.load(std::memory_order_relaxed), node};
    return node;
}

KZNode *KZNodeRegistry::resolve(quint64 token, quint64 handle)
{
    if (token != processToken())
        return nullptr;
    return resolve(handle);
}

bool KZNodeRegistry::isLive(quint64 handle)
{
    return resolve(handle) != nullptr;
}

bool KZNodeRegistry::isLive(const KZNode *node)
{
    return handleOf(node) != 0;
}

quint64 KZNodeRegistry::handleOf(const KZNode *node)
{
    if (!node)
        return 0;
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.byNode.value(node, 0);
}

int KZNodeRegistry::liveCount()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.byHandle.size();
}

quint64 KZNodeRegistry::registerNode(KZNode *node)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const quint64 handle = r.nextHandle++;
    r.byHandle.insert(handle, node);
    r.byNode.insert(node, handle);
    return handle;
}

void KZNodeRegistry::unregisterNode(KZNode *node)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.byNode.find(node);
    if (it == r.byNode.end())
        return;
    r.byHandle.remove(it.value());
    r.byNode.erase(it);
    departures.fetch_add(1, std::memory_order_release);
}
