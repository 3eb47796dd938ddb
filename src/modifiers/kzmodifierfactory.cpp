/*
 * Turns a modifier kind's name into a new node through one table of constructors, which both the
 * availability test and the creation consult. The menu order is a separate list, because a
 * std::map iterates sorted by key and would put AnchorNode first. A new kind therefore goes into
 * both: the table makes it creatable, the list gives it its place in the menu.
 */
#include "modifiers/kzmodifierfactory.h"

#include "modifiers/kzmodanchornode.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodhairnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"

#include <functional>
#include <map>

namespace {

using Constructor = std::function<KZModifierNode *()>;

const std::map<QString, Constructor> &constructors()
{
    // Built on the first call and kept until the program ends, so iterators and the returned
    // reference stay valid between calls.
    static const std::map<QString, Constructor> table = {
        {QStringLiteral("SubdivisionNode"), [] { return new KZModSdvNode; }},
        {QStringLiteral("SymmetryNode"), [] { return new KZModSymNode; }},
        {QStringLiteral("FFDNode"), [] { return new KZModFFDNode; }},
        {QStringLiteral("PipeNode"), [] { return new KZModPipeNode; }},
        {QStringLiteral("HairNode"), [] { return new KZModHairNode; }},
        {QStringLiteral("SolidifyNode"), [] { return new KZModSolidNode; }},
        {QStringLiteral("ClonerNode"), [] { return new KZModClonerNode; }},
        {QStringLiteral("BoneDeformNode"), [] { return new KZModBoneDeformNode; }},
        {QStringLiteral("AnchorNode"), [] { return new KZModAnchorNode; }},
    };
    return table;
}

} // namespace

namespace kzmodifier {

QStringList menuNames()
{
    return {QStringLiteral("SubdivisionNode"), QStringLiteral("SymmetryNode"), QStringLiteral("FFDNode"),
            QStringLiteral("PipeNode"),        QStringLiteral("HairNode"),     QStringLiteral("SolidifyNode"),
            QStringLiteral("ClonerNode"),      QStringLiteral("BoneDeformNode"), QStringLiteral("AnchorNode")};
}

bool isBuilt(const QString &name)
{
    return constructors().count(name) > 0;
}

KZModifierNode *create(const QString &name)
{
    // The match is exact and case-sensitive: "symmetrynode" finds nothing and gives null.
    const auto it = constructors().find(name);
    return it == constructors().end() ? nullptr : it->second();
}

} // namespace kzmodifier
