/*
 * Holds the process-wide style and passes colour lookups on to its current theme.
 */
#include "widgets/material/qtmaterialstyle.h"

#include "widgets/material/qtmaterialtheme.h"

QtMaterialStyle &QtMaterialStyle::instance()
{
    static QtMaterialStyle style;
    return style;
}

QtMaterialStyle::QtMaterialStyle()
{
    // Gives themeColor a theme to ask from the start.
    setTheme(new QtMaterialTheme);
}

void QtMaterialStyle::setTheme(QtMaterialTheme *theme)
{
    m_theme = theme;
    theme->setParent(this);
}

QColor QtMaterialStyle::themeColor(const QString &name) const
{
    return m_theme->namedColor(name);
}
