#pragma once

#include "math/zvm.h"
#include "render/kzcontextplace.h"

#include <QByteArray>
#include <QOpenGLFunctions>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct KZBufferGroup;
class KZBone;
class KZBoneContainer;
class KZCameraNode;
class KZGridNode;
class KZMeshNode;
class KZNode;
class KZOpenGLBuffer;
class KZOpenGLShaderProgram;
class KZOpenGLWidget;
class KZRendererMesh;
class QColor;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLTexture;
class QSurface;

// The meshes one frame prepares: the user meshes and the drawn meshes (every user mesh plus the
// result mesh of every modifier and primitive), both in node-tree order.
struct KZFrameMeshes
{
    QVector<KZMeshNode *> userMeshes;
    QVector<KZMeshNode *> drawnMeshes;
};

// What the last frame preparation did, mesh by mesh in the order it happened; the counters of
// tests and diagnostics.
struct KZFrameReport
{
    QVector<KZMeshNode *> guiUpdates;       // updated on the GUI thread before the parallel map
    QVector<KZMeshNode *> parallelUpdates;  // updated by the parallel map
    QVector<KZMeshNode *> lateUpdates;      // updated on the GUI thread by prepareMesh
    QVector<KZMeshNode *> projections;      // projected (GUI thread or parallel map)
    QVector<KZMeshNode *> rebuilds;         // GPU mirror rebuilt
};

// The OpenGL resources that all views share: the table of GLSL programs, four fixed quads, the
// camera box's icon textures and the state that frame preparation compares from one frame to the
// next. There is one renderer per process (instance()); the first view whose OpenGL
// initialisation runs constructs it with its context current and calls initialize(). The views'
// contexts share their objects through Qt's global share context, so every view draws with the
// same programs and buffers. Per-mesh GPU data belongs to each mesh's mirror (KZRendererMesh), but
// the bodies of a skeleton's bones are drawn from buffers of the skeleton's own (BoneBatch).
//
// Programs: the GLSL 1.20 set under ":/glsl/Resources/" serves the compatibility contexts (GL
// modes 0 and 1); a core-profile context (mode 2) gets the GLSL 4.00 core set of the same
// programs under ":/glsl/Resources/core/" (same attributes, uniforms and results) and needs a
// vertex array object bound in each context (bindVertexArray). A program that fails to compile
// or link is logged with its name and log; one notice tells the user; it is never bound
// (KZOpenGLShaderProgram::bindLinked), so draws that need it are skipped.
class KZRenderer : public QOpenGLFunctions
{
public:
    // The draw-pass mask of a drawn mesh, recomputed by frame preparation in every frame and read
    // by the passes.
    enum DrawFlag : quint32 {
        DrawPoints = 0x01,
        DrawEdges = 0x02,
        DrawFaces = 0x04,
        DrawEdgesOver = 0x08,
        DrawFeedsModifiers = 0x10,  // or an intermediate / source-hidden modifier result
        DrawCulled = 0x20,
        DrawPointsOver = 0x40,
        DrawCurrentModEdges = 0x80,
        DrawCulledUnemphasised = 0x200,
        DrawCurrentNodeChanged = 0x400,
        // The UV passes draw the edges and points of the meshes marked to draw them over.
        DrawUVEdges = DrawEdgesOver,
        DrawUVPoints = DrawPointsOver,
    };

    // The program table, in load order.
    enum Program {
        PointProgram,
        LineProgram,
        LineAlphaProgram,
        FaceProgram,
        FaceTextureProgram,
        Face2DProgram,
        Face2DReverseProgram,
        ConstFaceProgram,
        UVTextureProgram,
        HUDProgram,
        BlueprintProgram,
        RealProgram,
        RealPointProgram,
        RealLineProgram,
        OutlineProgram,
        ProgramCount
    };
    // The fixed quads (two triangles each, 32-bit indices).
    enum Quad {
        BackgroundQuad,  // 4 KZLineVertex in normalised device coordinates
        UVTextureQuad,   // 4 KZTexVertex on the UV square 0..100
        IconQuad,        // 4 KZTexVertex, positions written per camera-box button
        BlueprintQuad,   // 4 KZTexVertex on the square 0..100
        QuadCount
    };
    // Where a failed program is reported to the user. The default shows a message box; tests
    // replace it.
    using FailureNotifier = std::function<void(const QString &text)>;

    // Needs a current OpenGL context: initialises the GL functions for it and logs the "CPU
    // Info:" and "OpenGL Info:" blocks.
    KZRenderer();
    ~KZRenderer();

    KZRenderer(const KZRenderer &) = delete;
    KZRenderer &operator=(const KZRenderer &) = delete;

    // The process-wide renderer, or null while none exists.
    static KZRenderer *instance();

    // Loads the programs, creates the fixed quads and icon textures, lets the tools create their
    // gizmos and marks the renderer initialised.
    void initialize(KZOpenGLWidget *view);
    // Loads the set that fits the current context's profile.
    void loadPrograms();
    // Loads the table from the files in folder (ending with '/').
    void loadProgramsFrom(const QString &folder);
    // Frees every GPU object of the renderer (nothing unless initialised).
    void release();
    bool isInitialised() const { return m_initialised; }

    // GPU work outside a view's paint is bracketed by these: the global share context is made
    // current on the renderer's own surface, and afterwards the context that was current before
    // is made current again. Nothing when there is no renderer or no global share context.
    static void makeShareContextCurrent();
    static void doneShareContext();

    // As makeShareContextCurrent, but the place's context while it and its surface exist (undone
    // by doneShareContext). Buffers are deleted in the context that made them: a buffer deleted
    // from another context of the group waits for its own, and Mesa walks every waiting buffer at
    // each later deletion, so that freeing many meshes from the share context grows with the
    // square of their number.
    static void makeContextCurrent(const KZContextPlace &place);

    // In a core-profile context: binds that context's vertex array object, creating it on first
    // use (it belongs to the context). Nothing in a compatibility context.
    void bindVertexArray();
    bool isCoreProfile() const { return m_coreProfile; }

    KZOpenGLShaderProgram *program(Program id) const { return m_programs[id].get(); }
    // The names of the programs that failed to compile or link at the last load.
    QStringList failedPrograms() const { return m_failedPrograms; }
    static void setFailureNotifier(FailureNotifier notifier);

    KZOpenGLBuffer *quadVertexBuffer(Quad quad) const { return m_quadVertices[quad].get(); }
    KZOpenGLBuffer *quadIndexBuffer(Quad quad) const { return m_quadIndices[quad].get(); }
    int iconTextureCount() const { return int(m_iconTextures.size()); }
    QOpenGLTexture *iconTexture(int i) const { return m_iconTextures[size_t(i)].get(); }

    // Fixed quads and icons (kzrendererquads.cpp).
    void createIconQuad();
    void addIconImage(const QString &path);
    void createBackgroundQuad();
    void createUVQuad();
    void createTextureQuad();
    // Rewrites the UV-texture quad's colour from UVOperation/Brightness (full brightness while
    // the 3D paint tool is current); the preferences call it when they are applied.
    void updateUVQuadBrightness();

    // Frame preparation (kzrendererframe.cpp), GUI thread. prepareFrame brings the meshes up to
    // date for the view of the camera before its passes draw; endFrame clears their render change
    // masks afterwards and ends the frame. Without arguments they take the project's lists.
    //
    // Threads: the pending updates of visible meshes that feed no modifier run in one parallel
    // map on Qt Concurrent's global pool, the projections of the visible meshes that need it in a
    // second one; the GUI thread waits for each. Every update of a mesh that feeds modifiers, and
    // with it every modifier notification, runs on the GUI thread; a job tells no owning modifier
    // either: owners are told on the GUI thread after the map. So no modifier is ever entered
    // from two threads, and a job writes only its own mesh.
    void prepareFrame(KZCameraNode *camera);
    void prepareFrame(KZCameraNode *camera, const KZFrameMeshes &meshes);
    void prepareMesh(KZMeshNode *mesh, KZCameraNode *camera, bool matrixChanged);
    void endFrame();
    void endFrame(const KZFrameMeshes &meshes);
    // The project's lists (empty while there is no project).
    static KZFrameMeshes sceneMeshes();
    const KZFrameReport &lastFrameReport() const { return m_report; }

    // Draw passes (kzrendererpasses.cpp), GUI thread, inside a view's paint after prepareFrame.
    // Each pass binds its program, sets the uniforms from the camera, has the mirrors refill what
    // their render change masks and draw flags ask for and draws. The view calls them in this
    // order: background, blueprints behind, grid, meshes, edges, (UV view: texture, edges),
    // points, normals, (UV view: points, mesh overlay), bones, modifier displays, blueprints in
    // front, the tool overlays, the camera box.
    //
    // drawBackground fills the view with the background colour, as a gradient by "GL/GradBG"
    // and the camera's pitch; false when the quad could not be written (the view clears instead).
    bool drawBackground(KZCameraNode *camera, const QColor &background);
    // The visible blueprints of one draw order (front: in front of the model); behind the model
    // they leave the depth buffer cleared.
    void drawBluePrints(KZCameraNode *camera, bool front);
    void drawGrid(KZGridNode *grid, KZCameraNode *camera);
    // The shaded faces of the drawn meshes (with their outlines when the "Outline" filter is on).
    void drawMeshes(KZCameraNode *camera);
    void drawEdges(KZCameraNode *camera);
    void drawPoints(KZCameraNode *camera);
    // Corner normals of the selected meshes with a normal tag, while the normal tool is current.
    void drawNormals(KZCameraNode *camera);
    void drawUVTexture(KZCameraNode *camera);
    void drawUVEdges(KZCameraNode *camera);
    void drawUVPoints(KZCameraNode *camera);
    // The current mesh's edges as overlayCamera (the dual layout's 3D view) sees them, fitted into
    // the UV view of camera.
    void drawUVMeshOverlay(KZCameraNode *camera, KZCameraNode *overlayCamera);
    void drawBones(KZCameraNode *camera);
    void drawModifierDisplays(KZCameraNode *camera);
    void drawToolPointGizmos(KZCameraNode *camera);
    void drawToolGizmoFaces(KZCameraNode *camera);
    void drawToolGizmoLines(KZCameraNode *camera);
    void drawToolGizmoPoints(KZCameraNode *camera);
    void drawToolGuides(KZCameraNode *camera);
    void drawToolScreenOverlays(KZCameraNode *camera);
    // The camera box's buttons at the top right; state bits 1, 2, 4 highlight buttons 1 to 3.
    void drawCameraBox(KZCameraNode *camera, int state);
    // The outlines of a mirror's face groups whose material draws one; true when any was drawn.
    bool drawOutline(KZRendererMesh *mirror, KZCameraNode *camera);
    // The mirror's face groups with the shaded program (materials, textures, status blend).
    void drawShaded(KZRendererMesh *mirror, KZCameraNode *camera);

    // Group draws: the caller binds the program and sets its matrices.
    void drawEdgeGroup(KZRendererMesh *mirror, KZOpenGLShaderProgram *program);
    void drawEdgeGroupAlpha(KZRendererMesh *mirror, KZOpenGLShaderProgram *program, float alpha);
    void drawEdgeGroupRefreshed(KZRendererMesh *mirror, KZOpenGLShaderProgram *program);
    void drawPointGroup(KZRendererMesh *mirror, KZOpenGLShaderProgram *program);
    void drawScreenPointGroup(KZRendererMesh *mirror, KZOpenGLShaderProgram *program);
    void drawUVEdgeGroup(KZRendererMesh *mirror, KZOpenGLShaderProgram *program, KZCameraNode *camera);
    void drawUVPointGroup(KZRendererMesh *mirror, KZOpenGLShaderProgram *program);
    void drawFaceGroupsLit(KZRendererMesh *mirror, KZCameraNode *camera);
    // Depth only: the faces are drawn with a diffuse alpha of 0.
    void drawFaceGroupsHidden(KZRendererMesh *mirror, KZCameraNode *camera);

    // Frame state.
    KZOpenGLWidget *firstView() const { return m_firstView; }
    KZCameraNode *lastCamera() const { return m_lastCamera; }
    KZNode *lastCurrentNode() const { return m_lastCurrentNode; }
    void setLastCurrentNode(KZNode *node) { m_lastCurrentNode = node; }
    const zvm::Matrix4 &lastViewMatrix() const { return m_lastViewMatrix; }
    // The next frame compares its view matrix against the identity.
    void resetViewMatrix() { m_lastViewMatrix.setIdentity(); }
    bool isFrameInProgress() const { return m_frameInProgress; }
    bool viewChanged() const { return m_viewChanged; }

    // The processor brand string (CPUID leaves 0x80000002..4 on x86-64; empty elsewhere),
    // cleaned as cleanCpuBrand does.
    static QByteArray cpuBrand();
    // The 48 raw brand bytes cut at the first NUL, with every pair of consecutive spaces removed
    // (left to right, without overlap).
    static QByteArray cleanCpuBrand(const QByteArray &raw);

private:
    // The bone pass's stages, for one skeleton or bone: the shape meshes' faces (lit with
    // polygons, else only into the depth buffer), a bone's shape outlines at alpha, its physics
    // tags' display meshes, and the markers at the posed heads and tails.
    struct BoneTagDraw;
    // One skeleton's bodies in two buffers of their own: every drawn bone's faces as triangles
    // and its edges as lines, refilled when one of them changed or the drawn bones did. Buffers
    // of each body's own would cost every bone GL objects and their driver records, which with
    // 100,000 bones take about 0.8 GB and minutes to free.
    struct BoneBatch
    {
        BoneBatch();
        ~BoneBatch();
        std::unique_ptr<KZOpenGLBuffer> faces;  // KZFaceVertex, 3 per triangle
        std::unique_ptr<KZOpenGLBuffer> lines;  // KZLineVertex, 2 per edge
        int faceVertices = 0;
        int lineVertices = 0;
        QVector<const KZBone *> bones;  // the bones filled, in order
        qint32 shaderIndex = -1;        // the bodies' material
    };
    // The skeleton's batch, brought up to date (a current context of the share group).
    BoneBatch &boneBatch(KZBoneContainer *skeleton, KZCameraNode *camera);
    // Drops the batches of the skeletons not drawn (all of them with null), freeing their buffers.
    void dropBoneBatches(const QVector<KZBoneContainer *> *kept);
    void drawBoneFaces(const BoneBatch &batch, KZCameraNode *camera, bool polygons);
    void drawBoneLines(const BoneBatch &batch, KZOpenGLShaderProgram *program, float alpha);
    void drawBoneTags(KZBone *bone, const BoneTagDraw &draw);
    void drawJointMarkers(KZBoneContainer *skeleton, KZCameraNode *camera);

    void logHardware();
    // Line width (not in the core profile, which has no wide lines) and point size.
    void setLineWidth(float width);
    void setPointSize(float size);
    // Draws a line or point group's drawCount indices with the vertex, colour and (when asked
    // and used by the program) status attributes.
    void drawGroup(KZBufferGroup *group, KZOpenGLShaderProgram *program, unsigned int primitive, bool status);
    void drawQuad(Quad quad, KZOpenGLShaderProgram *program);
    void drawFaceGroups(KZRendererMesh *mirror, KZCameraNode *camera, bool hidden);
    // The face program bound with the camera, its normal matrix and light; null when missing.
    KZOpenGLShaderProgram *bindFaceProgram(KZCameraNode *camera);
    void notifyFailures();

    std::unique_ptr<KZOpenGLShaderProgram> m_programs[ProgramCount];
    std::unique_ptr<KZOpenGLBuffer> m_quadVertices[QuadCount];
    std::unique_ptr<KZOpenGLBuffer> m_quadIndices[QuadCount];
    KZOpenGLWidget *m_firstView = nullptr;
    KZCameraNode *m_lastCamera = nullptr;
    KZNode *m_lastCurrentNode = nullptr;
    zvm::Matrix4 m_lastViewMatrix;
    bool m_initialised = false;
    bool m_frameInProgress = false;
    bool m_viewChanged = false;
    bool m_coreProfile = false;
    std::vector<std::unique_ptr<QOpenGLTexture>> m_iconTextures;
    std::vector<std::pair<const KZBoneContainer *, std::unique_ptr<BoneBatch>>> m_boneBatches;
    QStringList m_failedPrograms;
    KZFrameReport m_report;

    // The surface the global share context is made current on, and the contexts that were
    // current before each makeShareContextCurrent or makeContextCurrent (innermost last).
    std::unique_ptr<QOffscreenSurface> m_shareSurface;
    struct SavedContext
    {
        QOpenGLContext *context;
        QSurface *surface;
        bool switched;  // another context was made current after it was saved
    };
    QVector<SavedContext> m_savedContexts;
    void saveCurrentContext(bool switching);

    static KZRenderer *s_instance;
};
