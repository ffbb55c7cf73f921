#pragma once

namespace vantra {

// Bounds the threads of the video decoders the media back-end creates from now on (GStreamer's
// libav decoders, which take one per core): each thread holds frames of its own in flight, so a
// held 1080p player would grow with the machine. Call it once the back-end has started (a
// QMediaPlayer exists) and before a source is set; later calls do nothing. Nothing happens with
// another back-end.
void boundVideoDecoderThreads();

} // namespace vantra
