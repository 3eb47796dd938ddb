#pragma once

#include "tools/kztool.h"

// The bar button of a tool that this build does not have yet: it shows the tool's icon, text and
// key but is disabled, and choosing it (also through its key) does nothing.
class KZPlaceholderTool : public KZTool
{
    Q_OBJECT
public:
    explicit KZPlaceholderTool(int toolId, QWidget *parent = nullptr);

    void setup() override;
    void mousePressEvent(QMouseEvent *event) override;
};
