#include "setup/modelchooser.h"

#include "catalogue/memorybudget.h"
#include "setup/modelchooserrow.h"
#include "setup/setuppalette.h"
#include "store/processvalues.h"
#include "supervisor/appmodel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

QLabel *wrapping(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

} // namespace

QString ModelChooser::requirementText(const ModelSpec::Tier &tier)
{
    const double needs = tier.cleanup.needsGiB;
    const QString download = gigabytes(tier.cleanup.bytes);
    if (needs < tier.startsAtGiB)
        return QStringLiteral(" Needs %1 of memory, best with %2 or more; a %3 download.")
            .arg(memoryText(needs), memoryText(tier.startsAtGiB), download);
    return QStringLiteral(" Needs %1 of memory; a %2 download.").arg(memoryText(needs), download);
}

QString ModelChooser::waitNote(const ModelSpec::Tier &tier, const Hardware &hardware)
{
    const std::optional<double> wait = CleanupPace::tierWait(tier, hardware);
    if (!wait)
        return {};
    return QStringLiteral(" Here it takes %1 for a %2-word dictation.")
        .arg(CleanupPace::waitText(*wait))
        .arg(CleanupPace::budgetWords);
}

ModelChooser::ModelChooser(AppModel &model, const ProcessValues &values, QWidget *parent)
    : QDialog(parent),
      m_model(model),
      m_values(values),
      m_heading(new QLabel(QStringLiteral("Cleanup model"), this)),
      m_explanation(wrapping(
          QStringLiteral("After each dictation a language model on this computer tidies the transcript. Larger "
                         "models edit more carefully but need more memory and take longer to answer. Automatic "
                         "picks the largest one this computer runs comfortably and quickly enough."),
          this)),
      m_caption(nullptr),
      m_done(new QPushButton(QStringLiteral("Done"), this))
{
    setWindowTitle(QStringLiteral("Cleanup model"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);

    const double physicalGiB = double(values.hardware.physicalBytes) / kGiB;

    m_heading->setFont(SetupPalette::scaledFont(this, 1.35, true));
    SetupPalette::setTextColour(m_explanation, SetupPalette::secondary(this));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(m_heading);
    column->addWidget(m_explanation);

    const std::optional<Selection> automatic = currentSelection(values.spec, values.hardware, std::nullopt, values.budgetSeconds);
    const QString automaticDetail =
        automatic ? QStringLiteral("Recommended. On this computer that is the %1 model.").arg(automatic->serving.label)
                + waitNote(automatic->serving, values.hardware)
                  : QStringLiteral("No model fits this computer.");
    auto *automaticRow = new ModelChooserRow(QStringLiteral("Automatic"), automaticDetail, std::nullopt, this);
    connect(automaticRow, &QAbstractButton::clicked, this, [this] { m_model.choose(std::nullopt); });
    m_rows << automaticRow;
    column->addWidget(automaticRow);

    for (const ModelSpec::Tier &tier : values.spec.tiers) {
        const std::optional<QString> refusal = MemoryBudget::unavailable(tier, physicalGiB);
        // A tier too slow for the budget can still be chosen; the small print says why
        // Automatic passes it by.
        const std::optional<QString> note =
            refusal ? refusal : MemoryBudget::tooSlow(tier, values.hardware, values.budgetSeconds);
        auto *row = new ModelChooserRow(tier.label, tier.summary + requirementText(tier) + waitNote(tier, values.hardware),
                                        note, this);
        if (refusal) {
            row->setEnabled(false);
            auto *faded = new QGraphicsOpacityEffect(row);
            faded->setOpacity(0.55);
            row->setGraphicsEffect(faded);
        }
        const QString name = tier.name;
        connect(row, &QAbstractButton::clicked, this, [this, name] { m_model.choose(name); });
        m_rows << row;
        column->addWidget(row);
    }

    m_caption = wrapping(QStringLiteral("This computer: %1, %2 of memory. Changing the model downloads it once and "
                                        "restarts dictation.")
                             .arg(values.hardware.chip, memoryText(physicalGiB)),
                         this);
    m_caption->setFont(SetupPalette::scaledFont(this, 0.85));
    SetupPalette::setTextColour(m_caption, SetupPalette::secondary(this));
    column->addWidget(m_caption);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    column->addLayout(buttons);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);

    connect(&model, &AppModel::choiceChanged, this, &ModelChooser::refresh);
    refresh();
}

void ModelChooser::refresh()
{
    const std::optional<QString> choice = m_model.choice();
    m_rows.first()->setSelected(!choice.has_value());
    for (qsizetype i = 0; i < m_values.spec.tiers.size() && i + 1 < m_rows.size(); ++i)
        m_rows[i + 1]->setSelected(choice == m_values.spec.tiers[i].name);
}
