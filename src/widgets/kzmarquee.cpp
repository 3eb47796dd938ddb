/*
 * Fills its whole area with the palette's bright text colour, read at each paint so that a palette
 * change is followed.
 */
#include "widgets/kzmarquee.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

KZMarquee::KZMarquee(QWidget *parent)
    : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

KZMarquee::~KZMarquee() = default;

void KZMarquee::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor color = QApplication::palette().color(QPalette::BrightText);
    // 128 of 255 is about half opaque, so the row underneath stays readable.
    color.setAlpha(m_alpha);
    painter.fillRect(rect(), color);
}
