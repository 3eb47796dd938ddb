#pragma once

// A device between a writer and its file that passes the first bytes through and then fails, as a
// full disk does: "No space left on device". Header-only.

#include <QIODevice>

namespace kztest {

class FailingDevice : public QIODevice
{
public:
    FailingDevice(QIODevice *target, qint64 limit)
        : m_target(target)
        , m_left(limit)
    {
        open(QIODevice::WriteOnly);
    }

    bool isSequential() const override { return m_target->isSequential(); }
    bool seek(qint64 pos) override { return m_target->seek(pos) && QIODevice::seek(pos); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (length > m_left) {
            m_target->write(data, m_left);
            m_left = 0;
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        m_left -= length;
        return m_target->write(data, length);
    }

private:
    QIODevice *m_target;
    qint64 m_left;
};

} // namespace kztest
