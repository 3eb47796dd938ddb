#pragma once

#include "modifiers/kzmodifiernode.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class KZBoolNode;
class KZIntNode;
class KZTagBoneWeight;
class KZTagNormal;
class KZUVIndexMap;

// The subdivision parameters as the attribute panel and "Edit SdvNode" carry them. The record's
// defaults are not the node's (interpolation 0 here, 5 on a new node): a record to be applied
// always starts from KZModSdvNode::param().
struct KZModSdvParam
{
    qint32 level = 2;
    bool smoothTri = true;
    bool divTag = false;
    qint32 interpolation = 0;
};

// The subdivision modifier: its result is the input mesh refined by OpenSubdiv's Catmull-Clark
// scheme to a level of 0 to 5 (0 passes the input through unrefined). Edge weights become
// semi-sharp creases, vertex weights corner sharpness; UVs travel as a face-varying channel, and
// with "subdivide tags" on custom normals and bone weights travel too.
//
// A rebuild converts the input, refines it and keeps the refiner and the stencil tables (each
// level in terms of the level before). Later drags, UV edits and weight changes of the input are
// carried into the existing result by re-blending those tables level by level, without refining
// again; a drag re-blends only the stencils that may read a moved vertex, found through the refined
// topology around it. Crease or corner weight changes
// refine again but keep the result's topology.
//
// A topology OpenSubdiv refuses empties the result, hides the internal tags, is reported once
// through the refusal reporter and leaves the node without a refinement: every transfer does
// nothing until a rebuild succeeds. GUI thread only.
class KZModSdvNode : public KZModifierNode
{
    Q_OBJECT
public:
    KZModSdvNode();
    ~KZModSdvNode() override;

    int level() const;
    bool smoothTri() const;
    bool divTag() const;
    int interpolation() const;
    // Above 5 gives 5, below 1 gives 0. No setter rebuilds: the chain does at its next update.
    void setLevel(int level);
    void setSmoothTri(bool on);
    void setDivTag(bool on);
    // Clamped to 0..5 (OpenSubdiv's face-varying linear interpolation, NONE to ALL).
    void setInterpolation(int mode);
    KZModSdvParam param() const;
    // Through the four setters.
    void setParam(const KZModSdvParam &param);

    // Modifier protocol.
    void reset() override;
    void rebuild() override;
    bool modify() override;
    bool weightsChanged() override;
    bool copyVertexAttributes() override;
    bool copyUVs() override;
    bool copyBoneWeights() override;
    std::unique_ptr<KZModifierNode> clone() const override;

    // False after a refusal until a rebuild succeeds.
    bool refinementValid() const;
    // The result's own skin and normal tags (flagged deleted while they carry nothing).
    KZTagBoneWeight *resultBoneWeights() const { return m_boneWeights; }
    KZTagNormal *resultNormals() const { return m_normals; }

    // Shows a refusal to the user; the window installs one showing a critical message box. Without
    // one the text is only logged.
    using RefusalReporter = std::function<void(const QString &text)>;
    static void setRefusalReporter(RefusalReporter reporter);
    // For tests: while set, the conversion refuses every topology as OpenSubdiv would.
    static void setInjectedRefusal(bool refuse);

public slots:
    // A port changed: the level goes into 1..5 and the chain is rebuilt.
    void sdvrefresh(KZNode *node);

protected:
    void abandonResult() override;

private:
    struct State;

    bool normalsCarried() const;
    void gatherSource(KZMeshNode *input, bool withNormals);
    void gatherFaces(const KZMeshNode *input, bool withNormals);
    void gatherCreases(KZMeshNode *input);
    bool gatherBoneWeights(KZMeshNode *input);
    bool boneSetChanged(KZMeshNode *input) const;
    // Makes the refiner from the gathered input; false on a refusal.
    bool createRefiner(bool withNormals);
    // The stencil tables of the refiner; alongside (when set) runs meanwhile.
    void makeTables(const std::function<void()> &alongside);
    // Per level from the first, the vertex stencils that may read the given input vertices through
    // the levels before (each once, under a fresh stamp).
    const std::vector<std::vector<int>> &reachedFrom(const QVector<qint32> &moved);
    // The refiner and its tables; false on a refusal.
    bool refine(bool withNormals);
    void buildResultTopology(KZMeshNode *input);
    void copySource(KZMeshNode *input);
    void copyUnrefinedAttributes(KZMeshNode *input);
    void refuse(const QString &reason);
    void freeRefinement();
    void onBonePurged(KZNode *bone);

    std::unique_ptr<KZIntNode> m_level;
    std::unique_ptr<KZBoolNode> m_smoothTri;
    std::unique_ptr<KZIntNode> m_interpolation;
    std::unique_ptr<KZBoolNode> m_divTag;
    KZTagBoneWeight *m_boneWeights = nullptr;  // owned by the result mesh
    KZTagNormal *m_normals = nullptr;          // owned by the result mesh
    std::unique_ptr<KZUVIndexMap> m_uvMap;
    std::unique_ptr<State> m_state;
};
