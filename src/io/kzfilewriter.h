#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
struct KZDocumentRecord;

// Writes the open document as a native model file (*.kzm). The file is written through a checked
// save file (KZCheckedSaveFile): only a complete file that reached the disk replaces the old one,
// so a failed write (a full disk included) leaves the previous file as it was and names the cause. After a successful write a zipped, time-stamped copy goes to the backup folder when the
// preferences ask for it. The writer reports its own failures (level 1).
class KZFileWriter
{
    Q_DECLARE_TR_FUNCTIONS(KZFileWriter)
public:
    // Wraps the file beneath the writer's buffer (KZCheckedSaveFile::setDeviceWrapper); tests use
    // it to make a write fail after N bytes, as a full disk would. Its failures fail the write.
    using DeviceWrapper = std::function<std::unique_ptr<QIODevice>(QIODevice *file)>;

    KZFileWriter();

    // Whether this build writes the native format at all.
    static bool isAvailable();
    static void setDeviceWrapper(DeviceWrapper wrapper);

    // The crash handler's recovery copy: no thumbnail (the views belong to the crashed process)
    // and no status messages.
    void setRecoveryMode(bool recovery) { m_recovery = recovery; }

    // True when the file was written; version is the application version asking (225.0; below
    // 200.0 the version-1-compatible form, file version 3.0).
    bool write(const QString &path, float version);
    QString errorString() const { return m_errorString; }
    bool isVersion1Compatible() const { return m_version1; }

    // The zipped copy of a file just written; silent, and without effect unless
    // Backup/EnableBackup is on and the backup folder exists. Returns the zip's path, or an empty
    // string when none was made.
    static QString backup(const QString &file);

    // The open document as the whole-file record (file version 4.4, or 3.0 when compatible).
    KZDocumentRecord capture(const QString &path, bool version1Compatible);
    // The document's settings into d: its texts, light, environment, cameras and, when asked, the
    // views' grids.
    static void captureSettings(KZDocumentRecord &d, bool withGrids);
    // The schematic into d (without one, nothing): the view's transform, the two scene rectangles
    // and the scene's stream (kzrecord::prepareStream's form), its floats in the precision of a
    // file of d.version when filePrecision is set, else in double precision.
    static void captureSchematic(KZDocumentRecord &d, bool filePrecision);

private:
    bool fail(const QString &path, const QString &reason);

    QString m_errorString;
    bool m_version1 = false;
    bool m_recovery = false;
    bool m_facesInPlace = false;  // the capture leaves the meshes' faces to be encoded in place
};
