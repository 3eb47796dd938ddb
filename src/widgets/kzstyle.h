#pragma once

#include <QIcon>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QVariant>

class QAction;
class QMenu;
class QVariantAnimation;

// The application style, drawn over a built-in Qt style ("fusion"). Its constructor installs the
// program's fixed dark palette and the application style sheet; it draws a chosen set of
// primitives, controls and complex controls flat and dark, with the palette's bright text colour
// (a cyan) as the accent, and hands everything else to the base style. Every size it draws or
// reports is written for 96 dpi and scaled with dpiScaled.
//
// The style also owns the ripple of the selected menu item: hovering a new action of a menu
// restarts an animation whose progress fades the item's fill in and grows a faint circle from
// the cursor.
class KZStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit KZStyle(const QString &baseStyle);
    ~KZStyle() override;

    // The fixed dark palette: the colours of every group set from one table; Mid, LinkVisited and
    // PlaceholderText keep their values in `base`.
    static QPalette darkPalette(const QPalette &base);
    // The application style sheet built from the palette's colours.
    static QString styleSheetFor(const QPalette &palette);
    // A two-tone icon from an image file's shape: a 50 % text/window mix for the normal mode, the
    // application palette's bright text for the active mode.
    static QIcon tintedIcon(const QString &path);
    // Frame outlines: black at alpha 160 over a textured window brush, else the window colour
    // darker by 130 %.
    static QColor outlineColor(const QPalette &palette);
    // A filled triangle pointing right (0), left (1), up (2) or down (3) inside the rectangle;
    // any other direction draws nothing.
    static void drawArrow(QPainter *painter, const QRectF &rect, const QColor &color, int direction);

    QPalette palette() const { return m_palette; }

    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QPixmap standardPixmap(StandardPixmap pixmap, const QStyleOption *option = nullptr,
                           const QWidget *widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

    // The menu ripple, read by the menu-item drawing.
    QVariantAnimation *rippleAnimation() const { return m_rippleAnimation; }
    double rippleProgress() const { return m_rippleProgress.toDouble(); }
    QMenu *currentMenu() const;
    QAction *hoveredAction() const;

public slots:
    void onKZMenuRipValueChanged(const QVariant &value);
    // A hover in `menu` (null: the hover came from no menu, which ends the current ripple).
    void onKZMenuHovered(QMenu *menu, QAction *action);
    void onKZMenuFinished();
    // The menu closes: its wiring to the style goes and no menu is current.
    void onKZMenuHide(QMenu *menu);

private:
    void drawMenuItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawMenuBarItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawSpinBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    void drawComboBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    void drawScrollBar(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    void drawSlider(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    // Connects a menu's hover and hide signals to the ripple once, when it first paints a
    // selected item.
    void wireMenu(QMenu *menu) const;
    void repaintActiveAction() const;

    QPalette m_palette;
    QIcon m_closeIcon;
    QVariantAnimation *m_rippleAnimation = nullptr;   // child of the style
    QPointer<QAction> m_hoveredAction;
    QVariant m_rippleProgress;                         // empty at first (reads as 0.0)
    QPointer<QMenu> m_currentMenu;
    mutable QList<QPointer<QMenu>> m_wiredMenus;
};
