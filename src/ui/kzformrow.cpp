#include "ui/kzformrow.h"

#include "widgets/kzspinbox.h"

#include <QtGlobal>

QWidget *kzform::makeBox(QWidget *parent, const KZFormRow &row)
{
    if (row.decimals > 0) {
        auto *box = new KZDoubleSpinBox(parent);
        box->setObjectName(QLatin1String(row.name));
        box->setRange(row.min, row.max);
        box->setDecimals(row.decimals);
        box->setSingleStep(row.step);
        return box;
    }
    auto *box = new KZSpinBox(parent);
    box->setObjectName(QLatin1String(row.name));
    box->setRange(int(row.min), int(row.max));
    box->setSingleStep(qMax(1, int(row.step)));
    return box;
}
