#pragma once

class QString;

// Identity of the program: the translated name "KAZUV2" and version "225", and the version as
// the number the native file and "kazuv.ini" store.
QString applicationName();
QString applicationVersion();
float applicationVersionNumber();

// The folder that holds the files the program keeps for its user ("kazuv.ini", "panel.ini",
// "geometry.ini", "dump.log", "_backup_.kzm" and its numbered siblings, the backup folder, add-ons): the folder named by the
// environment variable KAZUV_HOME when it is set; else the executable's folder when it holds a file
// named "portable"; else the per-user data folder (~/.local/share/KAZUV2 on Linux). The folder is
// created when missing, with the folders above it that are missing, for this user alone (0700).
// setApplicationFolder replaces it in-process (tests use a temporary folder); an empty path
// restores the default.
QString applicationFolder();
void setApplicationFolder(const QString &folder);

// The folder of the files installed with the program ("translations", "addon", "help"): the
// executable's folder.
QString installFolder();
