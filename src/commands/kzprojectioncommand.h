#pragma once

#include "commands/kznodecommand.h"

// "Projection": moves each selected vertex of the current mesh along the active view's line of
// sight through it onto the plane of the face seen under it on screen, among the other visible
// meshes that feed no modifier. Vertices behind the camera or over empty space stay.
class NodeComProjection : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComProjection(QObject *parent);

public slots:
    void doCommand();
};
