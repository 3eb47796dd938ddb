/*
 * Builds a dock panel of nine spin boxes and an Apply button, and turns the typed numbers into
 * transform edits for the tool in use. The constructor creates the widgets once; after that
 * setCurrentTool, refresh and setTransform decide what the fields show and which accept input. For
 * move, rotate and scale, apply hands the numbers to a KZToolUniv. For the SRT tool it goes
 * through applySRT, which compares the fields with the m_shown values recorded by setTransform to
 * find what was typed over. setCurrentTool has to store a tool first, as apply does nothing
 * without one.
 */
#include "ui/kzcoodinatewidget.h"

#include "math/kzangles.h"
#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kztransformsrt.h"
#include "tools/kztool.h"
#include "tools/kztoolsrt.h"
#include "tools/kztooluniv.h"
#include "widgets/kzscrollarea.h"
#include "widgets/kzspinbox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// Radians per degree, written as 1/180 times pi: a typed 90 becomes about 1.5708.
constexpr double kDegToRad = 0.005555555555555556 * 3.141592653589793;

// Display colours of the grid axes.
constexpr int kGridX = 3;
// These are indexes into KZSettings::displayColor, used for the label colours in the constructor.
constexpr int kGridY = 4;
constexpr int kGridZ = 5;

// The current node when the move, rotate and scale fields may act on it.
KZNode *eligibleNode()
{
    const KZSolution *solution = KZSolution::instance();
    const KZProject *project = KZProject::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    // qobject_cast gives null for a null node too, so the check below covers both a missing
    // solution and a node of another kind.
    auto *mesh = qobject_cast<KZMeshNode *>(node);
    if (!mesh || !project || !project->meshes().contains(mesh))
        return nullptr;
    if (mesh->isDeleted() || !mesh->isVisible() || !mesh->isSelected())
        return nullptr;
    return node;
}

// Gives the node whose own transform the SRT tool edits, or null. Unlike eligibleNode it does not
// ask for a mesh, visibility or selection, so the SRT fields can open on nodes the other tools
// reject.
KZNullNode *frameNode(KZNode *node)
{
    return node && hasTransform(node->nodeType()) ? qobject_cast<KZNullNode *>(node) : nullptr;
}

} // namespace

kzcoodinatewidget::kzcoodinatewidget(QWidget *parent)
    : KZDockWidget(parent)
{
    setObjectName(QStringLiteral("coodinateWidget"));
    // Has to come first: it creates the labels and fields used below and sets the window title
    // that m_savedTitle copies.
    buildForm();
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));
    // Kept as the plain title, so that setCurrentTool can add the tool's text to it each time
    // without the suffixes piling up.
    m_savedTitle = windowTitle();

    const KZSettings *settings = KZSettings::instance();
    const auto colour = [settings](int index, int factor) {
        QColor c = settings ? settings->displayColor(index) : QColor(Qt::gray);
        c = c.lighter(factor);
        c.setAlpha(255);
        return QStringLiteral("QLabel{ color: %1; }").arg(c.name());
    };
    // These must match the object names buildForm puts together from "label_", a group letter and
    // an axis letter, because the lookup result is used directly.
    const char *const labels[9] = {"label_MX", "label_MY", "label_MZ", "label_SX", "label_SY",
                                   "label_SZ", "label_RX", "label_RY", "label_RZ"};
    for (int i = 0; i < 9; ++i) {
        auto *label = findChild<QLabel *>(QLatin1String(labels[i]));
        const int axis = i % 3;
        label->setStyleSheet(axis == 0 ? colour(kGridX, 150) : axis == 1 ? colour(kGridY, 110)
                                                                           : colour(kGridZ, 150));
    }
    // Tab walks the fields in index order, which runs down the X, Y, Z rows of one group before
    // moving to the next.
    for (int i = 0; i + 1 < 9; ++i)
        setTabOrder(m_fields[i], m_fields[i + 1]);
}

kzcoodinatewidget::~kzcoodinatewidget() = default;

void kzcoodinatewidget::buildForm()
{
    setWindowTitle(tr("coodinateWidget"));
    auto *contents = new QWidget(this);
    contents->setObjectName(QStringLiteral("dockWidgetContents"));
    auto *outer = new QVBoxLayout(contents);
    outer->setObjectName(QStringLiteral("verticalLayout_9999"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new KZScrollArea(contents);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    // Created without a parent because scroll->setWidget takes ownership of it below.
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *column = new QVBoxLayout(inner);
    column->setObjectName(QStringLiteral("verticalLayout_2"));
    column->setSpacing(0);
    column->setContentsMargins(2, 2, 2, 2);

    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    const char *const axes[3] = {"X", "Y", "Z"};
    const char *const angleLabels[3] = {"H ", "P ", "B "};
    const char *const groups[3] = {"M", "S", "R"};
    const double ranges[9][2] = {{-10000, 10000}, {-10000, 10000}, {-10000, 10000},
                                 {-10000, 10000}, {-10000, 10000}, {-100, 100},
                                 {-999, 999},     {-1000, 1000},   {-1000, 1000}};
    for (int g = 0; g < 3; ++g) {
        for (int a = 0; a < 3; ++a) {
            // The index ties a grid cell to its field and range: group 2 with axis 1 gives 7, the
            // field named spin_RY with the label "P ".
            const int i = g * 3 + a;
            const QString suffix = QString::fromLatin1(groups[g]) + QString::fromLatin1(axes[a]);
            auto *label = new QLabel(g == 2 ? QString::fromLatin1(angleLabels[a])
                                            : QString::fromLatin1(axes[a]) + QLatin1Char(' '),
                                     inner);
            label->setObjectName(QStringLiteral("label_") + suffix);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            auto *spin = new KZDoubleSpinBox(inner);
            spin->setObjectName(QStringLiteral("spin_") + suffix);
            spin->setMinimumSize(1, 0);
            spin->setDecimals(3);
            spin->setRange(ranges[i][0], ranges[i][1]);
            // Fields start disabled, like Apply, until a tool and a node make them usable.
            spin->setEnabled(false);
            // Enter in a field applies, as Apply does.
            if (auto *edit = spin->findChild<QLineEdit *>())
                connect(edit, &QLineEdit::returnPressed, this, &kzcoodinatewidget::applyFromField);
            m_fields[i] = spin;
            grid->addWidget(label, a, g == 0 ? 0 : g == 1 ? 3 : 5);
            grid->addWidget(spin, a, g == 0 ? 2 : g == 1 ? 4 : 6);
        }
    }
    column->addLayout(grid);

    auto *buttons = new QGridLayout;
    buttons->setObjectName(QStringLiteral("gridLayout_5"));
    buttons->setContentsMargins(-1, 0, -1, -1);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    m_apply = new QPushButton(tr("Apply"), inner);
    m_apply->setObjectName(QStringLiteral("btn_apply"));
    m_apply->setMinimumSize(1, 0);
    m_apply->setMaximumSize(16777215, 16777215);
    m_apply->setEnabled(false);
    buttons->addWidget(m_apply, 0, 2);
    column->addLayout(buttons);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    scroll->setWidget(inner);
    // Docked at its first size the page shows whole, Apply included, without scrolling.
    scroll->setMinimumSize(inner->minimumSizeHint());
    setWidget(contents);
    connect(m_apply, &QPushButton::clicked, this, &kzcoodinatewidget::apply);
}

// Turns whole groups of three on or off. Apply is enabled whatever the arguments are; clearFields
// is what disables it again.
void kzcoodinatewidget::enableFields(bool translation, bool scale, bool rotation)
{
    for (int i = 0; i < 9; ++i)
        m_fields[i]->setEnabled(i < 3 ? translation : i < 6 ? scale : rotation);
    m_apply->setEnabled(true);
}

// The m_shown values are left as they were; setTransform is what renews them.
void kzcoodinatewidget::clearFields()
{
    for (KZDoubleSpinBox *field : m_fields) {
        field->setValueSilently(0.0);
        field->setEnabled(false);
    }
    m_apply->setEnabled(false);
}

// Reads three neighbouring fields as a vector, so first is 0, 3 or 6 for translation, scale or
// angles. Values narrow from double to float here, which matters for the exact comparisons in
// applySRT.
Vector3 kzcoodinatewidget::typed(int first) const
{
    return {float(m_fields[first]->value()), float(m_fields[first + 1]->value()),
            float(m_fields[first + 2]->value())};
}

void kzcoodinatewidget::setTransform(const KZTransformSRT &transform)
{
    // The check uses the global current tool, not m_tool, so values arriving while another tool is
    // current leave the fields untouched.
    const int id = KZTool::currentToolId();
    if (id != KZTool::IdMove && id != KZTool::IdRotate && id != KZTool::IdScale && id != KZTool::IdSRT && id != KZTool::IdBone)
        return;
    m_shownScale = transform.scale;
    m_shownRotation = transform.rotation;
    m_shownTranslation = transform.translation;
    const float t[3] = {transform.translation.x, transform.translation.y, transform.translation.z};
    const float s[3] = {transform.scale.x, transform.scale.y, transform.scale.z};
    for (int a = 0; a < 3; ++a) {
        m_fields[a]->setValueSilently(double(t[a]));
        m_fields[3 + a]->setValueSilently(double(s[a]));
    }
    // Read back from the fields, so the record holds what is displayed after rounding to three
    // decimals. A node value of 1.23456 shows as 1.235, and recording 1.235 lets applySRT see the
    // field as unchanged.
    m_shownTranslation = typed(0);
    m_shownScale = typed(3);
    const Vector3 angles = transform.rotation.toEuler();
    // Angles are recorded unrounded, unlike translation and scale, so applySRT compares them with
    // a tolerance instead of exactly.
    m_shownAngles = Vector3(float(kzangles::toDegrees(angles.x)), float(kzangles::toDegrees(angles.y)),
                            float(kzangles::toDegrees(angles.z)));
    m_fields[6]->setValueSilently(double(m_shownAngles.x));
    m_fields[7]->setValueSilently(double(m_shownAngles.y));
    m_fields[8]->setValueSilently(double(m_shownAngles.z));
    if (m_shownAngles.x == 0.0f && m_shownAngles.y == 0.0f && m_shownAngles.z == 0.0f)
        m_shownRotation = Quaternion();

    // The bone tool matches none of these branches, so its values appear while the enabled state
    // stays as it was.
    if (id == KZTool::IdMove)
        enableFields(true, false, false);
    else if (id == KZTool::IdRotate)
        enableFields(false, false, true);
    else if (id == KZTool::IdScale)
        enableFields(false, true, false);
    else if (id == KZTool::IdSRT)
        enableFields(true, true, true);
}

void kzcoodinatewidget::setCurrentTool(KZTool *tool)
{
    m_tool = tool;
    const int id = tool ? tool->toolId() : 0;
    if (tool && (id == KZTool::IdMove || id == KZTool::IdRotate || id == KZTool::IdScale || id == KZTool::IdSRT))
        setWindowTitle(m_savedTitle + QLatin1Char('(') + tool->text() + QLatin1Char(')'));
    else
        setWindowTitle(m_savedTitle);

    // Used by the move, rotate and scale cases; the SRT case picks its node through frameNode
    // instead.
    KZNode *eligible = eligibleNode();
    switch (id) {
    case KZTool::IdMove:
        clearFields();
        if (eligible) {
            enableFields(true, false, false);
        }
        break;
    case KZTool::IdRotate:
        clearFields();
        if (eligible)
            enableFields(false, false, true);
        break;
    case KZTool::IdScale:
        clearFields();
        if (eligible) {
            // Scale fields hold factors, so the neutral value is 1, whereas for move and rotate
            // the zeros left by clearFields already mean no change.
            for (int i = 3; i < 6; ++i)
                m_fields[i]->setValueSilently(1.0);
            enableFields(false, true, false);
        }
        break;
    case KZTool::IdSRT: {
        const KZSolution *solution = KZSolution::instance();
        KZNullNode *node = frameNode(solution ? solution->currentNode() : nullptr);
        if (!node) {
            clearFields();
            break;
        }
        // setTransform fills the fields only when KZTool::currentToolId() already names a
        // transform tool, so the current tool has to be switched before this runs.
        setTransform(node->localSRT());
        // Opens all nine fields whichever group setTransform enabled from the global tool id.
        enableFields(true, true, true);
        break;
    }
    default:
        clearFields();
        break;
    }
}

void kzcoodinatewidget::refresh()
{
    // m_tool is a QPointer and turns null once the tool is destroyed, in which case nothing
    // happens. Otherwise the fields are reset as for a newly chosen tool, so numbers typed but not
    // applied are lost.
    if (m_tool)
        setCurrentTool(m_tool);
}

void kzcoodinatewidget::apply()
{
    const KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    if (!m_tool || !node)
        return;
    // Null when the tool is not a KZToolUniv; move, rotate and scale then do nothing, while the
    // SRT case does not need it.
    auto *univ = qobject_cast<KZToolUniv *>(m_tool.data());
    switch (m_tool->toolId()) {
    case KZTool::IdMove:
        if (univ)
            univ->applyTypedTranslation(typed(0));
        break;
    case KZTool::IdRotate:
        if (univ) {
            // The fields hold degrees and the tool is given radians, so each angle is converted in
            // double and then narrowed to float.
            const Vector3 degrees = typed(6);
            univ->applyTypedRotation(Vector3(float(double(degrees.x) * kDegToRad),
                                            float(double(degrees.y) * kDegToRad),
                                            float(double(degrees.z) * kDegToRad)));
        }
        break;
    case KZTool::IdScale:
        if (univ)
            univ->applyTypedScale(typed(3));
        break;
    case KZTool::IdSRT:
        applySRT(node);
        break;
    default:
        break;
    }
}

void kzcoodinatewidget::applyFromField()
{
    // Gives Enter the same condition as a click, which a disabled button would not accept.
    if (m_apply->isEnabled())
        apply();
}

// Works out which fields were typed over, builds the wanted transform from the node's present one
// and passes the difference to KZToolSRT. The m_shown values are not updated here; they change
// with the next setTransform.
void kzcoodinatewidget::applySRT(KZNode *target)
{
    KZNullNode *node = frameNode(target);
    if (!node)
        return;
    const Vector3 t = typed(0);
    const Vector3 s = typed(3);
    const Vector3 a = typed(6);
    // The tolerance absorbs the rounding of the fields: a shown 30.12345 reads back as 30.123, a
    // difference of 0.00045, and counts as kept. A typed change below 0.01 degree on each axis is
    // therefore ignored too.
    const bool anglesKept = std::fabs(a.x - m_shownAngles.x) < 0.01f
                            && std::fabs(a.y - m_shownAngles.y) < 0.01f
                            && std::fabs(a.z - m_shownAngles.z) < 0.01f;
    // With nothing typed over, Apply ends here and makes no edit.
    if (t == m_shownTranslation && s == m_shownScale && anglesKept)
        return;

    // The wanted frame: a field still showing its value keeps the node's own (unrounded) value.
    const KZTransformSRT actual = node->localSRT();
    // Starting from the transform just read means components left alone also keep changes made to
    // the node since the fields were filled.
    KZTransformSRT wanted = actual;
    const float typedT[3] = {t.x, t.y, t.z};
    const float shownT[3] = {m_shownTranslation.x, m_shownTranslation.y, m_shownTranslation.z};
    const float typedS[3] = {s.x, s.y, s.z};
    const float shownS[3] = {m_shownScale.x, m_shownScale.y, m_shownScale.z};
    float *wantedT[3] = {&wanted.translation.x, &wanted.translation.y, &wanted.translation.z};
    float *wantedS[3] = {&wanted.scale.x, &wanted.scale.y, &wanted.scale.z};
    const float actualS[3] = {actual.scale.x, actual.scale.y, actual.scale.z};
    for (int i = 0; i < 3; ++i) {
        // Exact comparison works because both sides come from the same fields through typed. With
        // 1.235 shown and still there, the node keeps its 1.23456; typing 2 replaces that
        // component alone.
        if (typedT[i] != shownT[i])
            *wantedT[i] = typedT[i];
        if (typedS[i] != shownS[i]) {
            // Refuses to bring an axis back from zero. The return comes before anything is
            // applied, so translation or other scale values typed along with it are dropped as
            // well.
            if (actualS[i] == 0.0f && typedS[i] != 0.0f) {
                if (KZSolution *solution = KZSolution::instance())
                    solution->message(tr("An axis of scale 0 cannot be scaled."), 4);
                return;
            }
            *wantedS[i] = typedS[i];
        }
    }
    // Rotation is replaced as a whole: changing one angle rebuilds the quaternion from all three
    // displayed angles, so the other two take their rounded values. When the angles are kept, the
    // node's own quaternion stays and avoids that round trip.
    if (!anglesKept) {
        Quaternion q;
        q.setEuler(float(double(a.x) * kDegToRad), float(double(a.y) * kDegToRad),
                   float(double(a.z) * kDegToRad));
        wanted.rotation = q;
    }
    // The edit is passed on as the change from actual to wanted, not as the typed values
    // themselves.
    KZToolSRT::applyChange(node, KZToolSRT::changeBetween(actual, wanted));
}
