#pragma once

// A document (settings and a host, which creates the solution and the undo stack) for tests of
// undoable mesh edits, and a field-by-field picture of a mesh's records to compare states. The host
// is the test host of kztesthost.h; a test of the main window's own actions asks for the window.

#include "kztesthost.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"

#include <QStatusBar>
#include <QStringList>
#include <QUndoStack>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace kzmesh {

struct UndoDocument
{
    enum Host { Headless, Window };

    explicit UndoDocument(Host host = Headless)
        : settings(std::make_unique<KZSettings>())
    {
        settings->autoSaveShowDialog = false;
        if (host == Window)
            window = std::make_unique<kzmainwidget>();
        else
            headless = std::make_unique<kztest::TestHost>();
        solution = KZSolution::instance();
        stack = solution->undoStack();
    }
    ~UndoDocument()
    {
        window.reset();
        headless.reset();
        settings.reset();
    }

    // The status line's text.
    QString status() const
    {
        return window ? window->statusBar()->currentMessage() : headless->statusText();
    }

    std::unique_ptr<KZSettings> settings;
    // One of the two is set.
    std::unique_ptr<kzmainwidget> window;
    std::unique_ptr<kztest::TestHost> headless;
    KZSolution *solution = nullptr;
    QUndoStack *stack = nullptr;
};

inline QString num(float f)
{
    return QString::number(double(f), 'g', 9);
}

inline QString vec(const zvm::Vector2 &v)
{
    return QStringLiteral("(%1 %2)").arg(num(v.x), num(v.y));
}

inline QString vec(const zvm::Vector3 &v)
{
    return QStringLiteral("(%1 %2 %3)").arg(num(v.x), num(v.y), num(v.z));
}

inline QString vec(const zvm::Vector4 &v)
{
    return QStringLiteral("(%1 %2 %3 %4)").arg(num(v.x), num(v.y), num(v.z), num(v.w));
}

inline QString describeVertex(const KZVertex &v)
{
    QStringList faces;
    for (qint32 f : v.faces)
        faces << QString::number(f);
    return QStringLiteral("p%1 s%2 flags %3 front %4 w %5 faces [%6]")
        .arg(vec(v.position), vec(v.screen))
        .arg(v.flags)
        .arg(v.front)
        .arg(num(v.weight), faces.join(QLatin1Char(' ')));
}

inline QString describeFace(const KZFace &f)
{
    QString text = QStringLiteral("n %1 shader %2 front %3 flags %4 tri")
                       .arg(f.cornerCount)
                       .arg(f.shaderIndex)
                       .arg(f.front)
                       .arg(f.flags);
    for (qint32 t : f.triangleCorners)
        text += QLatin1Char(' ') + QString::number(t);
    const int count = qBound(0, f.cornerCount, 4);
    for (int c = 0; c < count; ++c) {
        text += QStringLiteral(" | v%1 cf %2 n%3 uv%4 c%5")
                    .arg(f.vertexIndices[c])
                    .arg(f.cornerFlags[c])
                    .arg(vec(f.normals[c]), vec(f.uvs[c]), vec(f.colors[c]));
    }
    return text;
}

// One line per vertex slot, face slot and edge (edges ordered by key): every field a command may
// write. Fields the renderer and the update derive (indices, GPU numbers, edge face lists) are left
// out, as are corners beyond a face's count.
inline QStringList snapshot(const KZMeshNode &mesh)
{
    QStringList lines;
    for (int i = 0; i < mesh.vertexCount(); ++i) {
        const KZVertex *v = mesh.vertexAt(i);
        lines << QStringLiteral("v%1 ").arg(i) + (v ? describeVertex(*v) : QStringLiteral("empty"));
    }
    for (int i = 0; i < mesh.faceCount(); ++i) {
        const KZFace *f = mesh.faceAt(i);
        lines << QStringLiteral("f%1 ").arg(i) + (f ? describeFace(*f) : QStringLiteral("empty"));
    }
    QList<quint64> keys = mesh.edges().keys();
    std::sort(keys.begin(), keys.end());
    for (quint64 key : keys) {
        const KZEdge *e = mesh.edges().value(key);
        lines << QStringLiteral("e%1-%2 flags %3 w %4")
                     .arg(e->lower)
                     .arg(e->higher)
                     .arg(e->flags)
                     .arg(num(mesh.edgeWeight(e)));
    }
    lines << QStringLiteral("smooth %1").arg(num(mesh.smoothAngle()));
    return lines;
}

inline // The picture without empty slots: an undone addition leaves its slot empty until compaction.
QStringList occupied(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        if (!line.endsWith(QLatin1String(" empty")))
            kept << line;
    }
    return kept;
}

} // namespace kzmesh
