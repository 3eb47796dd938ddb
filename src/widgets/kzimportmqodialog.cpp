/*
 * Collects the options of an import in a fixed-size form and hands them out through getters. The
 * constructor builds the rows with one local helper, so that labels and editors line up in two
 * columns. Each getter reads its widget directly, and rejecting the dialog resets nothing. The
 * caller therefore has to look at the dialog's result before using the options, and must read them
 * while the dialog still exists.
 */
#include "widgets/kzimportmqodialog.h"

#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

KZImportMQODialog::KZImportMQODialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("KZImportMQODialog"));
    setWindowTitle(tr("File I/O"));
    // Only the help button's flag is cleared; the other flags stay as they are.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(309, 271);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 12, 0, 0);
    const auto addRow = [this, grid](const QString &text, QWidget *editor, const char *name) {
        editor->setObjectName(QLatin1String(name));
        auto *label = new QLabel(text, this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The row is read once, before anything is added: adding the label raises rowCount(), and
        // a second read would put the editor one row lower. An empty QGridLayout already counts
        // one row, so the seven editors land in rows 1 to 7.
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(editor, row, 1);
    };
    m_scale = new KZDoubleSpinBox(this);
    m_scale->setDecimals(2);
    // Zero is within the range, so scale() can return 0 and must not be used as a divisor
    // unchecked.
    m_scale->setRange(0.0, 99.99);
    m_scale->setSingleStep(0.1);
    m_scale->setValue(1.0);
    addRow(tr("scale"), m_scale, "spin_mul");
    // A new check box is unchecked, so each of the six options starts switched off.
    m_visible = new QCheckBox(this);
    addRow(tr("visible only"), m_visible, "check_visible");
    m_elem = new QCheckBox(this);
    addRow(tr("ignore elem"), m_elem, "check_elem");
    m_anchor = new QCheckBox(this);
    addRow(tr("ignore anchor"), m_anchor, "check_anchor");
    m_sharp = new QCheckBox(this);
    addRow(tr("ignore #"), m_sharp, "check_sharp");
    m_mods = new QCheckBox(this);
    addRow(tr("add Mods"), m_mods, "check_mods");
    m_gray = new QCheckBox(this);
    addRow(tr("Force Gray"), m_gray, "check_gray");

    auto *warning = new QLabel(tr("This operation cannnot undo."), this);
    warning->setObjectName(QStringLiteral("label_2"));
    warning->setAlignment(Qt::AlignCenter);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addWidget(warning);
    layout->addWidget(buttons);
    // Freezes the size set by resize() above, 309 x 271. Rows added later get no extra room unless
    // that size grows too.
    setFixedSize(size());
}

KZImportMQODialog::~KZImportMQODialog() = default;

float KZImportMQODialog::scale() const
{
    // Narrowing to float rounds: 1.1 comes back as the nearest float, so compare it with a
    // tolerance.
    return float(m_scale->value());
}

bool KZImportMQODialog::visibleOnly() const
{
    return m_visible->isChecked();
}

bool KZImportMQODialog::ignoreElem() const
{
    return m_elem->isChecked();
}

bool KZImportMQODialog::ignoreAnchor() const
{
    return m_anchor->isChecked();
}

bool KZImportMQODialog::ignoreSharp() const
{
    return m_sharp->isChecked();
}

bool KZImportMQODialog::addMods() const
{
    return m_mods->isChecked();
}

bool KZImportMQODialog::forceGray() const
{
    return m_gray->isChecked();
}
