#pragma once

class KZNode;
class QImage;

// What an attribute page asks of the panel that shows it, and the panel's page numbers (the
// panel, kzattributewidget, implements it). Pages include this, never the panel itself.
class KZAttributePanel
{
public:
    enum Page {
        PageNone = 0,
        PageMesh = 1,
        PageFileTexture = 2,
        PageConnection = 3,
        PageBool = 4,
        PageFloat = 5,
        PageInt = 6,
        PageBasicShader = 7,
        PageModifier = 8,
        PageCube = 9,
        PageRootBone = 10,
        PageProject = 11,
        PageSphere = 12,
        PageNull = 13,
        PageSdv = 14,
        PageSym = 15,
        PageCylinder = 16,
        PageInstance = 17,
        PageFFD = 18,
        PagePipe = 19,
        PagePlane = 20,
        PageSelectionTag = 21,
        PageTextTag = 22,
        PageMorphTag = 23,
        PageBoneWeightTag = 24,
        PageRigidBodyTag = 25,
        PageJointTag = 26,
        PageConstraintTag = 27,
        PageNormalTag = 28,
        PageBone = 29,
        PageTorus = 30,
        PageSolidify = 31,
        PageCamera = 32,
        Page3DText = 33,
        PageCloner = 34,
        PageBluePrint = 35,
        PageUnused = 36,
        PageBoneDeform = 37,
        PageAnchor = 38,
        PageHair = 39,
        PagePbrShader = 40,
        PageEmbeddedTexture = 41,
        PageProcTexture = 42,
        PageGroupTag = 43,
        PageCount = 44
    };

    virtual ~KZAttributePanel() = default;
    // Shows and fills the page of the object's kind (null shows "None").
    virtual void setCurrentNode(KZNode *object) = 0;
    // Shows the page at the index.
    virtual void showPage(int index) = 0;
    // The object last passed to setCurrentNode (null when none or no longer alive).
    virtual KZNode *shownObject() const = 0;
    // While set, setCurrentNode does nothing (around rebuilds of the node tree).
    virtual void setUpdateLocked(bool locked) = 0;
    // The project page's snapshot: the set source's picture, else the active view's.
    virtual QImage snapshot() const = 0;
};
