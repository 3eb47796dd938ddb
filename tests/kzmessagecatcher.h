/*
 * Lets a test search Qt's log output: construction swaps in a message handler that appends to the
 * object's list, and destruction puts the former handler back.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kztest {

// Records every debug and warning message while alive (and passes none on).
class MessageCatcher
{
public:
    MessageCatcher() { s_lines = &m_lines; m_previous = qInstallMessageHandler(handler); }
    ~MessageCatcher()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &text) const
    {
        // Matches case-sensitively within one message; text split over two messages is not found.
        for (const QString &line : m_lines)
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_lines)
            s_lines->append(message);
    }
    // Static because Qt's handler is a plain function pointer that carries no object.
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace kztest
