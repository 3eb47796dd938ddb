#pragma once

#include <QPushButton>

#include <memory>

struct QtMaterialFlatButtonPrivate;
class QtMaterialFlatButtonStateMachine;
class QtMaterialRippleOverlay;

// A push button drawn without frame: text (and a tinted icon) on a transparent or filled
// background, a translucent overlay while hovered, a pulsing halo while focused, a ripple from the
// press point and, for checkable buttons, a fill that grows from the top as it becomes checked.
// Each effect is a number animated by the button's state machine; colours are the button's own
// when theme colours are off and the colour is valid, else the theme's.
class QtMaterialFlatButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QColor foregroundColor WRITE setForegroundColor READ foregroundColor)
    Q_PROPERTY(QColor backgroundColor WRITE setBackgroundColor READ backgroundColor)
    Q_PROPERTY(QColor overlayColor WRITE setOverlayColor READ overlayColor)
    Q_PROPERTY(QColor disabledForegroundColor WRITE setDisabledForegroundColor READ disabledForegroundColor)
    Q_PROPERTY(QColor disabledBackgroundColor WRITE setDisabledBackgroundColor READ disabledBackgroundColor)
    Q_PROPERTY(qreal fontSize WRITE setFontSize READ fontSize)
public:
    enum Preset { FlatPreset = 0, CheckablePreset = 1 };
    enum ColorRole { DefaultRole = 0, PrimaryRole = 1, SecondaryRole = 2 };
    enum RippleMode { CenteredRipple = 0, PositionedRipple = 1, NoRipple = 2 };
    enum OverlayMode { NoOverlay = 0, TintedOverlay = 1, GrayOverlay = 2 };
    enum IconSide { IconLeft = 0, IconRight = 1 };

    explicit QtMaterialFlatButton(QWidget *parent = nullptr, int preset = FlatPreset);
    explicit QtMaterialFlatButton(const QString &text, QWidget *parent = nullptr, int preset = FlatPreset);
    QtMaterialFlatButton(const QString &text, int role, QWidget *parent = nullptr, int preset = FlatPreset);
    ~QtMaterialFlatButton() override;

    void applyPreset(int preset);

    QColor foregroundColor() const;
    void setForegroundColor(const QColor &color);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    QColor overlayColor() const;
    void setOverlayColor(const QColor &color);   // also turns the overlay to tinted
    QColor disabledForegroundColor() const;
    void setDisabledForegroundColor(const QColor &color);
    QColor disabledBackgroundColor() const;
    void setDisabledBackgroundColor(const QColor &color);

    qreal fontSize() const;
    void setFontSize(qreal size);
    int colorRole() const;
    void setColorRole(int role);
    Qt::BGMode fillMode() const;
    void setFillMode(Qt::BGMode mode);
    qreal effectOpacity() const;   // of the hover overlay and the halo
    void setEffectOpacity(qreal opacity);
    bool themeColorsEnabled() const;
    void setThemeColorsEnabled(bool value);
    qreal cornerRadius() const;
    void setCornerRadius(qreal radius);
    int iconSide() const;
    void setIconSide(int side);
    int overlayMode() const;
    void setOverlayMode(int mode);
    bool isHaloVisible() const;
    void setHaloVisible(bool visible);
    int rippleMode() const;
    void setRippleMode(int mode);
    Qt::Alignment textAlignment() const;
    void setTextAlignment(Qt::Alignment alignment);
    bool fixedRippleRadiusEnabled() const;
    void setFixedRippleRadiusEnabled(bool value);
    qreal fixedRippleRadius() const;
    void setFixedRippleRadius(qreal radius);   // also enables fixed radii

    void setCheckable(bool value);

    QSize sizeHint() const override;

    QtMaterialFlatButtonStateMachine *stateMachine() const;
    QtMaterialRippleOverlay *rippleOverlay() const;

protected:
    QtMaterialFlatButton(std::unique_ptr<QtMaterialFlatButtonPrivate> d, QWidget *parent, int preset);

    void checkStateSet() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    virtual void drawBackgroundLayer(QPainter *painter);
    virtual void drawHalo(QPainter *painter);
    virtual void drawForegroundLayer(QPainter *painter);
    virtual void updateRippleClip();

    const std::unique_ptr<QtMaterialFlatButtonPrivate> d;

private:
    void init();
};
