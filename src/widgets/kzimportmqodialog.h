#pragma once

#include <QDialog>

class KZDoubleSpinBox;
class QCheckBox;

// The options of an MQO import: scale and the object filters. Every import starts from the
// defaults.
class KZImportMQODialog : public QDialog
{
    Q_OBJECT
public:
    explicit KZImportMQODialog(QWidget *parent = nullptr);
    ~KZImportMQODialog() override;

    float scale() const;
    bool visibleOnly() const;
    bool ignoreElem() const;
    bool ignoreAnchor() const;
    bool ignoreSharp() const;
    bool addMods() const;
    bool forceGray() const;

private:
    KZDoubleSpinBox *m_scale = nullptr;
    QCheckBox *m_visible = nullptr;
    QCheckBox *m_elem = nullptr;
    QCheckBox *m_anchor = nullptr;
    QCheckBox *m_sharp = nullptr;
    QCheckBox *m_mods = nullptr;
    QCheckBox *m_gray = nullptr;
};
