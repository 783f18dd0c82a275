#include "store/modelstore.h"

ModelStore::ModelStore(ModelSpec::Whisper whisper, ModelSpec::Tier tier, QString support, QString resources,
                       QString endpoint, QObject *parent)
    : QObject(parent),
      whisper(std::move(whisper)),
      tier(std::move(tier)),
      support(std::move(support)),
      resources(std::move(resources)),
      endpoint(std::move(endpoint))
{
}

ModelStore::~ModelStore() = default;
