#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QJsonObject;
class QMenu;

// Display texts of one language inside an add-on package ("translations" of "conf.json").
struct KZAddonTranslation
{
    QString language;
    QMap<QString, QString> words;
};

class KZAddon;

// One add-on package: a folder under the "addon" folder of the application folder with a
// "conf.json" that describes it and the script files it names. Loaded once at start-up; owns its
// add-ons.
class KZAddonEngine : public QObject
{
    Q_OBJECT
public:
    KZAddonEngine();
    ~KZAddonEngine() override;

    QString name;
    QString author;
    QString license;
    QString readme;
    QString url;
    QString path;  // of its "conf.json"
    bool crypt = false;
    bool package = false;
    double version = 0.0;
    QList<KZAddonTranslation> translations;
    QList<KZAddon *> addons;  // owned
};

// One add-on: a script run from its menu entry as one undo step titled with its display name.
class KZAddon : public QObject
{
    Q_OBJECT
public:
    KZAddon();
    ~KZAddon() override;

    QString name;
    QString objectName;
    QString description;
    QString script;  // the whole script file, read at start-up
    QString jsCode;  // the file name as "conf.json" gives it
    QString type;
    bool enable = false;
    KZAddonEngine *package = nullptr;  // not owned
    QList<KZAddonTranslation> translations;

public slots:
    // Runs the script in a fresh engine; an uncaught exception is reported in the status line and
    // the log with the add-on's name and the line.
    void Run();
};

// The "translations" array of a package or add-on object; one entry per element, in order.
QList<KZAddonTranslation> parseAddonTranslations(const QJsonObject &object);
// The word for the key in the first entry of that language that has it; else the fallback.
QString translatedText(const QList<KZAddonTranslation> &translations, const QString &language,
                       const QString &key, const QString &fallback);
// The language add-ons are shown in: the BCP 47 name of the language preference ("en", "ja").
QString addonLanguage();
// The "addon" folder of the application folder.
QString addonFolder();

// Reads every package under the add-on folder into KZSettings::addonPackages and gives each add-on
// a registered action in the menu (a submenu per package that asks for one). A package that cannot
// be loaded (a malformed "conf.json", a missing or unreadable script, a script path that leads out
// of the package folder) contributes nothing and logs one warning naming its folder.
void loadAddonPackages(QMenu *menu);
// Deletes the loaded packages and empties KZSettings::addonPackages (the window that loaded them
// is closing).
void unloadAddonPackages();
