/*
 * Looks up the renderer's uniform locations once and then writes values straight through the
 * current context's GL functions. The order is load both shaders, link, initUniforms(), then the
 * setters. The setters do not bind: glUniform calls write to whichever program is current, so this
 * one must be bound first.
 */
#include "render/kzopenglshaderprogram.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QtDebug>

namespace {

// Null without a current context; the setters then skip the upload silently.
QOpenGLFunctions *currentFunctions()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? context->functions() : nullptr;
}

} // namespace

KZOpenGLShaderProgram::KZOpenGLShaderProgram(QObject *parent)
    : QOpenGLShaderProgram(parent)
{
}

KZOpenGLShaderProgram::~KZOpenGLShaderProgram() = default;

bool KZOpenGLShaderProgram::loadVertexShader(const QString &path)
{
    // This compiles and attaches the shader; linking remains a separate step for the caller.
    const bool ok = addShaderFromSourceFile(QOpenGLShader::Vertex, path);
    if (!ok)
        qDebug("failed load vertex shader");
    return ok;
}

bool KZOpenGLShaderProgram::loadFragmentShader(const QString &path)
{
    const bool ok = addShaderFromSourceFile(QOpenGLShader::Fragment, path);
    if (!ok)
        qDebug("failed load fragment shader");
    return ok;
}

bool KZOpenGLShaderProgram::bindLinked()
{
    // Qt's bind() would try to link an unlinked program, so the link state is tested first.
    return isLinked() && bind();
}

void KZOpenGLShaderProgram::initUniforms()
{
    // Needed for setLightPos() below, which writes to the current program. Names the linked
    // shaders do not use give location -1.
    bind();
    m_projection = uniformLocation("projMatrix");
    m_modelView = uniformLocation("mvMatrix");
    m_rotation = uniformLocation("rotMatrix");
    m_normalMatrix = uniformLocation("normalMatrix");
    m_screenMatrix = uniformLocation("vertMatrix");
    m_lightMatrix = uniformLocation("lightMatrix");
    m_lightPosition = uniformLocation("lightPos");
    m_cameraPosition = uniformLocation("cameraPos");
    // A starting value that the program keeps until the next setLightPos() or relink.
    setLightPos(30.0f, 100.0f, 70.0f);
    release();
}

void KZOpenGLShaderProgram::setProjMatrix(const float *m)
{
    setMatrixUniform(m_projection, m);
}

void KZOpenGLShaderProgram::setMvMatrix(const float *m)
{
    setMatrixUniform(m_modelView, m);
}

void KZOpenGLShaderProgram::setRotMatrix(const float *m)
{
    setMatrixUniform(m_rotation, m);
}

void KZOpenGLShaderProgram::setVertMatrix(const float *m)
{
    setMatrixUniform(m_screenMatrix, m);
}

void KZOpenGLShaderProgram::setLightMatrix(const float *m)
{
    setMatrixUniform(m_lightMatrix, m);
}

void KZOpenGLShaderProgram::setNormalMatrix(const float *m)
{
    // A shader without this uniform is valid; the call simply has no effect.
    if (m_normalMatrix == -1)
        return;
    // Reads nine floats, column by column.
    if (QOpenGLFunctions *f = currentFunctions())
        f->glUniformMatrix3fv(m_normalMatrix, 1, GL_FALSE, m);
}

void KZOpenGLShaderProgram::setLightPos(float x, float y, float z)
{
    setVector3(m_lightPosition, x, y, z);
}

void KZOpenGLShaderProgram::setCameraPos(float x, float y, float z)
{
    setVector3(m_cameraPosition, x, y, z);
}

void KZOpenGLShaderProgram::setMatrixUniform(int location, const float *m)
{
    if (location == -1)
        return;
    // Reads 16 floats in column-major order, as GL_FALSE means no transpose: a translation sits in
    // m[12], m[13] and m[14].
    if (QOpenGLFunctions *f = currentFunctions())
        f->glUniformMatrix4fv(location, 1, GL_FALSE, m);
}

void KZOpenGLShaderProgram::setVector3(int location, float x, float y, float z)
{
    if (location == -1)
        return;
    if (QOpenGLFunctions *f = currentFunctions())
        f->glUniform3f(location, x, y, z);
}
