#pragma once

class KZSettings;
class QFont;
class QLocale;
class QString;
class QSurfaceFormat;

// Pieces of the start-up sequence that depend only on their inputs.

// Whether Shift is held now (read from the keyboard). setShiftQuery replaces the query, for tests;
// null restores the keyboard.
bool isShiftHeld();
void setShiftQuery(bool (*query)());

// The default OpenGL format from the settings. With Shift held the GL mode (GL/Core) and the
// sample count (GL/Samples) are first set to 0 in the settings, so they are saved so. GL mode 2
// gives 4.0 core, 1 gives 4.0 compatibility, anything else 2.1 compatibility.
QSurfaceFormat startupSurfaceFormat(KZSettings &settings, bool shiftHeld);

// The application font: the face named in the settings or, when none is named, "Meiryo UI" for a
// Japanese locale and "Tahoma" for any other; the size is the settings' point size.
QFont startupFont(const QLocale &locale, const QString &fontType, int pointSize);

// The operating system's name for the log ("OS Version:%s (%s)"): the distribution's pretty
// name from os-release, else Qt's product name. *supported tells whether the program runs on it;
// every Linux system is supported.
QString operatingSystemName(bool *supported);
