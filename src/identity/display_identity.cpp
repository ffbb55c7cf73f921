#include "display_identity.h"

#include "core/console.h"

#include <QUuid>

#include <algorithm>

namespace vantra {
namespace {

const QString idKey = QStringLiteral("displayId");
const QString nameKey = QStringLiteral("displayName");

// The namespace of the ids made from a stored text that is no UUID.
const QUuid malformedIdNamespace{"4b1d0c56-93a3-4c3b-9a3e-5f0d2c7e8a61"};

QString textOf(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

bool isPlainText(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint(); });
}

QString nameFrom(const PreferenceStore &store)
{
    const QString name = store.getString(nameKey).value_or(QString());
    if (name.size() > maximumDisplayNameLength || !isPlainText(name)) {
        console::error(
            QStringLiteral("The display name \"%1\" in the settings is not used: a name is plain "
                           "text of at most %2 characters")
                .arg(name.left(maximumDisplayNameLength), QString::number(maximumDisplayNameLength)));
        return {};
    }
    return name;
}

} // namespace

QCoro::Task<DisplayIdentity> displayIdentity(PreferenceStore &store)
{
    DisplayIdentity identity{.id = {}, .name = nameFrom(store)};
    if (const std::optional<QString> stored = store.getString(idKey)) {
        const QUuid uuid(*stored);
        if (!uuid.isNull()) {
            identity.id = textOf(uuid);
            co_return identity;
        }
        identity.id = textOf(QUuid::createUuidV5(malformedIdNamespace, *stored));
        console::error(
            QStringLiteral("The display id \"%1\" in the settings is no UUID: the display goes by %2, "
                           "made from it")
                .arg(*stored, identity.id));
        co_return identity;
    }
    // Nothing waits between the read above and this write, which the store's view takes at once:
    // two callers at the start cannot make two ids.
    identity.id = textOf(QUuid::createUuid());
    co_await store.setString(idKey, identity.id);
    co_return identity;
}

} // namespace vantra
