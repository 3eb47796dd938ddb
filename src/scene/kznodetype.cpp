/*
 * Answers two questions about a node type code: whether it is one of the value containers or the
 * Null node, and what its printable name is. Both compare whole codes instead of testing category
 * bits, and neither keeps changing state.
 */
#include "scene/kznodetype.h"

#include "scene/kznode.h"

#include <QString>

bool isValueOrNullNode(const KZNode *node)
{
    if (!node)
        return false;
    const quint32 code = node->nodeType();
    // A bit test would not do: N_NULL (0x4600000) consists only of category bits that N_MESH
    // (0x4600004) carries too.
    return code == N_BOOL || code == N_INT || code == N_FLOAT || code == N_NULL;
}

QString nodeTypeName(quint32 code)
{
    struct Entry {
        quint32 code;
        const char *name;
    };
    static const Entry names[] = {
        {N_MORPH, "N_MORPH"},
        {N_BOOL, "N_BOOL"},
        {N_INT, "N_INT"},
        {N_FLOAT, "N_FLOAT"},
        {N_USERCAMERA, "N_USERCAMERA"},
        {N_NULL, "N_NULL"},
        {N_MESH, "N_MESH"},
        {N_BLUEPRINT, "N_BLUEPRINT"},
        {N_MODBONE, "N_MODBONE"},
        {N_MODCLN, "N_MODCLN"},
        {N_MODSDV, "N_MODSDV"},
        {N_MODSYM, "N_MODSYM"},
        {N_MODFFD, "N_MODFFD"},
        {N_MODPIPE, "N_MODPIPE"},
        {N_MODSOL, "N_MODSOL"},
        {N_MODANCHOR, "N_MODANCHOR"},
        {N_SPHERE, "N_SPHERE"},
        {N_CUBE, "N_CUBE"},
        {N_CYLINDER, "N_CYLINDER"},
        {N_TORUS, "N_TORUS"},
        {N_PLANE, "N_PLANE"},
        {N_PTEXT, "N_PTEXT"},
        {N_BONE, "N_BONE"},
        {N_BONECONTAINER, "N_BONECONTAINER"},
        {N_TAGSEL, "N_TAGSEL"},
        {N_TAGTEXT, "N_TAGTEXT"},
        {N_TAGMORPH, "N_TAGMORPH"},
        {N_TAGNORMAL, "N_TAGNORMAL"},
        {N_TAGBONEWEIGHT, "N_TAGBONEWEIGHT"},
        {N_TAGRIGID, "N_TAGRIGID"},
        {N_TAGJOINT, "N_TAGJOINT"},
        {N_TAGCONST, "N_TAGCONST"},
        {N_TAGFLOAT, "N_TAGFLOAT"},
        {N_TAGGROUP, "N_TAGGROUP"},
    };
    // Linear search over the table, so a new code needs its own row to be named. N_MODHAIR and
    // N_PSVG have none and fall through to the fallback.
    for (const Entry &e : names) {
        if (e.code == code)
            return QString::fromLatin1(e.name);
    }
    return QStringLiteral("OTHERNODE");
}
