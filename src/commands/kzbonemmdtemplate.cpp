/*
 * Builds a humanoid skeleton from two constant tables and pushes each change as an undo command.
 * insertBones walks kRows from top to bottom: each row becomes a bone through addTemplateBone, and
 * the movable flag, constraint tag, rotation limit or view type belonging to that row follows
 * before the next row starts. Parents and constraint targets are looked up by name in m_bones,
 * which grows as rows are processed, so a row has to stand below the rows it refers to. Table keys
 * are compared in their source text, while the bones carry the translated names.
 */
#include "commands/kzbonemmdtemplate.h"

#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagconstraint.h"
#include "scene/kzsolution.h"
#include "undo/kzbonecommands.h"
#include "undo/kzbonetagcommands.h"

namespace {

// One row of the table: name, parent name, rest head, rest rotation (w, x, y, z), length in
// scene units, float flag. The figure stands on y = 0 facing -z; the left side (_L) has positive x.
struct TemplateRow
{
    // Source text, not the final bone name: it goes through tr() for the bone and is compared as
    // it stands with the names in kConstraints and insertBones, so renaming a row means changing
    // those too.
    const char *name;
    const char *parent;
    // A position in the figure's space, not an offset from the parent: "upper body2" has y
    // 138.8718 although its parent is already at 119.1549.
    float head[3];
    float rotation[4];
    // For "upper body" this is the distance to the head of "upper body2": y grows by 19.7169 and z
    // by 0.5205, which gives 19.7238.
    float length;
    bool floating;
};

// The names are translated with the template's context, so a translated catalogue gives
// translated bone names.
#define BONE(text) QT_TRANSLATE_NOOP("KZBoneMMDTemplate", text)

// Order matters: "eyes" precedes "eye_L" and "eye_R", and the ankles and toes precede the IK rows,
// because a name not yet in m_bones resolves to null. In the paired arm and finger rows the right
// side repeats the left side's rotation with y and z negated, so an edit on one side needs the
// mirrored edit on the other.
const TemplateRow kRows[] = {
    {BONE("root"), "", {0, 0, 0}, {0, 0, -1, 0}, 50.0f, true},
    {BONE("center"), BONE("root"), {0, 70, 0}, {0.7071f, -0.7071f, 0, 0}, 70.0f, true},
    {BONE("upper body"), BONE("center"), {0, 119.1549f, -2.7093f}, {0, 0, 0.7164f, -0.6977f}, 19.7238f, true},
    {BONE("upper body2"), BONE("upper body"), {0, 138.8718f, -2.1888f}, {0, 0, 0.7532f, -0.6578f}, 23.5426f, false},
    {BONE("neck"), BONE("upper body2"), {0, 162.2f, 0.9809f}, {0, 0, 0.7071f, -0.7071f}, 2.74001f, false},
    {BONE("head"), BONE("neck"), {0, 164.94f, 0.9809f}, {0, 0, 0.7071f, -0.7071f}, 22.5667f, false},
    {BONE("eyes"), BONE("head"), {0, 198.33f, 1.6015f}, {1, 0, 0, 0}, 14.9823f, true},
    {BONE("eye_L"), BONE("head"), {3.9312f, 172.88f, 0.1381f}, {0.9983f, 0, -0.0579f, 0}, 9.09522f, true},
    {BONE("eye_R"), BONE("head"), {-3.9312f, 172.88f, 0.1381f}, {0.9983f, 0, 0.0579f, 0}, 9.09522f, true},
    {BONE("shoulder_L"), BONE("upper body2"), {4.5286f, 156.7817f, 3}, {0.7057f, -0.0446f, -0.7057f, -0.0446f}, 7.15841f, true},
    {BONE("shoulder_R"), BONE("upper body2"), {-4.5286f, 156.7817f, 3}, {0.7057f, -0.0446f, 0.7057f, 0.0446f}, 7.15841f, true},
    {BONE("arm_L"), BONE("shoulder_L"), {11.63f, 155.88f, 3}, {0.6749f, -0.211f, -0.6749f, -0.211f}, 13.0156f, false},
    {BONE("arm_R"), BONE("shoulder_R"), {-11.61f, 155.88f, 3}, {0.6749f, -0.211f, 0.6749f, 0.211f}, 13.0156f, false},
    {BONE("arm twist_L"), BONE("arm_L"), {22.3286f, 148.4675f, 3}, {0.6749f, -0.2111f, -0.6749f, -0.2111f}, 13.0156f, false},
    {BONE("arm twist_R"), BONE("arm_R"), {-22.3286f, 148.4675f, 3}, {0.6749f, -0.2111f, 0.6749f, 0.2111f}, 13.0156f, false},
    {BONE("elbow_L"), BONE("arm twist_L"), {33.0192f, 141.0433f, 3}, {-0.3279f, -0.3279f, 0.6265f, 0.6265f}, 13.0156f, false},
    {BONE("elbow_R"), BONE("arm twist_R"), {-33.0192f, 141.0433f, 3}, {-0.3279f, -0.3279f, -0.6265f, -0.6265f}, 13.0156f, false},
    {BONE("wrist twist_L"), BONE("elbow_L"), {43.7142f, 133.6255f, 3}, {-0.3279f, -0.3279f, 0.6265f, 0.6265f}, 13.0156f, false},
    {BONE("wrist twist_R"), BONE("elbow_R"), {-43.7142f, 133.6255f, 3}, {-0.3279f, -0.3279f, -0.6265f, -0.6265f}, 13.0156f, false},
    {BONE("wrist_L"), BONE("wrist twist_L"), {54.4096f, 126.2083f, 3}, {0.6735f, -0.2153f, -0.6735f, -0.2153f}, 8.0777f, false},
    {BONE("wrist_R"), BONE("wrist twist_R"), {-54.4096f, 126.2083f, 3}, {0.6735f, -0.2153f, 0.6735f, 0.2153f}, 8.0777f, false},
    {BONE("thumb1_L"), BONE("wrist_L"), {57.0055f, 122.91f, -1.5087f}, {0.8004f, -0.4793f, -0.185f, 0.3089f}, 3.94208f, true},
    {BONE("thumb2_L"), BONE("thumb1_L"), {59.3402f, 120.3362f, -3.3701f}, {0.7674f, -0.5132f, -0.2137f, 0.3195f}, 4.0277f, false},
    {BONE("fore1_L"), BONE("wrist_L"), {62.178f, 121.1182f, 0.79f}, {0.6705f, -0.2246f, -0.6705f, -0.2246f}, 4.05398f, true},
    {BONE("fore2_L"), BONE("fore1_L"), {65.4138f, 118.676f, 0.79f}, {0.6711f, -0.2227f, -0.6711f, -0.2227f}, 2.60991f, false},
    {BONE("fore3_L"), BONE("fore2_L"), {67.5058f, 117.1155f, 0.79f}, {0.6813f, -0.1893f, -0.6813f, -0.1893f}, 3.68139f, false},
    {BONE("middle1_L"), BONE("wrist_L"), {62.4337f, 120.9945f, 2.61f}, {0.6775f, -0.2024f, -0.6775f, -0.2024f}, 4.5173f, true},
    {BONE("middle2_L"), BONE("middle1_L"), {66.211f, 118.517f, 2.61f}, {0.6748f, -0.2113f, -0.6748f, -0.2113f}, 2.41498f, false},
    {BONE("middle3_L"), BONE("middle2_L"), {68.1945f, 117.1394f, 2.61f}, {0.677f, -0.2042f, -0.677f, -0.2042f}, 3.75187f, false},
    {BONE("third1_L"), BONE("wrist_L"), {62.1635f, 120.9634f, 4.45f}, {0.6696f, -0.2271f, -0.6696f, -0.2271f}, 4.05898f, true},
    {BONE("third2_L"), BONE("third1_L"), {65.3849f, 118.494f, 4.45f}, {0.676f, -0.2073f, -0.676f, -0.2073f}, 2.54534f, false},
    {BONE("third3_L"), BONE("third2_L"), {67.4929f, 117.0674f, 4.45f}, {0.6842f, -0.1787f, -0.6842f, -0.1787f}, 3.52795f, false},
    {BONE("little1_L"), BONE("wrist_L"), {61.7079f, 120.5709f, 6.13f}, {0.6672f, -0.2341f, -0.6672f, -0.2341f}, 2.55672f, true},
    {BONE("little2_L"), BONE("little1_L"), {63.7041f, 118.9734f, 6.13f}, {0.6767f, -0.205f, -0.6767f, -0.205f}, 2.39372f, false},
    {BONE("little3_L"), BONE("little2_L"), {65.6954f, 117.645f, 6.13f}, {0.6845f, -0.1776f, -0.6845f, -0.1776f}, 2.94874f, false},
    {BONE("thumb1_R"), BONE("wrist_R"), {-57.0055f, 122.91f, -1.5087f}, {0.8004f, -0.4793f, 0.185f, -0.3089f}, 3.94208f, true},
    {BONE("thumb2_R"), BONE("thumb1_R"), {-59.3402f, 120.3362f, -3.3701f}, {0.7674f, -0.5132f, 0.2137f, -0.3195f}, 4.0277f, false},
    {BONE("fore1_R"), BONE("wrist_R"), {-62.178f, 121.1182f, 0.79f}, {0.6705f, -0.2246f, 0.6705f, 0.2246f}, 4.05398f, true},
    {BONE("fore2_R"), BONE("fore1_R"), {-65.4138f, 118.676f, 0.79f}, {0.6711f, -0.2227f, 0.6711f, 0.2227f}, 2.60991f, false},
    {BONE("fore3_R"), BONE("fore2_R"), {-67.5058f, 117.1155f, 0.79f}, {0.6813f, -0.1893f, 0.6813f, 0.1893f}, 3.68139f, false},
    {BONE("middle1_R"), BONE("wrist_R"), {-62.4337f, 120.9945f, 2.61f}, {0.6775f, -0.2024f, 0.6775f, 0.2024f}, 4.5173f, true},
    {BONE("middle2_R"), BONE("middle1_R"), {-66.211f, 118.517f, 2.61f}, {0.6748f, -0.2113f, 0.6748f, 0.2113f}, 2.41498f, false},
    {BONE("middle3_R"), BONE("middle2_R"), {-68.1945f, 117.1394f, 2.61f}, {0.677f, -0.2042f, 0.677f, 0.2042f}, 3.75187f, false},
    {BONE("third1_R"), BONE("wrist_R"), {-62.1635f, 120.9634f, 4.45f}, {0.6696f, -0.2271f, 0.6696f, 0.2271f}, 4.05898f, true},
    {BONE("third2_R"), BONE("third1_R"), {-65.3849f, 118.494f, 4.45f}, {0.676f, -0.2073f, 0.676f, 0.2073f}, 2.54534f, false},
    {BONE("third3_R"), BONE("third2_R"), {-67.4929f, 117.0674f, 4.45f}, {0.6842f, -0.1787f, 0.6842f, 0.1787f}, 3.52795f, false},
    {BONE("little1_R"), BONE("wrist_R"), {-61.7079f, 120.5709f, 6.13f}, {0.6672f, -0.2341f, 0.6672f, 0.2341f}, 2.55672f, true},
    {BONE("little2_R"), BONE("little1_R"), {-63.7041f, 118.9734f, 6.13f}, {0.6767f, -0.205f, 0.6767f, 0.205f}, 2.39372f, false},
    {BONE("little3_R"), BONE("little2_R"), {-65.6954f, 117.645f, 6.13f}, {0.6845f, -0.1776f, 0.6845f, 0.1776f}, 2.94874f, false},
    {BONE("lower body"), BONE("center"), {0, 119.1549f, -2.7093f}, {0.7051f, -0.7091f, 0, 0}, 16.7095f, true},
    {BONE("leg_L"), BONE("lower body"), {9, 102.11f, -3.54f}, {0.701f, -0.7131f, 0, 0}, 41.3485f, true},
    {BONE("leg_R"), BONE("lower body"), {-9, 102.11f, -3.54f}, {0.701f, -0.7131f, 0, 0}, 41.3485f, true},
    {BONE("knee_L"), BONE("leg_L"), {9, 60.7675f, -2.8343f}, {0.6864f, -0.7272f, 0, 0}, 49.1493f, false},
    {BONE("knee_R"), BONE("leg_R"), {-9, 60.7675f, -2.8343f}, {0.6864f, -0.7272f, 0, 0}, 49.1493f, false},
    {BONE("ankle_L"), BONE("knee_L"), {9, 11.7f, 0}, {0.9779f, -0.2092f, 0, 0}, 28.1215f, false},
    {BONE("ankle_R"), BONE("knee_R"), {-9, 11.7f, 0}, {0.9779f, -0.2092f, 0, 0}, 28.1215f, false},
    {BONE("toe_R"), BONE("ankle_R"), {-9, 0.1942f, -25.66f}, {0.7071f, -0.7071f, 0, 0}, 12.9527f, true},
    {BONE("toe_L"), BONE("ankle_L"), {9, 0.1942f, -25.66f}, {0.7071f, -0.7071f, 0, 0}, 12.9527f, true},
    {BONE("leg IK_L"), BONE("root"), {9, 11.7f, 0}, {0, 0, -1, 0}, 15.9197f, true},
    {BONE("toe IK_L"), BONE("leg IK_L"), {9, 0.1942f, -25.66f}, {0.7071f, -0.7071f, 0, 0}, 12.9527f, true},
    {BONE("leg IK_R"), BONE("root"), {-9, 11.7f, 0}, {0, 0, -1, 0}, 15.9197f, true},
    {BONE("toe IK_R"), BONE("leg IK_R"), {-9, 0.1942f, -25.66f}, {0.7071f, -0.7071f, 0, 0}, 12.9527f, true},
};
#undef BONE

// Stops the build when a row is added or dropped without the count being updated.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 62, "the standard skeleton has 62 bones");

// The settings some rows get right after their bone is added.
struct ConstraintRow
{
    const char *bone;
    qint32 type;
    const char *target;  // null: no target
    float value;
    qint32 loopCount;
    qint32 ikHierarchy;
};

// These names need no translation mark of their own, since the same texts are marked in kRows and
// tr() uses the same context. A misspelled target would not stop the insertion: the lookup would
// return null and the tag would have no target.
const ConstraintRow kConstraints[] = {
    {"eye_L", KZConstraintData::Rotate, "eyes", 0.5f, 0, 0},
    {"eye_R", KZConstraintData::Rotate, "eyes", 0.5f, 0, 0},
    {"arm twist_L", KZConstraintData::Twist, nullptr, 0.0f, 0, 0},
    {"arm twist_R", KZConstraintData::Twist, nullptr, 0.0f, 0, 0},
    {"wrist twist_L", KZConstraintData::Twist, nullptr, 0.0f, 0, 0},
    {"wrist twist_R", KZConstraintData::Twist, nullptr, 0.0f, 0, 0},
    {"leg IK_L", KZConstraintData::IK, "ankle_L", 120.0f, 40, 2},
    {"leg IK_R", KZConstraintData::IK, "ankle_R", 120.0f, 40, 2},
    {"toe IK_L", KZConstraintData::IK, "toe_L", 230.0f, 3, 1},
    {"toe IK_R", KZConstraintData::IK, "toe_R", 230.0f, 3, 1},
};

// Compares text, not pointers, because equal literals need not share an address. The match is
// whole and case-sensitive: "toe IK_L" does not match "toe_L".
bool isOneOf(const char *name, std::initializer_list<const char *> names)
{
    for (const char *candidate : names) {
        if (qstrcmp(name, candidate) == 0)
            return true;
    }
    return false;
}

QString translated(const char *name)
{
    // An empty parent name bypasses the catalogue and stays an empty string, which addTemplateBone
    // reads as no parent.
    return *name ? KZBoneMMDTemplate::tr(name) : QString();
}

} // namespace

KZBoneMMDTemplate::KZBoneMMDTemplate() = default;

// m_bones is not cleared on entry, so a second call on the same object would attach its bones to
// the parents made by the first; each insertion therefore takes a fresh object.
void KZBoneMMDTemplate::insertBones(KZBoneContainer *container)
{
    KZSolution *solution = KZSolution::instance();
    // Checked before the first bone is created, so a missing container or document leaves nothing
    // half built.
    if (!container || !solution)
        return;
    for (const TemplateRow &row : kRows) {
        const zvm::Quaternion rotation(row.rotation[0], row.rotation[1], row.rotation[2], row.rotation[3]);
        const zvm::Vector3 head(row.head[0], row.head[1], row.head[2]);
        // Name and parent name go through the same translation, so the parent lookup still matches
        // in a translated catalogue. Should a catalogue give two rows the same text, the earlier
        // bone would be the one found.
        KZBone *bone = addTemplateBone(container, translated(row.name), translated(row.parent), rotation, head,
                                       row.length, row.floating);

        if (isOneOf(row.name, {"root", "center", "leg IK_L", "toe IK_L", "leg IK_R", "toe IK_R"}))
            solution->pushCommand(new setMovableBoneCommand(container, bone, true));
        // The scan goes on after a match, so a bone may have several entries in the table; each
        // gets its own tag.
        for (const ConstraintRow &c : kConstraints) {
            if (qstrcmp(row.name, c.bone) != 0)
                continue;
            KZTagConstraint *tag = addConstraintTag(bone);
            // Taken before the setters run: the edit command receives the old data separately,
            // along with the tag that already carries the new.
            const KZConstraintData before = tag->constraintData();
            tag->setConstraintType(c.type);
            // For "leg IK_L" this finds the bone named tr("ankle_L"), created several rows
            // earlier; the twist rows have no target and pass null.
            tag->setTargetBone(c.target ? findBoneByName(tr(c.target)) : nullptr);
            tag->setValue(c.value);
            tag->setLoopCount(c.loopCount);
            tag->setIkHierarchy(c.ikHierarchy);
            solution->pushCommand(new editTagConstraintCommand(bone, tag, before));
        }
        if (isOneOf(row.name, {"knee_L", "knee_R"})) {
            KZBoneLimitHPB limit;
            // The first two values are -0.5 and -180 degrees in radians; the other four are zero.
            const float limits[6] = {-0.0087266f, -3.1415927f, 0.0f, 0.0f, 0.0f, 0.0f};
            std::copy(limits, limits + 6, limit.limits);
            limit.enabled = true;
            solution->pushCommand(new editBoneLimitHPBCommand(container, bone, limit));
        }
        // BoneComMakeRigidBody passes over bones with this view type, so these two get no rigid
        // body from it.
        if (isOneOf(row.name, {"toe_R", "toe_L"}))
            solution->pushCommand(new editBoneViewTypeCommand(container, bone, KZBone::ViewPoint));
    }
}

// The new bone joins m_bones before its parent is looked up, so parentName must not be the bone's
// own name: with no earlier bone of that name, the search would return the bone itself. A parent
// name that matches nothing gives a null parent, just as an empty one does.
KZBone *KZBoneMMDTemplate::addTemplateBone(KZBoneContainer *container, const QString &name,
                                           const QString &parentName, const zvm::Quaternion &rotation,
                                           const zvm::Vector3 &head, float length, bool floating)
{
    auto *bone = new KZBone;
    m_bones.append(bone);
    bone->setName(name);
    bone->rotation = rotation;
    bone->translation = head;
    // Table lengths are a hundred times the scale, so the root's 50 becomes 0.5.
    bone->lengthScale = length * 0.01f;
    bone->floating = floating;
    bone->updateShape();
    KZBone *parent = parentName.isEmpty() ? nullptr : findBoneByName(parentName);
    if (KZSolution *solution = KZSolution::instance())
        solution->pushCommand(new addBoneCommand(container, bone, parent));
    return bone;
}

// Requires a bone already added to its container, because the command takes the container from
// bone->ctrlContainer(); insertBones therefore calls it after addTemplateBone.
KZTagConstraint *KZBoneMMDTemplate::addConstraintTag(KZBone *bone)
{
    auto *tag = new KZTagConstraint;
    tag->setName(bone->name());
    bone->addTag(tag);
    if (KZSolution *solution = KZSolution::instance())
        solution->pushCommand(
            new addTagBoneContainerCommand(qobject_cast<KZBoneContainer *>(bone->ctrlContainer()), bone, tag));
    return tag;
}

// Searches in creation order by exact, case-sensitive comparison. The text must be the translated
// name, as that is what the bones carry.
KZBone *KZBoneMMDTemplate::findBoneByName(const QString &name) const
{
    for (KZBone *bone : m_bones) {
        if (bone->name() == name)
            return bone;
    }
    return nullptr;
}
