#pragma once

#include <QDialog>
#include <QHash>

#include <memory>

class QLabel;

namespace Ui {
class KZIODialog;
}

// The options every import and export asks for before its file dialog: scale, axis reversals,
// the flip of V and of the face winding, freezing modifiers and taking only the nodes shown in the
// views. One form serves every format: a caller prefixes the title with the format's short name,
// hides the rows that do not apply, may add rows of its own below the standard ones, presets the
// values it remembers, runs the dialog and reads the values back. The dialog keeps no state
// between uses and does no file work.
class kzfileiodialog : public QDialog
{
    Q_OBJECT
public:
    explicit kzfileiodialog(QWidget *parent = nullptr);
    ~kzfileiodialog() override;

    // "OBJ" gives the title "OBJ File I/O".
    void prependTitle(const QString &text);
    // Adds a labelled row for the caller's own widget below the last row; the dialog takes the
    // widget over and grows to fit.
    void addRow(const QString &text, QWidget *widget);
    // The label addRow made for the widget; null for any other widget.
    QLabel *labelOf(const QWidget *widget) const;

    float scale() const;
    void setScale(double scale);
    bool reverseX() const;
    void setReverseX(bool on);
    bool reverseY() const;
    void setReverseY(bool on);
    bool reverseZ() const;
    void setReverseZ(bool on);
    bool reverseV() const;
    void setReverseV(bool on);
    bool reverseFace() const;
    void setReverseFace(bool on);
    bool freezeMods() const;
    void setFreezeMods(bool on);
    bool viewNodesOnly() const;
    void setViewNodesOnly(bool on);

    // Each shows or hides one row: its label and its editor.
    void showScale(bool show);
    void showReverseX(bool show);
    void showReverseY(bool show);
    void showReverseZ(bool show);
    void showReverseV(bool show);
    void showReverseFace(bool show);
    void showUndoWarning(bool show);
    // Hides the rows "freeze Mods" and "view Nodes Only".
    void hideNodeOptions();

private:
    void fitHeight();

    const std::unique_ptr<Ui::KZIODialog> m_form;
    QHash<const QWidget *, QLabel *> m_rowLabels;
};
