#pragma once

#include <QString>

// The record of a document build in progress: a small file holding the path of the document an
// open is building. It is written before the open starts and removed once the first frame after
// the open has been prepared (the views build the modifier results then), or when the record
// goes away in an orderly way. A record left behind at the next start means the process ended
// while a document was being built, so that its recovery copy may end the same way again.
// Without a path (the default) nothing is recorded.
class KZBuildRecord
{
public:
    KZBuildRecord() = default;
    ~KZBuildRecord();
    KZBuildRecord(const KZBuildRecord &) = delete;
    KZBuildRecord &operator=(const KZBuildRecord &) = delete;

    // Where the record is kept; empty: nowhere.
    void setPath(const QString &path) { m_path = path; }
    QString path() const { return m_path; }

    // An open of document starts: the record is written.
    void openStarted(const QString &document);
    // The open returned: the next prepared frame ends the record.
    void openEnded();
    // A frame was prepared: ends the record of an open that has returned.
    void framePrepared();

    // Whether a record was left at path; document gets the path it names.
    static bool read(const QString &path, QString &document);
    // Removes a record that was left behind.
    static void discard(const QString &path);

private:
    void remove();

    QString m_path;
    bool m_written = false;
    bool m_opening = false;
};
