#pragma once

#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QSize>

#include <memory>

class KZNode;
class KZShaderNode;
class QVariant;
class QVariantAnimation;

// The tile of one material in the material panel: a flat push button that owns the material node,
// shows a lit preview sphere of it with its name below, can be selected (with a click ripple),
// dragged onto views and right-clicked. The panel creates the tile with a type code, the tile
// creates the node, and deleting the tile deletes the node.
class KZShaderItem : public QPushButton
{
    Q_OBJECT
public:
    // Preview geometry: a sphere of radius 38 centred in a 96 x 96 image.
    enum { PreviewSize = 96, SphereRadius = 38, SphereCentre = 48 };

    // 0x8000001 creates a basic material, 0x8000002 a physically based one; any other code
    // creates none (the tile then previews as a white sphere).
    explicit KZShaderItem(quint32 typeCode, QWidget *parent = nullptr);
    ~KZShaderItem() override;

    KZShaderNode *node() const { return m_node.get(); }
    // Takes over a material made without a tile (replacing the tile's own) and previews it.
    void takeNode(std::unique_ptr<KZShaderNode> node);

    QString name() const { return m_name; }
    // Stores the text, renames the node and repaints.
    void setName(const QString &name);

    // 0 small (no name), 1 medium, 2 large; returns the new size. Re-renders the preview.
    QSize setItemSize(int mode);
    QSize itemSize() const { return m_itemSize; }
    // The tile size of a mode for the application font and the current DPI.
    static QSize tileSize(int mode);

    // A tile turning selected restarts its ripple; the flag is mirrored into the node.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // Re-renders the preview from the node's values (after any change of the material).
    void updatePreview();
    const QImage &previewImage() const { return m_preview; }
    const QPixmap &previewPixmap() const { return m_scaledPixmap; }

    // The colour (with alpha) the preview gives a sphere point of normal (nx, ny, nz) for a
    // material; a null material gives (1, 1, 1, 255).
    static QColor shadePreviewPixel(const KZShaderNode *shader, double nx, double ny, double nz);
    // Renders the whole 96 x 96 preview of a material.
    static QImage renderPreview(const KZShaderNode *shader);

    // The drag a mouse drag starts: the node's reference as "application/kznode" with the preview
    // as pixmap.
    void startDrag();

signals:
    void onSelect(KZShaderItem *item);
    void onHot(KZShaderItem *item);
    void onContext(KZShaderItem *item);

public slots:
    void onRipValueChanged(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void refreshScaledCopy();

    QString m_name;
    QImage m_preview;
    QImage m_scaledPreview;
    QPixmap m_scaledPixmap;
    QSize m_itemSize;
    QPoint m_dragStart;
    QPoint m_lastDragPosition;
    QPoint m_pressPosition;
    int m_margin = 3;
    bool m_selected = false;
    bool m_context = false;
    std::unique_ptr<KZShaderNode> m_node;
    QVariantAnimation *m_ripple = nullptr;  // child
};

// A 64 x 64 frame showing a material's preview (the attribute panel's shader page).
class KZShaderIcon : public QFrame
{
    Q_OBJECT
public:
    explicit KZShaderIcon(QWidget *parent = nullptr);

    // Shows the material's tile preview; null shows nothing.
    void setShader(KZShaderNode *shader);
    KZShaderNode *shader() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quint64 m_shader = 0;  // registry handle
};
