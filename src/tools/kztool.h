#pragma once

#include <QImage>
#include <QToolButton>

class KZNode;

// Base of every tool: its own button on the tool bar and the receiver of the views' input.
// This holds the part of the protocol that the document uses; the concrete tools override the
// virtual operations, whose base bodies do nothing.
class KZTool : public QToolButton
{
    Q_OBJECT
public:
    explicit KZTool(QWidget *parent = nullptr);
    ~KZTool() override;

    int toolId() const { return m_toolId; }

    // Makes the tool ready after it became current or after a document change.
    virtual void activate();
    // Recomputes the tool's handle after a menu command ran.
    virtual void updateHandle();
    // The current texture changed.
    virtual void onCurrentTextureChanged();
    // The main window made a node current (null clears it).
    virtual void onCurrentNodeChanged(KZNode *node);
    // The undo stack's index changed.
    virtual void onUndoIndexChanged(int index);
    // Creates the tool's overlay gizmos once the renderer exists.
    virtual void createGizmos();

    // True while the tool is in the middle of an edit (a drag not yet committed).
    virtual bool isEditing() const { return m_editing; }
    // Tools call it when a drag edit begins and when it ends (after its commit).
    virtual void setEditing(bool editing);

    virtual QImage iconImage() const { return m_iconImage; }

signals:
    void enterEditing(bool editing);

protected:
    void setToolId(int id) { m_toolId = id; }
    void setIconImage(const QImage &image) { m_iconImage = image; }

private:
    int m_toolId = 0;
    bool m_editing = false;
    QImage m_iconImage;
};
