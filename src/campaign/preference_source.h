#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

namespace vantra {

class PreferenceStore;

// The per-user preference store, loaded at the first request of a run; storage that cannot be
// read is reported on the console and does not fail the request (see QSettingsPreferenceStore).
class PreferenceSource final
{
public:
    using Loader = std::function<std::unique_ptr<PreferenceStore>()>;

    explicit PreferenceSource(Loader load);
    ~PreferenceSource();
    PreferenceSource(const PreferenceSource &) = delete;
    PreferenceSource &operator=(const PreferenceSource &) = delete;

    QCoro::Task<PreferenceStore *> store();
    // The next request loads the store again, for storage changed outside the program.
    void reload();

private:
    Loader m_load;
    std::unique_ptr<PreferenceStore> m_store;
};

} // namespace vantra
