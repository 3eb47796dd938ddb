// The shader page of the attribute panel: a basic material's colours, shininess, shading type,
// texture slots, composition, outline and export flags. Every change is copied into every selected
// basic material as one undoable step.

#include "ui/kzattributeshaderpage.h"

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "scene/kztilepanel.h"
#include "ui/kztilegridwidget.h"
#include "undo/kzshadercommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcoloredframe.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzlabelnomouse.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace {


// Row order is bit order: row 0 is option bit 1, row 1 is 2, row 2 is 4 and row 3 is 8. Filling
// and reading the list both shift 1 by the row, so reordering these texts would change which
// stored flag a row shows.
const char *const kOptionTexts[4] = {QT_TRANSLATE_NOOP("kzattributewidget", "Both Faces"),
                                     QT_TRANSLATE_NOOP("kzattributewidget", "Shadow"),
                                     QT_TRANSLATE_NOOP("kzattributewidget", "Draw on ShadowMap"),
                                     QT_TRANSLATE_NOOP("kzattributewidget", "Self Shadow")};

// The combo box item whose data equals the value; no item matching leaves none current.
void selectByData(QComboBox *box, int value)
{
    // This can move the current index and so emit currentIndexChanged, which is wired to a commit.
    // fill therefore holds a QSignalBlocker on the box around each call.
    box->setCurrentIndex(box->findData(value));
}

// With no current item, currentData() is an invalid QVariant, which converts to 0. That differs
// from -1, the data of the "none" texture item.
int currentData(const QComboBox *box)
{
    return box->currentData().toInt();
}

// Copies the value a bit names from one material into another. The export flags copy only the
// flags in optionMask, each material keeping its others.
void copyValue(KZBasicShaderNode &to, const KZBasicShaderNode &from, int bit, int optionMask)
{
    // The caller hands over a full set of values, but just the one field named by the bit moves,
    // so materials that differ elsewhere keep their differences. The bit is matched as a whole
    // number: two bits joined with OR match no case and copy nothing.
    switch (bit) {
    case KZAttributeShaderPage::BitDiffuse: to.diffuse = from.diffuse; break;
    case KZAttributeShaderPage::BitAmbient: to.ambient = from.ambient; break;
    case KZAttributeShaderPage::BitEmissive: to.emissive = from.emissive; break;
    case KZAttributeShaderPage::BitSpecular: to.specular = from.specular; break;
    // The clamp is repeated here because editShaderNode is public and its values need not come
    // from the spin box: 0 is stored as 1, and 1500 as 1000.
    case KZAttributeShaderPage::BitShininess: to.shininess = qBound(1, from.shininess, 1000); break;
    case KZAttributeShaderPage::BitTexture: to.diffuseTexture = from.diffuseTexture; break;
    case KZAttributeShaderPage::BitSphere: to.sphereTexture = from.sphereTexture; break;
    case KZAttributeShaderPage::BitNormal: to.normalTexture = from.normalTexture; break;
    case KZAttributeShaderPage::BitToon: to.toonTexture = from.toonTexture; break;
    case KZAttributeShaderPage::BitMulti: to.multiTexture = from.multiTexture; break;
    case KZAttributeShaderPage::BitOutlineColor: to.outlineColor = from.outlineColor; break;
    case KZAttributeShaderPage::BitOutline: to.outline = from.outline; break;
    case KZAttributeShaderPage::BitOutlineSize: to.outlineWidth = from.outlineWidth; break;
    case KZAttributeShaderPage::BitMultiply: to.sphereMul = from.sphereMul; break;
    // With to.option 8, from.option 7 and mask 2, the result is (8 & ~2) | (7 & 2) = 8 | 2 = 10:
    // flag 2 is taken over, flag 8 survives, and the source's flags 1 and 4 are not copied.
    case KZAttributeShaderPage::BitOptions: to.option = (to.option & ~optionMask) | (from.option & optionMask); break;
    case KZAttributeShaderPage::BitShading: to.shadingType = from.shadingType; break;
    case KZAttributeShaderPage::BitComposition: to.multiBlend = from.multiBlend; break;
    default: break;
    }
}

} // namespace

// "marble1" has 7 characters and stays whole; "concrete" has 8 and becomes "concre...". The result
// is for display and cannot identify a texture, since different names can shorten to the same
// text.
QString KZAttributeShaderPage::textureItemText(const QString &name)
{
    return name.size() >= 8 ? name.left(6) + QStringLiteral("...") : name;
}

// Builds the rows and connects each editor to shaderEditingFinished with the bit of its value. The
// combo boxes stay empty here; fill gives them their items each time a material is shown.
KZAttributeShaderPage::KZAttributeShaderPage(KZAttributePanel *panel)
    : KZAttributePage(panel, KZAttributePanel::PageBasicShader)
{
    QWidget *page = this;
    QFormLayout *form = this->form();
    auto addRow = [page, form](const QString &label, QWidget *field) {
        auto *l = new KZLabelNoMouse(page);
        l->setText(label);
        form->addRow(l, field);
    };
    m_shaderIcon = new KZShaderIcon(page);
    m_shaderIcon->setObjectName(QStringLiteral("shader_icon"));
    addRow(tr("Preview"), m_shaderIcon);
    addGeneralRows(QStringLiteral("shader"), false, false);

    // The inner lambda takes bit by value because it runs long after this call has returned.
    // Capturing addRow by reference is enough for the helper itself, which is called only while
    // the constructor runs.
    auto swatch = [this, page, &addRow](const QString &label, const char *name, int bit) {
        auto *frame = new KZColoredFrame(page);
        frame->setObjectName(QLatin1String(name));
        frame->setMinimumHeight(18);
        addRow(label, frame);
        connect(frame, &KZColoredFrame::editingFinished, this, [this, bit] { shaderEditingFinished(bit); });
        return frame;
    };
    // currentIndexChanged also fires when code changes the index, not just on a user's choice, so
    // code that refills one of these boxes has to block its signals.
    auto combo = [this, page, &addRow](const QString &label, const char *name, int bit) {
        auto *box = new KZComboBox(page);
        box->setObjectName(QLatin1String(name));
        addRow(label, box);
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, bit] { shaderEditingFinished(bit); });
        return box;
    };
    // clicked is emitted for a user's action but not by setChecked, which lets fill set these
    // boxes without a blocker.
    auto check = [this, page, &addRow](const QString &label, const char *name, const QString &text, int bit) {
        auto *box = new QCheckBox(text, page);
        box->setObjectName(QLatin1String(name));
        addRow(label, box);
        connect(box, &QAbstractButton::clicked, this, [this, bit] { shaderEditingFinished(bit); });
        return box;
    };

    m_shaderDiffuse = swatch(tr("Diffuse"), "shader_diffuse", KZAttributeShaderPage::BitDiffuse);
    m_shaderAmbient = swatch(tr("Ambient"), "shader_ambient", KZAttributeShaderPage::BitAmbient);
    m_shaderEmissive = swatch(tr("Emissive"), "shader_emissive", KZAttributeShaderPage::BitEmissive);
    m_shaderSpecular = swatch(tr("Specular"), "shader_specular", KZAttributeShaderPage::BitSpecular);
    m_shaderShininess = new KZSpinBox(page);
    m_shaderShininess->setObjectName(QStringLiteral("shader_shininess"));
    m_shaderShininess->setRange(1, 1000);
    addRow(tr("Shininess"), m_shaderShininess);
    // editingFinished comes on Return or loss of focus, so typing 250 does not commit 2 and 25 on
    // the way.
    connect(m_shaderShininess, &QAbstractSpinBox::editingFinished, this,
            [this] { shaderEditingFinished(KZAttributeShaderPage::BitShininess); });
    m_shaderShading = combo(tr("Shading Type"), "shader_type", KZAttributeShaderPage::BitShading);
    m_shaderTextures[0] = combo(tr("Texture"), "shader_tex", KZAttributeShaderPage::BitTexture);
    m_shaderTextures[0]->setMaxVisibleItems(10);
    m_shaderTextures[1] = combo(tr("Sphere Map"), "shader_sph", KZAttributeShaderPage::BitSphere);
    m_shaderMultiply = check(tr("Multiply"), "shader_mul", tr("Multiply"), KZAttributeShaderPage::BitMultiply);
    // The toon row comes before the normal row on the form, yet the array indexes stay 3 and 2.
    // They must match textureSlot(), because fill and shaderEditingFinished pair box and slot by
    // the same index.
    m_shaderTextures[3] = combo(tr("Toon Map"), "shader_toon", KZAttributeShaderPage::BitToon);
    m_shaderTextures[2] = combo(tr("Normal Map"), "shader_normal", KZAttributeShaderPage::BitNormal);
    m_shaderTextures[4] = combo(tr("Multiple Map"), "shader_multi", KZAttributeShaderPage::BitMulti);
    m_shaderComposition = combo(tr("Composition"), "shader_multi_blend", KZAttributeShaderPage::BitComposition);
    m_shaderOutline = check(tr("Outline"), "shader_outline", tr("Outline"), KZAttributeShaderPage::BitOutline);
    m_shaderOutlineSize = new KZDoubleSpinBox(page);
    m_shaderOutlineSize->setObjectName(QStringLiteral("shader_outlinesize"));
    m_shaderOutlineSize->setRange(0.0, 99.99);
    m_shaderOutlineSize->setDecimals(2);
    m_shaderOutlineSize->setSingleStep(0.1);
    addRow(tr("Outline Size"), m_shaderOutlineSize);
    connect(m_shaderOutlineSize, &QAbstractSpinBox::editingFinished, this,
            [this] { shaderEditingFinished(KZAttributeShaderPage::BitOutlineSize); });
    m_shaderOutlineColor = swatch(tr("Outline Color"), "shader_outlinecol", KZAttributeShaderPage::BitOutlineColor);
    m_shaderOptions = new KZCheckableComboBox(page);
    m_shaderOptions->setObjectName(QStringLiteral("shader_opt_combo"));
    addRow(tr("Export Option"), m_shaderOptions);
}

QList<KZTextureNode *> KZAttributeShaderPage::offeredTextures() const
{
    // The textures in the order of their tiles, each offered only when it is in the project's
    // live list (its position there is what the slots store).
    QList<KZTextureNode *> textures;
    const KZProject *project = KZProject::instance();
    if (!project)
        return textures;
    // The cast gives null both without a texture panel and with a panel of another class. The
    // project's own list order is then used, and no texture is left out for a hidden tile.
    const auto *panel = dynamic_cast<const KZTileGridWidget *>(KZTilePanel::texturePanel());
    if (!panel) {
        for (int i = 0; i < project->textureCount(); ++i)
            textures.append(project->texture(i));
        return textures;
    }
    for (QWidget *widget : panel->tileWidgets()) {
        auto *tile = qobject_cast<KZTextureItem *>(widget);
        // Tiles that are hidden, hold no node or are of another widget class are skipped, so a
        // texture whose tile is hidden is not offered in the slot boxes either.
        KZTextureNode *texture = tile && !tile->isHidden() ? tile->node() : nullptr;
        if (texture && project->textureIndex(texture) < project->textureCount())
            textures.append(texture);
    }
    return textures;
}

// Loads the page from one material. A node that is not a basic material returns early, leaving the
// old contents in place and the page not shown by this call.
void KZAttributeShaderPage::fill(KZNode *object)
{
    auto *shader = qobject_cast<KZBasicShaderNode *>(object);
    if (!shader)
        return;
    fillGeneralRows(shader);
    m_shaderIcon->setShader(shader);
    m_shaderDiffuse->setColor(shader->diffuse);
    m_shaderDiffuse->setAlphaEnabled(true);
    m_shaderAmbient->setColor(shader->ambient);
    m_shaderEmissive->setColor(shader->emissive);
    m_shaderSpecular->setColor(shader->specular);
    m_shaderShininess->setValueSilently(shader->shininess);

    {
        // clear() and the first addItem() both move the current index. Unblocked, they would start
        // a commit while the page is half filled and could write leftover values into the selected
        // materials.
        const QSignalBlocker block(m_shaderShading);
        m_shaderShading->clear();
        m_shaderShading->addItem(tr("Default"), 0);
        m_shaderShading->addItem(tr("Flat"), 1);
        m_shaderShading->addItem(tr("HalfLambert"), 2);
        selectByData(m_shaderShading, shader->shadingType);
    }

    const KZProject *project = KZProject::instance();
    // project may be null here. offeredTextures then returns an empty list, so the loop below that
    // dereferences project has no pass to run.
    const QList<KZTextureNode *> textures = offeredTextures();
    for (int slot = 0; slot < KZBasicShaderNode::TextureSlotCount; ++slot) {
        KZComboBox *box = m_shaderTextures[slot];
        const QSignalBlocker block(box);
        box->clear();
        // The data -1 matches a slot without a texture, so such a slot selects this item, and
        // choosing it writes -1 back.
        box->addItem(QStringLiteral("none"), -1);
        for (KZTextureNode *texture : textures) {
            const KZTextureItem *tile = texture->textureItem();
            const QIcon icon = tile && !tile->image().isNull() ? QIcon(tile->scaledPixmap()) : QIcon();
            // The item's data is the texture's index in the project, not its row in the box. The
            // two differ as soon as tiles are reordered or hidden, and the shortened names may
            // look alike.
            box->addItem(icon, textureItemText(texture->name()), project->textureIndex(texture));
        }
        selectByData(box, *shader->textureSlot(slot));
    }

    {
        const QSignalBlocker block(m_shaderComposition);
        m_shaderComposition->clear();
        m_shaderComposition->addItem(tr("Normal"), 0);
        m_shaderComposition->addItem(tr("Additive"), 1);
        m_shaderComposition->addItem(tr("Multiply"), 2);
        selectByData(m_shaderComposition, shader->multiBlend);
    }

    {
        const QSignalBlocker block(m_shaderOptions);
        m_shaderOptions->clear();
        auto *model = new QStandardItemModel(4, 1, m_shaderOptions);
        for (int row = 0; row < 4; ++row) {
            auto *item = new QStandardItem(tr(kOptionTexts[row]));
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            // An option value of 5 (1 + 4) checks rows 0 and 2 and leaves rows 1 and 3 unchecked.
            item->setData((shader->option & (1 << row)) ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
            model->setItem(row, 0, item);
        }
        // Connected after the items are in place, so setting the initial check states commits
        // nothing; from here on a toggled row does.
        connect(model, &QStandardItemModel::dataChanged, this, [this] { shaderEditingFinished(KZAttributeShaderPage::BitOptions); });
        // The combo box deletes the model it had made or been given as its child.
        m_shaderOptions->setModel(model);
    }

    m_shaderOutline->setChecked(shader->outline);
    m_shaderOutlineSize->setValueSilently(shader->outlineWidth);
    m_shaderOutlineColor->setColor(shader->outlineColor);
    m_shaderMultiply->setChecked(shader->sphereMul);
    // A diffuse slot of -1 means no texture, and the multiple map and its composition are then
    // disabled. Their stored values are still shown and are not reset.
    const bool textured = shader->diffuseTexture >= 0;
    m_shaderTextures[4]->setEnabled(textured);
    m_shaderComposition->setEnabled(textured);
    showSelf();
}

int KZAttributeShaderPage::shaderPageOptions() const
{
    int options = 0;
    const QAbstractItemModel *model = m_shaderOptions->model();
    // The bounds test covers a missing model and one with fewer than four rows; the absent rows
    // read as unchecked. Checked rows 0 and 2 give 1 | 4 = 5.
    for (int row = 0; row < 4 && model && row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(Qt::CheckStateRole).toInt() != 0)
            options |= 1 << row;
    }
    return options;
}

void KZAttributeShaderPage::shaderEditingFinished(int bit)
{
    // The material is asked for again at each commit instead of being remembered from fill, so the
    // edit is compared with the solution's current one.
    const KZSolution *solution = KZSolution::instance();
    auto *shader = solution ? qobject_cast<KZBasicShaderNode *>(solution->currentShader()) : nullptr;
    // The cast alone would also accept a subclass of the basic material, so the node type is
    // tested as well.
    if (!shader || shader->nodeType() != N_BASICSHADER)
        return;

    // A scratch material, not part of the scene: it starts as a copy of the current one and then
    // takes the page's values, so fields the page does not edit keep their contents.
    KZBasicShaderNode values;
    values.assignValues(*shader);
    values.diffuse = m_shaderDiffuse->color();
    values.ambient = m_shaderAmbient->color();
    values.emissive = m_shaderEmissive->color();
    values.specular = m_shaderSpecular->color();
    values.shininess = qBound(1, m_shaderShininess->value(), 1000);
    for (int slot = 0; slot < KZBasicShaderNode::TextureSlotCount; ++slot)
        *values.textureSlot(slot) = currentData(m_shaderTextures[slot]);
    values.outline = m_shaderOutline->isChecked();
    values.outlineWidth = float(m_shaderOutlineSize->value());
    values.outlineColor = m_shaderOutlineColor->color();
    values.sphereMul = m_shaderMultiply->isChecked();
    values.option = shaderPageOptions();
    values.shadingType = currentData(m_shaderShading);
    values.multiBlend = currentData(m_shaderComposition);

    // The page against the material: nothing changed, nothing is committed. The outline size is
    // compared as the spin box rounds it.
    bool same = values.diffuse == shader->diffuse && values.ambient == shader->ambient
                && values.emissive == shader->emissive && values.specular == shader->specular
                && m_shaderShininess->value() == shader->shininess && values.outline == shader->outline
                && m_shaderOutlineSize->value() == double(shader->outlineWidth)
                && values.outlineColor == shader->outlineColor && values.sphereMul == shader->sphereMul
                && values.option == shader->option && values.shadingType == shader->shadingType
                && values.multiBlend == shader->multiBlend;
    const KZBasicShaderNode &page = values;
    const KZBasicShaderNode &stored = *shader;
    for (int slot = 0; slot < KZBasicShaderNode::TextureSlotCount; ++slot)
        same = same && page.textureSlot(slot) == stored.textureSlot(slot);
    if (same)
        return;
    // The XOR leaves the flags the user toggled: page 7 against stored 5 gives mask 2. Other
    // selected materials then take over that flag alone. For the other bits the mask is unused and
    // stays 0.
    editShaderNode(values, bit, bit == KZAttributeShaderPage::BitOptions ? values.option ^ shader->option : 0);
}

void KZAttributeShaderPage::editShaderNode(const KZBasicShaderNode &values, int bit, int optionMask)
{
    KZSolution *solution = KZSolution::instance();
    const KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    // The targets are the project's selected materials. The current material supplied the
    // comparison, but it is changed here only if it is in this list too.
    const QList<KZShaderNode *> selected = project->selectedShaders();
    KZUndoMacro macro(solution, tr("Edit ShaderNode"));
    for (KZShaderNode *shader : selected) {
        auto *basic = qobject_cast<KZBasicShaderNode *>(shader);
        if (!basic || basic->nodeType() != N_BASICSHADER)
            continue;
        // Starting from the target's own clone keeps its other values. The unique_ptr frees the
        // clone at the end of the pass, so the raw pointer given to the command is valid only
        // until then.
        std::unique_ptr<KZBasicShaderNode> copy = basic->clone();
        copyValue(*copy, values, bit, optionMask);
        solution->pushCommand(new editShaderNodeCommand(basic, copy.get()));
    }
    // The macro is closed before the views are updated, so the refresh is not part of the undo
    // step and happens once for the whole selection.
    macro.end();
    solution->updateViews(31);
}
