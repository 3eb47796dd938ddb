#pragma once

#include <QObject>

// Keeps the sizes that depend on the screen and the application font up to date. Created by the
// start-up code after the application object and destroyed at its end.
class KZScreenManager : public QObject
{
    Q_OBJECT
public:
    explicit KZScreenManager(QObject *parent = nullptr);
    ~KZScreenManager() override;

    // Stores the main menu bar's heights in the settings: the application font's pixel size p
    // gives the button height p * 2.5 (truncated) and the minimum height p * 5.
    void updateFontMetrics();
};
