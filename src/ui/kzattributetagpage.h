#pragma once

#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "ui/kzattributepage.h"

class KZComboBox;
class KZDoubleSpinBox;
class KZSpinBox;
class KZTagGroup;
class KZTagMorph;
class KZTagSelection;
class KZTagText;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTextEdit;
class kzmorphwidget;

// The tag pages, one instance for each of selection, text, morph, normal, bone weight, constraint
// and group tags (rigid bodies and joints: KZAttributePhysicsPage). Every tag page starts with the
// tag's Name row, which renames the tag.
class KZAttributeTagPage : public KZAttributePage
{
public:
    KZAttributeTagPage(KZAttributePanel *panel, int index);
    void fill(KZNode *object) override;
    kzmorphwidget *morphWidget() const { return m_morphWidget; }

protected:
    QLineEdit *tagName() const { return m_tagName; }

private:
    // The page's Name row, connected to the tag rename.
    void addTagNameRow(const QString &objectName);
    void buildSelectionPage();
    void buildTextPage();
    void buildBoneWeightPage();
    void buildConstraintPage();
    void buildGroupPage();
    void fillSelection(KZTagSelection *tag);
    void fillText(KZTagText *tag);
    void fillMorph(KZTagMorph *tag);
    void fillBoneWeight(KZTagBoneWeight *tag);
    void fillConstraint(KZTagConstraint *tag);
    void fillGroup(KZTagGroup *tag);
    // The senders are passed by the connections.
    void tagNameEditingFinished(QLineEdit *sender);
    void tagSelButtonClicked(QObject *sender);
    void tagTextEditingFinished(QLineEdit *sender);
    void tagBoneWeightEditingFinished();
    void tagConstraintEditingFinished(QObject *sender);
    void tagGroupEditingFinished();

    QLineEdit *m_tagName = nullptr;
    QTextEdit *m_selInfo = nullptr;
    QLineEdit *m_tagText = nullptr;
    kzmorphwidget *m_morphWidget = nullptr;
    QCheckBox *m_bwNormalize = nullptr;
    KZComboBox *m_bwCalc = nullptr;
    KZDoubleSpinBox *m_bwBlend = nullptr;
    KZComboBox *m_constType = nullptr;
    KZSpinBox *m_constIk = nullptr;
    KZDoubleSpinBox *m_constValue = nullptr;
    KZSpinBox *m_constLoop = nullptr;
    KZComboBox *m_constTarget = nullptr;
    QComboBox *m_groupCombo = nullptr;
    KZBoneWeightSettings m_boneWeightCache;
    KZConstraintData m_constraintCache;
};
