/*
 * Sets up the application's look and runs the menu ripple. The constructor installs the palette
 * first, because the style sheet and the tinted icon take their colours from it. For the ripple,
 * wireMenu connects a menu once, a hover on a new action restarts the animation, and each
 * animation value is stored as progress before the active item is repainted, so that the item's
 * drawing can read it. Hiding the menu removes the connections, and the next wireMenu call makes
 * them again.
 */
#include "widgets/kzstyle.h"

#include "app/kzutility.h"
#include "scene/kzsettings.h"
#include "widgets/kzcolorutility.h"
#include "widgets/kzimageutility.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QVariantAnimation>

// The library is static: its resources are registered by hand (registering twice is harmless).
KZStyle::KZStyle(const QString &baseStyle)
    : QProxyStyle(QStyleFactory::create(baseStyle))
{
    // The close icon below is loaded from a resource path, so the resources have to be registered
    // before it.
    initImageResources();

    m_palette = darkPalette(QApplication::palette());
    QApplication::setPalette(m_palette);
    qApp->setStyleSheet(styleSheetFor(m_palette));

    // Reads the application palette for its two colours, so it must follow setPalette.
    m_closeIcon = tintedIcon(QStringLiteral(":/svg/Resources/close20.svg"));

    m_rippleAnimation = new QVariantAnimation(this);
    const KZSettings *settings = KZSettings::instance();
    // The setting is read once, here. Without a settings object the ripple is animated; a duration
    // of 0 takes it straight to its end value.
    m_rippleAnimation->setDuration(!settings || settings->animateGui ? 1000 : 0);
    m_rippleAnimation->setEasingCurve(QEasingCurve::OutQuart);
    connect(m_rippleAnimation, &QVariantAnimation::valueChanged, this, &KZStyle::onKZMenuRipValueChanged);
    connect(m_rippleAnimation, &QVariantAnimation::finished, this, &KZStyle::onKZMenuFinished);
}

KZStyle::~KZStyle() = default;

// --- Palette, style sheet, icons ------------------------------------------------------------------

QPalette KZStyle::darkPalette(const QPalette &base)
{
    struct RoleColor
    {
        QPalette::ColorRole role;
        QRgb rgb;
    };
    static const RoleColor table[] = {
        {QPalette::Window, qRgb(58, 58, 58)},        {QPalette::WindowText, qRgb(200, 200, 200)},
        {QPalette::Base, qRgb(42, 42, 42)},          {QPalette::AlternateBase, qRgb(44, 44, 44)},
        {QPalette::Text, qRgb(200, 200, 200)},       {QPalette::Button, qRgb(74, 74, 74)},
        {QPalette::Shadow, qRgb(52, 52, 52)},        {QPalette::ButtonText, qRgb(200, 200, 200)},
        {QPalette::Light, qRgb(72, 72, 72)},         {QPalette::Dark, qRgb(52, 52, 52)},
        {QPalette::HighlightedText, qRgb(240, 240, 240)}, {QPalette::ToolTipBase, qRgb(48, 48, 48)},
        {QPalette::ToolTipText, qRgb(255, 255, 255)}, {QPalette::Midlight, qRgb(255, 255, 255)},
        {QPalette::BrightText, qRgb(0, 224, 255)},   {QPalette::Highlight, qRgb(128, 128, 128)},
        {QPalette::Link, qRgb(0, 180, 180)},
    };
    QPalette palette = base;
    for (const RoleColor &entry : table)
        palette.setColor(entry.role, QColor(entry.rgb));   // every colour group at once
    return palette;
}

QString KZStyle::styleSheetFor(const QPalette &palette)
{
    // Halfway between Window and Text: with the dark palette's 58 and 200, this is a grey of about
    // 129.
    const QString disabled = blendColor(palette.color(QPalette::Window), palette.color(QPalette::Text), 50).name();
    const QString bright = palette.color(QPalette::BrightText).name();
    const QString selected =
        blendColor(palette.color(QPalette::Window), palette.color(QPalette::Highlight), 50).name();
    QString sheet;
    for (const char *widget : {"QPushButton", "QCheckBox", "QRadioButton", "QComboBox", "QLabel", "QLineEdit"})
        sheet += QStringLiteral("%1:disabled{ color: %2; }").arg(QLatin1String(widget), disabled);
    sheet += QStringLiteral("QTabBar::tab:selected{ color: %1;}").arg(bright);
    sheet += QStringLiteral("QStatusBar{ color: %1; }").arg(bright);
    sheet += QStringLiteral("QTabBar::tab:!selected{ color: %1;}").arg(disabled);
    sheet += QStringLiteral("QToolBar { border: 1px }");
    sheet += QStringLiteral("QToolTip{padding: 1px; color: %1; background-color: %2; opacity: 220; border: 1px solid %3;}")
                 .arg(palette.color(QPalette::ToolTipText).name(), palette.color(QPalette::ToolTipBase).name(),
                      palette.color(QPalette::Dark).name());
    sheet += QStringLiteral("QUndoView::item:selected{ background-color: %1; }").arg(selected);
    sheet += QStringLiteral("QListView::item:selected{ background-color: %1; }").arg(selected);
    return sheet;
}

QIcon KZStyle::tintedIcon(const QString &path)
{
    // Only the alpha channel of the file survives; its own colours are replaced by the fill. A
    // file that fails to load gives a null image and so an empty icon.
    const QImage image = QPixmap(path).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return QIcon();
    const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    const QPalette palette = QApplication::palette();
    const auto filled = [&](const QColor &color) {
        QImage copy(image.size(), QImage::Format_ARGB32);
        copy.fill(color);
        copy.setAlphaChannel(alpha);
        return QPixmap::fromImage(copy);
    };
    // The colours are baked into the pixmaps, so an icon made earlier does not follow a later
    // palette change.
    QIcon icon;
    icon.addPixmap(filled(blendColor(palette.color(QPalette::Text), palette.color(QPalette::Window), 50)),
                   QIcon::Normal);
    const QPixmap active = filled(palette.color(QPalette::BrightText));
    icon.addPixmap(active, QIcon::Active, QIcon::Off);
    icon.addPixmap(active, QIcon::Active, QIcon::On);
    return icon;
}

QColor KZStyle::outlineColor(const QPalette &palette)
{
    if (palette.window().style() == Qt::TexturePattern)
        return QColor(0, 0, 0, 160);
    // The factor 130 divides the brightness by 1.3, so a window grey of 58 becomes about 44.
    return palette.window().color().darker(130);
}

// --- Text, metrics and standard icons ---------------------------------------------------------------

void KZStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool,
                           const QString &text, QPalette::ColorRole textRole) const
{
    if (text.isEmpty())
        return;
    const QPen saved = painter->pen();
    // Without a role the painter's current pen is used. The enabled flag is ignored, so the colour
    // depends on the group the palette is set to. The caller's pen is put back afterwards.
    if (textRole != QPalette::NoRole)
        painter->setPen(QPen(palette.brush(textRole), saved.widthF(), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawText(rect, flags, text);
    painter->setPen(saved);
}

int KZStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_SpinBoxFrameWidth: return dpiScaled(2);
    case PM_ScrollBarExtent: return dpiScaled(12);
    case PM_DockWidgetFrameWidth: return dpiScaled(1);
    case PM_MenuBarItemSpacing: return dpiScaled(8);
    case PM_MenuBarVMargin: return dpiScaled(3);
    case PM_ToolBarHandleExtent: return dpiScaled(14);
    case PM_ToolBarItemSpacing: return dpiScaled(2);
    case PM_SmallIconSize: return dpiScaled(16);
    case PM_ToolTipLabelFrameWidth: return dpiScaled(4);
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QPixmap KZStyle::standardPixmap(StandardPixmap pixmap, const QStyleOption *option, const QWidget *widget) const
{
    // A pixmap has no modes, so the accent version is picked here, while standardIcon returns the
    // icon with both.
    if (pixmap == SP_LineEditClearButton)
        return m_closeIcon.pixmap(QSize(10, 10), QIcon::Active, QIcon::Off);
    return QProxyStyle::standardPixmap(pixmap, option, widget);
}

QIcon KZStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    if (icon == SP_LineEditClearButton)
        return m_closeIcon;
    return QProxyStyle::standardIcon(icon, option, widget);
}

// --- Menu ripple ----------------------------------------------------------------------------------

QMenu *KZStyle::currentMenu() const
{
    return m_currentMenu;
}

QAction *KZStyle::hoveredAction() const
{
    return m_hoveredAction;
}

void KZStyle::wireMenu(QMenu *menu) const
{
    // Menus deleted since the last call have turned into null pointers and are purged before the
    // lookup.
    m_wiredMenus.removeAll(QPointer<QMenu>());
    if (m_wiredMenus.contains(menu))
        return;
    m_wiredMenus.append(menu);
    // Painting calls this from const methods, while the slots change the style. Passing the style
    // as the connection's context lets onKZMenuHide disconnect both lambdas at once.
    auto *self = const_cast<KZStyle *>(this);
    connect(menu, &QMenu::hovered, self, [self, menu](QAction *action) { self->onKZMenuHovered(menu, action); });
    connect(menu, &QMenu::aboutToHide, self, [self, menu] { self->onKZMenuHide(menu); });
}

void KZStyle::repaintActiveAction() const
{
    if (!m_currentMenu)
        return;
    // Only the active item's rectangle is repainted, and at once rather than through the event
    // loop, which keeps each animation step cheap.
    if (QAction *active = m_currentMenu->activeAction())
        m_currentMenu->repaint(m_currentMenu->actionGeometry(active));
}

void KZStyle::onKZMenuHovered(QMenu *menu, QAction *action)
{
    if (!menu) {
        // With no current menu, later animation values still update the progress but repaint
        // nothing.
        m_currentMenu = nullptr;
        return;
    }
    // A repeated hover of the same action must not throw the ripple back to its start.
    if (action == m_hoveredAction)
        return;
    m_currentMenu = menu;
    if (m_rippleAnimation->state() == QAbstractAnimation::Running)
        m_rippleAnimation->stop();
    m_rippleAnimation->setStartValue(0);
    m_rippleAnimation->setEndValue(100);
    // Set before start(), since starting can deliver the first value at once and the repaint it
    // causes reads the hovered action.
    m_hoveredAction = action;
    m_rippleAnimation->start();
}

void KZStyle::onKZMenuRipValueChanged(const QVariant &value)
{
    // Maps 0..100 to 0..1. The easing curve is steep at first: after 500 of 1000 ms the value is
    // 93 and the progress 0.93.
    m_rippleProgress = value.toInt() * 0.01;
    repaintActiveAction();
}

void KZStyle::onKZMenuFinished()
{
    m_rippleProgress = 1.0;
    repaintActiveAction();
    // The whole menu is refreshed once at the end, not just the active item.
    if (m_currentMenu)
        m_currentMenu->update();
}

void KZStyle::onKZMenuHide(QMenu *menu)
{
    if (!menu)
        return;
    // Drops every connection from this menu to the style. The list entry has to go as well, or
    // wireMenu would take the menu as still connected when it opens again.
    disconnect(menu, nullptr, this, nullptr);
    m_wiredMenus.removeAll(menu);
    m_currentMenu = nullptr;
}
