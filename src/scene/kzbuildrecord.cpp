#include "scene/kzbuildrecord.h"

#include "scene/kzrecoverycopy.h"

#include <QFile>

KZBuildRecord::KZBuildRecord()
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(DefaultSettleMilliseconds);
    QObject::connect(&m_settle, &QTimer::timeout, [this] { remove(); });
}

KZBuildRecord::~KZBuildRecord()
{
    remove();
}

void KZBuildRecord::openStarted(const QString &document)
{
    m_opening = true;
    m_settle.stop();
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    // A recovery copy opened through its folder's descriptor is recorded under the folder's name,
    // which the next run knows it by.
    // Flushed at close: the record must be on disk before the build can end the process.
    m_written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                && file.write(kzrecovery::shownPath(document).toUtf8()) >= 0;
    file.close();
}

void KZBuildRecord::openEnded()
{
    m_opening = false;
}

void KZBuildRecord::framePrepared()
{
    // The timer runs in the event loop: work the first showing queues (the tree view's delayed
    // layout, the docks' updates) and work that holds the loop both end before it fires.
    if (!m_opening && m_written && !m_settle.isActive())
        m_settle.start();
}

bool KZBuildRecord::read(const QString &path, QString &document)
{
    document.clear();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    document = QString::fromUtf8(file.read(1 << 16));
    return true;
}

void KZBuildRecord::discard(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

void KZBuildRecord::remove()
{
    m_settle.stop();
    if (!m_written)
        return;
    QFile::remove(m_path);
    m_written = false;
}
