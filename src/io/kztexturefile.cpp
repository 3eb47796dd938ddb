#include "io/kztexturefile.h"

#include "scene/kzimageload.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <limits>

namespace kzio {

namespace {

bool textureFileIsReadableImage(const QString &path)
{
    // A regular file only (no device or pipe) that the texture's own loader takes as an image: a
    // TGA by its header (run-length or without a footer too, which Qt's plugin refuses).
    return QFileInfo(path).isFile() && kzimage::canReadFile(path);
}

// A name that leads to another machine whatever folder it is read from: a drive letter with a
// separator ("D:\maps\wood.jpg", "C:/maps/wood.jpg") or a network share ("\\server\maps").
bool namesAnotherMachine(const QString &name)
{
    if (name.startsWith(QLatin1String("\\\\")))
        return true;
    return name.size() > 2 && name.at(0).unicode() < 128 && name.at(0).isLetter() && name.at(1) == QLatin1Char(':')
           && (name.at(2) == QLatin1Char('\\') || name.at(2) == QLatin1Char('/'));
}

QString fileNameOf(const QString &slashed)
{
    return slashed.mid(slashed.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

TextureLookup::TextureLookup(const QString &modelFolder)
    : m_folder(QDir::cleanPath(QDir(modelFolder).absolutePath()))
{
}

// Reads the folder's entries in the order the file system gives them (no sorting, no look at each
// entry beyond its kind), up to limit of them; read counts them.
TextureLookup::Listing TextureLookup::readFolder(const QString &folder, int limit, int &read)
{
    Listing out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    read = 0;
    while (it.hasNext()) {
        if (read == limit) {
            out.complete = false;
            break;
        }
        it.next();
        ++read;
        const QString name = it.fileName();
        out.byLowerName[name.toCaseFolded()] << name;
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink() && info.isDir())
            out.subfolders << name;
    }
    out.subfolders.sort();
    return out;
}

const TextureLookup::Listing &TextureLookup::listing(const QString &folder)
{
    auto found = m_listings.find(folder);
    if (found == m_listings.end()) {
        int read = 0;
        found = m_listings.insert(folder, readFolder(folder, std::numeric_limits<int>::max(), read));
    }
    return *found;
}

// The name of a folder's entry that differs from name in letter case only, when there is exactly
// one; empty when there is none or several (a file system that tells case apart keeps both).
QString TextureLookup::onlyNameByCase(const QString &folder, const QString &name)
{
    const QStringList entries = listing(folder).byLowerName.value(name.toCaseFolded());
    return entries.size() == 1 ? entries.first() : QString();
}

// An absolute, clean path as it stands when something is there; else the path whose missing parts
// are the one entry of their folder that differs only in letter case (names written on Windows,
// where "TEST.PNG" names "test.png"); else the path unchanged.
QString TextureLookup::pathMatchingCase(const QString &path)
{
    if (QFileInfo::exists(path) || !QDir::isAbsolutePath(path))
        return path;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved;
    for (const QString &part : parts) {
        const QString next = resolved + QLatin1Char('/') + part;
        if (QFileInfo::exists(next)) {
            resolved = next;
            continue;
        }
        const QString byCase = onlyNameByCase(resolved.isEmpty() ? QStringLiteral("/") : resolved, part);
        if (byCase.isEmpty())
            return path;
        resolved += QLatin1Char('/') + byCase;
    }
    return resolved;
}

// Walks the model's subfolders breadth first, in name order, down to searchDepth and within
// searchEntries entries read, skipping hidden folders and links (which may lead out of the tree
// or round in a loop). A folder read whole is kept for the letter-case look-ups too.
void TextureLookup::searchSubfolders()
{
    m_searched = true;
    int budget = searchEntries;
    QStringList level{m_folder};
    for (int depth = 1; depth <= searchDepth && budget > 0 && !level.isEmpty(); ++depth) {
        QStringList next;
        for (const QString &parent : qAsConst(level)) {
            const QStringList subfolders = listing(parent).subfolders;
            for (const QString &sub : subfolders) {
                if (budget <= 0)
                    return;
                if (sub.startsWith(QLatin1Char('.')))
                    continue;
                const QString folder = parent == QLatin1String("/") ? parent + sub : parent + QLatin1Char('/') + sub;
                auto kept = m_listings.constFind(folder);
                Listing read;
                if (kept != m_listings.constEnd()) {
                    read = *kept;
                } else {
                    int count = 0;
                    read = readFolder(folder, budget, count);
                    budget -= count;
                    if (read.complete)
                        m_listings.insert(folder, read);
                }
                for (auto entry = read.byLowerName.cbegin(); entry != read.byLowerName.cend(); ++entry)
                    for (const QString &name : entry.value())
                        m_below[entry.key()] << folder + QLatin1Char('/') + name;
                if (read.complete)
                    next << folder;
            }
        }
        level = next;
    }
}

// The entries named fileName in any letter case below the model's folder, shallowest first, those
// in the same letter case before the others.
QStringList TextureLookup::foundBelow(const QString &fileName)
{
    if (fileName.isEmpty())
        return {};
    if (!m_searched)
        searchSubfolders();
    const QStringList all = m_below.value(fileName.toCaseFolded());
    QStringList exact;
    QStringList byCase;
    for (const QString &path : all)
        (fileNameOf(path) == fileName ? exact : byCase) << path;
    return exact + byCase;
}

QString TextureLookup::imagePath(const QStringList &storedNames)
{
    QStringList fileNames;
    QStringList candidates;
    QString elsewhere;  // the first name, as given, when it leads to another machine
    for (QString name : storedNames) {
        if (name.trimmed().isEmpty())
            continue;
        const bool otherMachine = namesAnotherMachine(name);
        if (otherMachine && candidates.isEmpty() && elsewhere.isEmpty())
            elsewhere = name;
        // A name written on Windows: its backslashes are separators, and a leading one (the root
        // of the drive the model lay on) stands for the model's folder, never for this root.
        const bool windows = name.contains(QLatin1Char('\\'));
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        fileNames << fileNameOf(name);
        if (otherMachine)
            continue;
        candidates << (QDir::isAbsolutePath(name) && !windows ? QDir::cleanPath(name)
                                                              : QDir::cleanPath(m_folder + QLatin1Char('/') + name));
    }
    if (fileNames.isEmpty())
        return QString();
    for (const QString &fileName : qAsConst(fileNames))
        candidates << QDir::cleanPath(m_folder + QLatin1Char('/') + fileName);
    candidates.removeDuplicates();
    const QString firstPlace = elsewhere.isEmpty() ? candidates.first() : QString();
    for (QString &candidate : candidates)
        candidate = pathMatchingCase(candidate);
    fileNames.removeDuplicates();
    for (const QString &fileName : qAsConst(fileNames))
        candidates << foundBelow(fileName);

    QString unreadable;
    QString notFile;
    for (const QString &candidate : qAsConst(candidates)) {
        if (textureFileIsReadableImage(candidate))
            return candidate;
        const QFileInfo info(candidate);
        if (unreadable.isEmpty() && info.isFile())
            unreadable = candidate;
        else if (notFile.isEmpty() && !info.isFile() && info.exists())
            notFile = candidate;
    }
    if (!unreadable.isEmpty() || !notFile.isEmpty() || elsewhere.isEmpty())
        m_misses.note(!unreadable.isEmpty() ? unreadable : !notFile.isEmpty() ? notFile : firstPlace);
    else
        m_misses.noteMissing(elsewhere);
    return QString();
}

void TextureMisses::note(const QString &path)
{
    const QFileInfo info(path);
    add(info.isFile() ? unreadable : info.exists() ? notFiles : missing, QDir::toNativeSeparators(path));
}

void TextureMisses::noteMissing(const QString &name)
{
    add(missing, name);
}

void TextureMisses::add(QStringList &list, const QString &named)
{
    // One name is in one list only: the kind is the one it had when first noted.
    if (m_noted.contains(named))
        return;
    m_noted.insert(named);
    list << named;
}
QStringList TextureMisses::notes() const
{
    QStringList out;
    if (!missing.isEmpty())
        out << QCoreApplication::translate("kzio", "Texture not found: %1", nullptr, missing.size())
                   .arg(missing.join(QStringLiteral(", ")));
    if (!notFiles.isEmpty())
        out << QCoreApplication::translate("kzio", "Texture is not a file (a folder, a pipe or a device): %1", nullptr,
                                           notFiles.size())
                   .arg(notFiles.join(QStringLiteral(", ")));
    if (!unreadable.isEmpty())
        out << QCoreApplication::translate("kzio", "Texture could not be read (damaged or not an image): %1", nullptr,
                                           unreadable.size())
                   .arg(unreadable.join(QStringLiteral(", ")));
    return out;
}

} // namespace kzio
