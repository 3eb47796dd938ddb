#pragma once

#include "ui/kznodetoolbutton.h"

class KZNode;
class QMimeData;

// The node tool bar's trash button. Every in-process drag of a node, tag, bone, bone tag or morph
// can be dropped on it; the payload is resolved through the node registry and checked to belong
// to the open project before it is handed on for deletion. Anything else logs "illegal nodes."
class KZNodeToolButtonDroped : public KZNodeToolButton
{
    Q_OBJECT
public:
    explicit KZNodeToolButtonDroped(QWidget *parent = nullptr);
    ~KZNodeToolButtonDroped() override;

    // The object a drop of that data would delete, or null (the payload refused).
    static KZNode *trashTarget(const QMimeData *data);

signals:
    void trashNode(KZNode *node);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
