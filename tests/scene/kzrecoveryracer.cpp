// The two sides of a race over this user's recovery fallback folder, each run as a user of its own
// by tst_KZRecoveryFolder:
//   kzrecoveryracer flip <temp> <victim uid> <ms>    (the other user) moves a folder open to all,
//       holding a copy whose side file names the victim's document, in and out of the victim's
//       fallback folder's name, for ms milliseconds; prints "flips <n>".
//   kzrecoveryracer search <temp> <application folder> <ms>    (the victim) searches for copies
//       and starts the recovery writer in turn, for ms milliseconds; prints "searches <n> listed
//       <n> starts <n> offered <n>": what was listed or offered (all planted: the victim has no
//       copy of its own).
#include "app/kzapplication.h"
#include "io/kzrecoverywriter.h"
#include "scene/kzrecoverycopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool writeFile(const std::string &path, const std::string &text)
{
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

int flip(const std::string &temp, const std::string &victim, qint64 ms)
{
    const std::string name = temp + "/kazuv-" + victim;
    const std::string aside = temp + "/planted-" + std::to_string(::getpid());
    ::umask(0);
    if (::mkdir(aside.c_str(), 0777) != 0 || !writeFile(aside + "/_backup_.kzm", "planted")
        || !writeFile(aside + "/_backup_.kzm.origin", "/home/victim/mine.kzm\n"))
        return 2;
    long flips = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (std::rename(aside.c_str(), name.c_str()) != 0)
            continue;
        ++flips;
        // In place for a moment, then out again: the name is missing or the planted folder.
        ::usleep(flips % 3 == 0 ? 50 : 0);
        std::rename(name.c_str(), aside.c_str());
    }
    std::remove((aside + "/_backup_.kzm").c_str());
    std::remove((aside + "/_backup_.kzm.origin").c_str());
    ::rmdir(aside.c_str());
    std::printf("flips %ld\n", flips);
    return 0;
}

int search(const std::string &temp, const std::string &folder, qint64 ms)
{
    ::setenv("TMPDIR", temp.c_str(), 1);
    setApplicationFolder(QString::fromStdString(folder));
    long searches = 0;
    long listed = 0;
    long starts = 0;
    long offered = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // Searches are cheap beside starts: several of them to each start.
        for (int i = 0; i < 8; ++i) {
            ++searches;
            if (!kzrecovery::copiesNewestFirst().isEmpty() || !kzrecovery::copiesToOffer().isEmpty())
                ++listed;
        }
        ++starts;
        KZRecoveryWriter writer(nullptr);
        if (!writer.offeredCopy().isEmpty())
            ++offered;
    }
    std::printf("searches %ld listed %ld starts %ld offered %ld\n", searches, listed, starts, offered);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const qint64 ms = std::atoll(argv[4]);
    if (std::strcmp(argv[1], "flip") == 0)
        return flip(argv[2], argv[3], ms);
    if (std::strcmp(argv[1], "search") == 0)
        return search(argv[2], argv[3], ms);
    return 2;
}
