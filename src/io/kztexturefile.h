#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kzio {

// The textures of a model that did not load, each named by the file where it was looked for:
// those not there, those whose name is taken by something that is not a file (a folder, a pipe or
// a device), and those there but unreadable (damaged, or not an image).
struct TextureMisses
{
    QStringList missing;
    QStringList notFiles;
    QStringList unreadable;

    bool isEmpty() const { return missing.isEmpty() && notFiles.isEmpty() && unreadable.isEmpty(); }
    // One sentence per kind: "Texture not found: /models/a.png", "Texture is not a file (a folder,
    // a pipe or a device): /models/c.png" and "Texture could not be read (damaged or not an
    // image): /models/b.tga", several files joined.
    QStringList notes() const;
    // Records path under its kind (as above) when it is not there yet.
    void note(const QString &path);
    // Records a name that leads nowhere on this machine (another machine's drive) as missing, as
    // it stands.
    void noteMissing(const QString &name);

private:
    void add(QStringList &list, const QString &named);

    QSet<QString> m_noted;
};

// Finds the image files that a model's texture names lead to, for one import: each folder it
// looks into is listed at most once, however many textures are looked for, and the model's
// subfolders are searched once, within a bound.
//
// Each stored name is tried as it stands when absolute, else relative to the model's folder; a
// name written on Windows (with backslashes, read as separators) always counts from the model's
// folder, a leading backslash too; a name on another machine's drive ("D:\maps\wood.jpg") or
// network share is not tried as it stands. Then a file of the same name in the model's folder (a
// model moved together with its images), then in its subfolders ("textures/", shallowest first).
// Where a name finds nothing, the one entry of its folder that differs only in letter case is
// taken (none when there are several). Reading an image is no risk, so it may lie anywhere; what
// is not a readable image file is refused.
class TextureLookup
{
public:
    explicit TextureLookup(const QString &modelFolder = QString());

    // The image file of the stored names; empty when nothing fits. misses() then records the file
    // that is there but unreadable, or else the first place taken by something that is not a
    // file, or else the first name as the model gives it when that is another machine's, or else
    // the first place looked at.
    QString imagePath(const QStringList &storedNames);
    const TextureMisses &misses() const { return m_misses; }

    // The subfolder search reads at most this deep below the model's folder and at most this many
    // entries of its subfolders (the model's folder itself is read whole, as the letter-case
    // look-up needs it anyway), so that a model in a huge tree costs little.
    static constexpr int searchDepth = 3;
    static constexpr int searchEntries = 20000;

private:
    // A folder's entries by their names in lower case (several names of one key: entries that
    // differ in letter case only), and its subfolders (not links), in name order; complete when
    // every entry was read.
    struct Listing
    {
        QHash<QString, QStringList> byLowerName;
        QStringList subfolders;
        bool complete = true;
    };

    static Listing readFolder(const QString &folder, int limit, int &read);

    const Listing &listing(const QString &folder);
    QString onlyNameByCase(const QString &folder, const QString &name);
    QString pathMatchingCase(const QString &path);
    QStringList foundBelow(const QString &fileName);
    void searchSubfolders();

    QString m_folder;
    QHash<QString, Listing> m_listings;
    bool m_searched = false;
    // The image files below the model's folder by their names in lower case, shallowest first.
    QHash<QString, QStringList> m_below;
    TextureMisses m_misses;
};

} // namespace kzio
