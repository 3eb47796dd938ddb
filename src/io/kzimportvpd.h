#pragma once

#include "rig/kzboneanimation.h"

#include <QObject>
#include <QString>
#include <QVector>

class KZBoneContainer;

// Reads a VPD pose file (Shift-JIS text) and sets one key per named bone at the project's current
// frame in the current skeleton, as one undoable step "Import VPD".
//
// Text: a "/" starts a comment to the end of the line. A line holding exactly one "{" starts a bone
// block whose bone name is the text after the "{" (the split comes before comments are cut, so a
// "{" in a comment starts a block too). Inside a block, once the comment is cut and every blank,
// ";" and tab removed, three comma-separated numbers are the position, four the rotation (x, y,
// z, w) and "}" closes it. A number that does not parse (or is not finite) is 0.
class KZImportVPD : public QObject
{
    Q_OBJECT
public:
    explicit KZImportVPD(QObject *parent = nullptr);
    ~KZImportVPD() override;

    // The skeleton is the bone panel's page, else the current bone's, else the current node when
    // it is one; without one, or when it is locked, nothing happens. True only when keys were set.
    bool importFile(const QString &path);

    // The keys of the text, in block order, at the frame; needs no document. A block the text
    // ends inside is kept when it has a name and a position or rotation line.
    static QVector<KZBoneKey> parse(const QString &text, quint32 frame);
    // The text of the file's bytes (Shift-JIS).
    static QString decode(const QByteArray &bytes);

private:
    static KZBoneContainer *targetContainer();

    QVector<KZBoneKey> m_keys;
};
