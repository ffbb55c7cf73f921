#pragma once

#include "platform/api/image_view.h"

namespace vantra::test {

// A video's view as the slideshow sees it: at its first frame at once, and holding its turn from
// startTurn() until the test calls end().
class FakeVideoView final : public ImageView
{
public:
    FakeVideoView(const QString &url, QWidget *parent) : ImageView(parent), m_url(url) {}

    QString url() const override { return m_url; }
    Status status() const override { return Status::Ready; }
    void setCoverSize(QSize) override {}
    void setFile(const QString &) override {}
    bool isSettled() const override { return true; }
    void setDecodeAhead(bool ahead) override { onShow = ahead; }
    void startTurn() override
    {
        ++turns;
        m_playing = true;
    }
    void setNextInTurn(bool isNext) override { next = isNext; }
    bool holdsTurn() const override { return m_playing; }

    void end()
    {
        m_playing = false;
        emit turnMayEnd();
    }

    bool onShow = false;
    bool next = false;
    int turns = 0;

private:
    const QString m_url;
    bool m_playing = false;
};

} // namespace vantra::test
