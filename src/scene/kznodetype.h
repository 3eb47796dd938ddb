#pragma once

#include <QtGlobal>

class KZNode;
class QString;

// Node type codes. Every node carries one 32-bit code; kinds are told apart by testing its bits
// rather than by run-time casts. The values are stored in the native file ahead of each node's
// record, so they must never change.
//
// Bits 21..29 are category flags, the low bits number the kind inside its category. The flags are
// not applied uniformly: shader and texture codes carry no container bit although their classes
// are containers, the camera and grid codes carry no flag at all, and the base codes of the
// modifier, primitive, control and tag classes carry only their own flag (every concrete subclass
// replaces them).
enum KZNodeCategory : quint32 {
    NC_CONTAINER = 0x200000,   // named node with ports and tags
    NC_SCENE = 0x400000,       // scene object: an item of the node tree
    NC_MODIFIER = 0x800000,
    NC_PRIMITIVE = 0x1000000,
    NC_CTRL = 0x2000000,       // control object (bone, bone container)
    NC_TRANSFORM = 0x4000000,  // 3D object with a local transform
    NC_SHADER = 0x8000000,
    NC_TEXTURE = 0x10000000,
    NC_TAG = 0x20000000,
};

enum KZNodeTypeCode : quint32 {
    N_NODE = 0,
    N_VARIANTNODE = 1,
    N_CONNECTIONNODE = 2,
    N_BOOLNODE = 3,
    N_INTNODE = 4,
    N_FLOATNODE = 5,
    N_STRINGNODE = 6,
    N_CAMERA = 0xb,
    N_WEIGHTPAINT = 0xc,
    N_GRID = 0xe,

    N_CONTAINER = 0x200000,
    N_PROJECT = 0x200004,
    N_MORPH = 0x200005,
    N_DISPLAY = 0x200006,
    N_DISPLAYANCHOR = 0x200007,

    N_BOOL = 0x600001,
    N_INT = 0x600002,
    N_FLOAT = 0x600003,
    N_USERCAMERA = 0x600006,  // named in the type-name table only; no class carries it

    N_MODIFIER = 0x800000,    // base code of the modifier classes
    N_PRIMITIVE = 0x1000000,  // base code of the primitive classes
    N_CTRL = 0x2000000,       // base code of the control classes

    N_NULL = 0x4600000,
    N_MESH = 0x4600004,
    N_BLUEPRINT = 0x4600005,

    N_MODBONE = 0x4e00002,
    N_MODCLN = 0x4e00003,
    N_MODSDV = 0x4e00004,
    N_MODSYM = 0x4e00005,
    N_MODFFD = 0x4e00006,
    N_MODPIPE = 0x4e00007,
    N_MODSOL = 0x4e00008,
    N_MODHAIR = 0x4e00009,
    N_MODANCHOR = 0x4e0000a,

    N_SPHERE = 0x5600001,
    N_CUBE = 0x5600002,
    N_CYLINDER = 0x5600003,
    N_TORUS = 0x5600004,
    N_PLANE = 0x5600005,
    N_PTEXT = 0x5600006,
    N_PSVG = 0x5600007,

    N_BONE = 0x6600002,
    N_BONECONTAINER = 0x6600004,

    N_BASICSHADER = 0x8000001,
    N_PBRSHADER = 0x8000002,

    N_FILETEXTURE = 0x10000001,
    N_PROCTEXTURE = 0x10000002,
    N_EMBEDDEDTEXTURE = 0x10000003,

    N_TAG = 0x20000000,       // base code of the tag classes
    N_TAGSEL = 0x20000001,
    N_TAGTEXT = 0x20000002,
    N_TAGMORPH = 0x20000003,
    N_TAGNORMAL = 0x20000004,
    N_TAGBONEWEIGHT = 0x20000005,
    N_TAGRIGID = 0x20000006,
    N_TAGJOINT = 0x20000007,
    N_TAGCONST = 0x20000008,
    N_TAGFLOAT = 0x20000009,
    N_TAGGROUP = 0x2000000a,
};

// Category predicates on a code (pass node->nodeType()).
constexpr bool isContainer(quint32 code) { return code & NC_CONTAINER; }
constexpr bool isSceneNode(quint32 code) { return code & NC_SCENE; }
constexpr bool isModifier(quint32 code) { return code & NC_MODIFIER; }
constexpr bool isPrimitive(quint32 code) { return code & NC_PRIMITIVE; }
constexpr bool isCtrl(quint32 code) { return code & NC_CTRL; }
// A bone container has the transform fields but is never treated as a transformable object.
constexpr bool hasTransform(quint32 code) { return (code & NC_TRANSFORM) && code != N_BONECONTAINER; }
constexpr bool isShader(quint32 code) { return code & NC_SHADER; }
constexpr bool isTexture(quint32 code) { return code & NC_TEXTURE; }
constexpr bool isTag(quint32 code) { return code & NC_TAG; }

// True when the node tree shows visible and lock check boxes for the code: every container except
// the value containers and the Null node.
constexpr bool hasVisibleFlag(quint32 code)
{
    return (code & NC_CONTAINER) && code != N_BOOL && code != N_INT && code != N_FLOAT && code != N_NULL;
}

// True for the value containers and the Null node (the nodes without visible and lock check boxes).
// A null node answers false.
bool isValueOrNullNode(const KZNode *node);

// The name of a code in the type-name table ("N_MESH", ...); "OTHERNODE" for every code without one.
QString nodeTypeName(quint32 code);
