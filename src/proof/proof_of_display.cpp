/*
 * Grabs the customer monitor, compares thumbnails of it with the slideshow's rendering or, for a
 * video, with a second grab, and keeps the outcome as a verdict that is announced when it changes.
 * check() drives a run: sample() takes the pictures on the UI thread and waits while the pool
 * scales them, a first fault puts the window back and samples again, and report() stores what the
 * last sample found. m_checking spans the whole run, waits included, so the timer and direct
 * callers cannot overlap. The object may be gone after a co_await, so both coroutines test a
 * QPointer before they touch a member again.
 */
#include "proof_of_display.h"

#include "core/console.h"
#include "core/errors.h"
#include "core/detached_task.h"
#include "proof/thumbnail.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>

#include <exception>
#include <memory>
#include <utility>

namespace vantra {
namespace {

using Thumbnails = std::pair<QImage, QImage>;

// Scaling a whole monitor down is the costly part of a sample: it is kept off the UI thread.
QFuture<Thumbnails> thumbnailsOf(QThreadPool &pool, QImage first, QImage second)
{
    // Shared because a QPromise cannot be copied, while a callable held in a std::function must
    // be.
    auto promise = std::make_shared<QPromise<Thumbnails>>();
    QFuture<Thumbnails> future = promise->future();
    promise->start();
    pool.start([promise, first = std::move(first), second = std::move(second)] {
        promise->addResult(Thumbnails{proof::makeThumbnail(first), proof::makeThumbnail(second)});
        promise->finish();
    });
    return future;
}

} // namespace

std::chrono::seconds ProofOfDisplay::periodFromSetting(const std::optional<QString> &stored)
{
    if (!stored)
        return defaultPeriod;
    bool isNumber = false;
    const int seconds = stored->trimmed().toInt(&isNumber);
    // "0" passes and later leaves the timer off; " 30 " is trimmed to 30. "-5", "1.5" or a number
    // too large for an int fall through to the default of 60 seconds.
    if (isNumber && seconds >= 0)
        return std::chrono::seconds(seconds);
    console::line(QStringLiteral("The setting %1 is \"%2\", not a number of seconds: proof of display looks "
                                 "every %3 seconds.")
                      .arg(periodKey, *stored)
                      .arg(defaultPeriod.count()));
    return defaultPeriod;
}

ProofOfDisplay::ProofOfDisplay(Hooks hooks, std::chrono::milliseconds period,
                               std::chrono::milliseconds settleTime, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_settleTime(settleTime)
{
    m_thumbnailThread.setMaxThreadCount(1);
    if (period.count() <= 0)
        return;
    m_timer.setInterval(period);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_checking && m_hooks.slideshowFullScreen())
            startDetached(check());
    });
    // The first look comes one full period after construction, not at once.
    m_timer.start();
}

ProofOfDisplay::~ProofOfDisplay()
{
    // The jobs own their images and their promise and do not use this object, so waiting for them
    // here cannot deadlock on it.
    m_thumbnailThread.waitForDone();
}

QCoro::Task<> ProofOfDisplay::check()
{
    if (m_checking || !m_hooks.slideshowFullScreen())
        co_return;
    // Set before the first co_await: a call that arrives while this one is suspended sees it and
    // returns.
    m_checking = true;
    const QPointer<ProofOfDisplay> self(this);
    // However the check ends, even by a failure, the next one may run.
    const auto checked = qScopeGuard([self] {
        if (self)
            self->m_checking = false;
    });
    std::optional<Sample> taken = co_await sample();
    if (!self)
        co_return;
    // Once a fault: while the verdict stays failing the window is not put back again, which would
    // take the focus from the operator's programs at every look.
    if (taken && taken->fault && m_result.isOk()) {
        console::line(QStringLiteral("Proof of display: %1; the window is put back.").arg(*taken->fault));
        try {
            co_await m_hooks.putWindowBack();
        } catch (const CancelledError &) {
            throw; // the program ends
        } catch (const std::exception &e) {
            // A failed attempt is noted and not passed on: the samples below still decide the
            // verdict.
            if (self)
                console::line(QStringLiteral("Proof of display could not put the window back: %1")
                                  .arg(QString::fromUtf8(e.what())));
        }
        if (!self)
            co_return;
        // The window manager restacks, and the window repaints what it uncovers, in their own time.
        QElapsedTimer settling;
        // The time is tested after a sample, so the last one may overrun the limit. With the
        // defaults a video's samples, each with its gap of 500 ms, end at about 500, 1200, 1900
        // and 2600 ms, and the fourth is the last.
        settling.start();
        for (;;) {
            taken = co_await sample();
            if (!self)
                co_return;
            if (!taken || !taken->fault || std::chrono::milliseconds(settling.elapsed()) >= m_settleTime)
                break;
            co_await QCoro::sleepFor(settleStep);
            if (!self)
                co_return;
        }
    }
    // A sample without a value, because full screen or the video ended, leaves the former verdict
    // standing.
    if (taken)
        report(*taken);
}

QCoro::Task<std::optional<ProofOfDisplay::Sample>> ProofOfDisplay::sample()
{
    // Out of full screen (the operator took the window away meanwhile) there is nothing to prove.
    if (!m_hooks.slideshowFullScreen())
        co_return std::nullopt;
    const QPointer<ProofOfDisplay> self(this);
    QElapsedTimer uiThread;
    uiThread.start();
    const QRect area = m_hooks.monitorArea();
    const bool video = m_hooks.showsVideo();
    ScreenPicture first = m_hooks.screen->grab(area);
    Sample result{.fault = std::nullopt, .source = first.source};
    if (video) {
        // Set aside before the wait, and the clock restarted after it, so that the gap does not
        // count: 12 ms for the first grab and 9 ms for the second give 21 ms.
        auto uiThreadTime = uiThread.nsecsElapsed();
        co_await QCoro::sleepFor(videoSampleGap);
        // A video that ended meanwhile holds its last frame: still, and rightly so.
        if (!self || !m_hooks.slideshowFullScreen() || !m_hooks.showsVideo())
            co_return std::nullopt;
        uiThread.restart();
        ScreenPicture second = m_hooks.screen->grab(area);
        m_uiThreadTime = std::chrono::microseconds((uiThreadTime + uiThread.nsecsElapsed()) / 1000);
        const Thumbnails thumbnails =
            co_await thumbnailsOf(m_thumbnailThread, std::move(first.image), std::move(second.image));
        if (!self)
            co_return std::nullopt;
        result.fault = proof::videoFault(thumbnails.first, thumbnails.second);
    } else {
        // Taken after the grab with no co_await between them, so that the slideshow does not move
        // on in a wait and look like a fault.
        QImage expected = m_hooks.rendering();
        m_uiThreadTime = std::chrono::microseconds(uiThread.nsecsElapsed() / 1000);
        const Thumbnails thumbnails =
            co_await thumbnailsOf(m_thumbnailThread, std::move(first.image), std::move(expected));
        if (!self)
            co_return std::nullopt;
        result.fault = proof::differenceFrom(thumbnails.first, thumbnails.second);
    }
    co_return result;
}

void ProofOfDisplay::report(const Sample &sample)
{
    ProofResult next{.verdict = sample.fault ? ProofResult::Verdict::failing : ProofResult::Verdict::ok,
                     .reason = sample.fault.value_or(QString()),
                     .source = sample.source};
    // The reason and the source are compared too: a fault growing from 30 % to 35 % emits
    // proofChanged, but prints no line because the verdict was failing already.
    if (next == m_result)
        return;
    const bool wasOk = m_result.isOk();
    m_result = std::move(next);
    if (wasOk && !m_result.isOk())
        console::line(QStringLiteral("Proof of display is failing (%1): %2.")
                          .arg(describe(m_result.source), m_result.reason));
    else if (!wasOk && m_result.isOk())
        console::line(QStringLiteral("Proof of display: the customer monitor shows the slideshow again (%1).")
                          .arg(describe(m_result.source)));
    // Emitted after m_result is replaced, so a listener that calls result() reads the new verdict.
    emit proofChanged(m_result);
}

} // namespace vantra
