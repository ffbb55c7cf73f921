#pragma once

#include "health/health_facts.h"
#include "health/verdict.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace vantra {

// The display's health: holds what the program tells it (the item and the campaign on show, the
// loads, the cache, the placement, the screen saver's hold, proof of display) and judges it into
// one verdict. No widget: the status line, the metrics and the fleet's messages read it. It
// emits changed() when the verdict or the campaign changes, also when time alone changes the
// verdict (a stalled rotation): it looks again every beat.
class DisplayHealth final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DisplayHealth)

public:
    using Clock = std::function<QDateTime()>;
    static constexpr std::chrono::milliseconds defaultBeat{5000};
    // A video's length is known only at its end: one that holds its turn may take this long.
    static constexpr std::chrono::milliseconds longestVideoTurn{std::chrono::hours(1)};

    // `displayId` and `displayName` are shown as they are; `clock` gives UTC now (tests set theirs).
    DisplayHealth(QString displayId, QString displayName, QString version, Clock clock = {},
                  std::chrono::milliseconds beat = defaultBeat, QObject *parent = nullptr);

    // The display's id and name, once the settings are read.
    void setDisplay(const QString &displayId, const QString &displayName);
    void itemShown(const QString &url, int index, int count, std::chrono::milliseconds turn);
    // The item on show plays on beyond the beat (a video): its turn lasts until it ends.
    void itemHoldsTurn();
    void campaignSwappedIn(int count, CampaignKind kind);
    void loadEnded(bool ok, const QString &line);
    void placement(bool customerMonitorPresent, bool fullScreenOnIt, const QString &screenName);
    void screenSaverHeld(bool held);
    void proofResult(bool ok, const QString &reason);
    void cacheFigures(qint64 bytes, qint64 files, qint64 freeDiskBytes);

    const HealthFacts &facts() const { return m_facts; }
    Verdict verdict() const;
    QDateTime now() const { return m_clock(); }
    std::chrono::milliseconds beat() const { return m_beat; }
    // Everything, for --status --json and the fleet: URLs as messages show them, no secrets.
    QJsonObject toJson() const;

    // Judges again now; emits changed() when the verdict moved.
    void recheck();

signals:
    void changed();

private:
    void update(bool campaignChanged);

    Clock m_clock;
    std::chrono::milliseconds m_beat;
    HealthFacts m_facts;
    Verdict m_lastVerdict;
    QTimer m_recheck;
};

} // namespace vantra
