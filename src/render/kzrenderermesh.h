#pragma once

class KZMeshNode;

// The GPU-side mirror of one mesh, owned by the mesh node. The GPU buffers are not built yet: the
// buffer operations do nothing, and the mesh's render change mask records what they would have
// to refresh.
class KZRendererMesh
{
public:
    explicit KZRendererMesh(KZMeshNode *mesh) : m_mesh(mesh) {}

    KZMeshNode *mesh() const { return m_mesh; }

    // Destroys every buffer group.
    void releaseBuffers() {}
    // Creates the empty buffer groups: one per used shader of the mesh plus the fixed groups.
    void createBuffers() {}
    // Fills the per-shader triangle buffers from the mesh's faces.
    void fillFaceBuffers() {}

private:
    KZMeshNode *m_mesh;  // the owner
};
