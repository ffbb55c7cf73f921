#pragma once

#include "platform/api/screen_grab.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantra {

// The verdict of proof of display: whether the customer monitor shows the item on show, why not,
// and what the pixels came from.
struct ProofResult
{
    enum class Verdict { ok, failing };

    Verdict verdict = Verdict::ok;
    // Plain words; empty when ok.
    QString reason;
    ScreenPicture::Source source = ScreenPicture::Source::screen;

    bool isOk() const { return verdict == Verdict::ok; }
    friend bool operator==(const ProofResult &, const ProofResult &) = default;
};

// Checks, every period while the slideshow is full screen, that the customer monitor shows what
// the slideshow shows: a thumbnail of the monitor's pixels against one of the slideshow's own
// rendering (a window or a dialog over it, a black area, another picture), or for a video, that
// it is not black and moves. A failing sample has the window put back once (place, raise, full
// screen) and is taken again; what is still wrong then makes the verdict failing, and no later look
// puts the window back until the verdict has been ok again. One console line
// when the verdict starts failing, one when it is fine again; proofChanged at every change.
// The work on the UI thread is the grab and the rendering; the thumbnails are made on a thread.
class ProofOfDisplay final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProofOfDisplay)

public:
    // What the proof looks at and acts on, given by whoever wires it.
    struct Hooks
    {
        std::unique_ptr<ScreenGrab> screen;
        // Only then is there anything to prove.
        std::function<bool()> slideshowFullScreen;
        // The window's area on the customer monitor.
        std::function<QRect()> monitorArea;
        std::function<bool()> showsVideo;
        // The slideshow's own picture of what it shows.
        std::function<QImage()> rendering;
        // Places, raises and puts full screen the window; completes once it has been.
        std::function<QCoro::Task<>()> putWindowBack;
    };

    static constexpr std::chrono::seconds defaultPeriod{60};
    // How long the window manager may take to put the window back on top, and how often the
    // monitor is looked at meanwhile.
    static constexpr std::chrono::milliseconds defaultSettleTime{2000};
    static constexpr std::chrono::milliseconds settleStep{200};
    // How far apart the two samples of a video are.
    static constexpr std::chrono::milliseconds videoSampleGap{500};
    // The preference that sets the period in seconds; 0 turns proof of display off.
    static inline const QString periodKey = QStringLiteral("proofOfDisplaySeconds");

    // The period from the stored text: the default when there is none, and with a console line
    // when it is not a number of seconds.
    static std::chrono::seconds periodFromSetting(const std::optional<QString> &stored);

    // A period of zero checks only when asked. After the window is put back, the monitor is looked
    // at until it is right or the settle time has passed (zero: once, at once).
    ProofOfDisplay(Hooks hooks, std::chrono::milliseconds period,
                   std::chrono::milliseconds settleTime = defaultSettleTime, QObject *parent = nullptr);
    ~ProofOfDisplay() override;

    const ProofResult &result() const { return m_result; }
    // One proof now, with the mend when it fails. Nothing when the slideshow is not full screen
    // or a proof runs already.
    QCoro::Task<> check();
    // The UI thread's part of the last sample: the grab and the rendering.
    std::chrono::microseconds lastUiThreadTime() const { return m_uiThreadTime; }

signals:
    void proofChanged(const vantra::ProofResult &result);

private:
    struct Sample
    {
        std::optional<QString> fault;
        ScreenPicture::Source source = ScreenPicture::Source::screen;
    };

    QCoro::Task<std::optional<Sample>> sample();
    void report(const Sample &sample);

    Hooks m_hooks;
    const std::chrono::milliseconds m_settleTime;
    QTimer m_timer;
    QThreadPool m_thumbnailThread;
    ProofResult m_result;
    bool m_checking = false;
    std::chrono::microseconds m_uiThreadTime{0};
};

} // namespace vantra
