#pragma once

#include "kzmessagecatcher.h"

#include "shell/kzstartup.h"
#include "render/kzopenglbuffer.h"
#include "render/kzrenderer.h"
#include "scene/kzsettings.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QStringList>
#include <QVector>
#include <QtTest>

#include <cstring>
#include <memory>

// Shared helpers of the GL tests: an OpenGL context of one GL mode on an offscreen surface, a
// renderer on it, the GL mode rows, a message catcher and GPU buffer read-back.
namespace gltest {

using kztest::MessageCatcher;

// The GL modes the GL tests run in: 2.1 compatibility and 4.0 core, as data rows of an int "mode".
inline void addModeRows()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("2.1 compatibility") << 0;
    QTest::newRow("4.0 core") << 2;
}

// A current context in GL mode 0 (2.1 compatibility), 1 (4.0 compatibility) or 2 (4.0 core),
// with the format start-up would choose for that mode and no multisampling.
class GLContext
{
public:
    explicit GLContext(int mode)
    {
        KZSettings settings;
        settings.glCore = mode;
        settings.glSamples = 0;
        const QSurfaceFormat format = startupSurfaceFormat(settings, false);
        m_surface.setFormat(format);
        m_surface.create();
        m_context.setFormat(format);
        if (m_context.create())
            m_current = m_context.makeCurrent(&m_surface);
    }
    ~GLContext() { m_context.doneCurrent(); }

    bool isCurrent() const { return m_current; }
    QOpenGLContext *context() { return &m_context; }
    bool isCore() const { return m_context.format().profile() == QSurfaceFormat::CoreProfile; }

private:
    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    bool m_current = false;
};

inline QByteArray readBuffer(KZOpenGLBuffer *buffer)
{
    QByteArray bytes;
    if (!buffer || !buffer->isCreated())
        return bytes;
    buffer->bind();
    bytes.resize(buffer->size());
    if (!buffer->read(0, bytes.data(), bytes.size()))
        bytes.clear();
    buffer->release();
    return bytes;
}

template <class T> QVector<T> readArray(KZOpenGLBuffer *buffer)
{
    const QByteArray bytes = readBuffer(buffer);
    QVector<T> values(bytes.size() / int(sizeof(T)));
    if (!values.isEmpty())
        std::memcpy(values.data(), bytes.constData(), size_t(values.size()) * sizeof(T));
    return values;
}

inline QVector<float> floats(std::initializer_list<float> values)
{
    return QVector<float>(values);
}

} // namespace gltest

#define KZ_REQUIRE_GL(ctx)                                                                   \
    do {                                                                                     \
        if (!(ctx).isCurrent())                                                              \
            QFAIL("no OpenGL context for this mode (the GL tests need an X server)");        \
    } while (false)
