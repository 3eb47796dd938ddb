#pragma once

#include <QAction>

// The commands of the Edit menu, which act on the document as a whole: repeating the last command,
// the previous node, selecting all elements, showing and hiding objects, deleting what the
// attribute panel shows or what nothing uses, and clearing the history. Each command that changes
// the scene does so as one undo step titled with its menu text; one with nothing to do returns
// without a step (Select All always makes its step).

// The common type of the Edit menu's commands.
class KZGlobalCommand : public QAction
{
    Q_OBJECT
public:
    explicit KZGlobalCommand(QObject *parent);
};

// "Do Last Command" (Z): runs the command remembered by the document once more; nothing before
// the first command. It is never remembered itself.
class ComDoLastCommand : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComDoLastCommand(QObject *parent);

public slots:
    void doCommand();
};

// "Select LastNode" (Shift+Y): makes the node that was current before the present one current.
class ComSelectLastNode : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComSelectLastNode(QObject *parent);

public slots:
    void doCommand();
};

// "Select All" (Ctrl+A): selects, as the element modes allow, every element of the selected,
// unlocked meshes; vertices that no face uses stay unselected.
class ComSelectAll : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComSelectAll(QObject *parent);

public slots:
    void doCommand();
};

// "Unselect All" (Ctrl+D): unselects every element of the unlocked meshes.
class ComUnselectAll : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComUnselectAll(QObject *parent);

public slots:
    void doCommand();
};

// "Show current only" (F10): hides every object but the current node (a mesh keeps its direct
// modifiers shown).
class ComShowCurrentOnly : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComShowCurrentOnly(QObject *parent);

public slots:
    void doCommand();
};

// "Show All" (Shift+F10) and "Hide All" (Ctrl+F10): every object but plain null nodes.
class ComShowAll : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComShowAll(QObject *parent);

public slots:
    void doCommand();
};
class ComHideAll : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComHideAll(QObject *parent);

public slots:
    void doCommand();
};

// "Delete Node" (Del): deletes what is selected, by the kind of node the attribute panel shows
// (scene nodes and bones, materials, textures, tags).
class ComDeleteCurrentNode : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComDeleteCurrentNode(QObject *parent);

public slots:
    void doCommand();
};

// "Delete unused shader": the materials that no face of a drawn mesh and no primitive uses.
class ComDeleteUnusedShader : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComDeleteUnusedShader(QObject *parent);

public slots:
    void doCommand();
};

// "Delete unused texture": the textures that no material slot refers to.
class ComDeleteUnusedTexture : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComDeleteUnusedTexture(QObject *parent);

public slots:
    void doCommand();
};

// "delete StandAlone NullNode": unlocked null nodes without child items.
class ComDeleteNull : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComDeleteNull(QObject *parent);

public slots:
    void doCommand();
};

// "clear Buffer": clears the undo history without asking; it cannot be undone.
class ComClearBuffer : public KZGlobalCommand
{
    Q_OBJECT
public:
    explicit ComClearBuffer(QObject *parent);

public slots:
    void doCommand();
};
