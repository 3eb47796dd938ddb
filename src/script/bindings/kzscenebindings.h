#pragma once

#include "script/bindings/kzscriptmetatype.h"

#include <QColor>
#include <QObject>

class KZEdge;
class KZFace;
class KZVertex;
class QScriptEngine;

// The object behind the script's SYS: it carries SYS's functions as script properties and
// nothing else. One per run, a child of the run's engine.
class jsSystem : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

// The value records of the scene classes. Nodes are held by their registry handle and resolved on
// every use, so a value never reaches a node that is gone; element values also keep their slot
// (or, for an edge, its vertex pair) and are checked against the mesh before every use.
struct jsColor
{
    QColor color;
};

struct jsMesh
{
    quint64 node = 0;
};

struct jsVertex
{
    const KZVertex *vertex = nullptr;
    qint32 index = -1;
    quint64 mesh = 0;
};

struct jsPolygon
{
    const KZFace *face = nullptr;
    qint32 index = -1;
    quint64 mesh = 0;
};

struct jsEdge
{
    const KZEdge *edge = nullptr;
    quint64 mesh = 0;
    quint64 key = 0;  // the vertex pair, higher << 32 | lower
};

struct jsShader
{
    quint64 node = 0;
    qint32 index = -1;
};

struct jsTexture
{
    quint64 node = 0;
    qint32 index = -1;
};

KZ_DECLARE_SCRIPT_METATYPE(jsColor, "jsColor")
KZ_DECLARE_SCRIPT_METATYPE(jsMesh, "jsMesh")
KZ_DECLARE_SCRIPT_METATYPE(jsVertex, "jsVertex")
KZ_DECLARE_SCRIPT_METATYPE(jsPolygon, "jsPolygon")
KZ_DECLARE_SCRIPT_METATYPE(jsEdge, "jsEdge")
KZ_DECLARE_SCRIPT_METATYPE(jsShader, "jsShader")
KZ_DECLARE_SCRIPT_METATYPE(jsTexture, "jsTexture")

// The text print shows for a Color: "jsColor(r g b a)".
QString colorToString(const QVariant &value);
