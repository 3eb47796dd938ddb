#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class KZOpenGLBuffer;
class KZOpenGLShaderProgram;
class QAbstractButton;
class QOpenGLTexture;

// A mode icon drawn inside a view (the UV tool's and the 3D paint tool's modes in the HUD view):
// a textured square in view pixels, more opaque while the pointer is over it and while its mode
// is the current one. Its picture is a rounded button face of the palette with the glyph of an
// image file on it, in the text colour, or in the bright-text colour for the current mode.
//
// The GPU objects are created by initGL (the constructor runs it when an OpenGL context is current)
// and freed by releaseGL (a context of the share group current); without them the icon still
// answers hitTest.
class KZHUDIcon : public QObject
{
    Q_OBJECT
public:
    KZHUDIcon(const QString &file, int toolId, QObject *parent = nullptr);
    ~KZHUDIcon() override;

    int toolId() const { return m_toolId; }
    int iconSize() const { return m_size; }
    QRect rect() const { return QRect(m_position, QSize(m_size, m_size)); }
    void setPosition(const QPoint &topLeft) { m_position = topLeft; }
    QPoint position() const { return m_position; }

    // True when the point lies in the square, edges included; sets or clears the hover state.
    bool hitTest(const QPointF &point);
    bool isHovered() const { return m_hovered; }
    void setHighlighted(bool on) { m_highlighted = on; }
    bool isHighlighted() const { return m_highlighted; }
    // Opacity of the square: 0.75 hovered, 1.0 highlighted and not hovered, 0.5 otherwise.
    float opacity() const;

    // The tool mode button the icon mirrors.
    void setButton(QAbstractButton *button) { m_button = button; }
    QAbstractButton *button() const { return m_button; }

    // The pictures of the unchecked and the checked state, size x size pixels.
    QImage image(bool checked = false) const { return checked ? m_checkedImage : m_image; }
    // The picture drawn at four times the size and scaled down: the rounded face outlined in the
    // palette's dark colour, the file's glyph in the text (checked: bright-text) colour. A file
    // that cannot be read leaves the face without glyph.
    static QImage makeImage(const QString &file, int size, bool checked);

    // Draws the square with the bound HUD program (its "vertMatrix" maps view pixels to
    // normalised device coordinates). Nothing without GPU objects.
    void draw(KZOpenGLShaderProgram *program);
    // Creates the textures of both pictures and the quad's buffers in the current context.
    void initGL();
    void releaseGL();

public slots:
    void onToggled(bool checked);

private:
    int m_toolId = 0;
    int m_size = 32;
    QPoint m_position{12, 12};
    bool m_hovered = false;
    bool m_highlighted = false;
    QImage m_image;
    QImage m_checkedImage;
    QPointer<QAbstractButton> m_button;
    std::unique_ptr<QOpenGLTexture> m_texture;
    std::unique_ptr<QOpenGLTexture> m_checkedTexture;
    std::unique_ptr<KZOpenGLBuffer> m_vertexBuffer;
    std::unique_ptr<KZOpenGLBuffer> m_indexBuffer;
};
