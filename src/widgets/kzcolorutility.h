#pragma once

class QColor;

// Colours of the widget kit are derived from the application palette, not written as constants.

// a * p% + b * (100 - p)% for red, green and blue, each product divided by 100 separately with
// truncation; the alpha of a stays. p = 70 gives 70 % of a.
QColor blendColor(const QColor &a, const QColor &b, int percent);

// True when the application palette's window colour has red, green and blue all below 128.
bool isDarkPalette();

// The colour with its alpha replaced (0 to 255).
QColor withAlpha(QColor color, int alpha);
