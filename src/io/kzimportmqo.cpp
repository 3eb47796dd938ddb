/*
 * Reads a text model file from top to bottom and adds its materials to the open project as basic
 * shaders and its objects as mesh nodes. The loop in importFile recognises the outer chunks and
 * hands the stream to readMaterials or readObject, which passes nested lists on to readVertices,
 * readVertexAttributes and readFaces. They all share one QTextStream, so a reader that returns
 * must have consumed its chunk's closing brace. Indices are checked when their line is read:
 * vertices must precede the weights and faces that use them, and materials the faces that name
 * them. Problems are collected in m_dropped, m_notes and m_textureMisses and told once by
 * reportNotes.
 */
#include "io/kzimportmqo.h"

#include "app/kzregularfile.h"
#include "io/kzioreport.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzngon.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsymnode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztexturenode.h"
#include "undo/kznodebatch.h"
#include "undo/kzundomacro.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextCodec>
#include <QTextStream>
#include <QTreeWidgetItem>
#include <QtDebug>

#include <cmath>
#include <utility>
#include <memory>

namespace {


// A line is read in pieces of this many characters: one longer than that is never held whole.
constexpr int PieceChars = 1 << 16;
// Most fields a face line can hold: a count of at most 2^16 corners, then V, UV and CRS lists for
// them and a few single values. A line with more is no face and is not split further.
constexpr int FaceFields = 8 * (1 << 16) + 64;

// One line of the file: its first fields (split on runs of spaces and tabs, and on parentheses
// when asked), at most the number asked for, and its first PieceChars characters as text.
struct Line
{
    QStringList fields;
    // The raw text, for callers that need quoted names: fields would break "left arm" in two at
    // the space.
    QString head;
    bool more = false;    // the line holds further fields past those taken
    bool longer = false;  // the line goes on past head

    // A blank line has no fields, so callers test this before they call first() or at(0).
    bool isEmpty() const { return fields.isEmpty(); }
    int size() const { return fields.size(); }
    const QString &at(int i) const { return fields.at(i); }
    const QString &first() const { return fields.first(); }
};

// Reads the next line piece by piece, splitting only as far as `most` fields (and one more, to
// tell that there is more): a line of millions of numbers costs one piece and `most` strings.
Line readLine(QTextStream &in, int most, bool parentheses = false)
{
    Line line;
    QString token;
    // With parentheses on, "4 V(0 1 2 3) M(0)" gives the fields 4, V, 0, 1, 2, 3, M, 0. With them
    // off, "V(0" would stay one field.
    const auto separator = [parentheses](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
               || (parentheses && (c == QLatin1Char('(') || c == QLatin1Char(')')));
    };
    // Ends the token being built. An empty token is ignored, which is how a run of separators
    // counts as one. A token found when the list is already full is not stored but sets more, so a
    // line with exactly `most` fields is told apart from a longer one.
    const auto take = [&line, &token, most] {
        if (token.isEmpty())
            return;
        if (line.fields.size() < most)
            line.fields.append(token);
        else
            line.more = true;
        token.clear();
    };
    for (bool first = true;; first = false) {
        const QString piece = in.readLine(PieceChars);
        if (first)
            line.head = piece;
        else if (!piece.isEmpty())
            line.longer = true;
        // Once more is set the characters are no longer looked at, but the outer loop still
        // fetches the remaining pieces. Without that the next call would start in the middle of
        // this line. A token can run across two pieces, because it is cleared only by take().
        for (int i = 0; i < piece.size() && !line.more; ++i) {
            if (separator(piece.at(i)))
                take();
            else if (token.size() < PieceChars)  // a longer field is no number or key anyway
                token.append(piece.at(i));
        }
        // A piece shorter than asked for ends the line (an empty one after a full piece, too).
        if (piece.size() < PieceChars)
            break;
    }
    // The last field has no separator after it, so it is still waiting in token here. This call
    // too can find the list full and set more.
    if (!line.more)
        take();
    return line;
}

// QString::toFloat accepts "nan" and "inf" as numbers, so the result is tested for being finite as
// well. Either of them, like text that is no number, gives 0.
float toFloat(const QString &text)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok && std::isfinite(value) ? value : 0.0f;
}

// Text that is not a whole number in int's range gives 0, so "2.5" and "99999999999" both do.
int intField(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// The fields of a material line: parentheses read as spaces, quoted parts keep their spaces and
// lose their quotes, text after the last separator outside quotes is a field too.
QStringList materialFields(QString line)
{
    line.replace(QLatin1Char('('), QLatin1Char(' ')).replace(QLatin1Char(')'), QLatin1Char(' '));
    line.remove(QLatin1Char('\t'));
    QStringList result;
    QString current;
    // quoted tells whether a space belongs to the field; inField tells whether a field has begun
    // at all. They are separate so that a pair of quotes with nothing between them still yields an
    // empty field and the fields after it keep their positions.
    bool quoted = false;
    bool inField = false;
    for (const QChar c : qAsConst(line)) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inField = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (inField)
                result.append(current);
            current.clear();
            inField = false;
        } else {
            current.append(c);
            inField = true;
        }
    }
    if (inField)
        result.append(current);
    return result;
}

// Fractions are cut, not rounded: 127.5 becomes 127. The finite test matters although toFloat
// gives finite values, because callers multiply by 255 and by each other, which can overflow to
// infinity; such a channel becomes 0.
QColor truncatedColor(float r, float g, float b, float a)
{
    const auto channel = [](float v) { return std::isfinite(v) ? int(qBound(0.0f, v, 255.0f)) : 0; };
    return QColor(channel(r), channel(g), channel(b), channel(a));
}

// Skips lines up to and including the first that is exactly "}" after trimming. False when the
// file ends first.
bool skipChunk(QTextStream &in)
{
    while (!in.atEnd()) {
        const Line f = readLine(in, 1);
        if (!f.isEmpty() && f.first() == QLatin1String("}"))
            return true;
    }
    return false;
}

} // namespace

bool KZImportMQO::importFile(const QString &path)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    m_errorString.clear();
    // The counters and notes start afresh here, so one importer can read several files and
    // droppedCount() speaks of the last one.
    m_dropped = 0;
    m_notes.clear();
    m_textureMisses = kzio::TextureMisses();
    m_cutShort = false;
    if (!solution || !project)
        return kzio::reportFailure(m_errorString, tr("There is no document to import into."));
    const QFileInfo info(path);
    qDebug("%s", kzio::kDebugRule);
    qDebug("filename:%s", qPrintable(info.fileName()));
    qDebug("filesize:%lldbyte", info.size());
    qDebug("filedate:%s", qPrintable(info.lastModified().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"))));
    qDebug("%s", kzio::kDebugRule);
    QFile file(path);
    QString openError;
    // Opening comes before the macro and the loading state begin, so a failure here can return at
    // once with nothing to wind up.
    if (!kzOpenRegularFile(file, &openError)) {
        qDebug("file open error.");
        return kzio::reportFailure(m_errorString, tr("%1 cannot be opened: %2").arg(info.fileName(), openError));
    }
    m_importDir = info.absoluteDir();
    m_fileName = info.fileName();
    QTextStream in(&file);
    // The codec has to be set before the first read, since it decides how object, material and
    // texture names are decoded. If Qt has no such codec, the stream keeps its default one.
    if (QTextCodec *codec = QTextCodec::codecForName("Shift-JIS"))
        in.setCodec(codec);
    // Taken before any material is added: material m of the file becomes shader m_shaderBase + m
    // of the project. With 3 shaders already there, the file's material 0 is shader 3.
    m_shaderBase = project->shaderCount();

    KZUndoMacro macro(solution, tr("Import MQO"));
    // From here to the closing steps after the loop there is no return. Leave the loop with break
    // or through m_cutShort, so that the batch, the loading state and the macro are ended.
    solution->setLoading(true);
    auto batch = std::make_unique<KZNodeBatch>();
    QList<KZMeshNode *> meshes;
    float unsupported = 0.0f;
    bool endMark = false;
    QString last = tr("its header");  // the chunk begun last, for a file cut short
    while (!in.atEnd() && !m_cutShort) {
        // Four fields are enough for the longest header looked at, "Format Text Ver 1.0", whose
        // version is field 3.
        const Line b = readLine(in, 4);
        if (b.isEmpty())
            continue;
        if (b.at(0) == QLatin1String("Eof")) {
            endMark = true;
        } else if (b.size() >= 4 && b.at(0) == QLatin1String("Format")) {
            const float version = toFloat(b.at(3));
            // The text "1.1" converts to the same float as 1.1f, so version 1.1 itself passes. A
            // version that cannot be read becomes 0 and passes too.
            if (version > 1.1f) {
                unsupported = version;
                break;
            }
            qDebug("mqo format ver %.1f", double(version));
        } else if (b.size() >= 3 && b.at(0) == QLatin1String("Material")) {
            last = tr("the material list");
            readMaterials(in);
        } else if (b.size() >= 3 && b.at(0) == QLatin1String("Object")) {
            // The name is the part between the first two quotes: Object "left arm" { splits into
            // three parts, the middle one being left arm. Fewer than three parts means there is no
            // quoted pair.
            const QStringList q = b.head.split(QLatin1Char('"'));
            if (q.size() < 3) {
                // No quoted name: the object is passed over.
                last = tr("an object without a name");
                ++m_dropped;
                m_cutShort = !skipChunk(in);
                continue;
            }
            const QString name = q.at(1);
            // Set before the chunk is read, so that if the file ends inside it the closing note
            // can name this object.
            last = tr("the object \"%1\"").arg(name);
            const bool skipped = (m_ignoreSharp && name.startsWith(QLatin1Char('#')))
                                 || (m_ignoreElem && name.contains(QLatin1String("elem"), Qt::CaseInsensitive))
                                 || (m_ignoreAnchor && name.contains(QLatin1String("anchor"), Qt::CaseInsensitive));
            if (skipped) {
                m_cutShort = !skipChunk(in);
                continue;
            }
            auto *mesh = new KZMeshNode;
            // readObject looks for the mesh's tree item when it adds modifiers, so the mesh joins
            // the project before its chunk is read. A mesh that readObject turns down is deleted
            // again and never enters meshes, which keeps the later setDirty loop off freed nodes.
            project->addNode(mesh);
            mesh->setName(name);
            if (readObject(in, mesh))
                meshes.append(mesh);
            else
                project->deleteNode(mesh);
        }
    }
    file.close();
    batch->end();
    for (KZMeshNode *mesh : qAsConst(meshes))
        mesh->setDirty(KZMeshNode::DirtyAll);
    qDebug("end of mqo");
    solution->setLoading(false);
    if (KZSolutionHost *host = solution->host())
        host->onNodeChanged(nullptr, 0);
    macro.end();
    solution->clearBuffer();
    // The history is gone, but the imported nodes are a change the next New or Quit must ask about.
    solution->markModified();
    // The result is still true, because the file was opened. The version message takes the place
    // of the notes: reading stopped on purpose, so a missing "Eof" line says nothing here.
    if (unsupported > 0.0f) {
        solution->message(QString::asprintf("mqo format ver %.1f\n\n", double(unsupported))
                              + tr("not supprted mqo format version.\nPlease export mqo, Ver2.2"),
                          1);
        return true;
    }
    reportNotes(endMark, last);
    return true;
}

void KZImportMQO::reportNotes(bool endMark, const QString &last)
{
    // Missing textures go in front of the notes collected while reading.
    m_notes = m_textureMisses.notes() + m_notes;
    if (m_dropped > 0)
        m_notes << tr("%1: %n damaged or out-of-range item(s) were left out.", nullptr, m_dropped).arg(m_fileName);
    // A file that ends inside a chunk normally lacks its "Eof" line as well. The else keeps that
    // to one note, the one that names the chunk it ends in.
    if (m_cutShort)
        m_notes << tr("%1 is cut short: it ends inside %2, so the rest of the file is missing.").arg(m_fileName, last);
    else if (!endMark)
        m_notes << tr("%1 is cut short: its \"Eof\" line is missing, so what followed %2 is missing.")
                       .arg(m_fileName, last);
    kzio::reportLeftOut(m_notes, 1);
}

void KZImportMQO::checkAnnouncedCount(const KZMeshNode *mesh, const QString &announced, int listed, bool faces)
{
    bool ok = false;
    // The conversion runs first and sets ok, which is then tested. Without ok, unreadable text
    // would convert to 0 and match an empty list. The 64-bit conversion also keeps a count such as
    // 3000000000 readable, so it is compared as it stands.
    if (announced.toLongLong(&ok) == listed && ok)
        return;
    const QString note = faces ? tr("%1: the object \"%2\" announces %3 faces but lists %4; only the listed ones "
                                    "were read.")
                               : tr("%1: the object \"%2\" announces %3 vertices but lists %4; only the listed "
                                    "ones were read.");
    // One arg() call with all four texts replaces the markers in a single pass, so a "%2" inside a
    // file or object name stays as written.
    m_notes << note.arg(m_fileName, mesh->name(), announced, QString::number(listed));
}

// Turns a texture name into its index in the project's texture list, or -1 for no texture. A file
// already in the list is used again, so materials that name the same image share one texture node.
int KZImportMQO::textureSlot(const QString &name)
{
    KZProject *project = KZProject::instance();
    // Inside the file's folder only; backslashes are separators.
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString folder = QDir::cleanPath(m_importDir.absolutePath());
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + relative);
    if (relative.isEmpty())
        return -1;
    // cleanPath has resolved any ".." by now: with the folder /a/b, the name ..\c\t.png becomes
    // /a/c/t.png and is turned down. The slash added to the folder keeps a neighbour such as /a/bc
    // from passing as a part of /a/b.
    if (QDir::isAbsolutePath(relative) || !path.startsWith(folder + QLatin1Char('/'))) {
        const QString note = tr("%1: the texture \"%2\" lies outside the file's folder and was skipped.");
        // Several materials can name the same texture; the finished text is looked up first so
        // that the note appears once.
        if (!m_notes.contains(note.arg(m_fileName, name)))
            m_notes << note.arg(m_fileName, name);
        return -1;
    }
    for (int i = 0; i < project->textureCount(); ++i) {
        auto *texture = qobject_cast<KZFileTextureNode *>(project->texture(i));
        if (texture && texture->fileName() == path)
            return i;
    }
    // A texture not there, or a folder, a pipe or a device where it should be, is named at the end.
    if (!QFileInfo(path).isFile()) {
        m_textureMisses.note(path);
        return -1;
    }
    // A texture just added is the last in the list, hence the count less one.
    return project->addFileTexture(path) ? project->textureCount() - 1 : -1;
}

void KZImportMQO::readMaterials(QTextStream &in)
{
    KZProject *project = KZProject::instance();
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
    while (!in.atEnd()) {
        // A material line longer than a piece is read as far as its first piece goes.
        const Line line = readLine(in, 1);
        m_dropped += line.longer ? 1 : 0;
        const QStringList f = materialFields(line.head);
        if (f.isEmpty())
            continue;
        if (f.size() == 1 && f.first() == QLatin1String("}")) {
            qDebug("end of material");
            return;
        }
        // Adding the material puts the tile into the material panel (without a panel the document
        // frees it with the material).
        auto *tile = new KZShaderItem(N_BASICSHADER);
        tile->setName(f.first());
        auto *shader = qobject_cast<KZBasicShaderNode *>(tile->node());
        // A key whose values are missing at the end of the line reads them as 0 instead of going
        // past the list.
        const auto value = [&f](int i) { return i < f.size() ? toFloat(f.at(i)) : 0.0f; };
        // Each known key moves i past its own values, so that a value, such as a texture named
        // like a key, is not taken for one. Unknown keys are stepped over field by field.
        for (int i = 1; i < f.size(); ++i) {
            const QString &key = f.at(i);
            if (key == QLatin1String("shader")) {
                i += 1;
            } else if (key == QLatin1String("col")) {
                r = value(i + 1) * 255.0f;
                g = value(i + 2) * 255.0f;
                b = value(i + 3) * 255.0f;
                a = value(i + 4) * 255.0f;
                i += 4;
            } else if (key == QLatin1String("dif")) {
                shader->diffuse = m_forceGray ? QColor(128, 128, 128, 255) : truncatedColor(r, g, b, a);
                i += 1;
            } else if (key == QLatin1String("amb")) {
                const float k = value(i + 1) * 255.0f;
                shader->ambient = m_forceGray ? QColor(128, 128, 128, 255) : truncatedColor(k, k, k, 255.0f);
                i += 1;
            } else if (key == QLatin1String("emi")) {
                const float k = value(i + 1);
                // With col(1 0.5 0 1) and emi(0.5) the products are 127.5, 63.75 and 0, stored as
                // 127, 63 and 0 with alpha 255.
                shader->emissive = m_forceGray ? QColor(0, 0, 0, 255) : truncatedColor(k * r, k * g, k * b, 255.0f);
                i += 1;
            } else if (key == QLatin1String("spc")) {
                const float k = value(i + 1);
                shader->specular = m_forceGray ? QColor(0, 0, 0, 255) : truncatedColor(k * r, k * g, k * b, a);
                i += 1;
            } else if (key == QLatin1String("power")) {
                const float p = value(i + 1);
                shader->shininess = std::isfinite(p) ? int(qBound(1.0f, p, 1000.0f)) : 1;
                i += 1;
            } else if (key == QLatin1String("tex")) {
                if (i + 1 < f.size())
                    shader->diffuseTexture = textureSlot(f.at(i + 1));
                i += 1;
            }
        }
        project->addNode(shader);
        tile->updatePreview();
    }
    // Reached only when the stream ends before the closing brace; the normal way out is the return
    // above.
    m_cutShort = true;
}

// The mesh must have a tree item, which the callers check. Since each modifier goes to the front,
// the one read later ends up ahead: "patch" after "mirror" puts the subdivision before the
// symmetry.
void KZImportMQO::addFirstChild(KZMeshNode *mesh, KZNode *modifier)
{
    KZProject *project = KZProject::instance();
    QTreeWidgetItem *meshItem = mesh->item();
    // Looked up before the modifier is added, so that what is found is the child that was first
    // until now and not the modifier itself.
    KZNode *first = meshItem->childCount() > 0 ? nodeFromItem(meshItem->child(0)) : nullptr;
    project->addNode(modifier);
    if (first)
        project->moveNode(3, first, modifier, false);
    else
        project->moveNode(1, mesh, modifier, false);
}

// Returns whether the mesh is to be kept. The list readers take their own closing brace from the
// stream; one left behind would be read here as the end of the object.
bool KZImportMQO::readObject(QTextStream &in, KZMeshNode *mesh)
{
    bool stays = true;
    // Both stay null until "mirror" or "patch" has made the modifier. "mirror_dis" and "segment"
    // therefore act only after those lines, and do nothing when modifiers are switched off.
    KZModSymNode *symmetry = nullptr;
    KZModSdvNode *subdivision = nullptr;
    while (!in.atEnd()) {
        const Line f = readLine(in, 3);
        if (f.isEmpty())
            continue;
        const QString &key = f.first();
        if (key == QLatin1String("}"))
            return stays;
        if (f.size() >= 2 && key == QLatin1String("mirror")) {
            if (m_addMods && mesh->item()) {
                symmetry = new KZModSymNode;
                symmetry->setMargin(0.01f);
                addFirstChild(mesh, symmetry);
            }
        } else if (f.size() >= 2 && key == QLatin1String("mirror_dis")) {
            if (symmetry)
                symmetry->setMargin(toFloat(f.at(1)));
        } else if (f.size() >= 2 && key == QLatin1String("patch")) {
            if (m_addMods && intField(f.at(1)) >= 3 && mesh->item()) {
                subdivision = new KZModSdvNode;
                subdivision->setLevel(1);
                addFirstChild(mesh, subdivision);
            }
        } else if (f.size() >= 2 && key == QLatin1String("segment")) {
            if (subdivision)
                subdivision->setLevel(intField(f.at(1)));
        } else if (f.size() >= 2 && key == QLatin1String("facet")) {
            mesh->setSmoothAngle(toFloat(f.at(1)));
        } else if (f.size() >= 2 && key == QLatin1String("visible")) {
            const bool visible = intField(f.at(1)) != 0;
            mesh->setVisible(visible);
            if (m_visibleOnly && !visible)
                stays = false;
        } else if (f.size() >= 2 && key == QLatin1String("locking")) {
            mesh->setLocked(intField(f.at(1)) != 0);
        } else if (f.size() >= 3 && key == QLatin1String("vertex")) {
            readVertices(in, mesh, f.at(1));
        } else if (f.size() >= 2 && key == QLatin1String("vertexattr")) {
            readVertexAttributes(in, mesh);
        } else if (f.size() >= 3 && key == QLatin1String("face")) {
            readFaces(in, mesh, f.at(1));
        }
    }
    // A list reader that meets the end of the file just returns; the loop above then ends as well,
    // so this one line marks the cut for nested lists too.
    m_cutShort = true;
    return stays;
}

// A line that does not hold exactly three fields adds no vertex and is not counted, so it shows up
// in the comparison with the announced count. If the file ends first there is no comparison, and
// the object is reported as cut short instead.
void KZImportMQO::readVertices(QTextStream &in, KZMeshNode *mesh, const QString &announced)
{
    int listed = 0;
    while (!in.atEnd()) {
        // A vertex is three numbers: a line with a fourth is none and is not split further.
        const Line f = readLine(in, 3);
        if (!f.isEmpty() && f.first() == QLatin1String("}")) {
            checkAnnouncedCount(mesh, announced, listed, false);
            return;
        }
        if (f.size() == 3 && !f.more) {
            // With a scale of 2, the line "1 2 3" becomes (2, 4, -6). Negating one axis mirrors
            // the shape and so turns the winding of its faces; readFaces reverses the corners of
            // triangles and quads, which turns it back. Change one only together with the other.
            mesh->appendVertex(zvm::Vector3(toFloat(f.at(0)), toFloat(f.at(1)), -toFloat(f.at(2))) * m_scale);
            ++listed;
        }
    }
}

void KZImportMQO::readVertexAttributes(QTextStream &in, KZMeshNode *mesh)
{
    while (!in.atEnd()) {
        const Line f = readLine(in, 2);
        if (f.isEmpty())
            continue;
        if (f.first() == QLatin1String("}"))
            return;
        if (f.size() < 2)
            continue;
        if (f.first() == QLatin1String("weit"))
            readWeights(in, mesh);
        else
            skipChunk(in);  // the file ending there ends the object too
    }
}

void KZImportMQO::readWeights(QTextStream &in, KZMeshNode *mesh)
{
    while (!in.atEnd()) {
        const Line f = readLine(in, 2);
        if (!f.isEmpty() && f.first() == QLatin1String("}"))
            return;
        if (f.size() < 2)
            continue;
        const int v = intField(f.at(0));
        // The range is tested before vertexAt is called. As the test uses the vertices read so
        // far, weights listed ahead of the vertex list would all count as dropped.
        if (KZVertex *vertex = v >= 0 && v < mesh->vertexCount() ? mesh->vertexAt(v) : nullptr)
            vertex->weight = toFloat(f.at(1));
        else
            ++m_dropped;
    }
}

// Works in two passes. The first turns lines into records of at most four corners, splitting
// larger polygons; the second adds the records to the mesh. Crease values wait in a hash until
// rebuildEdges has run, because they are stored on edges.
void KZImportMQO::readFaces(QTextStream &in, KZMeshNode *mesh, const QString &announced)
{
    const int shaderCount = KZProject::instance()->shaderCount();
    QVector<KZMQOFace> records;
    KZNGon ngon;
    int listed = 0;
    int flat = 0;  // polygons whose corners lie on one line
    while (!in.atEnd()) {
        const Line line = readLine(in, FaceFields, true);
        const QStringList &f = line.fields;
        if (f.isEmpty())
            continue;
        if (f.first() == QLatin1String("}")) {
            checkAnnouncedCount(mesh, announced, listed, true);
            break;
        }
        // Counted before any check, so that a damaged face is reported as dropped and not as a
        // wrong count as well.
        ++listed;
        if (line.more) {
            // More fields than any face can hold.
            ++m_dropped;
            continue;
        }
        KZMQOFace face;
        face.count = intField(f.at(0));
        // The upper bound limits what one line can make the code allocate and keeps 2 * count and
        // the index sums below well inside int.
        bool whole = face.count >= 1 && face.count <= 1 << 16;
        for (int i = 1; whole && i < f.size(); ++i) {
            const QString &key = f.at(i);
            // A list shorter than the corner count drops the face.
            const auto has = [&](int values) { return i + values < f.size(); };
            if (key == QLatin1String("V")) {
                whole = has(face.count);
                for (int k = 0; whole && k < face.count; ++k) {
                    const int v = intField(f.at(i + 1 + k));
                    whole = v >= 0 && v < mesh->vertexCount() && mesh->vertexAt(v);
                    face.indices.append(v);
                }
                i += face.count;
            } else if (key == QLatin1String("M") && has(1)) {
                const int m = intField(f.at(i + 1));
                // Values from -8 to -1 are kept as they are, and lower ones become -1. Others are
                // moved by m_shaderBase in 64 bits, so a huge index cannot wrap round. With a base
                // of 3 and 6 shaders, material 2 gives 5, while material 3 gives 6, which names no
                // shader: the face stays, with -1.
                const qint64 shifted = m < 0 ? (m >= -8 ? m : -1) : qint64(m_shaderBase) + m;
                face.material = shifted < shaderCount ? int(shifted) : -1;
                if (shifted >= shaderCount) {
                    face.material = -1;
                    ++m_dropped;
                }
                i += 1;
            } else if (key == QLatin1String("UV")) {
                whole = has(2 * face.count);
                for (int k = 0; whole && k < 2 * face.count; ++k)
                    face.uvs.append(toFloat(f.at(i + 1 + k)));
                i += 2 * face.count;
            } else if (key == QLatin1String("CRS")) {
                whole = has(face.count);
                for (int k = 0; whole && k < face.count; ++k)
                    face.creases.append(toFloat(f.at(i + 1 + k)));
                i += face.count;
            }
        }
        // The size test also catches a face without a "V" list, or with two of them, where each
        // list alone was long enough.
        if (!whole || face.indices.size() != face.count) {
            ++m_dropped;
            continue;
        }
        // Lists the line lacks are filled with zeros, so the code below can index them for any
        // face. A triangle gets 6 UV values and 3 creases.
        if (face.uvs.isEmpty())
            face.uvs.fill(0.0f, 2 * face.count);
        if (face.creases.isEmpty())
            face.creases.fill(0.0f, face.count);
        if (face.count < 5) {
            records.append(face);
            continue;
        }
        // A polygon: triangulated on the mesh's positions; each triangle corner takes the UV and
        // crease of the polygon corner of its vertex (a later corner of the same vertex wins).
        ngon.corners = face.indices;
        // Maps a vertex back to its place in the polygon, since the triangles name vertices and
        // not corners. For corners 4 7 9 7 2, vertex 7 maps to corner 3.
        QHash<qint32, int> cornerOf;
        for (int k = 0; k < face.count; ++k)
            cornerOf.insert(face.indices.at(k), k);
        const KZNGon::Status status = ngon.triangulate(mesh);
        if (ngon.triangles.isEmpty()) {
            // Nothing to draw: corners on one line are named below, anything else is damage.
            (status == KZNGon::Status::Degenerate ? flat : m_dropped) += 1;
            continue;
        }
        for (int t = 0; t + 2 < ngon.triangles.size(); t += 3) {
            KZMQOFace triangle;
            triangle.count = 3;
            triangle.material = face.material;
            // Keeps the corner order that triangulate gave: the second pass turns only faces that
            // are not split.
            triangle.split = true;
            for (int k = 0; k < 3; ++k) {
                const qint32 v = ngon.triangles.at(t + k);
                const int corner = cornerOf.value(v, 0);
                triangle.indices.append(v);
                triangle.uvs << face.uvs.at(2 * corner) << face.uvs.at(2 * corner + 1);
                triangle.creases.append(face.creases.at(corner));
            }
            records.append(triangle);
        }
    }

    QHash<quint64, float> creases;
    for (const KZMQOFace &face : qAsConst(records)) {
        const int n = face.count;
        if (n > 4)
            continue;
        // Triangles and quads of the file are turned: (a, b, c) -> (a, c, b), (a, b, c, d) -> (a, d, c, b).
        int order[4] = {0, 1, 2, 3};
        // For a quad this makes order 0, 3, 2, 1 and for a triangle 0, 2, 1. The first corner
        // stays in place. Positions and UVs are both read through order, so each UV stays with its
        // vertex.
        if (!face.split && (n == 3 || n == 4))
            for (int k = 1; k < n; ++k)
                order[k] = n - k;
        qint32 vertices[4];
        zvm::Vector2 uvs[4];
        for (int k = 0; k < n; ++k) {
            vertices[k] = face.indices.at(order[k]);
            uvs[k] = zvm::Vector2(face.uvs.at(2 * order[k]), face.uvs.at(2 * order[k] + 1));
        }
        const int added = mesh->appendFace(n, vertices);
        mesh->setFaceUVs(added, uvs);
        mesh->setFaceShaderIndex(added, face.material);
        // Uses the corner order of the record and not the turned one, because crease k belongs to
        // the edge from corner k to the next. For the quad 5 6 7 8, crease 0 goes to edge 5-6 and
        // crease 3 to edge 8-5. Where two faces share an edge, the face read later decides.
        for (int k = 0; k < n; ++k)
            creases.insert(KZEdge::makeKey(face.indices.at(k), face.indices.at((k + 1) % n)), face.creases.at(k));
    }
    // Has to come after the last appendFace and before the findEdge calls below, which look up the
    // edges of the finished faces.
    mesh->rebuildEdges();
    if (flat > 0)
        m_notes << (mesh->faceCount() == 0 ? tr("%1: the object \"%2\" has %n polygon(s) whose corners lie on one line; "
                                                "they were left out, and the object has no faces.",
                                                nullptr, flat)
                                           : tr("%1: the object \"%2\" has %n polygon(s) whose corners lie on one line; "
                                                "they were left out.",
                                                nullptr, flat))
                       .arg(m_fileName, mesh->name());
    for (auto it = creases.cbegin(); it != creases.cend(); ++it)
        if (KZEdge *edge = mesh->findEdge(KZEdge::lowerOfKey(it.key()), KZEdge::higherOfKey(it.key())))
            mesh->storeEdgeWeight(edge, it.value());
}
