#pragma once

#include <QMenuBar>

// The main window's menu bar. It paints the settings' wallpaper behind its menus when the desktop
// offers one (none does on this platform, so it paints the plain window colour) and is at least
// as tall as the settings' menu-bar height.
class KZMainMenuBar : public QMenuBar
{
    Q_OBJECT
public:
    explicit KZMainMenuBar(QWidget *parent = nullptr);
    ~KZMainMenuBar() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
