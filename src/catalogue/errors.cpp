#include "catalogue/errors.h"

TarnikError::TarnikError(QString description)
    : m_description(std::move(description)), m_utf8(m_description.toUtf8())
{
}

CancelledError::CancelledError() : TarnikError(QStringLiteral("The operation was cancelled.")) {}

QString describe(const std::exception &error)
{
    if (auto *own = dynamic_cast<const TarnikError *>(&error))
        return own->description();
    return QString::fromUtf8(error.what());
}
