#pragma once

// The set-up of the selection commit and transform tests: a fresh document and front camera for
// every test function, and selected cube meshes added to the document. A test class derives from
// it next to QObject and calls openDocument() from init() and closeDocument() from cleanup().

#include "kzmeshfixtures.h"
#include "kzpickfixture.h"
#include "kzscenefixture.h"

#include <memory>

class KZCubeDocumentFixture
{
protected:
    void openDocument()
    {
        m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
        m_camera = kzpick::frontCamera();
    }

    void closeDocument()
    {
        m_cubes.clear();
        m_camera.reset();
        m_doc.reset();
    }

    // A cube mesh of the document, selected, with its derived data current. Adding a node makes
    // it the only selected one; the cubes made before are selected again, so that the cubes of a
    // test are edited together.
    KZMeshNode *cubeMesh(const QString &name = QStringLiteral("Cube"))
    {
        KZMeshNode *mesh = m_doc->addMesh(name);
        auto source = kzmesh::cube();
        for (int i = 0; i < source->vertexCount(); ++i)
            mesh->appendVertex(source->vertexPosition(i));
        for (int f = 0; f < source->faceCount(); ++f) {
            qint32 corners[4];
            source->faceVertexIndices(f, corners);
            mesh->appendFace(4, corners);
        }
        kzmesh::updated(mesh);
        m_cubes.append(mesh);
        for (KZMeshNode *cube : qAsConst(m_cubes))
            cube->setSelected(true);
        return mesh;
    }

    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<KZCameraNode> m_camera;
    QList<KZMeshNode *> m_cubes;
};
