#pragma once

#include "ui/kzattributepage.h"

class KZBluePrint;
class KZComboBox;
class KZDoubleSpinBox;
class KZSpinBox;
class QCheckBox;
class QLineEdit;

// The value-node pages (bool, int, float), the connection page and the blueprint page, one
// instance for each of those page numbers. A value or blueprint edit reaches every selected node
// of the kind in one macro.
class KZAttributeValuePage : public KZAttributePage
{
public:
    KZAttributeValuePage(KZAttributePanel *panel, int index);
    void fill(KZNode *object) override;

private:
    void buildConnectionPage();
    void buildBluePrintPage();
    void fillBool(KZNode *node);
    void fillInt(KZNode *node);
    void fillFloat(KZNode *node);
    void fillConnection(KZNode *node);
    void fillBluePrint(KZBluePrint *blueprint);
    void boolBoolClicked();
    void intEditingFinished();
    void floatEditingFinished();
    void blueprintEditingFinished(QObject *sender);

    QCheckBox *m_boolBox = nullptr;
    KZSpinBox *m_intBox = nullptr;
    KZDoubleSpinBox *m_floatBox = nullptr;
    QLineEdit *m_connPort[2] = {};
    int m_intCache = 0;
    float m_floatCache = 0.0f;
    KZComboBox *m_printCombo[4] = {};  // texture, view mode, order, blend mode
    KZDoubleSpinBox *m_printAlpha = nullptr;
};
