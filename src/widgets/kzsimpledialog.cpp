/*
 * Builds a modal dialog with an empty grid above OK and Cancel, for callers to fill cell by cell.
 * setupUi runs in the constructor and creates the grid, so addWidget can be used right after
 * construction. addWidget also records the widget under its row and column, and widgetAt reads
 * that record rather than the layout.
 */
#include "widgets/kzsimpledialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QVBoxLayout>

kzsimpledialog::kzsimpledialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi();
    // Takes the question mark button off the title bar and keeps the other flags.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

kzsimpledialog::~kzsimpledialog() = default;

void kzsimpledialog::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SimpleDialog"));
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    resize(348, 213);
    setWindowTitle(QCoreApplication::translate("SimpleDialog", "Dialog"));

    m_verticalLayout = new QVBoxLayout(this);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    // Ties the dialog to its layout's size hint: it grows as widgets are added, and the user
    // cannot resize it.
    m_verticalLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_verticalLayout->setContentsMargins(48, 32, 48, 24);

    m_formLayout = new QFormLayout();
    m_formLayout->setObjectName(QStringLiteral("formLayout"));
    m_formLayout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_formLayout->setLabelAlignment(Qt::AlignCenter);
    m_formLayout->setFormAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_formLayout->setContentsMargins(0, 0, 0, 24);

    m_gridLayout = new QGridLayout();
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    // The whole grid sits in the label cell of the form's first row, so the form's alignment
    // settings place it as one block.
    m_formLayout->setLayout(0, QFormLayout::LabelRole, m_gridLayout);
    m_verticalLayout->addLayout(m_formLayout);

    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_verticalLayout->addWidget(m_buttonBox);

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void kzsimpledialog::addWidget(QWidget *widget, int row, int column, Qt::Alignment alignment)
{
    // The grid makes the dialog the widget's parent. When a cell is filled twice, widgetAt returns
    // the later widget, though the earlier one stays in the layout.
    m_gridLayout->addWidget(widget, row, column, alignment);
    m_cells.insert(qMakePair(row, column), widget);
}

QWidget *kzsimpledialog::widgetAt(int row, int column) const
{
    // A cell that was never filled gives null.
    return m_cells.value(qMakePair(row, column));
}
