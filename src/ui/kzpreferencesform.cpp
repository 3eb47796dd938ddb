/*
 * Builds the preferences dialog's widgets, mostly from static tables whose rows pair a widget
 * description with the form member that receives the widget. setupUi creates the page list, the
 * stack and the button box, then adds the pages one by one; the page builders need the stack to
 * exist already. A builder wraps its new page in a temporary Page helper, lets prefRows fill the
 * grid, adjusts single widgets and closes the column with finish. The helper goes away at the end
 * of the builder, while the widgets live on under their Qt parents and the form keeps pointers to
 * them.
 */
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

#include <type_traits>
#include <variant>

namespace {

// Translates when called, so the tables can hold plain literals. A translator has to be installed
// before setupUi runs, because the captions are not looked up again here.
QString text(const char *source)
{
    return QCoreApplication::translate("kzpreferenceswidget", source);
}

// Hands back the same pointer with its own type, so a widget can be created, named and stored in a
// typed member in one expression.
template <class W> W *withObjectName(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// One page of the stack: a bold heading with the page's name above the page's column.
struct Page
{
    // Constructing a Page also appends it to the stack, so the order in which pages are
    // constructed decides their stack indexes.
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
        // Pages that never add a row, such as Shortcuts, get no empty grid in their column.
        if (!m_grid) {
            m_grid = new QGridLayout;
            // The field column takes the spare width; captions keep the width they need.
            m_grid->setColumnStretch(1, 1);
            column->addLayout(m_grid);
        }
        return m_grid;
    }

    // Adds one line to the grid and returns the field with its type intact, so the caller can
    // store it directly. labelOut, when given, receives the caption.
    template <class W> W *row(const char *label, W *field, QLabel **labelOut = nullptr)
    {
        QGridLayout *g = grid();
        // An empty QGridLayout already reports one row, so the first line lands in row 1 and row 0
        // stays empty. Later calls get 2, 3 and so on.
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
        // Call it after the last row: a grid first created later would be added to the column
        // below the notice and the stretch.
        if (restartNotice) {
            auto *notice = new QLabel(text("This setting will take effect after the application restart"), widget);
            notice->setWordWrap(true);
            column->addWidget(notice);
        }
        column->addStretch(1);
    }

    // Must stay declared before column: members are initialised in declaration order, and the
    // column's layout is constructed on this widget.
    QWidget *widget;
    QVBoxLayout *column;

private:
    QGridLayout *m_grid = nullptr;
};

using PrefForm = KZPreferencesForm;

// A row of a page and the form's field it fills; the field's type says which widget the row makes
// (a plain QComboBox where the form names one, a KZComboBox for the others).
struct PrefRow
{
    using Field = std::variant<QCheckBox *PrefForm::*, KZComboBox *PrefForm::*, QComboBox *PrefForm::*,
                               KZFontComboBox *PrefForm::*, KZDoubleSpinBox *PrefForm::*, KZSpinBox *PrefForm::*,
                               QLineEdit *PrefForm::*>;
    KZFormRow row;
    // The type of the member pointer in the table selects the alternative, so a row for a member
    // of a type not listed here does not compile.
    Field field;
    // The row's caption, for the rows whose caption the dialog changes.
    QLabel *PrefForm::*caption = nullptr;
};

constexpr KZRowKind kPrefCheck = KZRowKind::Check;
constexpr KZRowKind kPrefCombo = KZRowKind::Combo;

// The member's name also becomes the object name, so the two cannot drift apart, and renaming a
// member renames its widget too.
#define KZ_PREF_CHECK(name, label) {{#name, label, 0, 0, 0, 0, kPrefCheck}, &PrefForm::name}
#define KZ_PREF_COMBO(name, label) {{#name, label, 0, 0, 0, 0, kPrefCombo}, &PrefForm::name}
// Gives no row kind: prefField creates line edits from the member's type alone.
#define KZ_PREF_FIELD(name, label) {{#name, label, 0, 0, 0, 0}, &PrefForm::name}

// The Native Menu and title bar rows are written out in full because the macros have no place for
// the third pointer, which stores the caption.
const PrefRow kGlobalRows[] = {
    KZ_PREF_COMBO(global_lang_combo, "Language"),
    KZ_PREF_COMBO(global_icon_combo, "Icon Size"),
    KZ_PREF_COMBO(global_font_combo, "Font Size"),
    KZ_PREF_COMBO(global_fonttype_combo, "Font Family"),
    KZ_PREF_COMBO(global_theme_combo, "GUI Theme"),
    {{"global_menu_check", "Native Menu", 0, 0, 0, 0, kPrefCheck}, &PrefForm::global_menu_check,
     &PrefForm::global_menu_label},
    {{"global_title_check", "Navite TitleBar", 0, 0, 0, 0, kPrefCheck}, &PrefForm::global_title_check,
     &PrefForm::global_title_label},
    KZ_PREF_CHECK(global_anim_check, "Animate GUI"),
    KZ_PREF_COMBO(global_undo_combo, "Undo Count"),
    KZ_PREF_COMBO(global_startup_combo, "Startup"),
};

const PrefRow kAutoSaveRows[] = {
    KZ_PREF_CHECK(autosave_enable_check, "Enable AutoSave"),
    {{"autosave_interval", "Interval", 1, 360, 0, 1}, &PrefForm::autosave_interval},
    KZ_PREF_CHECK(autosave_dialog_check, "Show Dialog"),
};

// The folder row is missing here because its cell holds two widgets; setupBackupPage adds it by
// hand.
const PrefRow kBackupRows[] = {
    KZ_PREF_CHECK(backup_enable_check, "Enable Backup"),
};

const PrefRow kOperationRows[] = {
    KZ_PREF_CHECK(op_check_rev, "Reverse Handle Z"),
    {{"op_spin_operationmargin", "Operation Margin", 0, 99.99, 2, 1.0}, &PrefForm::op_spin_operationmargin},
    {{"op_spin_clickmargin", "Click Margin", 1, 50, 2, 1.0}, &PrefForm::op_spin_clickmargin},
    {{"op_spin_symmargin", "Symmetry Maggin", 0, 50, 2, 1.0}, &PrefForm::op_spin_symmargin},
    {{"op_spin_snapmargin", "Snap Margin", 1, 50, 2, 1.0}, &PrefForm::op_spin_snapmargin},
    {{"op_spin_uvclickmargin", "UV Click Margin", 1, 50, 2, 1.0}, &PrefForm::op_spin_uvclickmargin},
    {{"op_spin_uvsymmargin", "UV Symmetry Margin", 0, 10, 2, 1.0}, &PrefForm::op_spin_uvsymmargin},
    {{"op_spin_uvsnapmargin", "UV Snap Margin", 1, 50, 2, 1.0}, &PrefForm::op_spin_uvsnapmargin},
    {{"op_spin_handleratio", "Handle Ratio", 0.1, 4.0, 2, 0.1}, &PrefForm::op_spin_handleratio},
};

const PrefRow kNavigationRows[] = {
    {{"nv_spin_rotateratio", "Rotate Ratio", 0.1, 10, 2, 0.1}, &PrefForm::nv_spin_rotateratio},
    {{"nv_spin_zoomratio", "Zoom Ratio", 0.1, 10, 2, 0.1}, &PrefForm::nv_spin_zoomratio},
    KZ_PREF_CHECK(nv_rev_x, "Reverse X Rotate"),
    KZ_PREF_CHECK(nv_rev_y, "Reverse Y Rotate"),
    KZ_PREF_CHECK(nv_rev_w, "Reverse Scaling"),
    KZ_PREF_CHECK(nv_anim, "Animate Camera"),
    KZ_PREF_COMBO(nv_combo_cameralimit, "Camera Rotation Limit"),
    KZ_PREF_COMBO(nv_lrdrag, "Mouse LR Drag"),
    KZ_PREF_COMBO(nv_wheel, "Mouse Wheel"),
};

const PrefRow kTouchRows[] = {
    KZ_PREF_CHECK(tablet_enable_check, "Enable TabletPen"),
    KZ_PREF_COMBO(pentouch_combo, "Pen Mode"),
    KZ_PREF_CHECK(touch_enable_check, "Enable Touch"),
};

const PrefRow kOpenGLRows[] = {
    KZ_PREF_COMBO(gl_combo_core, "Profile"),
    KZ_PREF_COMBO(gl_combo_samples, "Samples"),
    KZ_PREF_CHECK(gl_check_interval, "V-Sync"),
    {{"gl_spin_linewidth", "Line Width", 1, 10, 2, 1.0}, &PrefForm::gl_spin_linewidth},
    {{"gl_spin_pointsize", "Point Size", 1, 20, 2, 1.0}, &PrefForm::gl_spin_pointsize},
    {{"gl_spin_linewidthtools", "Tools Line Width", 1, 10, 2, 1.0}, &PrefForm::gl_spin_linewidthtools},
    {{"gl_spin_pointsizetools", "Tools Point Size", 1, 20, 2, 1.0}, &PrefForm::gl_spin_pointsizetools},
    KZ_PREF_COMBO(gl_combo_texsize, "Max TextureSize"),
    KZ_PREF_CHECK(gl_check_smooth, "Smooth Texture"),
    KZ_PREF_COMBO(gl_combo_grad, "Gradient BG"),
    {{"gl_spin_blend", "FaceColor Blend Ratio", 0, 1, 2, 0.1}, &PrefForm::gl_spin_blend},
};

const PrefRow kUVRows[] = {
    KZ_PREF_COMBO(uv_view_combo, " BGTexture View Mode"),
    {{"uv_brightness_spin", "BGTexture Brightness", 0, 1, 2, 0.01}, &PrefForm::uv_brightness_spin},
};

const PrefRow kPanelRows[] = {
    KZ_PREF_FIELD(panel_edit1, "Panel1"),
    KZ_PREF_FIELD(panel_edit2, "Panel2"),
    KZ_PREF_FIELD(panel_edit3, "Panel3"),
    KZ_PREF_FIELD(panel_edit4, "Panel4"),
};

#undef KZ_PREF_CHECK
#undef KZ_PREF_COMBO
#undef KZ_PREF_FIELD

// Makes the row's field of the member's type on the page, stores it in the form and adds the row.
template <typename W>
W *prefField(Page &page, const KZFormRow &row)
{
    // The first branch relies on the table: makeField works from the row, the cast from the
    // member's type, and static_cast does not check that they agree. A check row naming a
    // KZComboBox member would compile and yield a wrong pointer. The remaining types, such as
    // QLineEdit, are constructed directly and take only the name from the row.
    if constexpr (std::is_same_v<W, QCheckBox> || std::is_same_v<W, KZComboBox> || std::is_same_v<W, KZDoubleSpinBox>
                  || std::is_same_v<W, KZSpinBox>)
        return static_cast<W *>(kzform::makeField(page.widget, row, "kzpreferenceswidget"));
    else
        return withObjectName(new W(page.widget), row.name);
}

// Adds the rows in table order, with the table's length deduced from the array. Once it returns,
// the form members named in the table are set and can be adjusted.
template <size_t N>
void prefRows(Page &page, KZPreferencesForm *form, const PrefRow (&rows)[N])
{
    for (const PrefRow &r : rows) {
        QLabel *caption = nullptr;
        // The visitor is compiled once per alternative, which turns the member's type into a
        // compile-time type: for a QCheckBox *PrefForm::* member, W is QCheckBox, and the new box
        // goes into that very member.
        std::visit(
            [&](auto member) {
                using W = std::remove_pointer_t<std::remove_reference_t<decltype(form->*member)>>;
                form->*member = page.row(r.row.label, prefField<W>(page, r.row), &caption);
            },
            r.field);
        // Null for rows that name no caption member; their label is then just left on the page.
        if (r.caption)
            form->*r.caption = caption;
    }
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
    // Factor 2 here against 5 for the right-hand column: of 700 free pixels the list would get
    // about 200, size limits permitting.
    frame->addWidget(listWidget, 2);

    auto *right = new QVBoxLayout;
    stackedWidget = withObjectName(new QStackedWidget(dialog), "stackedWidget");
    right->addWidget(stackedWidget, 1);
    buttonBox = withObjectName(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog),
                      "buttonBox");
    right->addWidget(buttonBox);
    frame->addLayout(right, 5);

    // The order of these calls fixes the stack indexes: Global 0, AutoSave 1, Backup 2, Operation
    // 3, Navigation 4, Pen & Touch 5, OpenGL 6, View Color 7, Shortcuts 8, UV Operation 9, Custom
    // Panel 10 and page_5 11. Inserting a page shifts those behind it.
    setupGlobalPage();
    setupAutoSavePage();
    setupBackupPage();
    setupOperationPage();
    setupNavigationPage();
    setupTouchPage();
    setupOpenGLPage();
    {
        // Only the page and its column are kept; setupViewColorPage later adds the list and the
        // picker. finish is not called, as its stretch would sit above those widgets.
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
    // A bare widget without heading or column, last in the stack.
    page_5 = withObjectName(new QWidget(stackedWidget), "page_5");
    stackedWidget->addWidget(page_5);

    // Counted from 0, this shows the Pen & Touch page until another index is set, so it depends on
    // the order above.
    stackedWidget->setCurrentIndex(5);
}

void KZPreferencesForm::setupGlobalPage()
{
    Page page(stackedWidget, "page_global", "Global");
    page_global = page.widget;
    // Has to come first: the lines below dereference members that this call fills.
    prefRows(page, this, kGlobalRows);
    global_fonttype_combo->setEditable(true);
    // The theme is shown but cannot be changed by the user while the box is disabled.
    global_theme_combo->setEnabled(false);
    global_menu_check->setText(text("(Mac Only)"));
    page.finish(true);
}

void KZPreferencesForm::setupAutoSavePage()
{
    Page page(stackedWidget, "page_autosave", "AutoSave");
    page_autosave = page.widget;
    prefRows(page, this, kAutoSaveRows);
    autosave_interval->setSuffix(text("min"));
    page.finish(true);
}

void KZPreferencesForm::setupBackupPage()
{
    Page page(stackedWidget, "page_backup", "Backup");
    QWidget *w = page.widget;
    page_backup = w;
    prefRows(page, this, kBackupRows);
    // A grid cell takes one widget, so the path field and its button share a container; its zero
    // margins keep them in line with the other rows.
    auto *folderRow = new QWidget(w);
    auto *folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    backup_dir = withObjectName(new QLineEdit(folderRow), "backup_dir");
    // Caps the stretch given below: the field grows with the page up to 170 pixels and no further.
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
    page_operation = page.widget;
    prefRows(page, this, kOperationRows);
    page.finish(false);
}

void KZPreferencesForm::setupNavigationPage()
{
    Page page(stackedWidget, "page_navigation", "Navigation");
    page_navigation = page.widget;
    prefRows(page, this, kNavigationRows);
    page.finish(false);
}

// The fields are disabled after prefRows, which creates them. The casts are needed because a
// braced list of pointers to different classes has no common element type to deduce.
void KZPreferencesForm::setupTouchPage()
{
    Page page(stackedWidget, "page_touch", "Pen & Touch");
    page_touch = page.widget;
    prefRows(page, this, kTouchRows);
    page.finish(true);
    // No pen or touch driver is read on this platform: the page only shows the values.
    for (QWidget *field : {static_cast<QWidget *>(tablet_enable_check), static_cast<QWidget *>(pentouch_combo),
                           static_cast<QWidget *>(touch_enable_check)})
        field->setEnabled(false);
}

// The restart notice stands once for the page, so it covers the line and point sizes as well as
// the profile and samples.
void KZPreferencesForm::setupOpenGLPage()
{
    Page page(stackedWidget, "page_opengl", "OpenGL");
    page_opengl = page.widget;
    prefRows(page, this, kOpenGLRows);
    page.finish(true);
}

void KZPreferencesForm::setupUVPage()
{
    Page page(stackedWidget, "page_uv", "UV Operation");
    page_uv = page.widget;
    prefRows(page, this, kUVRows);
    page.finish(false);
}

// These rows carry only a name and a caption, so the edits start empty and without limits from the
// table.
void KZPreferencesForm::setupPanelPage()
{
    Page page(stackedWidget, "page_panel", "Custom Panel");
    page_panel = page.widget;
    prefRows(page, this, kPanelRows);
    page.finish(false);
}
