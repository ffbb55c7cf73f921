/*
 * Loads the preference store at the first request and shares that one instance until reload()
 * drops it.
 */
#include "preference_source.h"

#include "platform/api/preference_store.h"

namespace vantra {

PreferenceSource::PreferenceSource(Loader load) : m_load(std::move(load)) {}

PreferenceSource::~PreferenceSource() = default;

QCoro::Task<PreferenceStore *> PreferenceSource::store()
{
    if (!m_store)
        m_store = m_load();
    // The store stays owned here: the pointer is good until reload() or this object's end.
    co_return m_store.get();
}

void PreferenceSource::reload()
{
    m_store.reset();
}

} // namespace vantra
