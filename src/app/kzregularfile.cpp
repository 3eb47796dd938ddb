#include "app/kzregularfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString notRegularText()
{
    return QCoreApplication::translate("kzregularfile", "it is not a regular file");
}

} // namespace

bool kzIsRegularFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool kzOpenRegularFile(QFile &file, QString *reason)
{
    const QString path = file.fileName();
#ifdef Q_OS_UNIX
    // Opening a FIFO for reading blocks until a writer comes; O_NONBLOCK returns at once. The file
    // is looked at through that descriptor, then opened as usual (QFile keeps its name, which the
    // image readers take the format from).
    const QByteArray name = QFile::encodeName(path);
    const int fd = name.isEmpty() ? -1 : ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (reason)
            *reason = name.isEmpty() ? QCoreApplication::translate("kzregularfile", "no file name was given")
                                     : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
        if (reason)
            *reason = notRegularText();
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
#else
    if (!kzIsRegularFile(path)) {
        if (reason)
            *reason = notRegularText();
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
#endif
}
