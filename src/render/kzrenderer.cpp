/*
 * Builds and tears down the OpenGL objects that the views share, and switches contexts for GPU
 * work done outside a view's paint. The constructor publishes the instance and prepares an
 * offscreen surface; initialize() then fills the program table, quads and icons, and release()
 * empties them so that initialize() can run again. Context switches are kept on a stack, so each
 * makeShareContextCurrent() or makeContextCurrent() must be matched by one doneShareContext().
 * Program failures are collected during loading and reported once at the end.
 */
#include "render/kzrenderer.h"

#include "render/kzopenglbuffer.h"
#include "render/kzopenglshaderprogram.h"
#include "scene/kzsolution.h"

#include <QMessageBox>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLTexture>
#include <QOpenGLVertexArrayObject>
#include <QtDebug>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Stays at global scope: Q_INIT_RESOURCE declares an external function and does not work inside a
// namespace, the anonymous one included.
static void initGlslResources()
{
    // The library is static: its resources are registered by hand (registering twice is
    // harmless).
    Q_INIT_RESOURCE(kzglsl);
    Q_INIT_RESOURCE(kzimages);
}

KZRenderer *KZRenderer::s_instance = nullptr;

namespace {

// One row of the table. The loader walks attributes up to the null, so the six slots hold at most
// five names; "real" already uses all five.
struct ProgramSpec
{
    const char *name;
    const char *vertexFile;
    const char *fragmentFile;
    // Attribute names bound to locations 0, 1, ... (null ends the list).
    const char *attributes[6];
};

// The program table, in the order of KZRenderer::Program.
const ProgramSpec kPrograms[KZRenderer::ProgramCount] = {
    {"point", "vertex_point.glsl", "fragment_point.glsl", {"vertex", "color", nullptr}},
    {"line", "vertex_line.glsl", "fragment_line.glsl", {"vertex", "color", nullptr}},
    {"line_alpha", "vertex_line_alpha.glsl", "fragment_line.glsl", {"vertex", "color", nullptr}},
    {"face", "vertex_face.glsl", "fragment_face.glsl", {"vertex", "normal", "color", nullptr}},
    {"faceT", "vertex_faceT.glsl", "fragment_faceT.glsl",
     {"vertex", "normal", "color", "texcoord", nullptr}},
    {"2dface", "vertex_2dface.glsl", "fragment_2dface.glsl", {"vertex", "color", nullptr}},
    {"2dface_rev", "vertex_2dface.glsl", "fragment_2dface_rev.glsl", {"vertex", "color", nullptr}},
    {"constface", "vertex_face.glsl", "fragment_constface.glsl",
     {"vertex", "normal", "color", nullptr}},
    {"UVT", "vertex_UVT.glsl", "fragment_UVT.glsl", {"vertex", "color", "texcoord", nullptr}},
    {"HUD", "vertex_HUD.glsl", "fragment_HUD.glsl", {"vertex", "color", "texcoord", nullptr}},
    {"blueprint", "vertex_blueprint.glsl", "fragment_blueprint.glsl",
     {"vertex", "color", "texcoord", nullptr}},
    {"real", "vertex_real.glsl", "fragment_real.glsl",
     {"vertex", "normal", "color", "texcoord", "status", nullptr}},
    {"realpoint", "vertex_realpoint.glsl", "fragment_realpoint.glsl",
     {"vertex", "color", "status", nullptr}},
    {"realline", "vertex_realline.glsl", "fragment_realline.glsl",
     {"vertex", "color", "status", nullptr}},
    {"outline", "vertex_outline.glsl", "fragment_outline.glsl", {"vertex", "normal", nullptr}},
};

// Both folders end with a slash because loadProgramsFrom() appends the file name directly.
const char kCompatibilityFolder[] = ":/glsl/Resources/";
const char kCoreFolder[] = ":/glsl/Resources/core/";
const char kVertexArrayName[] = "kzVertexArray";

// A function-local static is constructed on first use, so a notifier can be set before a renderer
// exists and whatever the order of static initialisation.
KZRenderer::FailureNotifier &failureNotifier()
{
    static KZRenderer::FailureNotifier notifier;
    return notifier;
}

// glGetString returns null on an error, and null must not reach the %s of qDebug, hence the empty
// string.
const char *glString(QOpenGLFunctions *f, GLenum name)
{
    const GLubyte *text = f->glGetString(name);
    return text ? reinterpret_cast<const char *>(text) : "";
}

} // namespace

KZRenderer::KZRenderer()
{
    initGlslResources();
    s_instance = this;
    initializeOpenGLFunctions();
    // The surface takes the share context's format because a context can only be made current on a
    // compatible surface. Without a share context it stays null, and makeShareContextCurrent()
    // then switches nothing.
    if (QOpenGLContext *share = QOpenGLContext::globalShareContext()) {
        m_shareSurface = std::make_unique<QOffscreenSurface>();
        m_shareSurface->setFormat(share->format());
        m_shareSurface->create();
    }
    logHardware();
}

KZRenderer::~KZRenderer()
{
    // Must come first: release() reaches the share context through s_instance and m_shareSurface,
    // both of which are dropped below.
    release();
    m_iconTextures.clear();
    m_shareSurface.reset();
    // A renderer constructed later has already replaced the pointer; it must not be cleared for
    // that one.
    if (s_instance == this)
        s_instance = nullptr;
}

KZRenderer *KZRenderer::instance()
{
    return s_instance;
}

// An empty notifier brings back the message box, since notifyFailures() tests it before calling.
void KZRenderer::setFailureNotifier(FailureNotifier notifier)
{
    failureNotifier() = std::move(notifier);
}

void KZRenderer::initialize(KZOpenGLWidget *view)
{
    m_firstView = view;
    // The functions resolve through the current context: after a release the first one may be gone.
    initializeOpenGLFunctions();
    loadPrograms();
    createIconQuad();
    createBackgroundQuad();
    createUVQuad();
    createTextureQuad();
    if (KZSolution *solution = KZSolution::instance())
        solution->onRendererReady();
    m_initialised = true;
    m_lastCamera = nullptr;
}

void KZRenderer::loadPrograms()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // With no current context this is false, and the compatibility set is chosen.
    m_coreProfile = context && context->format().profile() == QSurfaceFormat::CoreProfile;
    loadProgramsFrom(QLatin1String(m_coreProfile ? kCoreFolder : kCompatibilityFolder));
}

void KZRenderer::loadProgramsFrom(const QString &folder)
{
    m_failedPrograms.clear();
    for (int i = 0; i < ProgramCount; ++i) {
        const ProgramSpec &spec = kPrograms[i];
        auto program = std::make_unique<KZOpenGLShaderProgram>();
        program->create();
        const QString vertexFile = folder + QLatin1String(spec.vertexFile);
        const QString fragmentFile = folder + QLatin1String(spec.fragmentFile);
        bool ok = true;
        // A failed vertex stage does not end the pass: the fragment stage is still tried, so one
        // load logs the errors of both.
        if (!program->loadVertexShader(vertexFile)) {
            qWarning("GLSL program %s: %s: %s", spec.name, qUtf8Printable(vertexFile),
                     qUtf8Printable(program->log()));
            ok = false;
        }
        if (!program->loadFragmentShader(fragmentFile)) {
            qWarning("GLSL program %s: %s: %s", spec.name, qUtf8Printable(fragmentFile),
                     qUtf8Printable(program->log()));
            ok = false;
        }
        // Must precede link(), which is when bound locations take effect. For "real" this gives
        // vertex 0, normal 1, color 2, texcoord 3, status 4.
        for (int a = 0; spec.attributes[a]; ++a)
            program->bindAttributeLocation(spec.attributes[a], a);
        // A program missing a stage is not linked: it would link and draw with whatever the
        // driver puts in place of the missing stage.
        if (ok && !program->link()) {
            qWarning("GLSL program %s: link failed: %s", spec.name, qUtf8Printable(program->log()));
            ok = false;
        }
        // Uniform locations exist only in a linked program.
        if (program->isLinked())
            program->initUniforms();
        if (!ok)
            m_failedPrograms.append(QLatin1String(spec.name));
        // Failed programs are stored too, so after a load program(id) returns an object for every
        // table entry.
        m_programs[i] = std::move(program);
    }
    notifyFailures();
}

void KZRenderer::notifyFailures()
{
    if (m_failedPrograms.isEmpty())
        return;
    const QString text = QStringLiteral("failed load glsl.");
    if (failureNotifier()) {
        failureNotifier()(text);
        return;
    }
    QMessageBox box;
    box.setText(text);
    box.exec();
}

void KZRenderer::release()
{
    if (!m_initialised)
        return;
    // The deletions below need a current context of the share group; doneShareContext() restores
    // the caller's context once they are done.
    makeShareContextCurrent();
    dropBoneBatches(nullptr);
    for (auto &program : m_programs)
        program.reset();
    for (int q = 0; q < QuadCount; ++q) {
        // Iterates over pointers to the two owners, so that reset() empties the members
        // themselves. A later initialize() finds the slots null.
        for (auto *buffer : {&m_quadVertices[q], &m_quadIndices[q]}) {
            if (*buffer)
                (*buffer)->destroy();
            buffer->reset();
        }
    }
    qDebug() << "v_tex.size()" << int(m_iconTextures.size());
    for (auto &texture : m_iconTextures) {
        texture->destroy();
        texture.reset();
    }
    m_iconTextures.clear();
    doneShareContext();
    m_firstView = nullptr;
    m_initialised = false;
}

void KZRenderer::makeShareContextCurrent()
{
    KZRenderer *renderer = s_instance;
    if (!renderer)
        return;
    QOpenGLContext *share = QOpenGLContext::globalShareContext();
    const bool usable = share && renderer->m_shareSurface;
    // An entry is pushed even when no switch follows, so the matching doneShareContext() pops its
    // own entry and not that of an outer call.
    renderer->saveCurrentContext(usable);
    if (usable)
        share->makeCurrent(renderer->m_shareSurface.get());
}

void KZRenderer::makeContextCurrent(const KZContextPlace &place)
{
    KZRenderer *renderer = s_instance;
    if (!renderer)
        return;
    // The fallback pushes its own entry, so returning here keeps it to one entry per call.
    if (!place.alive()) {
        makeShareContextCurrent();
        return;
    }
    // Recorded as switched even if the place is already current; doneShareContext() compares
    // before restoring and then has nothing to do.
    renderer->saveCurrentContext(true);
    if (!place.isCurrent())
        place.context->makeCurrent(place.surface);
}

void KZRenderer::saveCurrentContext(bool switching)
{
    QOpenGLContext *previous = QOpenGLContext::currentContext();
    m_savedContexts.append({previous, previous ? previous->surface() : nullptr, switching});
}

// Undoes the innermost switch. With view A current, a switch to the share context saves A and a
// nested switch to place B saves the share context; the first call here returns to the share
// context, the second to A.
void KZRenderer::doneShareContext()
{
    KZRenderer *renderer = s_instance;
    if (!renderer)
        return;
    QOpenGLContext *share = QOpenGLContext::globalShareContext();
    // A call without a matching switch has nothing to restore and just leaves no context current.
    if (renderer->m_savedContexts.isEmpty()) {
        if (share && renderer->m_shareSurface)
            share->doneCurrent();
        return;
    }
    // The context that was current before, on its surface again; none when none was.
    const SavedContext saved = renderer->m_savedContexts.takeLast();
    if (!saved.switched)
        return;
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (!saved.context) {
        if (current)
            current->doneCurrent();
    } else if (saved.surface && (saved.context != current || saved.context->surface() != saved.surface)) {
        // Also reached when the context is the same but its surface differs, since drawing would
        // otherwise go to the wrong surface.
        saved.context->makeCurrent(saved.surface);
    }
}

void KZRenderer::bindVertexArray()
{
    // Asks the current context rather than m_coreProfile, which only describes the context of the
    // last loadPrograms(). Vertex array objects are not shared between contexts, so each one gets
    // its own, found again by object name among its children.
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context || context->format().profile() != QSurfaceFormat::CoreProfile)
        return;
    auto *vao = context->findChild<QOpenGLVertexArrayObject *>(QLatin1String(kVertexArrayName),
                                                              Qt::FindDirectChildrenOnly);
    if (!vao) {
        vao = new QOpenGLVertexArrayObject(context);  // the context owns it
        vao->setObjectName(QLatin1String(kVertexArrayName));
        vao->create();
    }
    vao->bind();
}

QByteArray KZRenderer::cleanCpuBrand(const QByteArray &raw)
{
    QByteArray brand = raw;
    const int nul = brand.indexOf('\0');
    if (nul >= 0)
        brand.truncate(nul);
    // Pairs vanish entirely instead of shrinking to one space: "A  B" becomes "AB", while three
    // spaces leave one, "A B".
    return brand.replace("  ", "");
}

QByteArray KZRenderer::cpuBrand()
{
    QByteArray raw;
#if defined(__x86_64__) || defined(__i386__)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // Asks for the highest extended leaf first; if the brand leaves are not supported, raw stays
    // empty and so does the result.
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000004u) {
        for (unsigned int leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
            __get_cpuid(leaf, &a, &b, &c, &d);
            // Each leaf yields 16 characters in the order eax, ebx, ecx, edx, so three leaves give
            // 48. x86 is little-endian, so copying a register's bytes from memory keeps the text
            // in order.
            for (unsigned int reg : {a, b, c, d})
                raw.append(reinterpret_cast<const char *>(&reg), 4);
        }
    }
#endif
    return cleanCpuBrand(raw);
}

void KZRenderer::logHardware()
{
    qDebug("CPU Info:");
    qDebug("%s", cpuBrand().constData());
    qDebug("%s", "");
    qDebug("OpenGL Info:");
    // The driver's text is passed as an argument, not as the format, so a percent sign in it is
    // printed as it stands.
    qDebug("%s", glString(this, GL_VENDOR));
    qDebug("%s", glString(this, GL_RENDERER));
    qDebug("%s", glString(this, GL_VERSION));
    qDebug("%s", glString(this, GL_SHADING_LANGUAGE_VERSION));
    qDebug("%s", "");
}
