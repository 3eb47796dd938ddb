#pragma once

#include <QAction>

// The commands of the Normal menu. Each edits the custom corner normals or the crease edges of the
// normal tags (KZTagNormal) of the selected, unlocked meshes that have the selection it needs, as
// one undo macro titled with its menu text. Without such a mesh a command does nothing and leaves
// no history entry; faces without a normal record (added since the tag's last rebuild) are
// skipped.

class KZNormalCommand : public QAction
{
    Q_OBJECT
public:
    explicit KZNormalCommand(QObject *parent);
};

// "Crease": every selected edge becomes a crease of its mesh's normal tag.
class NormalComCrease : public KZNormalCommand
{
    Q_OBJECT
public:
    explicit NormalComCrease(QObject *parent);
public slots:
    void doCommand();
};

// "Uncrease": every selected edge stops being a crease.
class NormalComUncrease : public KZNormalCommand
{
    Q_OBJECT
public:
    explicit NormalComUncrease(QObject *parent);
public slots:
    void doCommand();
};

// "Select Crease": adds the crease edges of the selected meshes to the edge selection.
class NormalComSelectCrease : public KZNormalCommand
{
    Q_OBJECT
public:
    explicit NormalComSelectCrease(QObject *parent);
public slots:
    void doCommand();
};

// "Fix Normal": the corners at selected vertices, then every corner of selected faces, keep their
// current normal as a fixed one.
class NormalComFixNormal : public KZNormalCommand
{
    Q_OBJECT
public:
    explicit NormalComFixNormal(QObject *parent);
public slots:
    void doCommand();
};

// "Unfix Normal": fixed corners (at selected vertices, then of selected faces) become rotated
// corners that keep their current direction.
class NormalComUnfixNormal : public KZNormalCommand
{
    Q_OBJECT
public:
    explicit NormalComUnfixNormal(QObject *parent);
public slots:
    void doCommand();
};

// "Unify Normal": the unfixed corners at each selected vertex turn to the mean of that vertex's
// corner normals.
class NormalComUnifyNormal : public KZNormalCommand
{
    Q_OBJECT
public:
    explicit NormalComUnifyNormal(QObject *parent);
public slots:
    void doCommand();
};

// "Averaging Normal": the unfixed corners at every selected vertex turn to one direction, the mean
// of all their corner normals.
class NormalComAveragingNormal : public KZNormalCommand
{
    Q_OBJECT
public:
    explicit NormalComAveragingNormal(QObject *parent);
public slots:
    void doCommand();
};

// "Initialize Normal": the corners at selected vertices, then of selected faces, become automatic.
class NormalComInitializeNormal : public KZNormalCommand
{
    Q_OBJECT
public:
    explicit NormalComInitializeNormal(QObject *parent);
public slots:
    void doCommand();
};

// "Flatten to X axis": the rotated corners at selected vertices lose the x part of their normal in
// the mesh's own frame. Its object name is "NormallComFlatX" (the name shortcut files know).
class NormalComFlatX : public KZNormalCommand
{
    Q_OBJECT
public:
    explicit NormalComFlatX(QObject *parent);
public slots:
    void doCommand();
};
