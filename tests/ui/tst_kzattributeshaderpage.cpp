/*
 * Drives the basic shader page of the attribute panel through its named child widgets and checks
 * the result on the shader nodes and the undo stack. Each test builds its own ShaderPage, then
 * sets a widget's value or emits its editingFinished signal, as a user's edit would. Where a
 * texture or option was set directly in the scene, the test calls setCurrentNode again so that the
 * page is filled from the new state before its fields are read.
 */
#include "kzmaterialfixture.h"
#include "kztest.h"

#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "ui/kzattributewidget.h"
#include "ui/kzshaderwidget.h"
#include "widgets/kzcoloredframe.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzspinbox.h"

#include <QAbstractItemModel>
#include <QUndoStack>

using kzscene::Document;

namespace {

// Two basic materials from the material panel, both selected, the first current and shown.
struct ShaderPage
{
    ShaderPage()
    {
        kzshaderwidget *dock = doc.window->shaderWidget();
        second = qobject_cast<KZBasicShaderNode *>(dock->addShader(N_BASICSHADER)->node());
        first = qobject_cast<KZBasicShaderNode *>(dock->addShader(N_BASICSHADER)->node());
        // The second shader is selected only after the first becomes current, so a selection reset
        // that comes with the change of current item cannot drop it.
        dock->setCurrentItem(first->shaderItem());
        second->shaderItem()->setSelected(true);
        panel = doc.window->attributeWidget();
        panel->setCurrentNode(first);
    }
    template <typename T>
    T *field(const char *name) const
    {
        // The lookup needs both the object name and the widget type to match. Otherwise it returns
        // null, and the tests use the result unchecked.
        return panel->findChild<T *>(QLatin1String(name));
    }
    Document doc;
    QWidget textures;
    KZBasicShaderNode *first = nullptr;
    KZBasicShaderNode *second = nullptr;
    kzattributewidget *panel = nullptr;
};

} // namespace

class tst_KZAttributeShaderPage : public QObject
{
    Q_OBJECT

private slots:
    void unchangedFieldsCommitNothing();
    void colourReachesEverySelectedShader();
    void textureNamesAreCut_data();
    void textureNamesAreCut();
    void textureSlotEnablesMultipleMap();
    void textureIconsAreTheTilesSmallCopies();
    void selfShadowSetsOneFlag();
};

void tst_KZAttributeShaderPage::unchangedFieldsCommitNothing()
{
    ShaderPage p;
    QCOMPARE(p.panel->currentPage(), int(kzattributewidget::PageBasicShader));
    // The fixture's own setup may have pushed steps, so tests compare with this baseline instead
    // of zero.
    const int steps = p.doc.stack()->count();
    // The signal arrives with no value changed, as when the user merely tabs through a field.
    emit p.field<KZSpinBox>("shader_shininess")->editingFinished();
    emit p.field<KZColoredFrame>("shader_ambient")->editingFinished();
    emit p.field<KZDoubleSpinBox>("shader_outlinesize")->editingFinished();
    QCOMPARE(p.doc.stack()->count(), steps);
    // The diffuse swatch offers alpha.
    QVERIFY(p.field<KZColoredFrame>("shader_diffuse")->isAlphaEnabled());
}

void tst_KZAttributeShaderPage::colourReachesEverySelectedShader()
{
    ShaderPage p;
    p.second->shininess = 77;
    // Also serves as the first shader's old colour below, which holds because both shaders are new
    // and have the same default.
    const QColor oldAmbient = p.second->ambient;
    const int steps = p.doc.stack()->count();
    auto *ambient = p.field<KZColoredFrame>("shader_ambient");
    ambient->setColor(QColor(10, 20, 30));
    // The shininess box shows the first's 50; only the ambient colour is copied.
    emit ambient->editingFinished();
    QCOMPARE(p.doc.stack()->count(), steps + 1);
    // The old count is the index of the new step: with 2 steps before, it sits at index 2.
    QCOMPARE(p.doc.stack()->text(steps), QStringLiteral("Edit ShaderNode"));
    QCOMPARE(p.first->ambient, QColor(10, 20, 30));
    QCOMPARE(p.second->ambient, QColor(10, 20, 30));
    QCOMPARE(p.second->shininess, 77);
    p.doc.stack()->undo();
    QCOMPARE(p.first->ambient, oldAmbient);
    QCOMPARE(p.second->ambient, oldAmbient);
    // The page shows the restored value.
    QCOMPARE(ambient->color(), oldAmbient);
}

void tst_KZAttributeShaderPage::textureNamesAreCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("listed");
    QTest::newRow("7 characters") << "abcdefg" << "abcdefg";
    // Eight characters are one too many: the first six stay and three dots follow.
    QTest::newRow("8 characters") << "abcdefgh" << "abcdef...";
}

void tst_KZAttributeShaderPage::textureNamesAreCut()
{
    QFETCH(QString, name);
    QFETCH(QString, listed);
    ShaderPage p;
    kzscene::addTexture(p.doc, p.textures, name);
    p.panel->setCurrentNode(p.first);
    auto *box = p.field<KZComboBox>("shader_tex");
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), QStringLiteral("none"));
    QCOMPARE(box->itemText(1), listed);
    // The item data is the texture's index, one less than its row because "none" takes row 0.
    QCOMPARE(box->itemData(1).toInt(), 0);
}

void tst_KZAttributeShaderPage::textureSlotEnablesMultipleMap()
{
    ShaderPage p;
    kzscene::addTexture(p.doc, p.textures, QStringLiteral("wood"));
    p.doc.window->shaderWidget()->setCurrentItem(p.first->shaderItem());
    // With the second shader deselected, the edit must reach the shown one alone, so the second
    // keeps -1.
    p.second->shaderItem()->setSelected(false);
    p.panel->setCurrentNode(p.first);
    auto *multi = p.field<KZComboBox>("shader_multi");
    auto *composition = p.field<KZComboBox>("shader_multi_blend");
    QVERIFY(!multi->isEnabled());
    QVERIFY(!composition->isEnabled());
    // Row 1 is the first texture, so index 0 is stored, and having a texture enables both multiple
    // map boxes.
    p.field<KZComboBox>("shader_tex")->setCurrentIndex(1);
    QCOMPARE(p.first->diffuseTexture, 0);
    QCOMPARE(p.second->diffuseTexture, -1);
    QVERIFY(multi->isEnabled());
    QVERIFY(composition->isEnabled());
}

// Each texture slot lists the textures with an icon of the tile's small copy, never a pixmap of
// the whole image (a copy of it for every slot: five of an 8192-square texture took 1.3 GB).
void tst_KZAttributeShaderPage::textureIconsAreTheTilesSmallCopies()
{
    ShaderPage p;
    KZTextureItem *tile = kzscene::addTexture(p.doc, p.textures, QStringLiteral("large"))->textureItem();
    QImage large(1024, 512, QImage::Format_ARGB32);
    large.fill(qRgba(200, 120, 40, 255));
    tile->setImage(large);
    p.panel->setCurrentNode(p.first);
    const QSize small = tile->scaledImage().size();
    // Without this size difference the icon check below could not tell the small copy from the
    // whole image.
    QVERIFY(small.width() < 1024 && small.height() < 512);
    for (const char *name : {"shader_tex", "shader_sph", "shader_toon", "shader_normal", "shader_multi"}) {
        auto *box = p.field<KZComboBox>(name);
        QCOMPARE(box->count(), 2);
        // Exactly one size may be listed, so an icon that also carries the full 1024 x 512 pixmap
        // fails.
        QCOMPARE(box->itemIcon(1).availableSizes(), QList<QSize>{small});
    }
}

void tst_KZAttributeShaderPage::selfShadowSetsOneFlag()
{
    ShaderPage p;
    p.first->option = 0x1;
    p.second->option = 0x6;
    p.panel->setCurrentNode(p.first);
    QAbstractItemModel *model = p.field<KZCheckableComboBox>("shader_opt_combo")->model();
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->index(3, 0).data().toString(), QStringLiteral("Self Shadow"));
    // Row 3 stands for bit 3, 0x8. It is added to each shader's own flags: 0x1 becomes 0x9 and 0x6
    // becomes 0xE. Copying the first's whole value would give the second 0x9.
    model->setData(model->index(3, 0), Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(p.first->option, 0x9);
    QCOMPARE(p.second->option, 0xE);
}

KZ_TEST(tst_KZAttributeShaderPage)
#include "tst_kzattributeshaderpage.moc"
