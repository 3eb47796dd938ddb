#pragma once

// What the import and export tests share: a scratch folder, a document (without the main window
// unless a test asks for it), a widget to parent material tiles, files written and read back, and
// the live meshes.

#include "kzscenefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kziotest {

// The bytes of a file, empty when it cannot be read.
inline QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Inherited by a test class beside QObject: init() calls open(), cleanup() calls close().
class FileFixture
{
protected:
    void open()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
        m_panel = std::make_unique<QWidget>();
    }
    // A test of what reaches the main window's panels starts over with the window as the host.
    void reopenWithWindow()
    {
        m_doc.reset();
        m_doc = std::make_unique<kzscene::Document>(kzscene::Host::Window);
    }
    void close()
    {
        m_panel.reset();
        m_doc.reset();
        m_dir.reset();
    }

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString status() const { return m_doc->status(); }

    // Writes the bytes to a file of the scratch folder (making its folders); its path, or an empty
    // string when it cannot be written.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString file = m_dir->filePath(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        out.write(bytes);
        return file;
    }

    // The meshes of the project that are not deleted.
    QList<KZMeshNode *> meshes() const
    {
        QList<KZMeshNode *> live;
        for (KZMeshNode *mesh : m_doc->project()->meshes()) {
            if (!mesh->isDeleted())
                live << mesh;
        }
        return live;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<QWidget> m_panel;
};

} // namespace kziotest
