#pragma once

#include <QString>
#include <QTimer>

// The record of a document build in progress: a small file holding the path of the document an
// open is building. It is written before the open starts and lasts through the document's first
// showing: the first frame prepared after the open (the views build the modifier results then)
// and the settle time that follows it, in which the window, the node tree's layout and the docks
// take the new document in. It is removed then, or when the record goes away in an orderly way.
// A record left behind at the next start means the process ended while a document was being built
// or first shown, so that its recovery copy may end the same way again.
// Without a path (the default) nothing is recorded.
class KZBuildRecord
{
public:
    // How long the first showing lasts after the first prepared frame, in the event loop's time.
    static constexpr int DefaultSettleMilliseconds = 2000;

    KZBuildRecord();
    ~KZBuildRecord();
    KZBuildRecord(const KZBuildRecord &) = delete;
    KZBuildRecord &operator=(const KZBuildRecord &) = delete;

    // Where the record is kept; empty: nowhere.
    void setPath(const QString &path) { m_path = path; }
    QString path() const { return m_path; }
    // The settle time (tests shorten it).
    void setSettleMilliseconds(int milliseconds) { m_settle.setInterval(milliseconds); }

    // An open of document starts: the record is written.
    void openStarted(const QString &document);
    // The open returned: the next prepared frame starts the settle time.
    void openEnded();
    // A frame was prepared: after an open that has returned, the settle time starts (once).
    void framePrepared();

    // Whether a record was left at path; document gets the path it names.
    static bool read(const QString &path, QString &document);
    // Removes a record that was left behind.
    static void discard(const QString &path);

private:
    void remove();

    QString m_path;
    QTimer m_settle;
    bool m_written = false;
    bool m_opening = false;
};
