#pragma once

#include "ui/kzattributepage.h"

class KZComboBox;
class KZDoubleSpinBox;
class KZFontComboBox;
class KZPrim3DTextNode;
class KZSpinBox;
class QCheckBox;
class QFont;
class QLineEdit;

// The 3D text page. A live edit ("Segment", "Depth") rebuilds the mesh from the page without
// storing anything; a commit compares the page with the stored values and pushes one "Edit 3DText"
// macro.
class KZAttribute3DTextPage : public KZAttributePage
{
public:
    // The change codes, highest priority first.
    enum TextChange {
        TextChangeText = 1,
        TextChangeFamily = 2,
        TextChangeBold = 4,
        TextChangeItalic = 8,
        TextChangePixelSize = 16,
        TextChangeDepth = 32,
        TextChangeAlignment = 64,
    };

    explicit KZAttribute3DTextPage(KZAttributePanel *panel);
    void fill(KZNode *node) override;

    // One "Edit 3DText" macro: the node gets the new values, every other selected 3D text the one
    // value the change code names where its own differs.
    static void edit3DText(KZPrim3DTextNode *node, const QString &text, const QFont &font, float depth,
                           int alignment, int code);

private:
    // The live preview of "Segment" and "Depth", and the commit.
    void prim3DTextValueChanged(const QString &text);
    void prim3DTextEditingFinished();

    QLineEdit *m_textText = nullptr;
    KZFontComboBox *m_textFont = nullptr;
    QCheckBox *m_textBold = nullptr;
    QCheckBox *m_textItalic = nullptr;
    KZSpinBox *m_textSegment = nullptr;
    KZComboBox *m_textAlign = nullptr;
    KZDoubleSpinBox *m_textDepth = nullptr;
};
