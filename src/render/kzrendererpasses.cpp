// The draw passes of a frame: each binds one program, sets its uniforms from the view's camera,
// has the meshes' mirrors refresh what their change masks ask for and issues the draw calls.
#include "render/kzrenderer.h"

#include "app/kzmemorybudget.h"
#include "app/kzutility.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiernode.h"
#include "render/kzgridnode.h"
#include "render/kzopenglbuffer.h"
#include "render/kzopenglshaderprogram.h"
#include "render/kzrenderermesh.h"
#include "render/kzvertexformats.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kzblueprint.h"
#include "scene/kzcameramath.h"
#include "scene/kzcameranode.h"
#include "scene/kzenvironment.h"
#include "scene/kzlivereads.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "tools/kztool.h"

#include <QColor>
#include <QOpenGLTexture>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using zvm::Matrix4;
using zvm::Vector3;

// Callers test the result for null and fall back to a value of their own, such as line width 1 or
// point size 5, so a pass still draws when there are no settings.
const KZSettings *settings()
{
    return KZSettings::instance();
}

const KZSolution *solution()
{
    return KZSolution::instance();
}

// Null when there is no solution or it has no environment. The passes read that differently:
// drawBones treats a missing filter as everything shown, while drawShaded, drawMeshes and
// drawUVTexture treat it as the feature being off.
const KZEnvironment *filters()
{
    return solution() ? solution()->environment() : nullptr;
}

KZNode *currentNode()
{
    return solution() ? solution()->currentNode() : nullptr;
}

bool isUVView(const KZCameraNode *camera)
{
    return camera->viewType() == KZCameraNode::UV;
}

// The drawn meshes whose drawing is enabled.
QVector<KZMeshNode *> drawnMeshes()
{
    // The list is built afresh on each call. Because meshes without a mirror are left out here,
    // the passes that walk it use rendererMesh() without testing it again; keep that test if the
    // conditions change.
    QVector<KZMeshNode *> meshes;
    for (KZMeshNode *mesh : KZRenderer::sceneMeshes().drawnMeshes) {
        if (mesh->drawEnabled() && mesh->rendererMesh())
            meshes.append(mesh);
    }
    return meshes;
}

// Calls draw with the mirror of every drawn mesh with faces and the given pass flag, the current
// node's mesh last (on top of the others).
template <class Draw>
void forUVMeshes(quint32 pass, Draw draw)
{
    // The current node's mesh is held back and drawn after the loop. If it fails the face or pass
    // test it is never stored, so nothing is drawn for it at the end.
    KZMeshNode *last = nullptr;
    for (KZMeshNode *mesh : drawnMeshes()) {
        if (mesh->faceCount() == 0 || !(mesh->drawPassMask() & pass))
            continue;
        if (mesh == currentNode()) {
            last = mesh;
            continue;
        }
        draw(mesh->rendererMesh());
    }
    if (last)
        draw(last->rendererMesh());
}

// The outline switch alone is not enough: a width of exactly 0 also counts as no outline, since
// its shell would coincide with the model.
bool outlineDrawn(const KZBasicShaderNode *shader)
{
    return shader && shader->outline && shader->outlineWidth != 0.0f;
}

// The enabled attribute arrays of one draw, disabled again when it goes out of scope.
class Attributes
{
public:
    // The program is borrowed, not owned, and must outlive this object. It must also be bound
    // while the object lives, because the calls made through it act on the current program and the
    // bound buffer.
    explicit Attributes(KZOpenGLShaderProgram *program)
        : m_program(program)
    {
    }
    // The draws open an inner block around this object so that the arrays are disabled here before
    // the buffers are released. Arrays left enabled would carry over into the next draw, whose
    // program may give the same locations another meaning.
    ~Attributes()
    {
        for (int location : qAsConst(m_locations))
            m_program->disableAttributeArray(location);
    }
    // A copy would hold the same locations and disable the arrays a second time, possibly while
    // another draw is using them, so copying is ruled out.
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    // Nothing when the program does not use the attribute.
    void add(const char *name, int offset, int size, int stride)
    {
        // The location is -1 for an attribute the linked program does not use. Skipping it lets
        // one attribute list serve programs with different inputs.
        const int location = m_program->attributeLocation(name);
        if (location < 0)
            return;
        m_program->enableAttributeArray(location);
        // The offset is a byte offset into the vertex buffer bound at this moment, so the vertex
        // buffer must be bound before any attribute is added.
        m_program->setAttributeBuffer(location, GL_FLOAT, offset, size, stride);
        m_locations.append(location);
    }

private:
    KZOpenGLShaderProgram *m_program;
    QVector<int> m_locations;
};

// The vertex buffer must already be bound and hold KZLineVertex records. With status false the
// status value stays in the buffer but is not passed to the program.
void lineAttributes(Attributes &attributes, bool status)
{
    const int stride = int(sizeof(KZLineVertex));
    attributes.add("vertex", KZLineVertex::PositionOffset, 3, stride);
    attributes.add("color", KZLineVertex::ColorOffset, 4, stride);
    if (status)
        attributes.add("status", KZLineVertex::StatusOffset, 1, stride);
}

// The outline pass asks for position and normal alone, the lit pass adds the colour, and
// drawShaded adds texture coordinates and status too. The stride is the same in each case, because
// they read the same buffer.
void faceAttributes(Attributes &attributes, bool withColour, bool withTexture)
{
    const int stride = int(sizeof(KZFaceVertex));
    attributes.add("vertex", KZFaceVertex::PositionOffset, 3, stride);
    attributes.add("normal", KZFaceVertex::NormalOffset, 3, stride);
    if (withColour)
        attributes.add("color", KZFaceVertex::ColorOffset, 4, stride);
    if (withTexture) {
        attributes.add("texcoord", KZFaceVertex::TexcoordOffset, 2, stride);
        attributes.add("status", KZFaceVertex::StatusOffset, 1, stride);
    }
}

void texAttributes(Attributes &attributes)
{
    const int stride = int(sizeof(KZTexVertex));
    attributes.add("vertex", KZTexVertex::PositionOffset, 3, stride);
    attributes.add("color", KZTexVertex::ColorOffset, 4, stride);
    attributes.add("texcoord", KZTexVertex::TexcoordOffset, 2, stride);
}

void setCameraMatrices(KZOpenGLShaderProgram *program, const KZCameraNode *camera)
{
    program->setProjMatrix(camera->projection().data());
    program->setMvMatrix(camera->view().data());
}

// The program bound with the camera's matrices, or null when there is none or it does not link.
KZOpenGLShaderProgram *bindWithCamera(KZOpenGLShaderProgram *program, const KZCameraNode *camera)
{
    // On null nothing has been left bound by this function for the caller to undo. On success the
    // program stays bound, and the caller must release it when its pass ends.
    if (!program || !program->bindLinked())
        return nullptr;
    setCameraMatrices(program, camera);
    return program;
}

void setUniform3(KZOpenGLShaderProgram *program, const char *name, const QColor &c, float scale = 1.0f)
{
    // Channels are in the range 0 to 1 before scaling, and the product is not clamped. With the
    // factor 1.65 that drawShaded uses for the light, a full channel arrives as 1.65 and a half
    // one as about 0.83.
    program->setUniformValue(name, float(c.redF()) * scale, float(c.greenF()) * scale, float(c.blueF()) * scale);
}

void setUniform4(KZOpenGLShaderProgram *program, const char *name, float r, float g, float b, float a)
{
    program->setUniformValue(name, r, g, b, a);
}

// The rotation part of a matrix (translation cleared).
Matrix4 rotationPart(const Matrix4 &m)
{
    Matrix4 r = m;
    // Elements 12 to 14 hold the translation in this matrix layout. The argument is left alone;
    // the copy is changed and returned.
    r.m[12] = r.m[13] = r.m[14] = 0.0f;
    return r;
}

// A null result covers a missing project, a missing or deleted texture node and a node without an
// item. The item's own texture can be null as well, so callers test the result before binding it.
QOpenGLTexture *glTextureOf(int index)
{
    const KZProject *project = KZProject::instance();
    KZTextureNode *texture = project ? project->texture(index) : nullptr;
    if (!texture || texture->isDeleted() || !texture->textureItem())
        return nullptr;
    return texture->textureItem()->glTexture();
}

// Writes a textured quad's four vertices (the fixed quads' vertex buffers).
bool writeTexQuad(KZOpenGLBuffer *buffer, const KZTexVertex vertices[4], QOpenGLBuffer::Access access)
{
    // The buffer must have room for four KZTexVertex records. A false answer makes the callers
    // skip their draw, since the buffer would still hold the quad written before.
    if (!buffer || !buffer->bind())
        return false;
    void *data = buffer->map(access);
    if (data) {
        std::memcpy(data, vertices, 4 * sizeof(KZTexVertex));
        buffer->unmap();
    }
    buffer->release();
    // After the unmap the pointer is no longer valid; it is compared with null here just to report
    // whether the mapping worked.
    return data != nullptr;
}

// The depth is fixed at 0, which suits quads lying in a plane. drawBluePrints writes the real z
// afterwards for quads that are turned in space.
KZTexVertex texVertex(float x, float y, float r, float g, float b, float a, float u, float v)
{
    KZTexVertex vertex;
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.position[2] = 0.0f;
    vertex.color[0] = r;
    vertex.color[1] = g;
    vertex.color[2] = b;
    vertex.color[3] = a;
    vertex.texcoord[0] = u;
    vertex.texcoord[1] = v;
    return vertex;
}

} // namespace

// --- GL state helpers ---------------------------------------------------------------------------

void KZRenderer::setLineWidth(float width)
{
    // Wide lines do not exist in the core profile.
    if (!m_coreProfile)
        glLineWidth(width);
}

void KZRenderer::setPointSize(float size)
{
    // Unlike the line width, this is set in the core profile too, where point sizes are still
    // supported.
    glPointSize(size);
}

// The common path of the edge, point, UV and normal draws. The caller must have bound the program
// and set its uniforms, and must have run the fill that writes drawCount; here the buffers are
// only bound, drawn and released.
void KZRenderer::drawGroup(KZBufferGroup *group, KZOpenGLShaderProgram *program, unsigned int primitive,
                           bool status)
{
    // The secondary groups are made lazily, so a null or unbuilt group is normal, for instance the
    // normal group of a mesh without a normal tag. A draw count of 0 is just as normal when
    // nothing is visible.
    if (!group || !group->built || group->drawCount <= 0 || !group->vertexBuffer || !group->indexBuffer)
        return;
    group->vertexBuffer->bind();
    // With an index buffer bound, the null pointer given to glDrawElements means offset 0 in that
    // buffer. Without one it would be read as an address in client memory.
    group->indexBuffer->bind();
    {
        Attributes attributes(program);
        lineAttributes(attributes, status);
        glDrawElements(primitive, group->drawCount, GL_UNSIGNED_INT, nullptr);
    }
    group->indexBuffer->release();
    group->vertexBuffer->release();
}

void KZRenderer::drawQuad(Quad quad, KZOpenGLShaderProgram *program)
{
    // The program must be bound by the caller. The background quad stores KZLineVertex records and
    // the other quads KZTexVertex records, so the choice of attributes below must follow the quad,
    // or the strides would not match. Six indices make the two triangles of four corners.
    KZOpenGLBuffer *vertices = quadVertexBuffer(quad);
    KZOpenGLBuffer *indices = quadIndexBuffer(quad);
    if (!vertices || !indices)
        return;
    vertices->bind();
    indices->bind();
    {
        Attributes attributes(program);
        if (quad == BackgroundQuad)
            lineAttributes(attributes, false);
        else
            texAttributes(attributes);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    }
    indices->release();
    vertices->release();
}

// --- Group draws --------------------------------------------------------------------------------

void KZRenderer::drawEdgeGroup(KZRendererMesh *mirror, KZOpenGLShaderProgram *program)
{
    // Passes the status along, which the edge pass's program uses to pull highlighted edges
    // forward. The group is drawn as it stands, so the refill is the caller's task.
    drawGroup(mirror->edgeGroup(), program, GL_LINES, true);
}

void KZRenderer::drawEdgeGroupAlpha(KZRendererMesh *mirror, KZOpenGLShaderProgram *program, float alpha)
{
    // The uniform belongs to the bound program and stays set until changed, so it is written
    // before every draw that may need another strength.
    program->setUniformValue("alpha", alpha);
    drawGroup(mirror->edgeGroup(), program, GL_LINES, false);
}

void KZRenderer::drawEdgeGroupRefreshed(KZRendererMesh *mirror, KZOpenGLShaderProgram *program)
{
    // Refills on every call, whether or not the mesh changed. Callers that track changes use
    // drawEdgeGroup or drawEdgeGroupAlpha after a refill of their own.
    mirror->refillEdges();
    drawGroup(mirror->edgeGroup(), program, GL_LINES, false);
}

void KZRenderer::drawPointGroup(KZRendererMesh *mirror, KZOpenGLShaderProgram *program)
{
    drawGroup(mirror->pointGroup(), program, GL_POINTS, true);
}

void KZRenderer::drawScreenPointGroup(KZRendererMesh *mirror, KZOpenGLShaderProgram *program)
{
    // The refill turns the vertices into pixel positions, so the bound program needs the camera's
    // screen matrix, not its projection and view.
    mirror->refillScreenPoints();
    drawGroup(mirror->pointGroup(), program, GL_POINTS, false);
}

void KZRenderer::drawUVEdgeGroup(KZRendererMesh *mirror, KZOpenGLShaderProgram *program, KZCameraNode *camera)
{
    // The test comes before the refill, so a view that is not a UV view pays nothing for rewriting
    // the group.
    if (!isUVView(camera))
        return;
    mirror->refillUVEdges();
    drawGroup(mirror->uvEdgeGroup(), program, GL_LINES, false);
}

void KZRenderer::drawUVPointGroup(KZRendererMesh *mirror, KZOpenGLShaderProgram *program)
{
    mirror->refillUVPoints();
    drawGroup(mirror->uvPointGroup(), program, GL_POINTS, false);
}

// The material uniforms of the face program: a basic shader's diffuse and ambient colours, else
// black; a hidden draw writes depth alone.
void setFaceMaterial(KZOpenGLShaderProgram *program, const KZBasicShaderNode *shader, bool hidden)
{
    // A mesh whose material is not a basic shader has a null shader here and is drawn black:
    // opaque in a normal draw, with alpha 0 in a hidden one. Both branches set both uniforms, so
    // no value of the previous group lingers.
    if (shader) {
        setUniform4(program, "diffuse", float(shader->diffuse.redF()), float(shader->diffuse.greenF()),
                    float(shader->diffuse.blueF()), hidden ? 0.0f : float(shader->diffuse.alphaF()));
        setUniform3(program, "ambient", shader->ambient);
    } else {
        setUniform4(program, "diffuse", 0.0f, 0.0f, 0.0f, hidden ? 0.0f : 1.0f);
        program->setUniformValue("ambient", 0.0f, 0.0f, 0.0f);
    }
}

KZOpenGLShaderProgram *KZRenderer::bindFaceProgram(KZCameraNode *camera)
{
    // The local variable hides the member function of the same name, hence the explicit this. On
    // success the program is left bound for the caller to release.
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(FaceProgram), camera);
    if (!program)
        return nullptr;
    program->setNormalMatrix(camera->normalMatrix().constData());
    const Vector3 light = camera->lightPosition();
    program->setLightPos(light.x, light.y, light.z);
    return program;
}

// Draws the groups as the last fill left them. The hidden flag changes the alpha of the material
// and nothing else, so the same triangles still reach the depth buffer.
void KZRenderer::drawFaceGroups(KZRendererMesh *mirror, KZCameraNode *camera, bool hidden)
{
    KZOpenGLShaderProgram *program = bindFaceProgram(camera);
    if (!program)
        return;
    for (int k = 0; k < mirror->faceGroupCount(); ++k) {
        KZBufferGroup *group = mirror->faceGroup(k);
        if (group->drawCount <= 0)
            continue;
        setFaceMaterial(program, group->basicShader(), hidden);
        group->vertexBuffer->bind();
        group->indexBuffer->bind();
        {
            Attributes attributes(program);
            faceAttributes(attributes, true, false);
            glDrawElements(GL_TRIANGLES, group->drawCount, GL_UNSIGNED_INT, nullptr);
        }
        group->indexBuffer->release();
        group->vertexBuffer->release();
    }
    program->release();
}

void KZRenderer::drawFaceGroupsLit(KZRendererMesh *mirror, KZCameraNode *camera)
{
    drawFaceGroups(mirror, camera, false);
}

void KZRenderer::drawFaceGroupsHidden(KZRendererMesh *mirror, KZCameraNode *camera)
{
    drawFaceGroups(mirror, camera, true);
}

// --- Background, blueprints, grid ---------------------------------------------------------------

bool KZRenderer::drawBackground(KZCameraNode *camera, const QColor &background)
{
    // Works in two steps: the quad's vertices are rewritten in place, then drawn with an identity
    // matrix. False means nothing was drawn, either because the buffer could not be mapped or
    // because the program is not usable.
    KZOpenGLBuffer *buffer = quadVertexBuffer(BackgroundQuad);
    if (!buffer || !buffer->bind())
        return false;
    // Mapped for reading and writing because the default case below leaves the colours as they
    // are; a write-only mapping gives no promise about contents that are not rewritten.
    auto *vertices = static_cast<KZLineVertex *>(buffer->map(QOpenGLBuffer::ReadWrite));
    if (!vertices) {
        buffer->release();
        return false;
    }
    // These are clip coordinates, which the identity matrix passes through, so the quad covers the
    // whole viewport. Corners 0 and 1 are the bottom edge and 2 and 3 the top, an order the colour
    // loop relies on.
    static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].position[0] = corners[i][0];
        vertices[i].position[1] = corners[i][1];
        vertices[i].position[2] = 0.0f;
    }
    const float c[3] = {float(background.redF()), float(background.greenF()), float(background.blueF())};
    const int mode = settings() ? settings()->gradBG : 0;
    // The gradient follows the camera's x rotation. In mode 1 a rotation of 0 gives bottom -0.15
    // and top 0.3; a rotation of 90 gives t = 0.5, so the bottom is clamped to 0 and the top to
    // 0.4.
    const float t = camera->rotation().x / 180.0f;
    float bottom = 0.0f;
    float top = 0.0f;
    bool write = true;
    switch (mode) {
    case 0:
        break;
    case 1:
        bottom = qBound(-0.15f, t - 0.15f, 0.0f);
        top = qBound(0.0f, t + 0.3f, 0.4f);
        break;
    case 2:
        // The reverse of mode 1: the bottom is lightened and the top darkened. At rotation 0 the
        // bottom gets 0.15, and the top's -0.35 is clamped to -0.15.
        bottom = qBound(0.0f, 0.15f - t, 0.2f);
        top = qBound(-0.15f, -0.35f - t, 0.0f);
        break;
    default:
        write = false;  // the colours already in the buffer stay
        break;
    }
    if (write) {
        for (int i = 0; i < 4; ++i) {
            // The same offset is added to all three channels, so the hue shifts only slightly. The
            // sum is not clamped here: a white background with a top offset of 0.3 stores 1.3.
            const float offset = i < 2 ? bottom : top;
            for (int j = 0; j < 3; ++j)
                vertices[i].color[j] = c[j] + offset;
            vertices[i].color[3] = 1.0f;
        }
    }
    // The buffer must be unmapped before it is drawn from, and drawQuad binds it again itself.
    buffer->unmap();
    buffer->release();

    KZOpenGLShaderProgram *program = this->program(Face2DProgram);
    if (!program || !program->bindLinked())
        return false;
    const Matrix4 identity;
    program->setVertMatrix(identity.data());
    drawQuad(BackgroundQuad, program);
    program->release();
    return true;
}

void KZRenderer::drawBluePrints(KZCameraNode *camera, bool front)
{
    // Set ahead of the early returns, so that the usual blending is in force afterwards even when
    // there are no images to draw.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    // The drawable images are gathered first so that a project without any leaves before a program
    // is bound, and also before the depth clear at the end.
    struct Entry
    {
        KZBluePrint *blueprint;
        QOpenGLTexture *texture;
    };
    QVector<Entry> entries;
    for (KZBluePrint *blueprint : project->bluePrints()) {
        // Draw order 1 belongs to the pass in front of the model and 0 to the pass behind it. A
        // blueprint with another value is drawn by neither.
        if (!blueprint || blueprint->isDeleted() || !blueprint->isVisible() || blueprint->textureIndex() < 0
            || blueprint->drawOrder() != (front ? 1 : 0))
            continue;
        if (QOpenGLTexture *texture = glTextureOf(blueprint->textureIndex()))
            entries.append({blueprint, texture});
    }
    if (entries.isEmpty())
        return;
    KZOpenGLShaderProgram *program = this->program(BlueprintProgram);
    if (!program || !program->bindLinked())
        return;
    for (const Entry &entry : qAsConst(entries)) {
        const KZBluePrint *blueprint = entry.blueprint;
        // Mode 1 adds the image to what is there. Mode 2 multiplies: a picture value of 0.5 over
        // 0.8 gives 0.4, so white leaves the background unchanged. Other values blend by alpha.
        const int blend = blueprint->blendMode();
        if (blend == 1)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        else if (blend == 2)
            glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        else
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        program->setUniformValue("mode", blueprint->projection());
        program->setUniformValue("blend", blend);
        program->setUniformValue("alpha", blueprint->opacity());

        const KZTransformSRT srt = blueprint->localSRT();
        const float w = float(entry.texture->width());
        const float h = float(entry.texture->height());
        // The longer side gets a half-size of 50 and the shorter keeps the aspect ratio. A 200 by
        // 100 texture at scale 1 gives sx = 50 and sy = 25, a quad of 100 by 50 units. The lower
        // limit of 1 keeps an empty texture from causing a division by zero.
        const float longer = qMax(qMax(w, h), 1.0f);
        const float sx = w / longer * 50.0f * srt.scale.x;
        const float sy = h / longer * 50.0f * srt.scale.y;
        static const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        static const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        Vector3 positions[4];
        for (int i = 0; i < 4; ++i)
            positions[i] = Vector3(corners[i][0] * sx, corners[i][1] * sy, 0.0f);
        // In this branch the two matrix uniforms carry other contents than usual: the projection
        // slot gets the facing matrix and the model-view slot the camera's combined view and
        // projection. The positions stay in the blueprint's own plane.
        if (blueprint->projection() == 1) {
            // Facing the camera: the inverse view rotation, then the blueprint's place.
            Matrix4 facing = kzcamera::inverted(rotationPart(camera->view()));
            facing = facing * kzcamera::translationMatrix(srt.translation);
            program->setProjMatrix(facing.data());
            program->setMvMatrix(camera->viewProjection().data());
        } else {
            // Here the uniforms hold the camera's matrices alone, so the blueprint's rotation and
            // translation are applied to the corners on the CPU, rotation first.
            setCameraMatrices(program, camera);
            for (Vector3 &p : positions)
                p = (p * srt.rotation) + srt.translation;
        }
        // The multiplying blend factors do not read the source alpha, so the vertex alpha is left
        // at 1 there. The opacity still reaches the program through the alpha uniform set above.
        const float alpha = blend == 2 ? 1.0f : blueprint->opacity();
        KZTexVertex vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = texVertex(positions[i].x, positions[i].y, 1, 1, 1, alpha, uvs[i][0], uvs[i][1]);
        // The rotated corners may have any depth, while texVertex stores 0, so z is filled in
        // separately.
        for (int i = 0; i < 4; ++i)
            vertices[i].position[2] = positions[i].z;
        // One vertex buffer serves every blueprint, so each image has to be written and drawn
        // before the next one overwrites it. An image whose corners cannot be written is left out.
        if (!writeTexQuad(quadVertexBuffer(BlueprintQuad), vertices, QOpenGLBuffer::ReadWrite))
            continue;
        entry.texture->bind(0);
        program->setUniformValue("texture", 0);
        drawQuad(BlueprintQuad, program);
        entry.texture->release(0);
    }
    program->release();
    // Reached only when at least one image was eligible and the program was bound. The front pass
    // keeps the depth buffer as it is.
    if (!front)
        glClear(GL_DEPTH_BUFFER_BIT);  // images behind the model never hide it
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void KZRenderer::drawGrid(KZGridNode *grid, KZCameraNode *camera)
{
    // While the 3D paint tool is in use the UV view shows no grid; other views still do.
    if (!grid || (isUVView(camera) && KZTool::currentToolId() == KZTool::Id3DPaint))
        return;
    setLineWidth(settings() ? settings()->lineWidth : 1.0f);
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(LineProgram), camera);
    if (!program)
        return;
    // The buffers must be current before the draw. A grid that is not dirty reuses what the last
    // update wrote.
    if (grid->isDirty())
        grid->updateBuffers();
    grid->draw(program);
    program->release();
}

// --- Meshes -------------------------------------------------------------------------------------

bool KZRenderer::drawOutline(KZRendererMesh *mirror, KZCameraNode *camera)
{
    // Reads the same vertex and index buffers as the shaded draw, so a fill must have run before.
    // It sets no culling itself: drawMeshes wraps the calls in beginOutline and endOutline,
    // without which the shell would cover the model.
    KZOpenGLShaderProgram *program = this->program(OutlineProgram);
    const int percent = solution() ? solution()->outlineSize() : 0;
    bool drew = false;
    for (int k = 0; k < mirror->faceGroupCount(); ++k) {
        KZBufferGroup *group = mirror->faceGroup(k);
        const KZBasicShaderNode *shader = group->basicShader();
        if (!outlineDrawn(shader) || group->drawCount <= 0)
            continue;
        // The program is bound for each outlined group and released after it, so a mesh without
        // outlines binds nothing. If it cannot be bound, the answer tells whether an earlier group
        // was drawn.
        if (!program || !program->bindLinked())
            return drew;
        setCameraMatrices(program, camera);
        setUniform4(program, "outlineCol", float(shader->outlineColor.redF()),
                    float(shader->outlineColor.greenF()), float(shader->outlineColor.blueF()), 1.0f);
        // A size setting of 100 with a material width of 1 gives 100 * 1 * 0.001 = 0.1, used for
        // all three axes. A size setting of 0 would give no rim, and drawMeshes skips the pass in
        // that case.
        const float size = float(percent) * shader->outlineWidth * 0.001f;
        program->setUniformValue("outline_size", size, size, size);
        group->vertexBuffer->bind();
        group->indexBuffer->bind();
        {
            Attributes attributes(program);
            faceAttributes(attributes, false, false);
            glDrawElements(GL_TRIANGLES, group->drawCount, GL_UNSIGNED_INT, nullptr);
        }
        group->indexBuffer->release();
        group->vertexBuffer->release();
        program->release();
        drew = true;
    }
    return drew;
}

// Draws the face groups with the full material. The camera and light uniforms are set once, the
// material uniforms for every group, and each group's textures are bound just around its draw. The
// index lists must come from a fill that has already run.
void KZRenderer::drawShaded(KZRendererMesh *mirror, KZCameraNode *camera)
{
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(RealProgram), camera);
    if (!program)
        return;
    program->setNormalMatrix(camera->normalMatrix().constData());
    const Vector3 light = camera->lightPosition();
    program->setLightPos(light.x, light.y, light.z);
    const Vector3 eye = camera->eyePosition();
    program->setCameraPos(eye.x, eye.y, eye.z);
    // Only the turning of the view is passed, so the value does not change when the camera moves
    // without rotating.
    program->setRotMatrix(rotationPart(camera->view()).data());
    setUniform3(program, "lightCol", solution() ? solution()->lightColor() : QColor(Qt::black), 1.65f);
    const KZEnvironment *filter = filters();
    static const char *const flags[] = {"use_texture", "use_sphere", "use_toon", "use_normal", "use_multi", "isflat"};

    for (int k = 0; k < mirror->faceGroupCount(); ++k) {
        KZBufferGroup *group = mirror->faceGroup(k);
        // The group's program serves here as a sign that a fill has run since the group was made.
        // The draw itself uses the program bound above.
        if (!group->program || group->drawCount <= 0)
            continue;
        const KZBasicShaderNode *shader = group->basicShader();
        if (shader) {
            setUniform4(program, "diffuse", float(shader->diffuse.redF()), float(shader->diffuse.greenF()),
                        float(shader->diffuse.blueF()), float(shader->diffuse.alphaF()));
            setUniform3(program, "ambient", shader->ambient);
            setUniform3(program, "emissive", shader->emissive);
            setUniform3(program, "specular", shader->specular);
            program->setUniformValue("shininess", float(shader->shininess));
        } else {
            // Without a basic shader every material value is reset, alpha included, since uniforms
            // keep the values of the previous group until they are written again.
            setUniform4(program, "diffuse", 0.0f, 0.0f, 0.0f, 0.0f);
            for (const char *name : {"ambient", "emissive", "specular"})
                program->setUniformValue(name, 0.0f, 0.0f, 0.0f);
            program->setUniformValue("shininess", 0.0f);
        }
        // The switches start from 0 for every group, so an untextured one does not inherit those
        // of a textured one. The textured branch below then turns on what the material has.
        for (const char *name : flags)
            program->setUniformValue(name, 0);
        program->setUniformValue("shader_type", shader ? shader->shadingType : 0);

        // Textures: diffuse, sphere, toon, normal map and multi texture on units 0 to 4.
        QVector<QPair<QOpenGLTexture *, int>> bound;
        // The multi texture is not among the conditions because it counts only together with a
        // diffuse texture, which already satisfies the test.
        const bool textured = filter && filter->texture && shader
                              && (shader->diffuseTexture >= 0 || shader->sphereTexture >= 0
                                  || shader->toonTexture >= 0 || shader->normalTexture >= 0);
        if (textured) {
            program->setUniformValue("use_texture", shader->diffuseTexture >= 0 ? 1 : 0);
            // Three states in one number: 0 for no sphere texture, 1 for one that is not
            // multiplied and 2 for one that is.
            program->setUniformValue("use_sphere", shader->sphereTexture < 0 ? 0 : shader->sphereMul ? 2 : 1);
            program->setUniformValue("use_toon", shader->toonTexture >= 0 ? 1 : 0);
            program->setUniformValue("use_normal", shader->normalTexture >= 0 ? 1 : 0);
            // The blend number is shifted by one so that 0 can mean no multi texture: blend 0 is
            // passed as 1 and blend 2 as 3.
            program->setUniformValue("use_multi", shader->diffuseTexture >= 0 && shader->multiTexture >= 0
                                                      ? shader->multiBlend + 1
                                                      : 0);
            program->setUniformValue("isflat", shader->diffuseTexture >= 0 && filter->flatTexture ? 1 : 0);
            const struct
            {
                qint32 index;
                const char *sampler;
            } textureSlots[] = {{shader->diffuseTexture, "dif_tex"}, {shader->sphereTexture, "sph_tex"},
                         {shader->toonTexture, "toon_tex"}, {shader->normalTexture, "normal_tex"},
                         {shader->multiTexture, "multi_tex"}};
            // The table order fixes the texture unit of each sampler, so adding or moving an entry
            // also moves the toon texture, which is recognised below by unit 2. Samplers get their
            // unit even when no texture is bound to it.
            for (int unit = 0; unit < 5; ++unit) {
                program->setUniformValue(textureSlots[unit].sampler, unit);
                QOpenGLTexture *texture = textureSlots[unit].index >= 0 ? glTextureOf(textureSlots[unit].index) : nullptr;
                if (!texture)
                    continue;
                // Clamping keeps lookups at the ends of the toon texture from wrapping round to
                // the opposite end. The wrap mode belongs to the texture object, not to the unit,
                // so it stays set after this draw.
                if (unit == 2)
                    texture->setWrapMode(QOpenGLTexture::ClampToEdge);
                texture->bind(uint(unit));
                // Notes the unit together with the texture, because the units in use can have
                // gaps: a material with diffuse and normal textures uses 0 and 3.
                bound.append({texture, unit});
            }
        }
        group->vertexBuffer->bind();
        group->indexBuffer->bind();
        {
            Attributes attributes(program);
            faceAttributes(attributes, true, true);
            glDrawElements(GL_TRIANGLES, group->drawCount, GL_UNSIGNED_INT, nullptr);
        }
        group->indexBuffer->release();
        group->vertexBuffer->release();
        for (const auto &texture : qAsConst(bound))
            texture.first->release(uint(texture.second));
        if (textured) {
            for (const char *name : flags)
                program->setUniformValue(name, 0);
        }
        // Binding to the higher units leaves one of them selected, so unit 0 is selected again for
        // later texture calls.
        glActiveTexture(GL_TEXTURE0);
    }
    program->release();
}

void KZRenderer::drawMeshes(KZCameraNode *camera)
{
    // Two routes. Without front mode, every mirror is brought up to date first, then the outlines
    // are drawn, then the shaded faces, from the same buffers. In front mode the outline needs an
    // index list that includes culled faces, so outline and shading may each need a fill of their
    // own.
    const KZViewOptions *options = camera->viewOptions();
    const KZEnvironment *filter = filters();
    const bool outline = filter && filter->outline && solution() && solution()->outlineSize() != 0;
    const QVector<KZMeshNode *> meshes = drawnMeshes();
    // The outline shell keeps only its sides turned away from the eye, which show as a rim
    // around the model. The model's faces towards the eye wind counter-clockwise in window
    // coordinates (the projection flips y), so those are the ones culled.
    const auto beginOutline = [this] {
        glFrontFace(GL_CCW);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
    };
    const auto endOutline = [this] {
        // Culling is turned off again because the shaded draw shows both sides of a face.
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
    };
    // A mirror whose face groups were never refilled (rebuilt since) has nothing to draw from.
    const auto unfilled = [](const KZRendererMesh *mirror) {
        for (int k = 0; k < mirror->faceGroupCount(); ++k) {
            if (!mirror->faceGroup(k)->program)
                return true;
        }
        return false;
    };

    if (!options || !options->frontMode) {
        QVector<KZMeshNode *> shown;
        for (KZMeshNode *mesh : meshes) {
            KZRendererMesh *mirror = mesh->rendererMesh();
            const quint32 flags = mesh->drawPassMask();
            const quint32 c = mesh->changed();
            // A mesh that feeds modifiers is not drawn itself, but the visible bytes of its faces
            // are still kept current.
            if (flags & DrawFeedsModifiers) {
                mirror->updateFaceVisibility();
                continue;
            }
            // Bit 0 of the change mask means vertex data changed, bit 1 the index lists. A mask of
            // 3 takes this branch, 2 alone rewrites the index lists, and 0 or higher bits alone
            // refresh just the visible bytes.
            if ((c & 1) || unfilled(mirror)) {
                // After moves alone only what they reach is rewritten.
                if (unfilled(mirror) || !mirror->refillMovedFaces())
                    mirror->refillFaces();
            } else if ((c & 3) == 2)
                mirror->refillFaceIndices();
            else
                mirror->updateFaceVisibility();
            // Tested after the refill, so a mesh whose faces are not drawn in this pass still has
            // a current mirror.
            if (flags & DrawFaces)
                shown.append(mesh);
        }
        if (outline) {
            beginOutline();
            for (KZMeshNode *mesh : qAsConst(shown))
                drawOutline(mesh->rendererMesh(), camera);
            endOutline();
        }
        for (KZMeshNode *mesh : qAsConst(shown))
            drawShaded(mesh->rendererMesh(), camera);
        return;
    }

    // Holds the meshes whose buffers, as the outline fill left them, can be used for shading
    // without another refill.
    QSet<KZMeshNode *> outlined;
    if (outline) {
        beginOutline();
        for (KZMeshNode *mesh : meshes) {
            KZRendererMesh *mirror = mesh->rendererMesh();
            const quint32 flags = mesh->drawPassMask();
            // Lets through just the meshes that draw their faces and do not feed modifiers; both
            // bits have to be looked at together.
            if ((flags & (DrawFaces | DrawFeedsModifiers)) != DrawFaces)
                continue;
            // The outline fill is kept between frames while its flag stands. The flag is set here
            // and cleared below after refillFaces, which replaces the index list the outline
            // depends on.
            if (!mirror->outlineFilled() || (flags & DrawCurrentNodeChanged)) {
                mirror->fillOutline();
                mirror->setOutlineFilled(true);
            }
            // A culled mesh is kept out of the set, because its outline index list also names
            // culled faces, which must not be shaded. It goes through refillFaces below instead.
            if (drawOutline(mirror, camera) && !(flags & DrawCulled))
                outlined.insert(mesh);
        }
        endOutline();
    }
    for (KZMeshNode *mesh : meshes) {
        KZRendererMesh *mirror = mesh->rendererMesh();
        const quint32 flags = mesh->drawPassMask();
        // The outline fill wrote positions, normals and indices and left colours and status alone.
        // That is enough unless the current node changed, which can alter the colours, so such a
        // mesh is refilled.
        if (outlined.contains(mesh) && !(flags & DrawCurrentNodeChanged)) {
            drawShaded(mirror, camera);
            continue;
        }
        if (flags & DrawFeedsModifiers) {
            mirror->updateFaceVisibility();
            continue;
        }
        // DrawFaces is itself one of the flags, so a mesh that is shaded here is refilled on every
        // pass; the saving for unchanged meshes comes from the outlined branch above. The full
        // fill is used because the partial one does not handle culling.
        if (flags != 0 || (mesh->changed() & 3) != 0 || unfilled(mirror)) {
            mirror->refillFaces();
            mirror->setOutlineFilled(false);
        }
        if (flags & DrawFaces)
            drawShaded(mirror, camera);
    }
}

void KZRenderer::drawEdges(KZCameraNode *camera)
{
    setLineWidth(settings() ? settings()->lineWidth : 1.0f);
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(RealLineProgram), camera);
    if (!program)
        return;
    const int tool = KZTool::currentToolId();
    for (KZMeshNode *mesh : drawnMeshes()) {
        if (mesh->edgeCount() == 0 || !(mesh->drawPassMask() & DrawEdges))
            continue;
        KZRendererMesh *mirror = mesh->rendererMesh();
        const quint32 c = mesh->changed();
        // The first match decides. Weight colours replace the normal ones while that tool is
        // active, and a culled mesh or a changed edge table needs the full refill before the
        // cheaper cases may be considered, since those rely on the numbering of the last build.
        if (tool == KZTool::IdWeight && mesh->isSelected())
            mirror->refillEdgeWeights();
        else if ((mesh->drawPassMask() & DrawCulled) || !mirror->edgeGroupCurrent())
            mirror->refillEdgesWithStatus();
        else if ((c & 3) == 2)
            mirror->refillEdgeIndicesWithStatus();
        else if (c & 1) {
            // On false the partial refill has written nothing, so the full one starts from an
            // unchanged buffer. A true answer means the moved positions are in place and the rest
            // is still valid.
            if (!mirror->refillMovedEdges())
                mirror->refillEdgesWithStatus();
        } else {
            // Nothing the buffers depend on has changed, so they are drawn again as they are and
            // just the front bytes of the edge records are set.
            mirror->setEdgesFront();
        }
        drawEdgeGroup(mirror, program);
    }
    program->release();
}

void KZRenderer::drawPoints(KZCameraNode *camera)
{
    setPointSize(settings() ? settings()->pointSize : 5.0f);
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(RealPointProgram), camera);
    if (!program)
        return;
    const int tool = KZTool::currentToolId();
    for (KZMeshNode *mesh : drawnMeshes()) {
        if (mesh->vertexCount() == 0 || !(mesh->drawPassMask() & DrawPoints))
            continue;
        KZRendererMesh *mirror = mesh->rendererMesh();
        const quint32 c = mesh->changed();
        // The point group does not exist until a fill first needs it. The partial and index
        // refills assume earlier contents, so the first draw is sent to refillPoints.
        const bool unbuilt = !mirror->pointGroup() || !mirror->pointGroup()->built;
        // The two weight tools come first and choose their mesh differently: one takes every
        // selected mesh, the other the current node alone. Both refill on each draw, whatever the
        // change mask says.
        if (tool == KZTool::IdWeight && mesh->isSelected())
            mirror->refillVertexWeightPoints();
        else if (tool == KZTool::IdBoneWeight && currentNode() == mesh)
            mirror->refillBoneWeightPoints();
        else if ((mesh->drawPassMask() & DrawCulled) || unbuilt)
            mirror->refillPoints();
        else if (c & 1) {
            // As with the edges, false means that nothing was written and the full refill has to
            // do the whole job.
            if (!mirror->refillMovedPoints())
                mirror->refillPoints();
        } else if ((c & 3) == 2)
            mirror->refillPointIndices();
        else
            mirror->setPointsFront();
        drawPointGroup(mirror, program);
    }
    program->release();
}

void KZRenderer::drawNormals(KZCameraNode *camera)
{
    // Normals are shown just while the normal tool is active, and below for selected meshes that
    // carry a normal tag.
    if (KZTool::currentToolId() != KZTool::IdNormal)
        return;
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    const int cx = int(camera->width()) / 2;
    const int cy = int(camera->height()) / 2;
    // Two screen points are taken back to the plane through the camera's target, to learn how long
    // a stretch of screen is in scene units at that depth.
    const Vector3 a = camera->screenToPlane(cx, cy, camera->target());
    const Vector3 b = camera->screenToPlane(cx + 200, cy + 200, camera->target());
    const Vector3 d = b - a;
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The lines keep their size on screen when the view is zoomed. The points are 200 pixels apart
    // both ways, about 283 along the diagonal, so a setting of 10 gives a tenth of that, about 28
    // pixels at the target's depth.
    const float length = (settings() ? settings()->normalLength : 10.0f) * 0.01f * distance;
    setLineWidth(settings() ? settings()->lineWidth : 1.0f);
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(LineProgram), camera);
    if (!program)
        return;
    for (KZMeshNode *mesh : KZRenderer::sceneMeshes().userMeshes) {
        // This walks the user meshes, not the list from drawnMeshes, so deletion, drawing switch
        // and mirror have to be tested here.
        if (!mesh->isSelected() || !mesh->drawEnabled() || !mesh->isVisible() || mesh->isDeleted()
            || !mesh->findTag(N_TAGNORMAL) || !mesh->rendererMesh())
            continue;
        // Builds the normal group if needed and rewrites it on every draw, because the length
        // depends on the view and can change while the mesh does not.
        mesh->rendererMesh()->refillNormals(length);
        drawGroup(mesh->rendererMesh()->normalGroup(), program, GL_LINES, false);
    }
    program->release();
}

// --- UV view ------------------------------------------------------------------------------------

void KZRenderer::drawUVTexture(KZCameraNode *camera)
{
    const KZEnvironment *filter = filters();
    if (!filter || !filter->uvTexture || !solution())
        return;
    QOpenGLTexture *texture = nullptr;
    const KZProject *project = KZProject::instance();
    // In mode 1 the picture is the diffuse texture of the current shader, provided that is a basic
    // shader; in other modes it is the current texture. If the chosen source has none, nothing is
    // drawn and the other source is not tried.
    if (settings() && settings()->uvViewMode == 1) {
        const KZNode *shaderNode = solution()->currentShader();
        if (shaderNode && shaderNode->nodeType() == N_BASICSHADER) {
            const auto *shader = static_cast<const KZBasicShaderNode *>(shaderNode);
            if (shader->diffuseTexture >= 0)
                texture = glTextureOf(shader->diffuseTexture);
        }
    } else if (project && solution()->currentTexture()) {
        texture = glTextureOf(project->textureIndex(solution()->currentTexture()));
    }
    if (!texture)
        return;
    // The brightness is applied through the vertex colours. While painting it is fixed at 1, so
    // the texture shows its own colours.
    const float b = KZTool::currentToolId() == KZTool::Id3DPaint ? 1.0f : (settings() ? settings()->uvBrightness : 1.0f);
    // The quad spans 0 to 100 in both directions, the scale on which the UV edge and point groups
    // are drawn, so a texture coordinate of 0.5 lies at 50 under the matching UV point.
    const KZTexVertex vertices[4] = {texVertex(0, 0, b, b, b, 1, 0, 0), texVertex(100, 0, b, b, b, 1, 1, 0),
                                     texVertex(100, 100, b, b, b, 1, 1, 1), texVertex(0, 100, b, b, b, 1, 0, 1)};
    if (!writeTexQuad(quadVertexBuffer(UVTextureQuad), vertices, QOpenGLBuffer::WriteOnly))
        return;
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(UVTextureProgram), camera);
    if (!program)
        return;
    texture->bind(0);
    program->setUniformValue("texture", 0);
    drawQuad(UVTextureQuad, program);
    texture->release(0);
    program->release();
}

void KZRenderer::drawUVEdges(KZCameraNode *camera)
{
    const KZViewOptions *options = camera->viewOptions();
    if (!options || !options->showEdges)
        return;
    setLineWidth(settings() ? settings()->lineWidth : 1.0f);
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(LineProgram), camera);
    if (!program)
        return;
    // The edges are drawn mesh by mesh inside one binding of the program. drawUVEdgeGroup checks
    // the view type again, so in another view nothing is refilled or drawn.
    forUVMeshes(DrawUVEdges, [&](KZRendererMesh *mirror) { drawUVEdgeGroup(mirror, program, camera); });
    program->release();
}

void KZRenderer::drawUVPoints(KZCameraNode *camera)
{
    const KZViewOptions *options = camera->viewOptions();
    if (!options || !options->showVertices)
        return;
    setPointSize(settings() ? settings()->pointSize : 5.0f);
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(LineProgram), camera);
    if (!program)
        return;
    // Uses the line program for points as well, with the positions the refill writes in the 0 to
    // 100 square, not pixels.
    forUVMeshes(DrawUVPoints, [&](KZRendererMesh *mirror) { drawUVPointGroup(mirror, program); });
    program->release();
}

void KZRenderer::drawUVMeshOverlay(KZCameraNode *camera, KZCameraNode *overlayCamera)
{
    const KZViewOptions *options = camera->viewOptions();
    KZNode *node = currentNode();
    if (!options || !options->showFaces || !overlayCamera || !node || node->nodeType() != N_MESH)
        return;
    auto *mesh = static_cast<KZMeshNode *>(node);
    if (!mesh->rendererMesh())
        return;
    setLineWidth(settings() ? settings()->lineWidth : 1.0f);
    KZOpenGLShaderProgram *program = this->program(LineProgram);
    if (!program || !program->bindLinked())
        return;
    // The overlay camera's picture fitted into this view.
    Matrix4 projection;
    if (overlayCamera->isOrtho()) {
        // The projection is copied, so the aspect correction leaves the overlay camera as it was.
        projection = overlayCamera->projection();
        // Corrects x for the different shapes of the two views. An overlay camera of 1200 by 600
        // shown in a view of 800 by 600 gives 1.5 / 1.0, so x is widened by 1.5. The lower limits
        // of 1 prevent a division by a zero-sized view.
        const float aspect = (overlayCamera->width() / qMax(camera->width(), 1.0f))
                             / (overlayCamera->height() / qMax(camera->height(), 1.0f));
        projection.m[0] *= aspect;
    } else {
        const int width = int(overlayCamera->width());
        const int height = int(overlayCamera->height());
        // The perspective projection is obtained by giving the overlay camera this view's size for
        // a moment. The old size must be put back before the camera is used again below and by its
        // own view.
        overlayCamera->setViewportSize(int(camera->width()), int(camera->height()));
        projection = overlayCamera->projection();
        overlayCamera->setViewportSize(width, height);
    }
    program->setProjMatrix(projection.data());
    program->setMvMatrix(overlayCamera->view().data());
    // Must precede updateFaceVisibility, because visibility with culling is decided from the
    // screen positions of the last projection, which may have been made by another camera.
    mesh->projectVertices(overlayCamera);
    if (mesh->edgeCount() > 0) {
        mesh->rendererMesh()->updateFaceVisibility();
        drawEdgeGroupRefreshed(mesh->rendererMesh(), program);
    }
    program->release();
}

// --- Bones, modifier displays and tool overlays -------------------------------------------------

namespace {

// Brings an overlay or marker mesh up to date: its pending update, then its mirror when its element set changed.
void refreshOverlay(KZMeshNode *mesh)
{
    // The update goes first because it can itself raise change bits, among them the one that asks
    // for a rebuild. Tested the other way round, a new element set would be refilled into buffers
    // of the old size.
    if (mesh->dirty() != 0)
        mesh->update(mesh->dirty());
    if (mesh->changed() & KZMeshNode::RenderRebuild)
        mesh->uploadRenderData(true);
}

// The tools that draw the skeleton in bone mode (tags and markers).
enum BoneToolId { BoneTool = 16, AnimationTool = 18 };

// "Selected PhysicsNode": the colour of the current tag's display mesh.
constexpr int kCurrentPhysicsColor = 28;
// "Active Control" and "Selected Control": the anchor boxes, of a selected or current bone.
constexpr int kActiveControlColor = 26;
constexpr int kSelectedControlColor = 27;

bool inBoneMode()
{
    const int id = KZTool::currentToolId();
    return id == BoneTool || id == AnimationTool;
}

// The skeleton the bone tools work on: the bone panel's page, else the current bone's, else the
// current node when it is one.
const KZBoneContainer *currentSkeletonToDraw()
{
    if (!solution())
        return nullptr;
    // The casts also yield null for a null pointer, so each step covers both nothing being
    // selected and something of another type. A deleted container is passed over and the next
    // source is tried.
    if (auto *page = qobject_cast<const KZBoneContainer *>(solution()->currentBoneContainer());
        page && !page->isDeleted())
        return page;
    if (auto *bone = qobject_cast<const KZBone *>(solution()->currentBone())) {
        auto *container = qobject_cast<const KZBoneContainer *>(bone->ctrlContainer());
        if (container && !container->isDeleted())
            return container;
    }
    auto *node = qobject_cast<const KZBoneContainer *>(currentNode());
    return node && !node->isDeleted() ? node : nullptr;
}

// The skeletons to draw: visible and not deleted, in the project's order.
QVector<KZBoneContainer *> drawnSkeletons()
{
    QVector<KZBoneContainer *> skeletons;
    const KZProject *project = KZProject::instance();
    if (!project)
        return skeletons;
    for (KZCtrlNode *node : project->ctrlNodes()) {
        auto *container = qobject_cast<KZBoneContainer *>(node);
        // The node type is compared as well as the class, so an object that passes the cast but
        // has another type number is not drawn.
        if (container && container->nodeType() == N_BONECONTAINER && container->isVisible() && !container->isDeleted())
            skeletons.append(container);
    }
    return skeletons;
}

bool drawsBone(const KZBone *bone)
{
    return bone && !bone->isDeleted() && bone->isVisible();
}

zvm::Vector4 displayColour(int number)
{
    const QColor c = settings() ? settings()->displayColor(number) : QColor(Qt::white);
    return zvm::Vector4(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF()));
}

// The override slot of the edge colour (the unselected edges of a display mesh).
constexpr int kEdgeColourSlot = 2;

// Gives a display mesh its edge colour; a change is refilled.
void colourEdges(KZMeshNode *mesh, const zvm::Vector4 &wanted)
{
    const zvm::Vector4 shown = mesh->overrideColor(kEdgeColourSlot);
    // Exact comparison is enough, since an unchanged colour comes through the same conversion each
    // time. Returning early avoids marking the mesh as changed, and so refilling it, on every
    // frame.
    if (shown.x == wanted.x && shown.y == wanted.y && shown.z == wanted.z && shown.w == wanted.w)
        return;
    mesh->setOverrideColor(kEdgeColourSlot, wanted);
    // The new colour reaches the buffers only through a refill, so callers must set the colour
    // before they test changed().
    mesh->setChanged(KZMeshNode::RenderVertexData);
}

// Gives a tag's display mesh the current-tag colour or the tag's own.
void colourTagMesh(KZMeshNode *mesh, const zvm::Vector4 &own, bool current)
{
    static_assert(KZTagRigidBody::ColorSlot == kEdgeColourSlot, "tag meshes colour their edges");
    colourEdges(mesh, current ? displayColour(kCurrentPhysicsColor) : own);
}

} // namespace

// What the physics tags of the bones are drawn with, read once per frame.
struct KZRenderer::BoneTagDraw
{
    KZCameraNode *camera;
    // Bound again for each skeleton by drawBones, since the face and marker draws in between bind
    // other programs. Null until the first binding.
    KZOpenGLShaderProgram *program;  // the bound line program
    bool rigidBodies;                // the filters' "Rigid Body" and "Joint"
    bool joints;
    bool front;                      // the view's front mode
    // Compared by address alone to find the tag to emphasise; it may be null, in which case none
    // is.
    const KZNode *currentTag;
    float handleRatio;
};

void KZRenderer::drawBones(KZCameraNode *camera)
{
    const QVector<KZBoneContainer *> skeletons = drawnSkeletons();
    // Runs before the return for an empty list, so the buffers are also freed when the last
    // skeleton is hidden or deleted.
    dropBoneBatches(&skeletons);
    if (skeletons.isEmpty())
        return;
    setLineWidth(settings() ? settings()->lineWidth : 1.0f);
    const bool boneMode = inBoneMode();
    const KZEnvironment *filter = filters();
    const bool polygons = !filter || filter->bonePolygon;
    const KZViewOptions *options = camera->viewOptions();
    const KZBoneContainer *current = currentSkeletonToDraw();
    // The program is left null here because it is bound only inside the loop, after the faces of
    // each skeleton are drawn.
    BoneTagDraw tags{camera,
                     nullptr,
                     !filter || filter->rigidBody,
                     !filter || filter->joint,
                     options && options->frontMode,
                     solution() ? solution()->currentTag() : nullptr,
                     settings() ? settings()->handleRatio : 1.0f};

    for (KZBoneContainer *skeleton : skeletons) {
        // The batch lives in its own heap object, so this reference stays valid even when the list
        // of batches grows.
        const BoneBatch &batch = boneBatch(skeleton, camera);
        drawBoneFaces(batch, camera, polygons);

        // Lines: the bodies, full strength for the skeleton being edited, then the physics tags.
        tags.program = bindWithCamera(this->program(LineAlphaProgram), camera);
        // Skips the rest of this skeleton, markers included; its faces have already been drawn.
        if (!tags.program)
            continue;
        drawBoneLines(batch, tags.program, boneMode && skeleton == current ? 1.0f : 0.5f);
        if (boneMode) {
            for (KZBone *bone : skeleton->bones()) {
                if (drawsBone(bone))
                    drawBoneTags(bone, tags);
            }
        }
        tags.program->release();

        // Markers at the posed heads and tails, in bone mode for the skeleton being edited.
        if (boneMode && skeleton == current)
            drawJointMarkers(skeleton, camera);
    }
}

// Defined here, where KZOpenGLBuffer is a complete type, which the batch's owning pointers need in
// order to delete their buffers.
KZRenderer::BoneBatch::BoneBatch() = default;
KZRenderer::BoneBatch::~BoneBatch() = default;

void KZRenderer::dropBoneBatches(const QVector<KZBoneContainer *> *kept)
{
    // The skeleton pointers are compared but never followed, so an entry may belong to a container
    // that no longer exists. A null list keeps nothing and drops every batch. Erasing returns the
    // next entry, so the iterator advances in just one of the two paths.
    for (auto it = m_boneBatches.begin(); it != m_boneBatches.end();) {
        if (kept && kept->contains(const_cast<KZBoneContainer *>(it->first))) {
            ++it;
            continue;
        }
        // The GL storage is destroyed explicitly before the owners go, which needs a current
        // context of the share group.
        for (auto *buffer : {&it->second->faces, &it->second->lines}) {
            if (*buffer)
                (*buffer)->destroy();
        }
        it = m_boneBatches.erase(it);
    }
}

namespace {

// Fills a batch buffer of count vertices through write(out, room), which answers the vertices
// written; the buffer is made or resized as needed. The vertices written, 0 when the buffer
// cannot be made, does not fit the memory budget or cannot be mapped.
template <class Vertex, class Write>
int fillBatchBuffer(std::unique_ptr<KZOpenGLBuffer> &buffer, int count, Write write)
{
    // Computed in 64 bits and checked against the int range first, because the buffer's allocation
    // takes its size as an int and a product in 32 bits could overflow.
    const qint64 bytes = qint64(count) * qint64(sizeof(Vertex));
    if (count <= 0 || bytes > qint64(std::numeric_limits<int>::max()))
        return 0;
    // The size must match exactly, so one more edge means a new buffer, while a change of
    // positions or colours reuses the old one.
    if (!buffer || buffer->size() != int(bytes)) {
        if (buffer)
            buffer->destroy();
        // The old buffer is gone before room is asked for, so the two never exist side by side and
        // do not both count against memory.
        buffer.reset();
        if (!kzmemory::hasRoomFor(bytes))
            return 0;
        buffer = std::make_unique<KZOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
        if (!buffer->createAndAllocate(nullptr, int(bytes)))
            return 0;
    }
    if (!buffer->bind())
        return 0;
    int written = 0;
    if (auto *out = static_cast<Vertex *>(buffer->map(QOpenGLBuffer::WriteOnly))) {
        // The caller draws the number of vertices returned, not the size of the buffer, so a tail
        // that write leaves unwritten is never read.
        written = write(out, count);
        buffer->unmap();
    }
    buffer->release();
    return written;
}

} // namespace

KZRenderer::BoneBatch &KZRenderer::boneBatch(KZBoneContainer *skeleton, KZCameraNode *camera)
{
    auto it = std::find_if(m_boneBatches.begin(), m_boneBatches.end(),
                           [skeleton](const auto &entry) { return entry.first == skeleton; });
    if (it == m_boneBatches.end()) {
        m_boneBatches.emplace_back(skeleton, std::make_unique<BoneBatch>());
        // Appending can move the list's storage and invalidate the iterator, so it is taken again
        // from the new end.
        it = m_boneBatches.end() - 1;
    }
    BoneBatch &batch = *it->second;
    // Each drawn body brought up to date and projected (picking reads its screen positions).
    QVector<const KZBone *> drawn;
    QVector<KZMeshNode *> bodies;
    bool changed = false;
    int corners = 0;
    int ends = 0;
    for (KZBone *bone : skeleton->bones()) {
        if (!drawsBone(bone))
            continue;
        drawn.append(bone);
        for (int i = 0; i < bone->shapeMeshCount(); ++i) {
            KZMeshNode *mesh = bone->shapeMesh(i);
            if (!mesh)
                continue;
            // Noted before the update, because the projection below must follow every updated body
            // even if the update itself clears the pending state.
            const bool dirty = mesh->dirty() != 0;
            if (dirty)
                mesh->update(mesh->dirty());
            if (dirty || viewChanged())
                mesh->projectVertices(camera);
            // Read after the update, so that changes the update causes also lead to new batch
            // buffers. One changed body is enough to rewrite the whole skeleton.
            changed = changed || mesh->changed() != 0;
            // A point has no faces to draw.
            if (bone->viewType() != KZBone::ViewPoint) {
                // Such bodies have still been updated and projected above, so picking works for
                // them; they just add nothing to the batch.
                bodies.append(mesh);
                corners += KZRendererMesh::triangleVertexCount(mesh);
                ends += 2 * mesh->edgeCount();
            }
        }
    }
    // The list of bones is compared too, because hiding, showing or reordering bones changes the
    // batch without changing any body. When neither differs, last time's buffers are drawn again.
    if (changed || drawn != batch.bones) {
        batch.bones = drawn;
        // One material serves the whole batch: that of the first body with a face. It stays -1
        // when no body has any.
        batch.shaderIndex = -1;
        for (const KZMeshNode *mesh : qAsConst(bodies)) {
            if (mesh->faceCount() > 0 && mesh->faceAt(0)) {
                batch.shaderIndex = mesh->faceAt(0)->shaderIndex;
                break;
            }
        }
        // Each body continues where the previous one stopped. With room for 60 vertices, a first
        // body of 12 triangles writes 36, and the next starts at 36 with room for 24.
        batch.faceVertices = fillBatchBuffer<KZFaceVertex>(batch.faces, corners, [&](KZFaceVertex *out, int room) {
            int at = 0;
            for (const KZMeshNode *mesh : qAsConst(bodies))
                at += KZRendererMesh::writeTriangles(mesh, out + at, room - at);
            return at;
        });
        batch.lineVertices = fillBatchBuffer<KZLineVertex>(batch.lines, ends, [&](KZLineVertex *out, int room) {
            int at = 0;
            for (KZMeshNode *mesh : qAsConst(bodies))
                at += KZRendererMesh::writePlainEdges(mesh, out + at, room - at);
            return at;
        });
        // Clears the change masks after both buffers are written, since clearing earlier would
        // lose the change. It walks the drawn bones, not the batched bodies, so that point bodies
        // are cleared too and do not force a refill on every frame.
        for (const KZBone *bone : qAsConst(drawn)) {
            for (int i = 0; i < bone->shapeMeshCount(); ++i) {
                if (KZMeshNode *mesh = bone->shapeMesh(i)) {
                    mesh->clearChanged();
                    mesh->setDrawPassMask(0);
                }
            }
        }
    }
    return batch;
}

void KZRenderer::drawBoneFaces(const BoneBatch &batch, KZCameraNode *camera, bool polygons)
{
    if (batch.faceVertices <= 0 || !batch.faces)
        return;
    KZOpenGLShaderProgram *program = bindFaceProgram(camera);
    if (!program)
        return;
    const KZProject *project = KZProject::instance();
    // With polygons switched off the bodies are still drawn, but hidden, so they keep writing
    // depth. A shader that is missing or not a basic one falls back to black.
    setFaceMaterial(program, qobject_cast<const KZBasicShaderNode *>(project ? project->shader(batch.shaderIndex) : nullptr),
                    !polygons);
    batch.faces->bind();
    {
        Attributes attributes(program);
        faceAttributes(attributes, true, false);
        // No index list is needed, because the batch stores three separate vertices for every
        // triangle.
        glDrawArrays(GL_TRIANGLES, 0, batch.faceVertices);
    }
    batch.faces->release();
    program->release();
}

void KZRenderer::drawBoneLines(const BoneBatch &batch, KZOpenGLShaderProgram *program, float alpha)
{
    if (batch.lineVertices <= 0 || !batch.lines)
        return;
    // The program is bound by drawBones and stays bound for the physics tags that follow, which
    // set this uniform again for each tag.
    program->setUniformValue("alpha", alpha);
    batch.lines->bind();
    {
        Attributes attributes(program);
        lineAttributes(attributes, false);
        glDrawArrays(GL_LINES, 0, batch.lineVertices);
    }
    batch.lines->release();
}

void KZRenderer::drawBoneTags(KZBone *bone, const BoneTagDraw &draw)
{
    for (KZTagBase *tag : bone->tags()) {
        if (tag->isDeleted())
            continue;
        KZMeshNode *mesh = nullptr;
        zvm::Vector4 own;
        // When rigid bodies are filtered out, such a tag falls through to the joint test, whose
        // cast gives null. The mesh then stays null and the tag is skipped.
        if (auto *body = qobject_cast<KZTagRigidBody *>(tag); body && draw.rigidBodies) {
            mesh = body->displayMesh();
            own = body->color();
        } else if (auto *joint = qobject_cast<KZTagJoint *>(tag); joint && draw.joints) {
            mesh = joint->displayMesh();
            own = joint->color();
            // The joint's mesh is resized from the camera's scale at its position on each draw.
            // This comes before the pending update is looked at, so a new size is picked up in the
            // same frame.
            joint->updateMesh(0.1f * draw.camera->hundredPixelLength(joint->worldPosition()) * draw.handleRatio);
        }
        if (!mesh || !mesh->rendererMesh())
            continue;
        const bool isCurrent = tag == draw.currentTag;
        // Must come before changed() is tested: becoming the current tag, or ceasing to be it,
        // raises the vertex data bit, and the refill below then writes the new colour.
        colourTagMesh(mesh, own, isCurrent);
        if (mesh->dirty() != 0)
            mesh->update(mesh->dirty());
        mesh->projectVertices(draw.camera);
        if (mesh->changed() & KZMeshNode::RenderRebuild)
            mesh->uploadRenderData(true);
        if (draw.front) {
            // The pass mask has to be set before the refill, because the fills take from it
            // whether culling applies. The projection above gives the visibility test its screen
            // positions.
            mesh->setDrawPassMask(DrawCulled);
            if (mesh->changed() != 0)
                mesh->rendererMesh()->updateFaceVisibility();
        }
        if (mesh->changed() != 0)
            mesh->rendererMesh()->refillEdges();
        drawEdgeGroupAlpha(mesh->rendererMesh(), draw.program, isCurrent ? 1.0f : 0.7f);
        // Cleared after the draw, so an unchanged tag is drawn next time from the buffers filled
        // now.
        mesh->clearChanged();
    }
}

void KZRenderer::drawJointMarkers(KZBoneContainer *skeleton, KZCameraNode *camera)
{
    KZOpenGLShaderProgram *flat = this->program(Face2DProgram);
    if (!flat || !flat->bindLinked())
        return;
    for (KZBone *bone : skeleton->bones()) {
        if (!drawsBone(bone))
            continue;
        // The bone's ends are projected once, and only x and y of the result are used below: the
        // markers are flat shapes placed in pixels.
        const Vector3 ends[2] = {camera->project(bone->headPosition()), camera->project(bone->tailPosition())};
        // Asking for the markers makes them: only bone mode draws them.
        KZMeshNode *const markers[2] = {bone->headMarker(), bone->tailMarker()};
        for (int i = 0; i < 2; ++i) {
            KZMeshNode *mesh = markers[i];
            if (!mesh || !mesh->rendererMesh())
                continue;
            refreshOverlay(mesh);
            if (mesh->changed() != 0)
                mesh->rendererMesh()->refillEdges();
            Matrix4 place;
            place.setTranslation(Vector3(ends[i].x, ends[i].y, 0.0f));
            // Each marker keeps its own small shape around the origin and is moved by this matrix,
            // so a moving bone does not require the marker's buffers to be rewritten.
            flat->setVertMatrix(Matrix4::mul(place, camera->screenMatrix()).data());
            drawEdgeGroup(mesh->rendererMesh(), flat);
            mesh->clearChanged();
        }
    }
    flat->release();
}

void KZRenderer::drawModifierDisplays(KZCameraNode *camera)
{
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    const KZViewOptions *options = camera->viewOptions();
    const bool front = options && options->frontMode;
    const bool edges = options && options->showEdges;
    const bool points = options && options->showVertices;
    const KZNode *currentBone = solution() ? solution()->currentBone() : nullptr;
    setLineWidth(settings() ? settings()->lineWidth : 1.0f);
    setPointSize(settings() ? settings()->pointSize : 5.0f);

    for (KZModifierNode *modifier : project->modifiers()) {
        // A hidden modifier hides its display meshes.
        if (!modifier || modifier->isDeleted() || !modifier->isVisible())
            continue;
        for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
            KZMeshNode *mesh = modifier->attachedMesh(i);
            if (!mesh || mesh->isDeleted() || !mesh->isVisible() || !mesh->rendererMesh())
                continue;
            // An anchor box stands for its bone: shown with it, in the control colours.
            const KZBone *bone = mesh->anchorBone();
            bool emphasised = false;
            if (bone) {
                if (bone->isDeleted() || !bone->isVisible())
                    continue;
                emphasised = bone->isSelected() || bone == currentBone;
                // Done before the refresh and the changed() test below, so a bone that was just
                // selected gets its new colour in the same frame.
                colourEdges(mesh, displayColour(emphasised ? kSelectedControlColor : kActiveControlColor));
            }
            // The update tells the modifier of an edited mesh (its weights follow).
            refreshOverlay(mesh);
            mesh->projectVertices(camera);
            // Set just for the fills below, which read it to decide on culling, and put back to 0
            // at the end of the loop.
            mesh->setDrawPassMask(front ? quint32(DrawCulled) : 0u);
            KZRendererMesh *mirror = mesh->rendererMesh();
            if (mesh->changed() != 0) {
                // The fills run even when the modifier is not selected and nothing gets drawn,
                // because the change mask is cleared below and the change would otherwise be lost.
                mirror->refillFacesPlain();
                mirror->refillEdges();
            } else {
                mirror->updateFaceVisibility();
            }
            if (modifier->isSelected()) {
                if (edges && mesh->edgeCount() > 0) {
                    if (KZOpenGLShaderProgram *program = bindWithCamera(this->program(LineAlphaProgram), camera)) {
                        // Boxes of a selected or current bone are drawn at full strength, other
                        // anchor boxes at 0.4 and ordinary modifier meshes at 0.75.
                        drawEdgeGroupAlpha(mirror, program, emphasised ? 1.0f : bone ? 0.4f : 0.75f);
                        program->release();
                    }
                }
                KZOpenGLShaderProgram *program = this->program(PointProgram);
                if (points && mesh->vertexCount() > 0 && program && program->bindLinked()) {
                    // The point fill writes pixel positions, so the screen matrix takes the place
                    // of the camera's projection and view.
                    program->setVertMatrix(camera->screenMatrix().data());
                    drawScreenPointGroup(mirror, program);
                    program->release();
                }
            }
            mesh->clearChanged();
            mesh->setDrawPassMask(0);
        }
    }
}

// --- Tool overlays ------------------------------------------------------------------------------

namespace {

// Overlay draw mask bits of tool meshes.
enum OverlayBit { OverlayPoints = 0x1, OverlayLines = 0x2, OverlayFaces = 0x4, OverlayCulled = 0x8 };

// Accepts null, so callers can pass a tool's mesh straight in; the mask test asks for one of the
// overlay bits above.
bool drawsAsOverlay(const KZMeshNode *mesh, int bit)
{
    return mesh && mesh->rendererMesh() && mesh->isVisible() && (mesh->overlayDrawMask() & bit);
}

} // namespace

void KZRenderer::drawToolPointGizmos(KZCameraNode *camera)
{
    KZTool *tool = kzlive::currentTool();
    if (!tool || isUVView(camera))
        return;
    setPointSize(settings() ? settings()->pointSizeTools : 5.0f);
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(RealPointProgram), camera);
    if (!program)
        return;
    for (int i = 0; i < tool->pointGizmoCount(); ++i) {
        KZMeshNode *mesh = tool->pointGizmo(i);
        if (!mesh || !mesh->rendererMesh() || !mesh->isVisible())
            continue;
        refreshOverlay(mesh);
        // Counted after the refresh, because a pending update can add or remove vertices.
        if (mesh->vertexCount() == 0)
            continue;
        mesh->rendererMesh()->refillGizmoPoints();
        drawPointGroup(mesh->rendererMesh(), program);
    }
    program->release();
}

void KZRenderer::drawToolGizmoFaces(KZCameraNode *camera)
{
    KZTool *tool = kzlive::currentTool();
    if (!tool)
        return;
    const KZViewOptions *options = camera->viewOptions();
    const bool front = options && options->frontMode;
    for (int i = 0; i < tool->gizmoCount(); ++i) {
        KZMeshNode *mesh = tool->gizmo(i);
        if (!mesh || !mesh->rendererMesh())
            continue;
        // Every gizmo with a mirror is updated and projected here, even one whose faces are not
        // drawn. drawToolGizmoPoints neither updates nor projects, so it shows the state left by
        // earlier passes such as this one.
        if (mesh->dirty() != 0)
            mesh->update(mesh->dirty());
        mesh->projectVertices(camera);
        if (mesh->changed() & KZMeshNode::RenderRebuild)
            mesh->uploadRenderData(true);
        if (!mesh->drawEnabled())
            continue;
        // The mask must be set before the refill that reads it. Culling applies when both the view
        // is in front mode and the gizmo asks for it.
        mesh->setDrawPassMask(front && (mesh->overlayDrawMask() & OverlayCulled) ? quint32(DrawCulled) : 0u);
        mesh->rendererMesh()->refillFacesPlain();
        // In a UV view the fill above still runs, but the faces are not drawn.
        if (mesh->isVisible() && (mesh->overlayDrawMask() & OverlayFaces) && !isUVView(camera))
            drawFaceGroupsLit(mesh->rendererMesh(), camera);
    }
}

void KZRenderer::drawToolGizmoLines(KZCameraNode *camera)
{
    KZTool *tool = kzlive::currentTool();
    // In a UV view the gizmo lines belong to the UV tool alone; other tools show theirs in the
    // other views.
    if (!tool || (tool->toolId() != KZTool::IdUV && isUVView(camera)))
        return;
    setLineWidth(settings() ? settings()->lineWidthTools : 2.0f);
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(LineProgram), camera);
    if (!program)
        return;
    for (int i = 0; i < tool->gizmoCount(); ++i) {
        KZMeshNode *mesh = tool->gizmo(i);
        if (!drawsAsOverlay(mesh, OverlayLines) || mesh->edgeCount() == 0)
            continue;
        refreshOverlay(mesh);
        drawEdgeGroupRefreshed(mesh->rendererMesh(), program);
    }
    program->release();
}

void KZRenderer::drawToolGizmoPoints(KZCameraNode *camera)
{
    KZTool *tool = kzlive::currentTool();
    // In a UV view the 3D paint tool is let through as well as the UV tool, unlike in the line
    // pass.
    if (!tool || (tool->toolId() != KZTool::IdUV && tool->toolId() != KZTool::Id3DPaint && isUVView(camera)))
        return;
    setPointSize(settings() ? settings()->pointSizeTools : 5.0f);
    KZOpenGLShaderProgram *program = this->program(PointProgram);
    if (!program || !program->bindLinked())
        return;
    program->setVertMatrix(camera->screenMatrix().data());
    for (int i = 0; i < tool->gizmoCount(); ++i) {
        KZMeshNode *mesh = tool->gizmo(i);
        if (!drawsAsOverlay(mesh, OverlayPoints) || mesh->vertexCount() == 0)
            continue;
        drawScreenPointGroup(mesh->rendererMesh(), program);
    }
    program->release();
}

void KZRenderer::drawToolGuides(KZCameraNode *camera)
{
    KZTool *tool = kzlive::currentTool();
    if (!tool || (tool->toolId() != KZTool::IdUV && isUVView(camera)))
        return;
    setLineWidth(settings() ? settings()->lineWidthTools : 2.0f);
    KZOpenGLShaderProgram *program = bindWithCamera(this->program(LineProgram), camera);
    if (!program)
        return;
    for (int i = 0; i < tool->guideCount(); ++i) {
        KZMeshNode *mesh = tool->guide(i);
        if (!drawsAsOverlay(mesh, OverlayLines))
            continue;
        refreshOverlay(mesh);
        // Checked after the refresh, when the counts are current. A guide needs faces as well as
        // edges to be shown, although only its edges are drawn.
        if (mesh->faceCount() == 0 || mesh->edgeCount() == 0)
            continue;
        drawEdgeGroupRefreshed(mesh->rendererMesh(), program);
    }
    program->release();
}

void KZRenderer::drawToolScreenOverlays(KZCameraNode *camera)
{
    KZTool *tool = kzlive::currentTool();
    if (!tool)
        return;
    setLineWidth(settings() ? settings()->lineWidthTools : 2.0f);
    KZOpenGLShaderProgram *program = this->program(Face2DReverseProgram);
    if (!program || !program->bindLinked())
        return;
    program->setVertMatrix(camera->screenMatrix().data());
    for (int i = 0; i < tool->screenOverlayCount(); ++i) {
        KZMeshNode *mesh = tool->screenOverlay(i);
        if (!mesh || !mesh->rendererMesh() || !(mesh->overlayDrawMask() & OverlayLines))
            continue;
        refreshOverlay(mesh);
        // Visibility and edge count are tested after the refresh, since the update can change
        // them; an overlay that is hidden now may be shown by its own update.
        if (!mesh->isVisible() || mesh->edgeCount() == 0)
            continue;
        mesh->rendererMesh()->refillEdges();
        drawEdgeGroup(mesh->rendererMesh(), program);
    }
    program->release();
}

// --- Camera box ---------------------------------------------------------------------------------

void KZRenderer::drawCameraBox(KZCameraNode *camera, int state)
{
    KZOpenGLShaderProgram *program = this->program(HUDProgram);
    if (!program || !program->bindLinked())
        return;
    const float s = float(dpiScaled(18));
    const int buttons = camera->viewType() == KZCameraNode::Perspective ? 3 : 2;
    // Each button takes 1.5 s. With s = 18 and three buttons the row starts 81 pixels from the
    // right edge, and the last icon ends 9 pixels short of it.
    float x = camera->width() - float(buttons) * 1.5f * s;
    program->setVertMatrix(camera->screenMatrix().data());
    for (int i = 0; i < buttons; ++i, x += 1.5f * s) {
        // Icons come in pairs, the plain one first and the one for a set state bit after it:
        // button 1 uses icon 2, or 3 when bit 1 of the state is set.
        const int number = 2 * i + ((state & (1 << i)) ? 1 : 0);
        // Numbers grow with the button, so once one lies beyond the loaded icons the later ones do
        // too, and the loop can end.
        if (number >= iconTextureCount())
            break;
        const KZTexVertex vertices[4] = {texVertex(x, 0.5f * s, 1, 1, 1, 1, 0, 0),
                                         texVertex(x + s, 0.5f * s, 1, 1, 1, 1, 1, 0),
                                         texVertex(x + s, 1.5f * s, 1, 1, 1, 1, 1, 1),
                                         texVertex(x, 1.5f * s, 1, 1, 1, 1, 0, 1)};
        // The icons share one vertex buffer, so each is written and drawn in turn. If the write
        // fails the icon is skipped, and the loop still moves x on to the next place.
        if (!writeTexQuad(quadVertexBuffer(IconQuad), vertices, QOpenGLBuffer::WriteOnly))
            continue;
        QOpenGLTexture *texture = iconTexture(number);
        texture->bind(0);
        program->setUniformValue("texture", 0);
        drawQuad(IconQuad, program);
        texture->release(0);
    }
    program->release();
}
