/*
 * Builds the whole MQO text in one byte array and hands it to the save file in a single write at
 * the end. Materials come first, then for each mesh its vertices and the faces that refer to them.
 * Empty vertex slots are left out, so a table made per mesh translates slots into written numbers
 * for the faces. Scale, visibility and modifier settings are read during write() and must be set
 * before it.
 */
#include "io/kzexportmqo.h"

#include "app/kzutility.h"
#include "io/kzcheckedsavefile.h"
#include "io/kzioreport.h"
#include "io/kznumbertext.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiernode.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"

#include <QFileInfo>

#include <vector>

using kznumbertext::appendGeneral;
using kznumbertext::appendInt;

bool KZExportMQO::write(const QString &path)
{
    m_errorString.clear();
    const KZProject *project = KZProject::instance();
    if (!project)
        return kzio::reportFailure(m_errorString, tr("There is no document to export."));
    const QString name = QFileInfo(path).fileName();
    // Opened before any text is built, so a path that cannot be opened is reported without walking
    // the meshes.
    KZCheckedSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(name, file.errorString()));

    QByteArray out;
    out.append("Metasequoia Document\nFormat Text Ver 1.0\n\n");
    const int shaderCount = project->shaderCount();
    if (shaderCount > 0) {
        out.append("Material ");
        appendInt(out, shaderCount);
        out.append(" {\n");
        // The shaders go out in index order with none skipped, because the faces write their
        // shaderIndex unchanged as the position in this list.
        for (int i = 0; i < shaderCount; ++i) {
            out.append("\t\"");
            kzio::appendAnsiText(out, project->shader(i)->name());
            out.append("\" shader(3) col(1.000 1.000 1.000 1.000) dif(0.400) amb(0.400) emi(0.300) spc(0.000) "
                       "power(5.00)\n");
        }
        out.append("}\n");
    }

    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh || mesh->isDeleted() || (m_viewNodesOnly && !mesh->isVisible()))
            continue;
        // Only the smooth angle, vertices and faces come from source. Name and visibility are
        // taken from the mesh itself, even when a modifier's result replaces its geometry.
        const KZMeshNode *source = mesh;
        if (m_freezeMods && mesh->hasModifiers()) {
            const KZModifierNode *last = mesh->modifierStack().last().modifier;
            if (last && !last->isDeleted() && last->outputMesh())
                source = last->outputMesh();
        }
        out.append("Object \"");
        kzio::appendAnsiText(out, mesh->name());
        out.append("\" {\n\tfacet ");
        appendGeneral(out, source->smoothAngle());
        out.append('\n');

        const QVector<KZVertex *> &vertices = source->vertices();
        // Maps a vertex slot to its written number. Slots {A, empty, B} give {0, -1, 1}, so a
        // corner on slot 2 is written as 1.
        std::vector<qint32> number(size_t(vertices.size()), -1);
        qint32 live = 0;
        for (int i = 0; i < vertices.size(); ++i) {
            if (vertices.at(i))
                number[size_t(i)] = live++;
        }
        out.append("\tvertex ");
        appendInt(out, live);
        out.append(" {\n");
        for (const KZVertex *vertex : vertices) {
            if (!vertex)
                continue;
            out.append("\t\t");
            appendGeneral(out, vertex->position.x * m_scale);
            out.append(' ');
            appendGeneral(out, vertex->position.y * m_scale);
            out.append(' ');
            // Negating one axis mirrors the mesh and so reverses the winding of its faces; flip3
            // and flip4 below turn it back. Change one only together with the other.
            appendGeneral(out, -(vertex->position.z * m_scale));
            out.append('\n');
        }
        out.append("\t}\n");

        // Faces whose every corner names a live vertex.
        std::vector<const KZFace *> faces;
        // The faces are gathered before any is written because their count stands ahead of the
        // list.
        for (const KZFace *face : source->faces()) {
            if (!face || face->cornerCount < 1 || face->cornerCount > 4)
                continue;
            bool cornersLive = true;
            for (int c = 0; c < face->cornerCount; ++c) {
                const qint32 v = face->vertexIndices[c];
                // The range tests must come before the lookup, since a corner index may be
                // negative or past the end. One bad corner drops the whole face.
                cornersLive = cornersLive && v >= 0 && v < vertices.size() && number[size_t(v)] >= 0;
            }
            if (cornersLive)
                faces.push_back(face);
        }
        out.append("\tface ");
        appendInt(out, qint64(faces.size()));
        out.append(" {\n");
        static const int keep[4] = {0, 1, 2, 3};
        static const int flip3[3] = {0, 2, 1};
        static const int flip4[4] = {0, 3, 2, 1};
        for (const KZFace *face : faces) {
            const int n = face->cornerCount;
            // Corners a b c d go out as a d c b, and a b c as a c b. Faces of one or two corners
            // have no winding to reverse and keep their order.
            const int *order = n == 3 ? flip3 : n == 4 ? flip4 : keep;
            out.append("\t\t");
            appendInt(out, n);
            out.append(" V(");
            for (int k = 0; k < n; ++k) {
                if (k > 0)
                    out.append(' ');
                appendInt(out, number[size_t(face->vertexIndices[order[k]])]);
            }
            out.append(") M(");
            appendInt(out, face->shaderIndex);
            out.append(") UV(");
            for (int k = 0; k < n; ++k) {
                if (k > 0)
                    out.append(' ');
                // Uses the same order as the vertex numbers above, so that each coordinate stays
                // with its corner.
                appendGeneral(out, face->uvs[order[k]].x);
                out.append(' ');
                appendGeneral(out, face->uvs[order[k]].y);
            }
            out.append(")\n");
        }
        out.append("\t}\n}\n");
    }
    out.append("Eof\n");

    // commit() is reached only when every byte was taken, so a short write does not replace the
    // existing file.
    if (file.write(out) != out.size() || !file.commit())
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(name, file.errorString()));
    return true;
}
