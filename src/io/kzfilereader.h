#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <memory>

class KZBone;
class QFile;
class KZBoneContainer;
class KZContainerNode;
class KZLoadContext;
struct KZBoneAnimationRecord;
struct KZBoneRecord;
struct KZDocumentRecord;
struct KZNodeRecord;
struct KZTagRecord;

// Reads a native model file (*.kzm) into the open document: as the document (Open) or added to
// it (Import, a section mask with a scale). The whole file is parsed and checked first; only a
// file that parses completely changes anything (an Open resets the document only then). A failure
// returns false with a level-1 message naming the file and the reason, and leaves the document,
// its title, modified state and undo history as they were. An open builds the file's document
// beside the one it replaces, which stays aside untouched until the build is complete
// (KZSolution::setAside): running out of memory is reported as an error and puts that document
// back as it was, undo history included; a complete build frees it. A successful read runs inside
// the undo macro "Load kzm" and clears the undo history at the end.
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
    // Builds the file's modifiers switched off (hidden): none of them builds a result.
    void setModifiersSwitchedOff(bool off) { m_modifiersOff = off; }
    // Builds the file's node and bone rows collapsed, whatever the file stored.
    void setTreeCollapsed(bool collapsed) { m_treeCollapsed = collapsed; }

    bool read(const QString &path);
    // The whole of an open file, as read() takes it (a large one in slices side by side).
    static QByteArray readFileBytes(QFile &file);
    QString errorString() const { return m_errorString; }
    // The values of the file that the read clamped, replaced or refused (one line each).
    QStringList warnings() const { return m_warnings; }

    // The parse step alone: the whole file checked into the record. False with the reason.
    // Bytes after the last section are not part of the document: ignoredBytes, when given, gets
    // their number.
    // The thumbnail is decoded only when keepThumbnail is set (an Open drops it). leaveBlocks leaves
    // a large mesh's vertices and faces in the bytes for the build (KZMeshRecord::blocks).
    static bool parse(const QByteArray &bytes, KZDocumentRecord &document, QString *error,
                      qint64 *ignoredBytes = nullptr, bool keepThumbnail = true, bool leaveBlocks = false);

    // The building stages for parts of a node record, shared with the node builders: the tags a
    // record lists (appended to the owner, whose geometry is built already), a bone container
    // with its bones and its animation, and the fix-ups of stored references once the objects they
    // name exist (bone weights and anchor meshes after the node list, the joints and constraints
    // of a container's bones at its end). A reference that names nothing is dropped.
    static bool readTags(const QVector<KZTagRecord> &tags, KZContainerNode &owner, KZLoadContext &context);
    static std::unique_ptr<KZBoneContainer> readBoneContainer(const KZNodeRecord &record, KZLoadContext &context);
    static std::unique_ptr<KZBone> readBone(const KZBoneRecord &record, KZLoadContext &context);
    static bool readBoneAnimation(const KZBoneAnimationRecord &record, KZBoneContainer &container,
                                  const KZLoadContext &context);
    static bool resolveBoneWeights(KZLoadContext &context);
    static bool resolveAnchors(KZLoadContext &context);
    static bool resolveBoneLinks(KZLoadContext &context, const KZBoneContainer &container);

private:
    bool fail(const QString &path, const QString &reason);
    // Running out of memory: reports it (an error the user must see) and returns false; restored
    // when the document set aside came back after a failed build, schematicBack false when its
    // schematic did not come back whole (the message says so).
    bool failForMemory(const QString &path, bool restored, bool schematicBack = true);
    // Refuses a file whose document would need more bytes than the memory budget has left, before
    // anything changes; false when it fits.
    bool refuseForBudget(const QString &path, qint64 needed);
    // What an open changes of the document besides its content, history and name: the texts, the
    // light, the environment, the cameras, the views' grids and the schematic (its stream with
    // registry handles, its rectangles and the view's transform).
    static KZDocumentRecord captureSettings();
    // Applies such settings again after the document set aside came back (its texts and light came
    // back with it): the schematic, then the environment, cameras, grids and the schematic's view.
    // A shortage stays here; false when it cost the schematic.
    bool restoreSettings(const KZDocumentRecord &settings);
    void restoreViews(const KZDocumentRecord &settings);
    // Builds the document from the record, stage by stage, releasing each node's parsed mesh once
    // it is built.
    bool apply(KZDocumentRecord &document, const QString &path);
    // The stages of apply, in file order; each applies what the section mask selects.
    bool readDocumentTexts(const KZDocumentRecord &document, const KZLoadContext &context);
    bool readEnvironment(const KZDocumentRecord &document, const KZLoadContext &context);
    bool readCameras(const KZDocumentRecord &document, const KZLoadContext &context);
    bool readTextures(const KZDocumentRecord &document, KZLoadContext &context);
    bool readShaders(const KZDocumentRecord &document, KZLoadContext &context);
    bool readNodes(KZDocumentRecord &document, KZLoadContext &context);
    bool readDisplayFrames(const KZDocumentRecord &document, KZLoadContext &context);
    bool readCurrentItems(const KZDocumentRecord &document, const KZLoadContext &context);
    void readSchematic(const KZDocumentRecord &document, const KZLoadContext &context);

    QString m_errorString;
    QStringList m_warnings;
    quint32 m_sectionMask = OpenMask;
    float m_scale = 1.0f;
    bool m_modifiersOff = false;
    bool m_treeCollapsed = false;
};
