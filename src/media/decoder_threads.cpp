#include "decoder_threads.h"

#include <QThread>

#include <glib-object.h>

#include <algorithm>
#include <cstring>

namespace vantra {
namespace {

// A 1080p H.264 video keeps its pace on one decoding thread; four leave room for larger videos,
// and each thread holds frames of its own.
constexpr int maxDecoderThreads = 4;

// For every element any GStreamer bin adds, the back-end's pipeline among them: the decoder is
// created by its decodebin once the stream is known, out of reach of Qt's API, and its threads
// are fixed when it opens, after it is added.
gboolean onElementAdded(GSignalInvocationHint *, guint count, const GValue *values, gpointer)
{
    if (count < 2 || !G_VALUE_HOLDS_OBJECT(&values[1]))
        return TRUE;
    auto *element = static_cast<GObject *>(g_value_get_object(&values[1]));
    if (element == nullptr || std::strncmp(G_OBJECT_TYPE_NAME(element), "avdec_", 6) != 0)
        return TRUE;
    GParamSpec *threads = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads");
    if (threads != nullptr && G_PARAM_SPEC_VALUE_TYPE(threads) == G_TYPE_INT) {
        const int threadCount = std::clamp(QThread::idealThreadCount(), 1, maxDecoderThreads);
        g_object_set(element, "max-threads", threadCount, nullptr);
    }
    return TRUE; // stays for the next element
}

} // namespace

void boundVideoDecoderThreads()
{
    static const bool hooked = [] {
        // Registered by GStreamer's start, which the back-end does when the first player is made.
        const GType bin = g_type_from_name("GstBin");
        if (bin == 0)
            return false;
        const guint added = g_signal_lookup("element-added", bin);
        if (added == 0)
            return false;
        g_signal_add_emission_hook(added, 0, onElementAdded, nullptr, nullptr);
        return true;
    }();
    Q_UNUSED(hooked)
}

} // namespace vantra
