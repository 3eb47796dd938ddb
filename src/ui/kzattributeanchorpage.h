#pragma once

#include "ui/kzattributepage.h"

class KZComboBox;
class KZCustomListWidget;
class QAction;
class QCheckBox;
class QLabel;

// The anchor page: the anchor's bones, and through the Relations menu adding and removing bones
// and copying one bone's anchor box to the clipboard and pasting it onto another, as it is or
// mirrored across X.
class KZAttributeAnchorPage : public KZAttributePage
{
public:
    explicit KZAttributeAnchorPage(KZAttributePanel *panel);
    void fill(KZNode *object) override;

    // The context menu for the Relations item at the position (a point of the list's viewport);
    // the chosen action is carried out.
    void modAnchorContextMenu(const QPoint &p);
    // Carries out one action of the menu.
    void modAnchorMenuDone(QAction *action);
    // Whether the clipboard holds anchor geometry that can be pasted: exactly eight finite points.
    static bool anchorClipboardPastable();

private:
    QLabel *m_anchorMethodLabel = nullptr;
    KZComboBox *m_anchorMethod = nullptr;
    QLabel *m_anchorOverwriteLabel = nullptr;
    QCheckBox *m_anchorOverwrite = nullptr;
    KZCustomListWidget *m_anchorList = nullptr;
};
