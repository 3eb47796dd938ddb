#include "kztest.h"

#include "shell/kzservices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kztest {

static std::vector<std::pair<const char *, Factory>> &registry()
{
    static std::vector<std::pair<const char *, Factory>> tests;
    return tests;
}

bool registerTest(const char *name, Factory factory)
{
    registry().emplace_back(name, factory);
    return true;
}

} // namespace kztest

int main(int argc, char *argv[])
{
    // Every test run gets its own application folder, so that no test reads or writes the
    // user's settings or the build folder. Programs the tests start inherit it.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kazuv-test-XXXXXX"));
    if (!home.isValid()) {
        qWarning("no temporary application folder");
        return 1;
    }
    qputenv("KAZUV_HOME", QFile::encodeName(home.path()));
    // And its own temporary folder, which holds the recovery copies' fallback folder: no test
    // finds or leaves a copy in the user's.
    const QString temporary = QDir(home.path()).filePath(QStringLiteral("tmp"));
    QDir().mkpath(temporary);
    qputenv("TMPDIR", QFile::encodeName(temporary));

    QApplication app(argc, argv);
    // The document reaches the folders above the scene as it does in the program.
    kzRegisterServices();

    QString only;
    QStringList args;
    args << QString::fromLocal8Bit(argv[0]);
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() > 1 && !args.at(1).startsWith(QLatin1Char('-'))) {
        only = args.takeAt(1);
        const auto &tests = kztest::registry();
        const bool known = std::any_of(tests.begin(), tests.end(), [&only](const auto &entry) {
            return only == QLatin1String(entry.first);
        });
        if (!known) {
            qWarning("no test class named %s", qPrintable(only));
            return 1;
        }
    }

    int failures = 0;
    int ran = 0;
    for (const auto &entry : kztest::registry()) {
        if (!only.isEmpty() && only != QLatin1String(entry.first))
            continue;
        std::unique_ptr<QObject> test(entry.second());
        failures += QTest::qExec(test.get(), args);
        ++ran;
        // A closing main window leaves its layout, shortcuts and preferences behind: the next
        // class starts from an empty application folder again.
        QDir folder(home.path());
        folder.removeRecursively();
        folder.mkpath(QStringLiteral("."));
    }
    if (ran == 0) {
        qWarning("no test class ran");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
