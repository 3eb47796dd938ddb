#pragma once

#include <QCoreApplication>
#include <QString>

// Writes the document's mesh nodes as a Metasequoia MQO text file ("Format Text Ver 1.0"): one
// material line per live shader (its name with fixed parameters), then one object per mesh with
// its smooth angle, its live vertices numbered consecutively (z negated, scaled) and its faces
// with their corners reversed after the first, shader index and UVs. Names are written in
// Shift-JIS (CP932), numbers as C's "%g" whatever the locale. With freezeMods a mesh with a
// modifier stack writes its last modifier's result (the mesh itself when there is none), under
// the mesh's name. Primitives are not written. The file goes through a checked save file, so a
// failure, a full disk included (reported at level 1), leaves an existing file as it was.
class KZExportMQO
{
    Q_DECLARE_TR_FUNCTIONS(KZExportMQO)
public:
    void setScale(float scale) { m_scale = scale; }
    // Only visible meshes; off writes hidden meshes as well.
    void setViewNodesOnly(bool on) { m_viewNodesOnly = on; }
    void setFreezeMods(bool on) { m_freezeMods = on; }

    bool write(const QString &path);
    QString errorString() const { return m_errorString; }

private:

    QString m_errorString;
    float m_scale = 1.0f;
    bool m_viewNodesOnly = true;
    bool m_freezeMods = false;
};
