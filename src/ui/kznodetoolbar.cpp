/*
 * Builds the bar of node commands and reports its use through one signal, toolBarCliked, which
 * carries an integer code for the command. The codes are distinct powers of two, and those from 1
 * to 32 also serve as bits when setButtonFlags() decides what is enabled. The constructor creates
 * the buttons, connects them and disables those that depend on the flags, so the owner has to send
 * flags before they can be used. button() leads from a code back to its button.
 */
#include "ui/kznodetoolbar.h"

#include "app/kzutility.h"
#include "scene/kzsettings.h"
#include "ui/kznodetoolbutton.h"
#include "ui/kznodetoolbuttondroped.h"

#include <QCoreApplication>
#include <QSizePolicy>

namespace {

// The context must stay equal to the one in the translation files, or the texts appear
// untranslated.
QString trBar(const char *text)
{
    return QCoreApplication::translate("KZNodeToolBar", text);
}

} // namespace

KZNodeToolBar::KZNodeToolBar(QWidget *parent)
    : QToolBar(parent)
{
    setObjectName(QStringLiteral("KZNodeToolBar"));
    const KZSettings *settings = KZSettings::instance();
    // The product is cut to a whole number before scaling: the default 18 gives 14.4, hence 14.
    const int n = dpiScaled(int((settings ? settings->iconSize : 18) * 0.8));
    setIconSize(QSize(n, n));

    // Sets up a button and returns it. A null text or tip is left unset, and code 0 makes no click
    // connection, as for the menu and Mod buttons.
    const auto make = [this](KZNodeToolButton *button, const char *name, const char *icon, const char *text,
                             const char *tip, int code) {
        button->setObjectName(QLatin1String(name));
        button->setIconPath(QStringLiteral(":/svg/Resources/%1").arg(QLatin1String(icon)));
        if (text)
            button->setText(trBar(text));
        if (tip)
            button->setToolTip(trBar(tip));
        if (code > 0) {
            connect(button, &QAbstractButton::clicked, this, [this, code] { emit toolBarCliked(code); });
        }
        return button;
    };
    m_up = make(new KZNodeToolButton(this), "nodeToolbarUp", "node_arrows_U.svg", "Up", "Up", 8);
    m_down = make(new KZNodeToolButton(this), "nodeToolbarDown", "node_arrows_D.svg", "Down", "Down", 16);
    m_bring = make(new KZNodeToolButton(this), "node_btn_bring", "node_arrows_B.svg", nullptr, "Bring Back", 32);
    m_tree = make(new KZNodeToolButton(this), "nodeToolbarTree", "file-tree.svg", "Toggle Expand", "Toggle Expand", 256);
    m_mod = make(new KZNodeToolButton(this), "nodeToolbarMod", "four-squares.svg", "Toggle Mod", "Toggle Mod", 0);
    m_mod->setCheckable(true);
    m_clone = make(new KZNodeToolButton(this), "node_btn_clone", "clone.svg", nullptr, "Clone", 128);
    m_freeze = make(new KZNodeToolButton(this), "node_btn_freeze", "Freeze.svg", nullptr, "Freeze", 512);
    // Assigned first because make() returns the base type; its result is not needed here.
    m_trash = new KZNodeToolButtonDroped(this);
    make(m_trash, "node_btn_trash", "node_trash.svg", nullptr, "Delete", 64);
    m_menu = make(new KZNodeToolButton(this), "node_btn_menu", "node_menu.svg", nullptr, nullptr, 0);
    // The menu reports when the button goes down, not on release, so it is made with code 0 to
    // avoid a second report.
    connect(m_menu, &QAbstractButton::pressed, this, [this] { emit toolBarCliked(1); });
    m_left = make(new KZNodeToolButton(this), "node_btn_left", "node_arrows_L.svg", nullptr, nullptr, 2);
    m_right = make(new KZNodeToolButton(this), "node_btn_right", "node_arrows_R.svg", nullptr, nullptr, 4);

    addWidget(m_up);
    addWidget(m_down);
    addWidget(m_bring);
    addWidget(m_tree);
    addSeparator();
    addWidget(m_mod);
    addSeparator();
    addWidget(m_clone);
    addWidget(m_freeze);
    // The stretching blank widget pushes the trash button to the far end of the bar.
    auto *spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    addWidget(spacer);
    addWidget(m_trash);
    // These three are children of the bar but not placed in its layout, so they are hidden to keep
    // them from being drawn over it. button() still finds them.
    for (KZNodeToolButton *hidden : {m_menu, m_left, m_right})
        hidden->hide();
    for (KZNodeToolButton *off : {m_menu, m_up, m_down, m_left, m_right, m_bring, m_clone})
        off->setEnabled(false);
}

KZNodeToolBar::~KZNodeToolBar() = default;

// Clears the dependent buttons first, then enables by bit, so nothing lingers from earlier flags
// among them. Bit 1 covers menu, trash and clone together: flags 9, which is 1 + 8, enables these
// three and Up.
void KZNodeToolBar::setButtonFlags(int flags)
{
    m_flags = flags;
    for (KZNodeToolButton *off : {m_menu, m_up, m_down, m_left, m_right, m_bring, m_clone})
        off->setEnabled(false);
    m_left->setEnabled(flags & 2);
    m_right->setEnabled(flags & 4);
    m_up->setEnabled(flags & 8);
    m_down->setEnabled(flags & 16);
    m_bring->setEnabled(flags & 32);
    if (flags & 1) {
        m_menu->setEnabled(true);
        m_trash->setEnabled(true);
        m_clone->setEnabled(true);
    }
}

void KZNodeToolBar::setFreezeEnabled(bool enabled)
{
    m_freeze->setEnabled(enabled);
}

// These are the four buttons that were given a text as well as an icon.
QList<QAbstractButton *> KZNodeToolBar::shortcutButtons() const
{
    return {m_up, m_down, m_tree, m_mod};
}

// Takes exactly one code; a combination such as 24 gives null. The Mod button has no code and
// cannot be reached this way.
KZNodeToolButton *KZNodeToolBar::button(int code) const
{
    switch (code) {
    case 1: return m_menu;
    case 2: return m_left;
    case 4: return m_right;
    case 8: return m_up;
    case 16: return m_down;
    case 32: return m_bring;
    case 64: return m_trash;
    case 128: return m_clone;
    case 256: return m_tree;
    case 512: return m_freeze;
    default: return nullptr;
    }
}
