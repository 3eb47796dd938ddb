#pragma once

class KZColoredListWidget;
class KZComboBox;
class KZDoubleSpinBox;
class KZFontComboBox;
class KZKeySequenceEdit;
class KZSpinBox;
class QCheckBox;
class QComboBox;
class QDialog;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

// The widgets of the preferences dialog, each named as its object. setupUi builds the frame and
// every page; the Shortcuts and View Color pages get their heading and an empty column
// (shortcutColumn, colorColumn) that the dialog fills with their own widgets.
struct KZPreferencesForm
{
    void setupUi(QDialog *dialog);
    // The pages of setupUi, one function each, in the stack's order.
    void setupGlobalPage();
    void setupAutoSavePage();
    void setupBackupPage();
    void setupOperationPage();
    void setupNavigationPage();
    void setupTouchPage();
    void setupOpenGLPage();
    void setupUVPage();
    void setupPanelPage();

    QListWidget *listWidget = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    QWidget *page_global = nullptr;
    KZComboBox *global_lang_combo = nullptr;
    KZComboBox *global_icon_combo = nullptr;
    KZComboBox *global_font_combo = nullptr;
    KZFontComboBox *global_fonttype_combo = nullptr;
    KZComboBox *global_theme_combo = nullptr;
    QLabel *global_menu_label = nullptr;
    QCheckBox *global_menu_check = nullptr;
    QLabel *global_title_label = nullptr;
    QCheckBox *global_title_check = nullptr;
    QCheckBox *global_anim_check = nullptr;
    QComboBox *global_undo_combo = nullptr;
    KZComboBox *global_startup_combo = nullptr;

    QWidget *page_autosave = nullptr;
    QCheckBox *autosave_enable_check = nullptr;
    KZSpinBox *autosave_interval = nullptr;
    QCheckBox *autosave_dialog_check = nullptr;

    QWidget *page_backup = nullptr;
    QCheckBox *backup_enable_check = nullptr;
    QLineEdit *backup_dir = nullptr;
    QPushButton *backup_button = nullptr;

    QWidget *page_operation = nullptr;
    QCheckBox *op_check_rev = nullptr;
    KZDoubleSpinBox *op_spin_operationmargin = nullptr;
    KZDoubleSpinBox *op_spin_clickmargin = nullptr;
    KZDoubleSpinBox *op_spin_symmargin = nullptr;
    KZDoubleSpinBox *op_spin_snapmargin = nullptr;
    KZDoubleSpinBox *op_spin_uvclickmargin = nullptr;
    KZDoubleSpinBox *op_spin_uvsymmargin = nullptr;
    KZDoubleSpinBox *op_spin_uvsnapmargin = nullptr;
    KZDoubleSpinBox *op_spin_handleratio = nullptr;

    QWidget *page_navigation = nullptr;
    KZDoubleSpinBox *nv_spin_rotateratio = nullptr;
    KZDoubleSpinBox *nv_spin_zoomratio = nullptr;
    QCheckBox *nv_rev_x = nullptr;
    QCheckBox *nv_rev_y = nullptr;
    QCheckBox *nv_rev_w = nullptr;
    QCheckBox *nv_anim = nullptr;
    QComboBox *nv_combo_cameralimit = nullptr;
    KZComboBox *nv_lrdrag = nullptr;
    KZComboBox *nv_wheel = nullptr;

    QWidget *page_touch = nullptr;
    QCheckBox *tablet_enable_check = nullptr;
    KZComboBox *pentouch_combo = nullptr;
    QCheckBox *touch_enable_check = nullptr;

    QWidget *page_opengl = nullptr;
    KZComboBox *gl_combo_core = nullptr;
    KZComboBox *gl_combo_samples = nullptr;
    QCheckBox *gl_check_interval = nullptr;
    KZDoubleSpinBox *gl_spin_linewidth = nullptr;
    KZDoubleSpinBox *gl_spin_pointsize = nullptr;
    KZDoubleSpinBox *gl_spin_linewidthtools = nullptr;
    KZDoubleSpinBox *gl_spin_pointsizetools = nullptr;
    KZComboBox *gl_combo_texsize = nullptr;
    QCheckBox *gl_check_smooth = nullptr;
    QComboBox *gl_combo_grad = nullptr;
    KZDoubleSpinBox *gl_spin_blend = nullptr;

    // View Color: the page and the column under its heading; the rest is made by the colour page.
    QWidget *page_interfacecolor = nullptr;
    QVBoxLayout *colorColumn = nullptr;
    KZColoredListWidget *dp_color_list = nullptr;
    QVBoxLayout *picker_layout = nullptr;

    // Shortcuts: the page and the column under its heading; the rest is made by the shortcut page.
    QWidget *page_shortcut = nullptr;
    QVBoxLayout *shortcutColumn = nullptr;
    QTreeWidget *action_tree = nullptr;
    KZKeySequenceEdit *action_edit = nullptr;
    QLabel *action_label = nullptr;
    QPushButton *action_clear = nullptr;

    QWidget *page_uv = nullptr;
    KZComboBox *uv_view_combo = nullptr;
    KZDoubleSpinBox *uv_brightness_spin = nullptr;

    QWidget *page_panel = nullptr;
    QLineEdit *panel_edit1 = nullptr;
    QLineEdit *panel_edit2 = nullptr;
    QLineEdit *panel_edit3 = nullptr;
    QLineEdit *panel_edit4 = nullptr;

    QWidget *page_5 = nullptr;
};
