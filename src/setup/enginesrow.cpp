#include "setup/enginesrow.h"

#include "setup/setuppalette.h"
#include "store/engines.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

QString part(const QString &name, const FoundEngine &engine)
{
    if (engine.found())
        return name + QLatin1Char(' ') + engine.path;
    if (engine.badVariable())
        return QStringLiteral("%1 not found (%2 names %3)").arg(name, engine.variable, engine.variableValue);
    return name + QStringLiteral(" not found");
}

} // namespace

EnginesRow::EnginesRow(const Engines &engines, QWidget *parent) : QWidget(parent), m_engines(engines)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_label, 1);
    refresh();
}

QString EnginesRow::text(const Engines &engines)
{
    return QStringLiteral("Engines: ") + part(QStringLiteral("VoxType"), engines.voxtype) + QStringLiteral(" · ") +
           part(QStringLiteral("llama-server"), engines.llamaServer);
}

void EnginesRow::refresh()
{
    m_label->setText(text(m_engines));
    const bool both = m_engines.voxtype.found() && m_engines.llamaServer.found();
    SetupPalette::setTextColour(m_label, both ? SetupPalette::secondary(this) : SetupPalette::red());
}
