#pragma once
/// The cleanup model chooser: a sheet over the setup window that lists "Automatic"
/// and every tier of the catalogue with what it needs and how long it takes here
/// (a tier too slow for the budget says so in its small print), and records the user's pick
/// through AppModel::choose. Choosing a row does not close the sheet; "Done" does.
/// Keeps no state of its own: the check mark follows the model's choice.

#include "catalogue/hardware.h"
#include "catalogue/modelspec.h"

#include <QDialog>
#include <QList>

class AppModel;
class ModelChooserRow;
class QLabel;
class QPushButton;
struct ProcessValues;

class ModelChooser final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;

    ModelChooser(AppModel &model, const ProcessValues &values, QWidget *parent = nullptr);

    /// " Needs X of memory, best with Y or more; a Z download." when the model's floor
    /// is below the tier's start, else " Needs X of memory; a Z download."
    static QString requirementText(const ModelSpec::Tier &tier);
    /// " Here it takes about N s for a 40-word dictation." when the tier's speed on
    /// this machine is known, else nothing.
    static QString waitNote(const ModelSpec::Tier &tier, const Hardware &hardware);

    /// The automatic row first, then one row per tier in catalogue order.
    const QList<ModelChooserRow *> &rows() const { return m_rows; }
    QLabel *heading() const { return m_heading; }
    QLabel *explanation() const { return m_explanation; }
    QLabel *caption() const { return m_caption; }
    QPushButton *doneButton() const { return m_done; }

private:
    void refresh();

    AppModel &m_model;
    const ProcessValues &m_values;
    QList<ModelChooserRow *> m_rows;
    QLabel *m_heading;
    QLabel *m_explanation;
    QLabel *m_caption;
    QPushButton *m_done;
};
