/*
 * Checks KZRenderer against real OpenGL contexts: that its programs link and compute the expected
 * colours, that its fixed quads and icon textures have the right content, and that starting,
 * releasing and logging behave. Most tests create a GLContext first, then a renderer, call
 * initialize(), and read results back from the GPU as pixels or buffer contents. Contexts come as
 * modes 0 to 2, from 2.1 compatibility to 4.0 core, since the renderer needs a vertex array object
 * only in core. The context is declared before the renderer so that it is destroyed after it.
 * Settings and the current tool reach the renderer without being passed to it, so tests set them
 * up before the calls that read them.
 */
#include "kztest.h"

#include "gltestutil.h"
#include "render/kzopenglbuffer.h"
#include "render/kzopenglshaderprogram.h"
#include "render/kzrenderer.h"
#include "render/kzvertexformats.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QOpenGLFramebufferObject>
#include <QOpenGLTexture>
#include <QOpenGLVertexArrayObject>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

using namespace gltest;

namespace {

// The order must match KZRenderer::Program, because a loop uses the same index for the name and
// the program. The names serve as the failure text, so a misplaced one would blame the wrong
// program.
const char *const kProgramNames[KZRenderer::ProgramCount] = {
    "point", "line", "line_alpha", "face", "faceT", "2dface", "2dface_rev", "constface",
    "UVT", "HUD", "blueprint", "real", "realpoint", "realline", "outline"};

const float kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Carries nothing but a tool id, which is enough for tests where the renderer's behaviour depends
// on the current tool.
class PaintTool : public KZTool
{
public:
    explicit PaintTool(int id) { setToolId(id); }
};

// Renders one full-view quad with a program into an 8 x 8 framebuffer and returns the centre
// pixel. Every vertex carries the same normal, colour, texture coordinate and status; the
// program's attributes are found by name.
QColor drawQuad(KZRenderer &renderer, QOpenGLFramebufferObject &target, KZOpenGLShaderProgram *program,
                const float normal[3], const float color[4], float status,
                const std::function<void()> &uniforms)
{
    target.bind();
    // A core profile refuses attribute setup and drawing without a bound vertex array object, so
    // this comes before any buffer or attribute call.
    renderer.bindVertexArray();
    renderer.glViewport(0, 0, 8, 8);
    renderer.glClearColor(0, 0, 0, 0);
    renderer.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // With depth testing and blending off, the pixel holds exactly what the fragment shader wrote,
    // including its alpha. The line_alpha case depends on this: blending would change the 64 it
    // expects.
    renderer.glDisable(GL_DEPTH_TEST);
    renderer.glDisable(GL_BLEND);

    // These corners span the whole clip space, so with identity matrices the quad covers every
    // pixel of the target.
    static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    KZFaceVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        vertices[i].position[0] = corners[i][0];
        vertices[i].position[1] = corners[i][1];
        std::memcpy(vertices[i].normal, normal, sizeof vertices[i].normal);
        std::memcpy(vertices[i].color, color, sizeof vertices[i].color);
        vertices[i].texcoord[0] = 0.5f;
        vertices[i].texcoord[1] = 0.5f;
        vertices[i].status = status;
    }
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const quint32 indices[6] = {0, 1, 2, 2, 3, 0};
    KZOpenGLBuffer vbo(QOpenGLBuffer::VertexBuffer);
    KZOpenGLBuffer ibo(QOpenGLBuffer::IndexBuffer);
    vbo.createAndAllocate(vertices, sizeof vertices);
    ibo.createAndAllocate(indices, sizeof indices);

    QColor pixel;
    // When the program cannot be bound, nothing is drawn and the default QColor is returned. It
    // reads as opaque black, which no case expects, so the failure shows up in the comparison.
    if (program->bindLinked()) {
        uniforms();
        vbo.bind();
        ibo.bind();
        // Describes KZFaceVertex by attribute name, component count and byte offset. Looking
        // locations up by name lets one vertex layout serve programs that number their attributes
        // differently.
        const struct
        {
            const char *name;
            int size;
            int offset;
        } attributes[] = {{"vertex", 3, KZFaceVertex::PositionOffset},
                          {"normal", 3, KZFaceVertex::NormalOffset},
                          {"color", 4, KZFaceVertex::ColorOffset},
                          {"texcoord", 2, KZFaceVertex::TexcoordOffset},
                          {"status", 1, KZFaceVertex::StatusOffset}};
        QVector<int> enabled;
        for (const auto &a : attributes) {
            const int location = program->attributeLocation(a.name);
            // A program has no location for an attribute it does not use, and that is not an error
            // here: one that ignores the texture coordinate, for instance, just skips that entry.
            if (location < 0)
                continue;
            program->enableAttributeArray(location);
            program->setAttributeBuffer(location, GL_FLOAT, a.offset, a.size, sizeof(KZFaceVertex));
            enabled.append(location);
        }
        // With an index buffer bound, the null pointer means offset 0 into that buffer.
        renderer.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        // Only the arrays that were switched on are switched off again. One left enabled would
        // still refer to this call's buffer, which is destroyed below, when the next program
        // draws.
        for (int location : enabled)
            program->disableAttributeArray(location);
        vbo.release();
        ibo.release();
        program->release();
        GLubyte rgba[4] = {0, 0, 0, 0};
        // The read has to happen while the framebuffer is still bound. Pixel (4, 4) lies next to
        // the centre of the 8 x 8 target, well away from the edges.
        renderer.glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        pixel = QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    target.release();
    vbo.destroy();
    ibo.destroy();
    return pixel;
}

// Compares each channel, alpha included, with a small tolerance, because drivers may round
// differently when they store a value such as 0.5 * 255 = 127.5.
bool nearColor(const QColor &a, const QColor &b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QString str(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

class tst_KZRenderer : public QObject
{
    Q_OBJECT

private:
    int m_notices = 0;

private slots:
    void init()
    {
        m_notices = 0;
        // The notifier is static and captures this test object, so cleanup() replaces it with an
        // empty one. A failed QCOMPARE returns from the lambda only, so a notice with the wrong
        // text is reported as a failure and not counted.
        KZRenderer::setFailureNotifier([this](const QString &text) {
            QCOMPARE(text, QStringLiteral("failed load glsl."));
            ++m_notices;
        });
    }
    void cleanup() { KZRenderer::setFailureNotifier({}); }

    // Shared data table for the tests that run in every mode. Qt Test does not run slots whose
    // names end in _data as tests, so it can sit among the private slots.
    void modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("2.1 compatibility") << 0;
        QTest::newRow("4.0 compatibility") << 1;
        QTest::newRow("4.0 core") << 2;
    }

    void programsLinkAndHardwareIsLogged_data() { modes_data(); }
    void programsLinkAndHardwareIsLogged()
    {
        QFETCH(int, mode);
        GLContext gl(mode);
        KZ_REQUIRE_GL(gl);
        // Has to exist before initialize(), which writes the hardware lines and any shader errors
        // that are checked below.
        MessageCatcher messages;
        KZRenderer renderer;
        QCOMPARE(KZRenderer::instance(), &renderer);
        renderer.initialize(nullptr);
        QVERIFY(renderer.isInitialised());
        QCOMPARE(renderer.isCoreProfile(), mode == 2);

        // On failure the text lists the failed programs and all caught messages, so the compiler's
        // log shows up in the test output.
        QVERIFY2(renderer.failedPrograms().isEmpty(),
                 qPrintable(renderer.failedPrograms().join(QLatin1Char(' ')) + QLatin1Char('\n')
                            + messages.lines().join(QLatin1Char('\n'))));
        QCOMPARE(m_notices, 0);
        for (int i = 0; i < KZRenderer::ProgramCount; ++i) {
            KZOpenGLShaderProgram *program = renderer.program(KZRenderer::Program(i));
            QVERIFY2(program && program->isLinked(), kProgramNames[i]);
        }

        // The shared uniforms were found where the programs use them.
        KZOpenGLShaderProgram *face = renderer.program(KZRenderer::FaceProgram);
        QVERIFY(face->projLocation() >= 0 && face->mvLocation() >= 0);
        QVERIFY(face->normalMatrixLocation() >= 0 && face->lightPosLocation() >= 0);
        // A location of -1 means the program lacks that uniform. The face program uses separate
        // projection and model-view matrices, while the point program has the combined vertex
        // matrix.
        QCOMPARE(face->vertMatrixLocation(), -1);
        QVERIFY(renderer.program(KZRenderer::PointProgram)->vertMatrixLocation() >= 0);
        KZOpenGLShaderProgram *real = renderer.program(KZRenderer::RealProgram);
        QVERIFY(real->rotLocation() >= 0 && real->cameraPosLocation() >= 0);
        QCOMPARE(real->attributeLocation("status"), 4);
        QCOMPARE(renderer.program(KZRenderer::HUDProgram)->attributeLocation("texcoord"), 2);

        // "CPU Info:", the brand, an empty line, "OpenGL Info:", four GL strings, an empty line.
        const QStringList &lines = messages.lines();
        // The block is found by its heading because other messages may come before it; the
        // remaining lines are checked by their distance from the heading.
        const int cpu = lines.indexOf(QStringLiteral("CPU Info:"));
        QVERIFY(cpu >= 0);
        QCOMPARE(lines.value(cpu + 1), QString::fromLatin1(KZRenderer::cpuBrand()));
        QCOMPARE(lines.value(cpu + 2), QString());
        QCOMPARE(lines.value(cpu + 3), QStringLiteral("OpenGL Info:"));
        QCOMPARE(lines.value(cpu + 4), QString::fromLatin1(reinterpret_cast<const char *>(renderer.glGetString(GL_VENDOR))));
        QCOMPARE(lines.value(cpu + 6), QString::fromLatin1(reinterpret_cast<const char *>(renderer.glGetString(GL_VERSION))));
        QVERIFY(!lines.value(cpu + 7).isEmpty());
        QCOMPARE(lines.value(cpu + 8), QString());
#if defined(__x86_64__)
        // A brand string is demanded only on x86-64; on other processors an empty one is accepted.
        QVERIFY(!KZRenderer::cpuBrand().isEmpty());
#endif
        renderer.release();
    }

    void programsComputeTheirResults_data() { modes_data(); }
    void programsComputeTheirResults()
    {
        QFETCH(int, mode);
        GLContext gl(mode);
        KZ_REQUIRE_GL(gl);
        KZRenderer renderer;
        renderer.initialize(nullptr);

        QOpenGLFramebufferObject target(8, 8);
        // A uniform fill makes the sampled texel (255, 128, 0) whatever the filtering or the exact
        // coordinate.
        QImage orange(4, 4, QImage::Format_ARGB32);
        orange.fill(QColor(255, 128, 0));
        QOpenGLTexture texture(orange);
        texture.bind(0);  // after the framebuffer, whose creation binds its own texture

        const float up[3] = {0, 0, 1};
        const float down[3] = {0, 0, -1};
        using P = KZRenderer::Program;
        auto prog = [&](P id) { return renderer.program(id); };
        // One row per program: the vertex data, a function that sets the uniforms while the
        // program is bound, and the colour expected at the centre. Expected channels are the
        // shader's result times 255, so 0.25, 0.5 and 0.75 become 64, 128 and 191.
        const struct Case
        {
            const char *name;
            P program;
            const float *normal;
            float color[4];
            float status;
            std::function<void(KZOpenGLShaderProgram *)> uniforms;
            QColor expected;
        } cases[] = {
            {"2dface passes the colour", P::Face2DProgram, up, {0.25f, 0.5f, 0.75f, 1}, 0,
             [](KZOpenGLShaderProgram *p) { p->setVertMatrix(kIdentity4); }, QColor(64, 128, 191, 255)},
            {"line_alpha takes the alpha uniform", P::LineAlphaProgram, up, {1, 0, 0, 1}, 0,
             [](KZOpenGLShaderProgram *p) {
                 p->setProjMatrix(kIdentity4);
                 p->setMvMatrix(kIdentity4);
                 // The vertex colour has alpha 1, so the expected 64 (0.25 * 255) can come only
                 // from this uniform.
                 p->setUniformValue("alpha", 0.25f);
             },
             QColor(255, 0, 0, 64)},
            {"face adds vertex and material colours, lit", P::FaceProgram, up, {0, 0.3f, 0.1f, 0}, 0,
             [](KZOpenGLShaderProgram *p) {
                 p->setProjMatrix(kIdentity4);
                 p->setMvMatrix(kIdentity4);
                 p->setNormalMatrix(kIdentity3);
                 // The light is far out along the normal, so the quad is fully lit and the summed
                 // colour comes through unchanged.
                 p->setLightPos(0, 0, 10000);
                 // Added to the vertex colour (0, 0.3, 0.1, 0), this gives (0.2, 0.3, 0.1, 1),
                 // which is 51, 77, 26 and 255.
                 p->setUniformValue("diffuse", 0.2f, 0.0f, 0.0f, 1.0f);
                 p->setUniformValue("ambient", 0.0f, 0.0f, 0.0f);
             },
             QColor(51, 77, 26, 255)},
            {"constface facing away keeps 0.4 of the colour", P::ConstFaceProgram, down, {0.5f, 1, 0.25f, 1}, 0,
             [](KZOpenGLShaderProgram *p) {
                 p->setProjMatrix(kIdentity4);
                 p->setMvMatrix(kIdentity4);
                 p->setNormalMatrix(kIdentity3);
                 // The normal points away from this light, leaving 0.4 of the colour. Alpha is
                 // scaled too: (0.5, 1, 0.25, 1) becomes (0.2, 0.4, 0.1, 0.4), or 51, 102, 26 and
                 // 102.
                 p->setLightPos(0, 0, 10000);
             },
             QColor(51, 102, 26, 102)},
            {"HUD multiplies texel and colour", P::HUDProgram, up, {1, 0.5f, 1, 1}, 0,
             [](KZOpenGLShaderProgram *p) { p->setVertMatrix(kIdentity4); }, QColor(255, 64, 0, 255)},
            {"UVT multiplies texel and colour", P::UVTextureProgram, up, {0.5f, 1, 1, 1}, 0,
             [](KZOpenGLShaderProgram *p) {
                 // The texel (255, 128, 0) times the colour (0.5, 1, 1) gives (128, 128, 0).
                 p->setProjMatrix(kIdentity4);
                 p->setMvMatrix(kIdentity4);
             },
             QColor(128, 128, 0, 255)},
            {"blueprint multiply blend fades to white", P::BlueprintProgram, up, {1, 1, 1, 1}, 0,
             [](KZOpenGLShaderProgram *p) {
                 p->setProjMatrix(kIdentity4);
                 p->setMvMatrix(kIdentity4);
                 p->setUniformValue("mode", 0);
                 p->setUniformValue("blend", 2);
                 // Half strength puts the result midway between white and the orange texel: red
                 // stays 255, green is (255 + 128) / 2, about 191, and blue is 255 / 2, about 128.
                 p->setUniformValue("alpha", 0.5f);
             },
             QColor(255, 191, 128, 255)},
            {"real lambert with the status tint", P::RealProgram, up, {1, 0, 0, 1}, 0.5f,
             [](KZOpenGLShaderProgram *p) {
                 p->setProjMatrix(kIdentity4);
                 p->setMvMatrix(kIdentity4);
                 p->setRotMatrix(kIdentity4);
                 p->setNormalMatrix(kIdentity3);
                 p->setLightPos(0, 0, 1);
                 p->setUniformValue("lightCol", 1.0f, 1.0f, 1.0f);
                 p->setUniformValue("ambient", 0.1f, 0.1f, 0.1f);
                 // Diffuse 0.5 and ambient 0.1 add up to a grey of 0.6. The status of 0.5 then
                 // mixes it halfway with the red vertex colour: (0.6 + 1) / 2 = 0.8 and (0.6 + 0)
                 // / 2 = 0.3, which is 204, 77 and 77.
                 p->setUniformValue("diffuse", 0.5f, 0.5f, 0.5f, 1.0f);
                 p->setUniformValue("specular", 0.0f, 0.0f, 0.0f);
                 p->setUniformValue("emissive", 0.0f, 0.0f, 0.0f);
                 p->setUniformValue("shininess", 1.0f);
                 // Setting these switches to 0 leaves out textures and the other optional shading,
                 // so that the result can be worked out by hand.
                 for (const char *flag : {"use_texture", "use_sphere", "use_toon", "use_normal",
                                          "use_multi", "isflat", "shader_type"})
                     p->setUniformValue(flag, 0);
             },
             QColor(204, 77, 77, 255)},
            {"realline passes the colour", P::RealLineProgram, up, {0, 0, 1, 1}, 1,
             [](KZOpenGLShaderProgram *p) {
                 p->setProjMatrix(kIdentity4);
                 p->setMvMatrix(kIdentity4);
             },
             QColor(0, 0, 255, 255)},
            {"outline draws the outline colour", P::OutlineProgram, up, {1, 1, 1, 1}, 0,
             [](KZOpenGLShaderProgram *p) {
                 p->setProjMatrix(kIdentity4);
                 p->setMvMatrix(kIdentity4);
                 p->setUniformValue("outline_size", 0.0f, 0.0f, 0.0f);
                 // The vertex colour is white, so a green pixel proves that the colour comes from
                 // this uniform.
                 p->setUniformValue("outlineCol", 0.0f, 1.0f, 0.0f, 1.0f);
             },
             QColor(0, 255, 0, 255)},
        };
        for (const Case &c : cases) {
            KZOpenGLShaderProgram *program = prog(c.program);
            // The uniforms are passed as a callback because they can be set only once drawQuad has
            // bound the program.
            const QColor pixel = drawQuad(renderer, target, program, c.normal, c.color, c.status,
                                          [&] { c.uniforms(program); });
            QVERIFY2(nearColor(pixel, c.expected),
                     qPrintable(QStringLiteral("%1: got %2, expected %3")
                                    .arg(QLatin1String(c.name), str(pixel), str(c.expected))));
        }
        // The texture is freed explicitly while its context is still current, ahead of the
        // renderer's own objects.
        texture.destroy();
        renderer.release();
    }

    void brokenProgramIsReportedOnceAndNeverBound()
    {
        GLContext gl(0);
        KZ_REQUIRE_GL(gl);
        // Works on a copy of the built-in shaders with a single file spoiled, so that one program
        // must fail and the others must still load.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &name : QDir(QStringLiteral(":/glsl/Resources/")).entryList(QDir::Files))
            QVERIFY(QFile::copy(QStringLiteral(":/glsl/Resources/") + name, dir.filePath(name)));
        QFile broken(dir.filePath(QStringLiteral("fragment_outline.glsl")));
        // Files copied out of Qt resources are read-only, so opening the copy for writing would
        // fail without this.
        broken.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The undeclared identifier makes the compiler reject the shader, and its name can then be
        // looked for in the log.
        broken.write("#version 120\nvoid main() { gl_FragColor = undefinedThing; }\n");
        broken.close();

        KZRenderer renderer;
        MessageCatcher messages;
        // Only the loading step runs here, without initialize(). The path ends in a slash, like
        // the resource prefix above.
        renderer.loadProgramsFrom(dir.path() + QLatin1Char('/'));
        QCOMPARE(renderer.failedPrograms(), QStringList{QStringLiteral("outline")});
        QCOMPARE(m_notices, 1);
        QVERIFY(messages.contains(QStringLiteral("failed load fragment shader")));
        QVERIFY(messages.contains(QStringLiteral("GLSL program outline")));
        QVERIFY(messages.contains(QStringLiteral("undefinedThing")));  // the compiler's log
        QVERIFY(!renderer.program(KZRenderer::OutlineProgram)->bindLinked());
        // A failure stays with its own program: the face program still binds although the outline
        // program does not.
        QVERIFY(renderer.program(KZRenderer::FaceProgram)->bindLinked());
        renderer.program(KZRenderer::FaceProgram)->release();
    }

    void fixedQuadsHaveTheirLayout_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("2.1 compatibility") << 0;
        QTest::newRow("4.0 core") << 2;
    }
    void fixedQuadsHaveTheirLayout()
    {
        QFETCH(int, mode);
        KZSettings settings;
        // Set before initialize(), which writes this brightness into the UV quad's vertices.
        settings.uvBrightness = 0.25f;
        GLContext gl(mode);
        KZ_REQUIRE_GL(gl);
        KZRenderer renderer;
        renderer.initialize(nullptr);

        using R = KZRenderer;
        // Four vertices of eight floats: three for position, four for colour and one more. That
        // makes 4 * 8 * 4 = 128 bytes.
        QCOMPARE(readBuffer(renderer.quadVertexBuffer(R::BackgroundQuad)).size(), 128);
        // The background quad is wound the opposite way to the three textured quads, whose indices
        // are checked at the end.
        QCOMPARE(readArray<quint32>(renderer.quadIndexBuffer(R::BackgroundQuad)),
                 (QVector<quint32>{2, 1, 0, 0, 3, 2}));
        QCOMPARE(readArray<float>(renderer.quadVertexBuffer(R::BackgroundQuad)),
                 floats({-1, -1, 0, 1.5f, 0.5f, 0.5f, 1, 0,  //
                         1, -1, 0, 0.5f, 1.5f, 0.5f, 1, 0,   //
                         1, 1, 0, 0.5f, 0.5f, 1.5f, 1, 0,    //
                         -1, 1, 0, 1.5f, 0.5f, 0.5f, 1, 0}));

        const float b = 0.25f;
        // The textured quads have nine floats per vertex: position, colour with alpha, and texture
        // coordinate. The brightness fills red, green and blue, while alpha stays 1.
        const QVector<float> uvQuad = floats({0, 0, 0, b, b, b, 1, 0, 0,        //
                                              100, 0, 0, b, b, b, 1, 1, 0,      //
                                              100, 100, 0, b, b, b, 1, 1, 1,    //
                                              0, 100, 0, b, b, b, 1, 0, 1});
        QCOMPARE(readArray<float>(renderer.quadVertexBuffer(R::UVTextureQuad)), uvQuad);
        QCOMPARE(readArray<float>(renderer.quadVertexBuffer(R::BlueprintQuad)),
                 floats({0, 0, 0, 1, 1, 1, 1, 0, 0,        //
                         100, 0, 0, 1, 1, 1, 1, 1, 0,      //
                         100, 100, 0, 1, 1, 1, 1, 1, 1,    //
                         0, 100, 0, 1, 1, 1, 1, 0, 1}));
        // All corners start at the origin and only the texture coordinates differ, so this quad
        // has no area until positions are written into it.
        QCOMPARE(readArray<float>(renderer.quadVertexBuffer(R::IconQuad)),
                 floats({0, 0, 0, 1, 1, 1, 1, 0, 0,  //
                         0, 0, 0, 1, 1, 1, 1, 1, 0,  //
                         0, 0, 0, 1, 1, 1, 1, 1, 1,  //
                         0, 0, 0, 1, 1, 1, 1, 0, 1}));
        for (R::Quad quad : {R::UVTextureQuad, R::IconQuad, R::BlueprintQuad})
            QCOMPARE(readArray<quint32>(renderer.quadIndexBuffer(quad)), (QVector<quint32>{0, 1, 2, 2, 3, 0}));

        // Three images, each tinted twice (text colour, then bright-text colour).
        QCOMPARE(renderer.iconTextureCount(), 6);
        for (int i = 0; i < 6; ++i) {
            QOpenGLTexture *texture = renderer.iconTexture(i);
            QVERIFY(texture->isCreated());
            QCOMPARE(texture->width(), 64);
            QCOMPARE(texture->minificationFilter(), QOpenGLTexture::LinearMipMapLinear);
        }
        renderer.release();
    }

    void uvQuadBrightnessFollowsPreferencesAndPaintTool()
    {
        KZSettings settings;
        settings.uvBrightness = 0.5f;
        GLContext gl(0);
        KZ_REQUIRE_GL(gl);
        KZSolution solution(nullptr);
        // The renderer treats tool id 20 specially; id 1 stands for an ordinary tool.
        PaintTool paint(20);
        PaintTool move(1);
        solution.setCurrentTool(&paint);  // start-up takes the preference whatever the tool
        KZRenderer renderer;
        renderer.initialize(nullptr);
        // Reads the buffer back from the GPU on each call. Element 3 is the red channel of the
        // first vertex, right after its three position values.
        auto grey = [&] {
            return readArray<float>(renderer.quadVertexBuffer(KZRenderer::UVTextureQuad)).value(3);
        };
        QCOMPARE(grey(), 0.5f);

        settings.uvBrightness = 0.75f;
        renderer.updateUVQuadBrightness();
        QCOMPARE(grey(), 1.0f);  // the 3D paint tool keeps full brightness
        solution.setCurrentTool(&move);
        renderer.updateUVQuadBrightness();
        QCOMPARE(grey(), 0.75f);
        const QVector<float> quad = readArray<float>(renderer.quadVertexBuffer(KZRenderer::UVTextureQuad));
        // The fourth vertex starts at float 3 * 9 = 27. Comparing all of it shows that the update
        // reached the last vertex and left position, alpha and texture coordinate alone.
        QCOMPARE(quad.mid(27, 9), floats({0, 100, 0, 0.75f, 0.75f, 0.75f, 1, 0, 1}));
        // Both tools are declared after the solution and so are destroyed before it; clearing the
        // pointer keeps the solution from holding a dead tool.
        solution.setCurrentTool(nullptr);
        renderer.release();
    }

    void releaseFreesOnce()
    {
        GLContext gl(0);
        KZ_REQUIRE_GL(gl);
        // Held by pointer so that the renderer can be destroyed inside the test and instance()
        // checked afterwards.
        auto renderer = std::make_unique<KZRenderer>();
        renderer->release();  // not initialised: nothing
        renderer->initialize(nullptr);
        MessageCatcher messages;
        renderer->release();
        QVERIFY(!renderer->isInitialised());
        QVERIFY(!renderer->program(KZRenderer::FaceProgram));
        QVERIFY(!renderer->quadVertexBuffer(KZRenderer::IconQuad));
        QCOMPARE(renderer->iconTextureCount(), 0);
        // The release logs how many icon textures it frees, which makes the number of real
        // releases countable.
        QCOMPARE(messages.lines().filter(QStringLiteral("v_tex.size()")), QStringList{QStringLiteral("v_tex.size() 6")});
        // A second release must find nothing left to free; the log line still appears just once.
        renderer->release();
        QCOMPARE(messages.lines().filter(QStringLiteral("v_tex.size()")).size(), 1);
        renderer.reset();
        QVERIFY(!KZRenderer::instance());
    }

    void shareContextCallsWithoutShareContextKeepTheCurrentOne()
    {
        GLContext gl(0);
        KZ_REQUIRE_GL(gl);
        KZRenderer::makeShareContextCurrent();  // no renderer yet
        KZRenderer::doneShareContext();
        // This renderer is never initialised, so it has no share context to switch to, and both
        // calls must leave the test's own context current.
        KZRenderer renderer;
        KZRenderer::makeShareContextCurrent();
        QCOMPARE(QOpenGLContext::currentContext(), gl.context());
        KZRenderer::doneShareContext();
        QCOMPARE(QOpenGLContext::currentContext(), gl.context());
    }

    void vertexArrayOnlyInCoreProfile_data() { modes_data(); }
    void vertexArrayOnlyInCoreProfile()
    {
        QFETCH(int, mode);
        GLContext gl(mode);
        KZ_REQUIRE_GL(gl);
        KZRenderer renderer;
        renderer.bindVertexArray();
        // The second call must reuse the object from the first, so core mode ends with one vertex
        // array and not two.
        renderer.bindVertexArray();
        // The vertex array object is a child of the context, so it can be counted there. The
        // compatibility modes must not have created any.
        const auto arrays = gl.context()->findChildren<QOpenGLVertexArrayObject *>();
        QCOMPARE(arrays.size(), mode == 2 ? 1 : 0);
        GLint bound = 0;
        renderer.glGetIntegerv(0x85B5 /* GL_VERTEX_ARRAY_BINDING */, &bound);
        if (mode == 2)
            QCOMPARE(GLuint(bound), arrays.first()->objectId());
    }

    void cpuBrandIsCleaned_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("logged");
        // The explicit length keeps the padding zeros in the array: 20 characters of text plus
        // three NULs. Without it the literal would end at the first NUL.
        QTest::newRow("plain") << QByteArray("Intel(R) Xeon(R) CPU\0\0\0", 23) << QByteArray("Intel(R) Xeon(R) CPU");
        QTest::newRow("double space removed") << QByteArray("AMD  EPYC") << QByteArray("AMDEPYC");
        // Spaces are removed in pairs, so an odd run leaves one and an even run leaves none. The
        // seven leading spaces in the padding row below likewise shrink to a single one.
        QTest::newRow("three spaces leave one") << QByteArray("a   b") << QByteArray("a b");
        QTest::newRow("four spaces leave none") << QByteArray("a    b") << QByteArray("ab");
        QTest::newRow("leading padding") << QByteArray("       Intel") << QByteArray(" Intel");
        QTest::newRow("text after the first NUL dropped") << QByteArray("abc\0secret", 10) << QByteArray("abc");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void cpuBrandIsCleaned()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, logged);
        QCOMPARE(KZRenderer::cleanCpuBrand(raw), logged);
    }
};

// The test class with Q_OBJECT is defined in this source file, so the moc output has to be
// included after it for its slots to be known.
KZ_TEST(tst_KZRenderer)
#include "tst_kzrenderer.moc"
