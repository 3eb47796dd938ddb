#include "ui/kzpreferencesform.h"

#include "ui/kzformrow.h"

#include "widgets/kzcoloredlabel.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("kzpreferenceswidget", source);
}

template <class W> W *withObjectName(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// One page of the stack: a bold heading with the page's name above the page's column.
struct Page
{
    Page(QStackedWidget *stack, const char *name, const char *heading)
        : widget(withObjectName(new QWidget(stack), name))
        , column(new QVBoxLayout(widget))
    {
        auto *label = new KZColoredLabel(widget);
        label->setText(text(heading));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        column->addWidget(label);
        stack->addWidget(widget);
    }

    // The grid of "label  widget" rows, made on first use.
    QGridLayout *grid()
    {
        if (!m_grid) {
            m_grid = new QGridLayout;
            m_grid->setColumnStretch(1, 1);
            column->addLayout(m_grid);
        }
        return m_grid;
    }

    template <class W> W *row(const char *label, W *field, QLabel **labelOut = nullptr)
    {
        QGridLayout *g = grid();
        const int r = g->rowCount();
        auto *caption = new QLabel(text(label), widget);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->addWidget(caption, r, 0);
        g->addWidget(field, r, 1);
        if (labelOut)
            *labelOut = caption;
        return field;
    }

    // The restart pages' notice below the grid; every page ends with the spare height.
    void finish(bool restartNotice)
    {
        if (restartNotice) {
            auto *notice = new QLabel(text("This setting will take effect after the application restart"), widget);
            notice->setWordWrap(true);
            column->addWidget(notice);
        }
        column->addStretch(1);
    }

    QWidget *widget;
    QVBoxLayout *column;

private:
    QGridLayout *m_grid = nullptr;
};

// A spin row of a page and the form's field it fills.
struct PrefSpinRow
{
    KZFormRow row;
    KZDoubleSpinBox *KZPreferencesForm::*field;
};

using PrefForm = KZPreferencesForm;

const PrefSpinRow kOperationRows[] = {
    {{"op_spin_operationmargin", "Operation Margin", 0, 99.99, 2, 1.0}, &PrefForm::op_spin_operationmargin},
    {{"op_spin_clickmargin", "Click Margin", 1, 50, 2, 1.0}, &PrefForm::op_spin_clickmargin},
    {{"op_spin_symmargin", "Symmetry Maggin", 0, 50, 2, 1.0}, &PrefForm::op_spin_symmargin},
    {{"op_spin_snapmargin", "Snap Margin", 1, 50, 2, 1.0}, &PrefForm::op_spin_snapmargin},
    {{"op_spin_uvclickmargin", "UV Click Margin", 1, 50, 2, 1.0}, &PrefForm::op_spin_uvclickmargin},
    {{"op_spin_uvsymmargin", "UV Symmetry Margin", 0, 10, 2, 1.0}, &PrefForm::op_spin_uvsymmargin},
    {{"op_spin_uvsnapmargin", "UV Snap Margin", 1, 50, 2, 1.0}, &PrefForm::op_spin_uvsnapmargin},
    {{"op_spin_handleratio", "Handle Ratio", 0.1, 4.0, 2, 0.1}, &PrefForm::op_spin_handleratio},
};

const PrefSpinRow kNavigationRows[] = {
    {{"nv_spin_rotateratio", "Rotate Ratio", 0.1, 10, 2, 0.1}, &PrefForm::nv_spin_rotateratio},
    {{"nv_spin_zoomratio", "Zoom Ratio", 0.1, 10, 2, 0.1}, &PrefForm::nv_spin_zoomratio},
};

const PrefSpinRow kOpenGLLineRows[] = {
    {{"gl_spin_linewidth", "Line Width", 1, 10, 2, 1.0}, &PrefForm::gl_spin_linewidth},
    {{"gl_spin_pointsize", "Point Size", 1, 20, 2, 1.0}, &PrefForm::gl_spin_pointsize},
    {{"gl_spin_linewidthtools", "Tools Line Width", 1, 10, 2, 1.0}, &PrefForm::gl_spin_linewidthtools},
    {{"gl_spin_pointsizetools", "Tools Point Size", 1, 20, 2, 1.0}, &PrefForm::gl_spin_pointsizetools},
};

const KZFormRow kBlendRow = {"gl_spin_blend", "FaceColor Blend Ratio", 0, 1, 2, 0.1};
const KZFormRow kBrightnessRow = {"uv_brightness_spin", "BGTexture Brightness", 0, 1, 2, 0.01};

KZDoubleSpinBox *prefSpinRow(Page &page, const KZFormRow &row)
{
    return page.row(row.label, static_cast<KZDoubleSpinBox *>(kzform::makeBox(page.widget, row)));
}

template <size_t N>
void prefSpinRows(Page &page, KZPreferencesForm *form, const PrefSpinRow (&rows)[N])
{
    for (const PrefSpinRow &r : rows)
        form->*r.field = prefSpinRow(page, r.row);
}

} // namespace

void KZPreferencesForm::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("preferencesWidget"));
    dialog->setWindowTitle(text("preferences"));
    dialog->resize(485, 545);

    auto *frame = new QHBoxLayout(dialog);
    listWidget = withObjectName(new QListWidget(dialog), "listWidget");
    listWidget->setIconSize(QSize(24, 24));
    listWidget->setSpacing(0);
    listWidget->setAlternatingRowColors(false);
    frame->addWidget(listWidget, 2);

    auto *right = new QVBoxLayout;
    stackedWidget = withObjectName(new QStackedWidget(dialog), "stackedWidget");
    right->addWidget(stackedWidget, 1);
    buttonBox = withObjectName(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog),
                      "buttonBox");
    right->addWidget(buttonBox);
    frame->addLayout(right, 5);

    setupGlobalPage();
    setupAutoSavePage();
    setupBackupPage();
    setupOperationPage();
    setupNavigationPage();
    setupTouchPage();
    setupOpenGLPage();
    {
        Page page(stackedWidget, "page_interfacecolor", "View Color");
        page_interfacecolor = page.widget;
        colorColumn = page.column;
    }
    {
        Page page(stackedWidget, "page_shortcut", "Shortcuts");
        page_shortcut = page.widget;
        shortcutColumn = page.column;
    }
    setupUVPage();
    setupPanelPage();
    page_5 = withObjectName(new QWidget(stackedWidget), "page_5");
    stackedWidget->addWidget(page_5);

    stackedWidget->setCurrentIndex(5);
}

void KZPreferencesForm::setupGlobalPage()
{
    Page page(stackedWidget, "page_global", "Global");
    QWidget *w = page.widget;
    page_global = w;
    global_lang_combo = page.row("Language", withObjectName(new KZComboBox(w), "global_lang_combo"));
    global_icon_combo = page.row("Icon Size", withObjectName(new KZComboBox(w), "global_icon_combo"));
    global_font_combo = page.row("Font Size", withObjectName(new KZComboBox(w), "global_font_combo"));
    global_fonttype_combo = page.row("Font Family", withObjectName(new KZFontComboBox(w), "global_fonttype_combo"));
    global_fonttype_combo->setEditable(true);
    global_theme_combo = page.row("GUI Theme", withObjectName(new KZComboBox(w), "global_theme_combo"));
    global_theme_combo->setEnabled(false);
    global_menu_check = page.row("Native Menu", withObjectName(new QCheckBox(text("(Mac Only)"), w), "global_menu_check"),
                                 &global_menu_label);
    global_title_check = page.row("Navite TitleBar", withObjectName(new QCheckBox(w), "global_title_check"),
                                  &global_title_label);
    global_anim_check = page.row("Animate GUI", withObjectName(new QCheckBox(w), "global_anim_check"));
    global_undo_combo = page.row("Undo Count", withObjectName(new QComboBox(w), "global_undo_combo"));
    global_startup_combo = page.row("Startup", withObjectName(new KZComboBox(w), "global_startup_combo"));
    page.finish(true);
}

void KZPreferencesForm::setupAutoSavePage()
{
    Page page(stackedWidget, "page_autosave", "AutoSave");
    QWidget *w = page.widget;
    page_autosave = w;
    autosave_enable_check = page.row("Enable AutoSave", withObjectName(new QCheckBox(w), "autosave_enable_check"));
    autosave_interval = page.row("Interval", withObjectName(new KZSpinBox(w), "autosave_interval"));
    autosave_interval->setSuffix(text("min"));
    autosave_interval->setRange(1, 360);
    autosave_dialog_check = page.row("Show Dialog", withObjectName(new QCheckBox(w), "autosave_dialog_check"));
    page.finish(true);
}

void KZPreferencesForm::setupBackupPage()
{
    Page page(stackedWidget, "page_backup", "Backup");
    QWidget *w = page.widget;
    page_backup = w;
    backup_enable_check = page.row("Enable Backup", withObjectName(new QCheckBox(w), "backup_enable_check"));
    auto *folderRow = new QWidget(w);
    auto *folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    backup_dir = withObjectName(new QLineEdit(folderRow), "backup_dir");
    backup_dir->setMaximumWidth(170);
    backup_button = withObjectName(new QPushButton(QStringLiteral("..."), folderRow), "backup_button");
    folderLayout->addWidget(backup_dir, 1);
    folderLayout->addWidget(backup_button);
    page.row("Directory", folderRow);
    page.finish(false);
}

void KZPreferencesForm::setupOperationPage()
{
    Page page(stackedWidget, "page_operation", "Operation");
    QWidget *w = page.widget;
    page_operation = w;
    op_check_rev = page.row("Reverse Handle Z", withObjectName(new QCheckBox(w), "op_check_rev"));
    prefSpinRows(page, this, kOperationRows);
    page.finish(false);
}

void KZPreferencesForm::setupNavigationPage()
{
    Page page(stackedWidget, "page_navigation", "Navigation");
    QWidget *w = page.widget;
    page_navigation = w;
    prefSpinRows(page, this, kNavigationRows);
    nv_rev_x = page.row("Reverse X Rotate", withObjectName(new QCheckBox(w), "nv_rev_x"));
    nv_rev_y = page.row("Reverse Y Rotate", withObjectName(new QCheckBox(w), "nv_rev_y"));
    nv_rev_w = page.row("Reverse Scaling", withObjectName(new QCheckBox(w), "nv_rev_w"));
    nv_anim = page.row("Animate Camera", withObjectName(new QCheckBox(w), "nv_anim"));
    nv_combo_cameralimit = page.row("Camera Rotation Limit", withObjectName(new QComboBox(w), "nv_combo_cameralimit"));
    nv_lrdrag = page.row("Mouse LR Drag", withObjectName(new KZComboBox(w), "nv_lrdrag"));
    nv_wheel = page.row("Mouse Wheel", withObjectName(new KZComboBox(w), "nv_wheel"));
    page.finish(false);
}

void KZPreferencesForm::setupTouchPage()
{
    Page page(stackedWidget, "page_touch", "Pen & Touch");
    QWidget *w = page.widget;
    page_touch = w;
    tablet_enable_check = page.row("Enable TabletPen", withObjectName(new QCheckBox(w), "tablet_enable_check"));
    pentouch_combo = page.row("Pen Mode", withObjectName(new KZComboBox(w), "pentouch_combo"));
    touch_enable_check = page.row("Enable Touch", withObjectName(new QCheckBox(w), "touch_enable_check"));
    page.finish(true);
    // No pen or touch driver is read on this platform: the page only shows the values.
    for (QWidget *field : {static_cast<QWidget *>(tablet_enable_check), static_cast<QWidget *>(pentouch_combo),
                           static_cast<QWidget *>(touch_enable_check)})
        field->setEnabled(false);
}

void KZPreferencesForm::setupOpenGLPage()
{
    Page page(stackedWidget, "page_opengl", "OpenGL");
    QWidget *w = page.widget;
    page_opengl = w;
    gl_combo_core = page.row("Profile", withObjectName(new KZComboBox(w), "gl_combo_core"));
    gl_combo_samples = page.row("Samples", withObjectName(new KZComboBox(w), "gl_combo_samples"));
    gl_check_interval = page.row("V-Sync", withObjectName(new QCheckBox(w), "gl_check_interval"));
    prefSpinRows(page, this, kOpenGLLineRows);
    gl_combo_texsize = page.row("Max TextureSize", withObjectName(new KZComboBox(w), "gl_combo_texsize"));
    gl_check_smooth = page.row("Smooth Texture", withObjectName(new QCheckBox(w), "gl_check_smooth"));
    gl_combo_grad = page.row("Gradient BG", withObjectName(new QComboBox(w), "gl_combo_grad"));
    gl_spin_blend = prefSpinRow(page, kBlendRow);
    page.finish(true);
}

void KZPreferencesForm::setupUVPage()
{
    Page page(stackedWidget, "page_uv", "UV Operation");
    QWidget *w = page.widget;
    page_uv = w;
    uv_view_combo = page.row(" BGTexture View Mode", withObjectName(new KZComboBox(w), "uv_view_combo"));
    uv_brightness_spin = prefSpinRow(page, kBrightnessRow);
    page.finish(false);
}

void KZPreferencesForm::setupPanelPage()
{
    Page page(stackedWidget, "page_panel", "Custom Panel");
    QWidget *w = page.widget;
    page_panel = w;
    panel_edit1 = page.row("Panel1", withObjectName(new QLineEdit(w), "panel_edit1"));
    panel_edit2 = page.row("Panel2", withObjectName(new QLineEdit(w), "panel_edit2"));
    panel_edit3 = page.row("Panel3", withObjectName(new QLineEdit(w), "panel_edit3"));
    panel_edit4 = page.row("Panel4", withObjectName(new QLineEdit(w), "panel_edit4"));
    page.finish(false);
}
