#pragma once

#include "ui/kzattributepage.h"

class KZTextureIcon;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The texture pages, one instance for each: a file texture's file name (typed, chosen or made
// relative to the document's folder), an embedded texture's image information and a procedural
// texture's name.
class KZAttributeTexturePage : public KZAttributePage
{
public:
    KZAttributeTexturePage(KZAttributePanel *panel, int index);
    void fill(KZNode *object) override;

private:
    void buildFilePage();
    void addLabelledRow(const QString &label, QWidget *field);
    QPlainTextEdit *addReadOnlyText(const char *name);
    void fillFile(KZNode *node);
    void fillEmbedded(KZNode *node);
    // Commits the typed file name when its image loads (else says so and puts the stored name
    // back), rewrites an absolute name relative to the document's folder, and lets the user choose
    // a file.
    void textureEditingFinished();
    void textureButtonClicked();
    void textureLoadButtonClicked();

    KZTextureIcon *m_icon = nullptr;
    QPlainTextEdit *m_info = nullptr;
    QLineEdit *m_textureFileName = nullptr;
    QPushButton *m_textureLoad = nullptr;
    QPushButton *m_textureToRelative = nullptr;
};
