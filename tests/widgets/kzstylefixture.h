#pragma once

#include "app/kzutility.h"
#include "widgets/kzstyle.h"

#include <QApplication>
#include <QPalette>
#include <QString>

#include <memory>

namespace widgettest {

// A KZStyle for one test: its constructor installs the dark palette and the style sheet for the
// whole application, so the fixture puts back what was there before (and the screen's own DPI).
class StyleFixture
{
public:
    StyleFixture()
        : m_palette(QApplication::palette())
        , m_styleSheet(qApp->styleSheet())
        , m_style(std::make_unique<KZStyle>(QStringLiteral("fusion")))
    {
    }
    ~StyleFixture()
    {
        m_style.reset();
        qApp->setStyleSheet(m_styleSheet);
        QApplication::setPalette(m_palette);
        overrideLogicalDpi(0);
    }
    KZStyle &style() { return *m_style; }

private:
    QPalette m_palette;
    QString m_styleSheet;
    std::unique_ptr<KZStyle> m_style;
};

} // namespace widgettest
