// The whole Open of a native file under a fuzzer: parse, check and build into a document held by
// a real main window (offscreen), as File > Open does. Built with -fsanitize=fuzzer
// (KZ_FUZZ_LIBFUZZER), libFuzzer drives LLVMFuzzerTestOneInput; otherwise the shared driver
// (kzfuzzdriver.h) opens the files and folders named on the command line (the corpus). Every input
// goes through a file, since Open reads a path.

#include "kzfuzzdriver.h"

#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzdialogservice.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

// Answers every question without a window: a build step that asks (a refused topology, a missing
// file) must not wait for a user.
class SilentDialogs : public KZDialogService
{
public:
    QMessageBox::StandardButton askToSave(QWidget *) override { return QMessageBox::Discard; }
    QMessageBox::StandardButton ask(QWidget *, const Message &) override { return QMessageBox::NoButton; }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QStringList openFileNames(QWidget *, const QString &, const QString &, const QStringList &) override
    {
        return {};
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &, bool) override
    {
        return {};
    }
    QString existingFolder(QWidget *, const QString &, const QString &) override { return {}; }
    int exec(QDialog &) override { return 0; }
    QAction *execMenu(QMenu &, const QPoint &) override { return nullptr; }
};

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// The application, its settings and the window whose document each input is opened into.
struct OpenHarness
{
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/kazuv-fuzz-XXXXXX")};
    std::unique_ptr<KZSettings> settings;
    std::unique_ptr<kzmainwidget> window;
    SilentDialogs dialogs;
    QString input;

    OpenHarness()
    {
        KZDialogService::install(&dialogs);
        settings = std::make_unique<KZSettings>();
        settings->setFolder(home.path());
        window = std::make_unique<kzmainwidget>();
        input = QDir(home.path()).filePath(QStringLiteral("input.kzm"));
        qInstallMessageHandler(dropMessage);
    }
    ~OpenHarness()
    {
        window.reset();
        settings.reset();
        KZDialogService::install(nullptr);
    }
};

// Made once and, under libFuzzer, never destroyed: the process ends without returning, and a
// window torn down during static destruction would outlive the application it needs.
QApplication *fuzzApplication = nullptr;
OpenHarness *openHarness = nullptr;

void startHarness(int &argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance())
        fuzzApplication = new QApplication(argc, argv);
    kzRegisterServices();
    openHarness = new OpenHarness;
}

void stopHarness()
{
    delete openHarness;
    openHarness = nullptr;
    delete fuzzApplication;
    fuzzApplication = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startHarness(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QFile file(openHarness->input);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    if (KZSolution *solution = KZSolution::instance())
        solution->open(openHarness->input);
    return 0;
}

#ifndef KZ_FUZZ_LIBFUZZER
int main(int argc, char **argv)
{
    startHarness(argc, argv);
    const int files = kzfuzz::runCorpus(QCoreApplication::arguments().mid(1));
    std::printf("opened %d corpus files\n", files);
    stopHarness();
    return files > 0 ? 0 : 1;
}
#endif
