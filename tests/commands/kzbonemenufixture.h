#pragma once

// A document with one skeleton on the bone panel's page, for the Bone menu's command tests: bones
// placed from a head and a tail, the menu's commands by object name, the notices shown.
// Header-only; one copy per test executable.

#include "kzscripteddialogs.h"
#include "rig/kzrigfixture.h"

#include "commands/kzbonecommand.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QUndoStack>

#include <functional>

namespace kzbonemenu {

struct Scene
{
    kzscene::Document doc;
    kzrig::Rig rig{doc};

    Scene()
    {
        doc.solution()->selectNode(rig.container);
        doc.solution()->showBoneContainer(rig.container);
        doc.stack()->clear();
    }
    KZBoneContainer *container() const { return rig.container; }

    // A bone from head to tail (a point bone when they coincide and point is set).
    KZBone *bone(const QString &name, const zvm::Vector3 &head, const zvm::Vector3 &tail, KZBone *parent = nullptr)
    {
        KZBone *b = rig.add(name, parent);
        place(b, head, tail);
        return b;
    }
    static void place(KZBone *b, const zvm::Vector3 &head, const zvm::Vector3 &tail)
    {
        const KZBoneCommand::Placement p = KZBoneCommand::headTailPlacement(head, tail);
        b->rotation = p.rotation;
        b->translation = p.translation;
        b->lengthScale = p.lengthScale;
        b->updateShape();
    }
    static void select(std::initializer_list<KZBone *> bones, quint8 parts = 0x07)
    {
        for (KZBone *b : bones) {
            b->setSelected(true);
            b->partFlags = parts;
        }
    }
    QAction *action(const QString &name) const
    {
        auto *menu = doc.window->findChild<QMenu *>(QStringLiteral("menuBone"));
        for (QAction *a : menu->actions()) {
            if (a->objectName() == name)
                return a;
        }
        return nullptr;
    }
    void trigger(const QString &name) { action(name)->trigger(); }
    int steps() const { return doc.stack()->count(); }
    QStringList notices() const { return doc.window->snackbar()->messages(); }
    // The live bones in hierarchy order.
    QList<KZBone *> live() const
    {
        QList<KZBone *> bones;
        for (KZBone *b : rig.container->hierarchy()) {
            if (b && !b->isDeleted())
                bones << b;
        }
        return bones;
    }
    KZBone *find(const QString &name, int nth = 0) const
    {
        for (KZBone *b : live()) {
            if (b->name() == name && nth-- == 0)
                return b;
        }
        return nullptr;
    }
};

// Answers every dialog: the given combo index and check state (negative: left as shown), then
// accepts or rejects; records titles and what the dialog showed first.
struct Answer
{
    KZScriptedDialogs dialogs;
    QStringList titles;
    QList<int> shownIndex;
    QList<bool> shownCheck;
    std::function<void(QDialog &)> extra;

    explicit Answer(int index = -1, int check = -1, bool accept = true)
    {
        dialogs.onExec = [this, index, check, accept](QDialog &dialog) {
            titles << dialog.windowTitle();
            auto *combo = dialog.findChild<QComboBox *>();
            auto *box = dialog.findChild<QCheckBox *>();
            shownIndex << (combo ? combo->currentIndex() : -1);
            shownCheck << (box && box->isChecked());
            if (combo && index >= 0)
                combo->setCurrentIndex(index);
            if (box && check >= 0)
                box->setChecked(check == 1);
            if (extra)
                extra(dialog);
            return accept ? QDialog::Accepted : QDialog::Rejected;
        };
    }
};

} // namespace kzbonemenu
