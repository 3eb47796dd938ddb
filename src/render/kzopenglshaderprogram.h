#pragma once

#include <QOpenGLShaderProgram>

// A linked program of the renderer with the locations of the matrix and light uniforms that the
// draw passes share. A location is -1 when the program does not use the uniform; its setter is
// then a no-op. The setters write to the program bound at the time (the caller binds it).
//
// Matrices are 16 floats in the order of zvm::Matrix4 (row vectors, translation in 12..14); they
// are uploaded untransposed, so GLSL reads float 4c + r as column c, row r.
class KZOpenGLShaderProgram : public QOpenGLShaderProgram
{
    Q_OBJECT
public:
    explicit KZOpenGLShaderProgram(QObject *parent = nullptr);
    ~KZOpenGLShaderProgram() override;

    // Compile a stage from a file; a failure logs "failed load vertex shader" or "failed load
    // fragment shader" and returns false.
    bool loadVertexShader(const QString &path);
    bool loadFragmentShader(const QString &path);

    // Binds the program when it is linked; an unlinked program is never bound (no relink is
    // tried), so the caller skips its draw.
    bool bindLinked();

    // Binds the program, looks up the shared locations, sets "lightPos" to (30, 100, 70) and
    // releases the program.
    void initUniforms();

    void setProjMatrix(const float *m);
    void setMvMatrix(const float *m);
    void setRotMatrix(const float *m);
    void setVertMatrix(const float *m);
    void setLightMatrix(const float *m);
    // 9 floats, column c row r at 3c + r.
    void setNormalMatrix(const float *m);
    void setLightPos(float x, float y, float z);
    void setCameraPos(float x, float y, float z);
    // Uploads a mat4 to any location (nothing for -1).
    void setMatrixUniform(int location, const float *m);

    int projLocation() const { return m_projection; }
    int mvLocation() const { return m_modelView; }
    int rotLocation() const { return m_rotation; }
    int normalMatrixLocation() const { return m_normalMatrix; }
    int vertMatrixLocation() const { return m_screenMatrix; }
    int lightMatrixLocation() const { return m_lightMatrix; }
    int lightPosLocation() const { return m_lightPosition; }
    int cameraPosLocation() const { return m_cameraPosition; }

private:
    void setVector3(int location, float x, float y, float z);

    int m_projection = -1;
    int m_modelView = -1;
    int m_rotation = -1;
    int m_normalMatrix = -1;
    int m_screenMatrix = -1;
    int m_lightMatrix = -1;
    int m_lightPosition = -1;
    int m_cameraPosition = -1;
};
