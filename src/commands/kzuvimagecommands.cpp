// The UV menu's commands that meet images, views and dialogs: the layout image to the clipboard or
// a file, "Bake UV" from the dual layout's views, and "Apply Value".

#include "commands/kzuvcommand.h"

#include "commands/kzuvcommandwork.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"
#include "scene/kzsolutionhost.h"
#include "undo/kzundomacro.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzpushbutton.h"
#include "widgets/kzsimpledialog.h"
#include "widgets/kzspinbox.h"

#include <QClipboard>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>

#include <cmath>

using zvm::Vector2;
using zvm::Vector3;

namespace {

// Goes from the solution to its host and on to the host's widget, and yields null as soon as one
// of them is missing; a dialog opened then has no parent.
QWidget *uvimageParentWidget()
{
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution ? solution->host() : nullptr;
    return host ? host->hostWidget() : nullptr;
}

} // namespace

// Falls back to 512 without settings and clamps the result to 1..16384, the same range layoutImage
// accepts, so a setting of 0 gives a one-pixel image instead of a null one.
int KZUVCommand::layoutImageSide()
{
    const KZSettings *settings = KZSettings::instance();
    const int side = settings ? settings->maxTextureSize : 512;
    return qBound(1, side, 16384);
}

// Draws the outline of each triangle and quad of the working meshes in black on white. A side
// outside 1..16384 gives a null image.
QImage KZUVCommand::layoutImage(int side)
{
    if (side < 1 || side > 16384)
        return QImage();
    QImage image(side, side, QImage::Format_RGB888);
    // The image only lends the pixmap its size; its pixels are still uninitialised here, so the
    // white fill has to cover the whole square before the first line is drawn.
    QPixmap pixmap = QPixmap::fromImage(image);
    QPainter painter(&pixmap);
    painter.setPen(QColor(Qt::black));
    painter.fillRect(0, 0, side, side, QColor(255, 255, 255, 255));
    const float s = float(side);
    for (KZMeshNode *mesh : kzuvcom::workingMeshes()) {
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = kzuvcom::polyFace(mesh, f);
            const int n = face ? face->cornerCount : 0;
            // The modulo closes the outline: a triangle draws 0-1, 1-2 and 2-0. UVs are scaled by
            // the side without a flip, so v grows downward: at side 512 the UV (0.5, 0.25) lands
            // on (256, 128). An edge with a non-finite end is left out, and whatever lies outside
            // 0..1 falls off the picture.
            for (int i = 0; i < n; ++i) {
                const Vector2 &a = face->uvs[i];
                const Vector2 &b = face->uvs[(i + 1) % n];
                if (kzuvcom::isFiniteUV(a) && kzuvcom::isFiniteUV(b))
                    painter.drawLine(QPointF(s * a.x, s * a.y), QPointF(s * b.x, s * b.y));
            }
        }
    }
    // The painter holds the pixmap until it ends, so this has to come before the pixmap is read
    // back.
    painter.end();
    return pixmap.toImage();
}

namespace {

QImage uvimageDrawLayout()
{
    const int side = KZUVCommand::layoutImageSide();
    qDebug() << "ImageSize" << side << side;
    return KZUVCommand::layoutImage(side);
}

} // namespace

void UVComClipImage::doCommand()
{
    const QImage image = uvimageDrawLayout();
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setImage(image);
}

void UVComExportImage::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    const QString folder = solution ? solution->currentDir().absolutePath() : QString();
    const QString path = KZDialogService::instance()->saveFileName(
        uvimageParentWidget(), QCoreApplication::translate("UVComExportImage", "Export Image"), folder,
        QCoreApplication::translate("UVComExportImage", "Images(*.png *.bmp *.jpg)"), QStringLiteral("png"));
    if (path.isEmpty())
        return;
    // Drawn only once a path is chosen, so a cancelled dialog costs no rendering.
    const QImage image = uvimageDrawLayout();
    // An existing file is replaced only by a complete image.
    QSaveFile file(path);
    // The suffix picks the format in lower case: "layout.JPG" is written as jpg, and a name
    // without a suffix as png.
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    // The chain stops at the first failure; without a commit, QSaveFile discards what was written
    // when it goes out of scope.
    const bool saved = file.open(QIODevice::WriteOnly)
                       && image.save(&file, format.isEmpty() ? "png" : format.constData()) && file.commit();
    if (!saved && solution)
        solution->message(QCoreApplication::translate("UVComExportImage", "Image could not be saved: %1").arg(path), 1);
}

// --- Bake UV ----------------------------------------------------------------------------------

void UVComBakeUV::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    if (!node || node->nodeType() != N_MESH)
        return;
    auto *mesh = qobject_cast<KZMeshNode *>(node);
    KZOpenGLContainer *container = solution->viewContainer();
    if (!mesh || !container || container->layout() != 1 || container->viewCount() < 3)
        return;
    KZOpenGLWidget *uvView = container->widget(1);
    KZOpenGLWidget *sceneView = container->widget(2);
    const KZCameraNode *uvCamera = uvView ? uvView->camera() : nullptr;
    const KZCameraNode *sceneCamera = sceneView ? sceneView->camera() : nullptr;
    if (!uvCamera || !sceneCamera || mesh->isLocked())
        return;
    // One selected triangle or quad is enough. Looking for it up front lets the notice come before
    // an undo macro is opened.
    bool found = false;
    for (int f = 0; f < mesh->faceCount() && !found; ++f)
        found = kzuvcom::polyFace(mesh, f) && (kzuvcom::polyFace(mesh, f)->flags & KZFace::Selected);
    if (!found) {
        kzuvcom::notFound("UVComBakeUV", "Face Selection not found.");
        return;
    }

    KZUndoMacro macro(text());
    // View 2's picture centred horizontally in view 1.
    const float offset = sceneCamera->width() * 0.5f - uvCamera->width() * 0.5f;
    const float *m = sceneCamera->viewProjection().m;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = kzuvcom::polyFace(mesh, f);
        if (!face || !(face->flags & KZFace::Selected))
            continue;
        Vector2 uvs[4];
        bool usable = true;
        // All four slots are filled first because editFaceUVs is given the whole array: a triangle
        // hands its fourth UV back unchanged.
        for (int c = 0; c < 4; ++c)
            uvs[c] = face->uvs[c];
        // A face is baked whole or not at all: the first corner with no vertex, a place behind the
        // camera or a non-finite result clears usable, and the edit after the loop is skipped.
        for (int c = 0; c < face->cornerCount && usable; ++c) {
            const KZVertex *vertex = mesh->vertexAt(face->vertexIndices[c]);
            if (!vertex) {
                usable = false;
                break;
            }
            // A corner behind the camera has no place in its picture.
            const Vector3 &p = vertex->position;
            // The w of the projected position. The negated test also turns away a NaN, which a
            // plain w <= 0 would let through.
            const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
            if (!(w > 0.0f)) {
                usable = false;
                break;
            }
            // From the world to view 2's screen, sideways to view 1's screen, then back into view
            // 1's world, where 100 units make one UV unit. With widths of 800 and 600 the offset
            // is 100, so the centre of view 2 at x = 400 moves to 300, the centre of view 1.
            Vector3 screen = sceneCamera->project(p);
            screen.x -= offset;
            const Vector3 world = uvCamera->unproject(screen);
            uvs[c] = Vector2(world.x * 0.01f, world.y * 0.01f);
            usable = kzuvcom::isFiniteUV(uvs[c]);
        }
        if (usable)
            mesh->editFaceUVs(f, uvs);
    }
}

// --- Apply Value ------------------------------------------------------------------------------

namespace {

KZDoubleSpinBox *applyValueBox(double value, double step, double low, double high, bool enabled)
{
    auto *box = new KZDoubleSpinBox;
    box->setRange(low, high);
    box->setSingleStep(step);
    box->setValueSilently(value);
    box->setEnabled(enabled);
    return box;
}

double applyValueOf(const kzsimpledialog &dialog, int row)
{
    auto *box = qobject_cast<KZDoubleSpinBox *>(dialog.widgetAt(row, 2));
    return box ? box->value() : 0.0;
}

bool applyValueChecked(const kzsimpledialog &dialog, int row)
{
    auto *radio = qobject_cast<KZRadioButton *>(dialog.widgetAt(row, 0));
    return radio && radio->isChecked();
}

} // namespace

void UVComApplyValue::doCommand()
{
    // The pivot and the edits both work from the UVs recorded here, so writing one corner cannot
    // shift the result of the next.
    const QVector<kzuvcom::CornerRecord> records = kzuvcom::selectedCorners(kzuvcom::workingMeshes());
    if (records.isEmpty()) {
        kzuvcom::uvSelectionNotFound();
        return;
    }
    float su = 0.0f;
    float sv = 0.0f;
    for (const kzuvcom::CornerRecord &r : records) {
        su += r.uv.x;
        sv += r.uv.y;
    }
    // The mean runs over corners, not over distinct UV points: a point shared by four selected
    // corners counts four times. The early return above keeps the divisor from being zero.
    const float cu = su / float(records.size());
    const float cv = sv / float(records.size());

    kzsimpledialog dialog(uvimageParentWidget());
    dialog.setWindowTitle(text());
    const char *context = "UVComApplyValue";
    // Move owns rows 0 and 1, Scale 2 and 3, Rotate 4, with the button on the first row of each.
    // The reads after the dialog and onClicked repeat these row numbers, so a change here has to
    // be made there too.
    const struct
    {
        const char *radio;  // null for a row without a button
        const char *name;
        const char *label;
        double value, step, low, high;
    } rows[5] = {{"Move", "Move", "U", 0.0, 0.01, -10.0, 10.0},
                 {nullptr, nullptr, "V", 0.0, 0.01, -10.0, 10.0},
                 {"Scale", "Scale", "U", 1.0, 0.01, 0.0, 10.0},
                 {nullptr, nullptr, "V", 1.0, 0.01, 0.0, 10.0},
                 {"Rotate", "Rotate", "R", 0.0, 1.0, -180.0, 180.0}};
    for (int row = 0; row < 5; ++row) {
        // Matches the Move button checked below. setChecked does not emit clicked, so onClicked
        // does not run for this first state.
        const bool enabled = row < 2;
        if (rows[row].radio) {
            // The dialog has to be the button's parent, as onClicked finds it through the sender.
            auto *radio = new KZRadioButton(&dialog);
            radio->setText(QCoreApplication::translate(context, rows[row].radio));
            // The object name stays untranslated, so onClicked can tell the buttons apart in any
            // language.
            radio->setObjectName(QLatin1String(rows[row].name));
            radio->setChecked(row == 0);
            connect(radio, &QAbstractButton::clicked, this, &UVComApplyValue::onClicked);
            dialog.addWidget(radio, row, 0);
        }
        auto *label = new QLabel(QLatin1String(rows[row].label));
        label->setEnabled(enabled);
        dialog.addWidget(label, row, 1);
        dialog.addWidget(applyValueBox(rows[row].value, rows[row].step, rows[row].low, rows[row].high, enabled),
                         row, 2);
    }
    if (KZDialogService::instance()->exec(dialog) != QDialog::Accepted)
        return;

    const bool move = applyValueChecked(dialog, 0);
    const bool scale = applyValueChecked(dialog, 2);
    const bool rotate = applyValueChecked(dialog, 4);
    const float du = float(applyValueOf(dialog, 0));
    const float dv = float(applyValueOf(dialog, 1));
    const float fu = float(applyValueOf(dialog, 2));
    const float fv = float(applyValueOf(dialog, 3));
    const float angle = float(applyValueOf(dialog, 4)) * float(M_PI) / 180.0f;
    const float cosA = std::cos(angle);
    const float sinA = std::sin(angle);

    KZUndoMacro macro(text());
    for (const kzuvcom::CornerRecord &r : records) {
        Vector2 uv = r.uv;
        if (move) {
            uv = Vector2(r.uv.x + du, r.uv.y + dv);
        } else if (scale) {
            // The mean stays in place: with cu = 0.5 and fu = 2, a u of 0.75 becomes 0.25 * 2 +
            // 0.5 = 1.0.
            uv = Vector2((r.uv.x - cu) * fu + cu, (r.uv.y - cv) * fv + cv);
        } else if (rotate) {
            // Counter-clockwise from +u toward +v about the mean.
            const float x = r.uv.x - cu;
            const float y = r.uv.y - cv;
            // At 90 degrees an offset of (1, 0) from the mean becomes (0, 1).
            uv = Vector2(x * cosA - y * sinA + cu, x * sinA + y * cosA + cv);
        }
        if (kzuvcom::isFiniteUV(uv))
            r.mesh->editFaceUV(r.face, r.corner, uv);
    }
}

// Enables the label and box of the clicked mode's rows and disables those of the others. Column 0
// is left alone, so the other modes can still be clicked.
void UVComApplyValue::onClicked()
{
    QObject *source = sender();
    auto *dialog = source ? qobject_cast<kzsimpledialog *>(source->parent()) : nullptr;
    if (!dialog)
        return;
    const QString name = source->objectName();
    QVector<int> enabledRows;
    if (name == QLatin1String("Move"))
        enabledRows = {0, 1};
    else if (name == QLatin1String("Scale"))
        enabledRows = {2, 3};
    else if (name == QLatin1String("Rotate"))
        enabledRows = {4};
    else
        return;
    for (int row = 0; row < 5; ++row) {
        for (int column = 1; column <= 2; ++column) {
            if (QWidget *cell = dialog->widgetAt(row, column))
                cell->setEnabled(enabledRows.contains(row));
        }
    }
}
