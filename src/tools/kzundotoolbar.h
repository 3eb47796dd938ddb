#pragma once

#include "widgets/kzstylemenutoolbar.h"

#include <QPalette>

class QIcon;

// The small bar of Undo, Redo and "Do Last Command", with the style menu and orientation swap of
// its base.
class KZUndoToolBar : public KZStyleMenuToolBar
{
    Q_OBJECT
public:
    explicit KZUndoToolBar(QWidget *parent = nullptr);
    ~KZUndoToolBar() override;

    // The shape of the image file in the palette's text colour, bright text while active and a
    // half-and-half blend of window and text while disabled.
    static QIcon tintedIcon(const QString &path);
    static QIcon tintedIcon(const QString &path, const QPalette &palette);
};
