#include "io/kzrecoverywriter.h"

#include "io/kzcheckedsavefile.h"
#include "io/kzdocumentrecords.h"
#include "io/kzfilewriter.h"
#include "scene/kzdocumentservices.h"
#include "scene/kzrecoverycopy.h"
#include "scene/kzsolution.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QtConcurrent>
#include <QtDebug>

#include <memory>
#include <new>

namespace {

// How soon a write that found the document busy tries again.
const int recoveryBusyRetryMs = 1000;

// The worker's part: the side file, then the copy through a temporary file renamed into place.
bool writeRecoveryFiles(const KZDocumentRecord &document, const QString &copy, const QString &origin)
{
    if (!kzrecovery::writeOrigin(copy, origin))
        return false;
    KZCheckedSaveFile file(copy);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    kzrecord::writeDocument(out, document);
    if (out.status() != QDataStream::Ok || file.hasFailed()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

KZRecoveryWriter::KZRecoveryWriter(KZSolution *solution, const QString &copyPath, QObject *parent)
    : QObject(parent)
    , m_solution(solution)
    , m_copyPath(copyPath)
    , m_enabled(!QFile::exists(copyPath))
{
    m_timer.setSingleShot(true);
    m_pool.setMaxThreadCount(1);
    connect(&m_timer, &QTimer::timeout, this, &KZRecoveryWriter::timeout);
    connect(&m_watcher, &QFutureWatcher<bool>::finished, this, &KZRecoveryWriter::writeFinished);
    if (m_solution)
        connect(m_solution, &KZSolution::documentChanged, this, &KZRecoveryWriter::documentChanged);
}

KZRecoveryWriter::~KZRecoveryWriter()
{
    m_timer.stop();
    waitForWrite();
}

void KZRecoveryWriter::setEnabled(bool enabled)
{
    m_enabled = enabled;
    m_timer.stop();
    m_pending = false;
    if (enabled)
        documentChanged();
}

void KZRecoveryWriter::adoptCopy()
{
    m_enabled = true;
    m_pending = false;
    m_removeAfterWrite = false;
    m_copyOnDisk = true;
    m_timer.stop();
}

void KZRecoveryWriter::discard()
{
    if (!m_enabled)
        return;
    m_pending = false;
    m_timer.stop();
    waitForWrite();
    removeCopy();
    // The document is gone: nothing of it is written any more.
    m_enabled = false;
}

bool KZRecoveryWriter::documentBusy() const
{
    if (m_solution->macroDepth() > 0 || m_solution->isDragging() || m_solution->isLoading()
        || m_solution->isApplyingCommand())
        return true;
    const KZTool *tool = m_solution->currentTool();
    const KZDocumentServices *services = KZDocumentServices::instance();
    return tool && services && services->isToolEditing(tool);
}

void KZRecoveryWriter::removeCopy()
{
    if (!m_copyOnDisk)
        return;
    kzrecovery::removeCopy(m_copyPath);
    m_copyOnDisk = false;
}

void KZRecoveryWriter::documentChanged()
{
    if (!m_enabled || !m_solution)
        return;
    if (m_solution->isModified()) {
        m_pending = true;
        m_removeAfterWrite = false;
        if (!m_timer.isActive() && !m_writing)
            m_timer.start(m_delayMs);
        return;
    }
    // Saved, or back at its saved state, or a new or opened document: nothing to recover.
    m_pending = false;
    m_timer.stop();
    if (m_writing)
        m_removeAfterWrite = true;
    else
        removeCopy();
}

void KZRecoveryWriter::timeout()
{
    if (!m_enabled || !m_pending || !m_solution || !m_solution->isModified())
        return;
    if (writeNow())
        return;
    // A busy document is tried again soon; a capture that ran out of memory after the delay.
    m_timer.start(documentBusy() ? recoveryBusyRetryMs : m_delayMs);
}

bool KZRecoveryWriter::writeNow()
{
    if (!m_enabled || !m_solution || m_writing || !m_solution->isModified() || documentBusy())
        return false;
    // The capture copies the document, so the worker never reads the live scene.
    std::shared_ptr<const KZDocumentRecord> document;
    try {
        KZFileWriter writer;
        writer.setRecoveryMode(true);
        document = std::make_shared<const KZDocumentRecord>(writer.capture(m_copyPath, false));
    } catch (const std::bad_alloc &) {
        qWarning().noquote() << tr("Not enough memory to write the recovery copy %1.")
                                    .arg(QDir::toNativeSeparators(m_copyPath));
        return false;
    }
    m_pending = false;
    m_removeAfterWrite = false;
    m_copyOnDisk = true;
    m_writing = true;
    m_timer.stop();
    const QString copy = m_copyPath;
    const QString origin = m_solution->fileName();
    m_watcher.setFuture(
        QtConcurrent::run(&m_pool, [document, copy, origin] { return writeRecoveryFiles(*document, copy, origin); }));
    return true;
}

void KZRecoveryWriter::waitForWrite()
{
    if (!m_writing)
        return;
    m_watcher.waitForFinished();
    writeFinished();
}

void KZRecoveryWriter::writeFinished()
{
    // waitForWrite takes the result in before the watcher's queued signal arrives.
    if (!m_writing)
        return;
    m_writing = false;
    const bool ok = m_watcher.future().result();
    if (m_removeAfterWrite) {
        m_removeAfterWrite = false;
        removeCopy();
    } else if (!ok) {
        qWarning().noquote() << tr("The recovery copy %1 could not be written.")
                                    .arg(QDir::toNativeSeparators(m_copyPath));
        m_pending = true;
    }
    if (m_enabled && m_pending && m_solution && m_solution->isModified())
        m_timer.start(m_delayMs);
    emit copyWritten(ok);
}
