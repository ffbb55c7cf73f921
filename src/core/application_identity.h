#pragma once

namespace vantra {

// Names the organisation and application, which decide where the preference
// store and the file cache live, and sets the process-wide image decoding
// limit before any decoding worker runs.
void applyApplicationIdentity();

} // namespace vantra
