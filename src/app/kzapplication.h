#pragma once

class QString;

// Runs the modeller: start-up, the event loop and shut-down. Returns the process exit code.
int kzRunApplication(int argc, char *argv[]);

// Identity of the program: the translated name "KAZUV2" and version "225", and the version as
// the number the native file and "kazuv.ini" store.
QString applicationName();
QString applicationVersion();
float applicationVersionNumber();

// The folder that holds the files the program keeps beside itself ("kazuv.ini", "panel.ini",
// "dump.log", "_backup_.kzm", ...): the executable's folder, or the user's application-data
// folder when the executable's folder is not writable. setApplicationFolder replaces it (tests
// use a temporary folder); an empty path restores the default.
QString applicationFolder();
void setApplicationFolder(const QString &folder);

// The folder of the files installed with the program ("translations", "addon", "help"): the
// executable's folder.
QString installFolder();
