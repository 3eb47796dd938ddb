/*
 * Turns each subfolder of the add-on folder that holds a "conf.json" into a package object, with
 * its scripts read into memory, and gives each add-on a menu action that runs its script. A
 * package loads whole or not at all; a failure is logged and the next folder is tried. The
 * settings object keeps the lists of packages and actions, so it must exist before loading. A
 * package owns its add-ons, while the menu owns the actions. Scripts run from the text read at
 * load time, so later edits to a file show only after another load.
 */
#include "script/addons/kzaddonengine.h"

#include "app/kzapplication.h"
#include "app/kzregularfile.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "script/kzscript.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QScriptEngine>
#include <QTextCodec>

#include <memory>

namespace kzaddonload {

// Menu texts show as written: an ampersand is no mnemonic.
QString menuText(const QString &text)
{
    // A name such as "Cut & Paste" becomes "Cut && Paste", which a menu shows with one ampersand.
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void warn(const QString &folder, const QString &reason)
{
    qWarning("Add-on package \"%s\" is not loaded: %s", qUtf8Printable(QDir::toNativeSeparators(folder)),
             qUtf8Printable(reason));
}

// The text of a file read as UTF-8, or as the UTF-16 or UTF-32 its byte-order mark names.
QString decodedText(const QByteArray &bytes)
{
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
    return codec->toUnicode(bytes);
}

// The path of the script the package names, when it is a readable file inside the package folder;
// else empty with the reason.
QString scriptPath(const QString &folder, const QString &name, QString *reason)
{
    if (name.isEmpty()) {
        *reason = QStringLiteral("an add-on names no script file");
        return QString();
    }
    // Judged by form before the disk is asked; a leading slash or backslash counts as absolute on
    // every platform.
    if (QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) {
        *reason = QStringLiteral("the script path \"%1\" is absolute").arg(name);
        return QString();
    }
    const QFileInfo info(folder + QDir::separator() + name);
    if (!info.exists() || !info.isFile()) {
        *reason = QStringLiteral("the script file \"%1\" is missing").arg(name);
        return QString();
    }
    // Canonical paths have links and ".." resolved, so the comparison is about where the file
    // really lies. The closing slash keeps sibling folders out: for the folder /a/tool the script
    // ../tool2/x.js resolves to /a/tool2/x.js, which does not start with /a/tool/.
    const QString inside = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(inside)) {
        *reason = QStringLiteral("the script file \"%1\" lies outside the package folder").arg(name);
        return QString();
    }
    return canonical;
}

// The largest "conf.json" and the largest script file a package may hold.
constexpr qint64 maxConfBytes = qint64(4) << 20;
constexpr qint64 maxScriptBytes = qint64(16) << 20;

// The bytes of a package file when it is a regular file of at most limit bytes; else false with
// the reason. A FIFO would block the start, a link to a device would never end.
bool readPackageFile(const QString &path, qint64 limit, QByteArray *bytes, QString *reason)
{
    QFile file(path);
    if (!kzOpenRegularFile(file, reason))
        return false;
    // The shift turns bytes back into megabytes: 4 << 20 is 4194304, and shifted right by 20 it is
    // 4 again.
    const QString tooLarge = QStringLiteral("it is larger than %1 MB").arg(limit >> 20);
    if (file.size() > limit) {
        *reason = tooLarge;
        return false;
    }
    // Read one byte past the limit: a file that grew since it was looked at is refused as well.
    *bytes = file.read(limit + 1);
    if (bytes->size() > limit) {
        *reason = tooLarge;
        return false;
    }
    // A read that fails part way returns fewer bytes and passes the size test, so only the error
    // state tells it from a short file.
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

// The package of one folder, or null (with a warning) when it cannot be loaded.
std::unique_ptr<KZAddonEngine> readPackage(const QString &folder, const QString &confPath)
{
    QByteArray bytes;
    QString unreadable;
    if (!readPackageFile(confPath, maxConfBytes, &bytes, &unreadable)) {
        warn(folder, QStringLiteral("\"conf.json\" cannot be read: %1").arg(unreadable));
        return nullptr;
    }
    QJsonParseError error;
    // fromJson() takes UTF-8, so the decoded text is converted back first. For a UTF-16 or UTF-32
    // file the offset in the warning therefore counts bytes of the converted text, not of the
    // file.
    const QJsonDocument document = QJsonDocument::fromJson(decodedText(bytes).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        warn(folder, QStringLiteral("\"conf.json\" is malformed: %1 at offset %2")
                         .arg(error.errorString())
                         .arg(error.offset));
        return nullptr;
    }
    if (!document.isObject()) {
        warn(folder, QStringLiteral("\"conf.json\" holds no object"));
        return nullptr;
    }
    // A missing key or a value of another type reads as an empty text, 0 or false, so none of the
    // package's own fields is required.
    const QJsonObject conf = document.object();
    auto package = std::make_unique<KZAddonEngine>();
    package->path = confPath;
    package->name = conf.value(QLatin1String("name")).toString();
    package->author = conf.value(QLatin1String("author")).toString();
    package->license = conf.value(QLatin1String("license")).toString();
    package->readme = conf.value(QLatin1String("readme")).toString();
    package->url = conf.value(QLatin1String("url")).toString();
    package->version = conf.value(QLatin1String("version")).toDouble();
    package->package = conf.value(QLatin1String("package")).toBool();
    package->crypt = conf.value(QLatin1String("crypt")).toBool();
    package->translations = parseAddonTranslations(conf);

    const QJsonArray entries = conf.value(QLatin1String("addons")).toArray();
    // One add-on that fails ends the whole package: the early return destroys it together with the
    // add-ons already appended. An entry that is no object reads as an empty one and fails on its
    // missing script name.
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        auto addon = std::make_unique<KZAddon>();
        addon->jsCode = entry.value(QLatin1String("jsCode")).toString();
        QString reason;
        const QString path = scriptPath(folder, addon->jsCode, &reason);
        if (path.isEmpty()) {
            warn(folder, reason);
            return nullptr;
        }
        QByteArray script;
        if (!readPackageFile(path, maxScriptBytes, &script, &reason)) {
            // The two-argument form of arg() fills both places in one pass, so a "%2" inside the
            // file name is not replaced.
            warn(folder, QStringLiteral("the script file \"%1\" cannot be read: %2").arg(addon->jsCode, reason));
            return nullptr;
        }
        addon->script = decodedText(script);
        // A plain back pointer, valid for the add-on's whole life because the package owns the
        // add-on and deletes it in its destructor.
        addon->package = package.get();
        addon->description = entry.value(QLatin1String("description")).toString();
        addon->objectName = entry.value(QLatin1String("objectName")).toString();
        addon->name = entry.value(QLatin1String("name")).toString();
        addon->enable = entry.value(QLatin1String("enable")).toBool();
        addon->type = entry.value(QLatin1String("type")).toString();
        addon->translations = parseAddonTranslations(entry);
        package->addons.append(addon.release());
    }
    return package;
}

} // namespace kzaddonload

KZAddonEngine::KZAddonEngine() = default;

KZAddonEngine::~KZAddonEngine()
{
    qDeleteAll(addons);
}

KZAddon::KZAddon() = default;

KZAddon::~KZAddon() = default;

QList<KZAddonTranslation> parseAddonTranslations(const QJsonObject &object)
{
    QList<KZAddonTranslation> translations;
    const QJsonArray entries = object.value(QLatin1String("translations")).toArray();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        KZAddonTranslation translation;
        translation.language = entry.value(QLatin1String("language")).toString();
        const QJsonObject words = entry.value(QLatin1String("words")).toObject();
        // Values go through a variant, so a number or a bool becomes its text (5 gives "5"), while
        // a nested object or array gives an empty one.
        for (auto it = words.constBegin(); it != words.constEnd(); ++it)
            translation.words.insert(it.key(), it.value().toVariant().toString());
        translations.append(translation);
    }
    return translations;
}

// The first entry that has both the language and the key wins; an entry of the right language
// without the key does not stop the search. A translation that is present but empty is returned in
// place of the fallback.
QString translatedText(const QList<KZAddonTranslation> &translations, const QString &language,
                       const QString &key, const QString &fallback)
{
    for (const KZAddonTranslation &translation : translations) {
        if (translation.language == language && translation.words.contains(key))
            return translation.words.value(key);
    }
    return fallback;
}

// Gives a short code without the country, such as "de" for German. A package must write its
// "language" in exactly this form, as translatedText() compares whole strings.
QString addonLanguage()
{
    const KZSettings *settings = KZSettings::instance();
    const QLocale::Language language =
        settings ? QLocale::Language(settings->language) : QLocale::system().language();
    return QLocale(language, QLocale::AnyCountry).bcp47Name();
}

// The folder need not exist; loadAddonPackages() checks that before it reads from it.
QString addonFolder()
{
    const KZSettings *settings = KZSettings::instance();
    return QDir(settings ? settings->folder() : applicationFolder()).filePath(QStringLiteral("addon"));
}

void loadAddonPackages(QMenu *menu)
{
    KZSettings *settings = KZSettings::instance();
    const QString folder = addonFolder();
    if (!menu || !settings || !QFileInfo(folder).isDir())
        return;
    const QString language = addonLanguage();
    // Sorted by folder name without regard to case, which fixes the order of the menu entries.
    const QFileInfoList folders =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &each : folders) {
        const QString packageFolder = each.filePath();
        const QString confPath = packageFolder + QDir::separator() + QStringLiteral("conf.json");
        // A folder without the file is no package and is passed over without a warning.
        if (!QFileInfo::exists(confPath))
            continue;
        std::unique_ptr<KZAddonEngine> loaded = kzaddonload::readPackage(packageFolder, confPath);
        if (!loaded)
            continue;
        // From here on the settings list holds the only owning pointer, until
        // unloadAddonPackages() deletes the package.
        KZAddonEngine *package = loaded.release();
        settings->addonPackages.append(package);

        QMenu *target = menu;
        if (package->package) {
            // Without a Qt parent, as the package: it lives as long as the program.
            target = new QMenu(kzaddonload::menuText(
                translatedText(package->translations, language, QStringLiteral("name"), package->name)));
            menu->addMenu(target);
            // The program's menu goes only when its window closes; the submenu goes with it.
            QObject::connect(menu, &QObject::destroyed, [submenu = QPointer<QMenu>(target)] { delete submenu; });
        }
        for (KZAddon *addon : qAsConst(package->addons)) {
            // The parent is the main menu even when the action is shown in a submenu, so its life
            // does not depend on the submenu.
            auto *action = new QAction(menu);
            action->setObjectName(addon->objectName);
            action->setText(kzaddonload::menuText(
                translatedText(addon->translations, language, QStringLiteral("name"), addon->name)));
            target->addAction(action);
            // Qt calls slots in the order they were connected, so Run() has returned before
            // doCommand() gets the action. This connection ends with the add-on, the next one with
            // the action.
            QObject::connect(action, &QAction::triggered, addon, &KZAddon::Run);
            QObject::connect(action, &QAction::triggered, action, [action] {
                if (KZSolution *solution = KZSolution::instance())
                    solution->doCommand(action);
            });
            settings->commandActions.append(action);
        }
    }
}

// The list is emptied before the deletes, so that it does not hold deleted packages while their
// destructors run. Deleting an add-on also ends the connection from its action to Run().
void unloadAddonPackages()
{
    KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    const QList<KZAddonEngine *> packages = settings->addonPackages;
    settings->addonPackages.clear();
    qDeleteAll(packages);
}

// Each run gets a fresh engine, so what a script defines does not last until the next run. The
// title is looked up each time and follows a change of language, while the menu text stays as it
// was loaded.
void KZAddon::Run()
{
    const QString title = translatedText(translations, addonLanguage(), QStringLiteral("name"), name);
    QScriptEngine engine;
    KZScript runner;
    runner.name = title;
    const QScriptValue result = runner.evaluate(&engine, script);
    // A refused script ends here without a message, as does one that ran without an uncaught
    // exception.
    if (runner.wasRefused() || !engine.hasUncaughtException())
        return;
    const QString text = title + QStringLiteral(": ")
                         + QStringLiteral("uncaught exception at line %1 : ").arg(engine.uncaughtExceptionLineNumber())
                         + result.toString();
    // The "%s" keeps percent signs in the script's message from being read as format marks.
    qWarning("%s", qUtf8Printable(text));
    if (KZSolution *solution = KZSolution::instance())
        solution->message(text, 1);
}
