#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

struct KZDocumentRecord;

// Reads a native model file (*.kzm) into the open document: as the document (Open) or added to
// it (Import, a section mask with a scale). The whole file is parsed and checked first; only a
// file that parses completely changes anything (an Open resets the document only then). A failure
// returns false with a level-1 message naming the file and the reason, and leaves the document,
// its title, modified state and undo history as they were. A successful read runs inside the
// undo macro "Load kzm" and clears the undo history at the end.
class KZFileReader
{
    Q_DECLARE_TR_FUNCTIONS(KZFileReader)
public:
    // Section masks: an open reads every section; an import only the scene's nodes and materials.
    enum : quint32 { OpenMask = 65535, ImportMask = 1008 };

    KZFileReader();

    // Whether this build reads the native format at all.
    static bool isAvailable();

    void setSectionMask(quint32 mask) { m_sectionMask = mask; }
    quint32 sectionMask() const { return m_sectionMask; }
    // Scale applied to what is read (imports).
    void setScale(float scale) { m_scale = scale; }
    float scale() const { return m_scale; }

    bool read(const QString &path);
    QString errorString() const { return m_errorString; }
    // Kinds the read skipped because this version cannot build them (one line per kind).
    QStringList warnings() const { return m_warnings; }

    // The parse step alone: the whole file checked into the record. False with the reason.
    static bool parse(const QByteArray &bytes, KZDocumentRecord &document, QString *error);

private:
    bool fail(const QString &path, const QString &reason);
    // Builds the document from the record, releasing each node's parsed mesh once it is built.
    void apply(KZDocumentRecord &document, const QString &path);

    QString m_errorString;
    QStringList m_warnings;
    quint32 m_sectionMask = OpenMask;
    float m_scale = 1.0f;
};
