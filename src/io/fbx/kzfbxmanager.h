#pragma once

// Reading and writing documents: the reader registry, the importer and the exporter. Every file is
// untrusted: a failure leaves the target document as it was and gives a one-line error text.

#include "io/fbx/kzfbxassimp.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class KZFbxDocument;

// Named Boolean options of a read or write ("Export|AdvOptGrp|Fbx|EMBEDDED" and the like). Media
// are never embedded nor extracted by this layer; the options are kept for the caller's record.
class KZFbxIOSettings
{
public:
    void setBoolProp(const QByteArray &name, bool value) { m_bools.insert(name, value); }
    bool boolProp(const QByteArray &name, bool fallback = false) const { return m_bools.value(name, fallback); }

private:
    QHash<QByteArray, bool> m_bools;
};

// The readers by index: 0 is the FBX reader ("fbx"); then one entry per extension that Assimp
// reads, in Assimp's order, with its importer's description.
class KZFbxManager
{
public:
    KZFbxManager();
    static QByteArray versionText();

    int readerCount() const { return m_extensions.size(); }
    QString readerExtension(int index) const { return m_extensions.value(index); }
    QString readerDescription(int index) const { return m_descriptions.value(index); }
    int readerIndexOf(const QString &extension) const; // case-sensitive; -1 when none

    // The IO settings the manager holds (none until set); not owned.
    KZFbxIOSettings *ioSettings() const { return m_settings; }
    void setIOSettings(KZFbxIOSettings *settings) { m_settings = settings; }

private:
    KZFbxIOSettings *m_settings = nullptr;
    QStringList m_extensions;
    QStringList m_descriptions;
};

class KZFbxImporter
{
public:
    // Embedded media are never extracted; the folder is kept for the caller's record only.
    void setEmbeddingExtractionFolder(const QByteArray &folder) { m_extractionFolder = folder; }
    QByteArray embeddingExtractionFolder() const { return m_extractionFolder; }

    // readerIndex -1 detects the format from the content; 0 is the FBX reader; others go to Assimp.
    bool initialize(const QString &path, int readerIndex = -1, const KZFbxIOSettings *settings = nullptr);
    bool import(KZFbxDocument &document);
    void fileVersion(int &major, int &minor, int &revision) const;
    QString errorText() const { return m_error; }
    // What the last import left out of the file, in one line; empty when nothing.
    QString noteText() const { return m_note; }
    // Test seam: called with the path once the file is open and its size taken, before its bytes
    // are read (a test changes the file there, as another program could).
    void setOpenedHook(std::function<void(const QString &)> hook) { m_openedHook = std::move(hook); }
    // What a read through Assimp may take (the memory left, the size embedded images are kept at).
    void setAssimpLimits(const KZFbxAssimp::Limits &limits) { m_assimpLimits = limits; }

private:
    std::function<void(const QString &)> m_openedHook;
    KZFbxAssimp::Limits m_assimpLimits;
    QString m_path;
    int m_reader = -1;
    bool m_ready = false;
    int m_version = 0;
    QString m_error;
    QString m_note;
    QByteArray m_extractionFolder;
};

class KZFbxExporter
{
public:
    enum FileFormat { BinaryFbx = -1, AsciiFbx = 1, Collada = 8 };

    // Checks the path and the format; writes nothing.
    bool initialize(const QString &path, int fileFormat, const KZFbxIOSettings *settings = nullptr);
    // "FBX201100" ... "FBX201900"; false (the version unchanged) for any other text.
    bool setFileExportVersion(const QByteArray &versionText);
    int fileVersion() const { return m_version; }
    // Writes the whole file through a save file, committed only when complete.
    bool exportDocument(const KZFbxDocument &document);
    QString errorText() const { return m_error; }
    // Called once the file is written whole, before it replaces the target: false (the caller's
    // files beside it, such as texture images, could not be committed) cancels the file, which
    // then keeps the target as it was.
    void setBeforeCommit(std::function<bool()> gate) { m_beforeCommit = std::move(gate); }

    // The header version a version text asks for; 0 when the text names none.
    static int versionNumber(const QByteArray &versionText);
    // Test seam: the save file fails once this many bytes are written (as a full disk would).
    void setWriteLimit(qint64 bytes) { m_writeLimit = bytes; }

private:
    QString m_path;
    int m_format = BinaryFbx;
    int m_version = 7500;
    bool m_ready = false;
    qint64 m_writeLimit = -1;
    QString m_error;
    std::function<bool()> m_beforeCommit;
};
