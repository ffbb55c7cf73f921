#pragma once

#include "pictures/animation_player.h"
#include "platform/api/image_view.h"

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace vantra {

class FileCache;

// The image view of the slideshow. It is given the file the load fetched and
// keeps the picture decoded at the cover size in device pixels, so that a
// hidden view is ready to show and costs one window of memory whatever the
// picture's size. Decoding runs on a worker pool; the view reports Ready
// when a picture is held and Failed (drawing an error icon, with one console
// line saying why) when the file cannot be had or decoded. The file cache is asked only about a
// file damaged since it was handed over, and told of one that does not decode. An animated picture
// plays while the view is on show or decoding ahead, a few frames decoded ahead at the cover size;
// otherwise the view holds the one frame it showed last. One that breaks part-way keeps its last
// good frame.
class CoverImageView final : public ImageView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoverImageView)

public:
    CoverImageView(const QString &url, const QString &file, FileCache &cache, QWidget *parent = nullptr);
    ~CoverImageView() override;

    QString url() const override { return m_url; }
    Status status() const override { return m_status; }
    void setCoverSize(QSize size) override;

    void setFile(const QString &path) override;
    bool isSettled() const override;
    void setDecodeAhead(bool ahead) override;

    // How many decodes the views of this process have run; decodes dropped
    // unrun do not count. Lets tests check that nothing is decoded twice.
    static int decodesRun();

    // The size of the picture held, in device pixels; empty while none is.
    QSize decodedSize() const { return m_image.size(); }
    // True while a new decode is scheduled or running.
    bool isDecoding() const { return m_decoding || m_decodeDelay.isActive(); }

    // Frames held: the one to show and those an animation has decoded or is decoding ahead.
    int framesHeld() const;
    bool isAnimating() const { return m_player != nullptr; }

    QSize sizeHint() const override { return {0, 0}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct FileStamp
    {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const FileStamp &) const = default;
        static FileStamp of(const QString &path);
    };
    struct DecodeRequest
    {
        FileStamp file;
        QSize deviceSize;
        qreal devicePixelRatio = 1.0;
        bool operator==(const DecodeRequest &) const = default;
    };

    // Shared with the queued decodes of the view: a decode that is no longer
    // the one wanted when a worker reaches it is dropped without running.
    struct DecodeTicket
    {
        std::atomic<quint64> wanted = 0;
        // Takes the queued decode of that generation: the worker to run it, or the view to queue it
        // anew. Only one side gets it; false too when a newer request replaced it.
        bool take(quint64 generation) { return wanted.compare_exchange_strong(generation, 0); }
    };

    QCoro::Task<> fetchAgain();
    DecodeRequest currentRequest() const;
    void requestDecode();
    void startDecode();
    void finishDecode(quint64 generation, QImage image, bool animated, const QString &error);
    // Starts or stops playing an animation, as the view's state asks.
    void updatePlayer();
    void stopPlayer();
    void setStatus(Status status);
    void emitSettledIfSo();

    const QString m_url;
    FileCache &m_cache;
    Status m_status = Status::Loading;
    // The file handed over last, as it was then.
    FileStamp m_file;
    QSize m_coverSize;
    QImage m_image;
    // The latest decode started; its result, once back, is what the view holds.
    DecodeRequest m_requested;
    // What decoding it takes, as the decode budget counts it; an animation's frames cost the same.
    qint64 m_decodeCost = 0;
    bool m_decoding = false;
    quint64 m_decodeGeneration = 0;
    quint64 m_fetchGeneration = 0;
    const std::shared_ptr<DecodeTicket> m_ticket = std::make_shared<DecodeTicket>();
    bool m_ahead = false;
    QTimer m_decodeDelay;
    // The picture held is the first frame of an animation, and whether it broke while playing.
    bool m_animated = false;
    bool m_animationBroken = false;
    std::unique_ptr<AnimationPlayer> m_player;
};

} // namespace vantra
