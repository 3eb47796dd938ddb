#pragma once

#include "app/kzapplication.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace kztest {

// A fresh, empty application folder for one test: settings, layout and shortcut files land in
// it, and the previous folder is back once it goes.
class ScratchFolder
{
public:
    ScratchFolder()
        : m_previous(applicationFolder())
    {
        setApplicationFolder(m_dir.path());
    }
    ~ScratchFolder() { setApplicationFolder(m_previous); }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace kztest
