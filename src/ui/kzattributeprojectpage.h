#pragma once

#include "ui/kzattributepage.h"

class KZImageddFrame;
class KZPlainTextEdit;
class KZProject;
class KZSolution;
class QPlainTextEdit;
class QTableWidget;

// The project page: the name, a snapshot of the active view beside the project information, and
// the counts of the model's meshes, modifiers and primitives.
class KZAttributeProjectPage : public KZAttributePage
{
public:
    explicit KZAttributeProjectPage(KZAttributePanel *panel);
    void fill(KZNode *object) override;

private:
    void fillCounts(KZSolution *solution);
    void projInfoEditingFinished();

    KZImageddFrame *m_projImage = nullptr;
    KZPlainTextEdit *m_projInfo = nullptr;
    QPlainTextEdit *m_projText = nullptr;
    QTableWidget *m_projTable = nullptr;
};
